/*
 * Drives several platform pieces through their test hooks: login-item services whose status lives
 * outside the service objects and is backed by an autostart desktop entry for the main app,
 * scripted statuses and failures keyed by kind and name, the environment marker that tells a login
 * launch, property lists round-tripped in binary and XML, Mac paths mapped onto disk with their
 * read errors, and overridable user-account values beside a URL opener that logs each request. The
 * login-item tests call LI::reset at both ends so scripted state does not leak into other tests.
 */
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/LoginItems.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/URLOpener.h"
#include "platform/UserAccount.h"

namespace LI = platform::LoginItems;

TEST(LoginItemsStandIn, StatusRegisterUnregisterAndTheAutostartEntry) {
    // reset starts from no registration, no scripted statuses and an empty call log.
    LI::reset();
    auto app = LI::mainAppService();
    EXPECT_EQ(app->status(), LI::notRegistered);
    app->registerService();
    // Status is kept outside the service object, so a newly made mainAppService sees the
    // registration.
    EXPECT_EQ(LI::mainAppService()->status(), LI::enabled);  // a fresh service sees the same state
    auto entry = platform::Files::read(LI::autostartEntry());
    ASSERT_TRUE(entry);
    // The entry sets the marker variable through env ahead of the quoted executable, which is how
    // launchedAsLoginItem later recognises a launch at login.
    EXPECT_NE(entry->find("Exec=env MURMELO_LAUNCHED_AS_LOGIN_ITEM=1 \""), std::string::npos);
    EXPECT_EQ(LI::autostartEntry(), platform::Paths::home() + "/.config/autostart/murmelo.desktop");
    app->unregisterService();
    EXPECT_EQ(app->status(), LI::notRegistered);
    EXPECT_FALSE(platform::Files::exists(LI::autostartEntry()));
    // Each status, register and unregister call is logged as its verb plus the service kind,
    // including the status asked of the fresh service.
    EXPECT_EQ(LI::calls(), (std::vector<std::string>{"status mainApp", "register mainApp", "status mainApp",
                                                     "unregister mainApp", "status mainApp"}));
    LI::reset();
}

TEST(LoginItemsStandIn, ScriptedStatusesAndFailures) {
    LI::reset();
    // Scripted statuses are keyed by kind and name, so a daemon with the same file name keeps the
    // default notRegistered.
    LI::setStatus("agent x.plist", 42);
    EXPECT_EQ(LI::agentService("x.plist")->status(), 42);
    EXPECT_EQ(LI::daemonService("x.plist")->status(), LI::notRegistered);
    // This status only takes effect once register has been called.
    LI::setStatusAfterRegister("loginItem h", LI::requiresApproval);
    LI::loginItemService("h")->registerService();
    EXPECT_EQ(LI::loginItemService("h")->status(), LI::requiresApproval);
    // The last argument is a count: the next two unregister calls throw LI::Error and the third
    // goes through.
    LI::failNext("mainApp", "unregister", "Operation not permitted", 2);
    for (int i = 0; i < 2; ++i) EXPECT_THROW(LI::mainAppService()->unregisterService(), LI::Error);
    EXPECT_NO_THROW(LI::mainAppService()->unregisterService());
    EXPECT_FALSE(platform::Files::exists(LI::autostartEntry()));  // only the main app has an entry
    LI::reset();
}

TEST(LoginItemsStandIn, LaunchedAsLoginItemFollowsTheEntrysMarker) {
    // The marker is cleared first so that a value inherited from the environment cannot decide the
    // first check.
    unsetenv(LI::launchedMarker);
    EXPECT_FALSE(LI::launchedAsLoginItem());
    setenv(LI::launchedMarker, "1", 1);
    EXPECT_TRUE(LI::launchedAsLoginItem());
    unsetenv(LI::launchedMarker);
}

TEST(PropertyListStandIn, BinaryAndXmlRoundTrip) {
    // Holds keys with dollar signs, a string, an integer, a real, a boolean and a CF$UID
    // dictionary, so both encodings must keep each type intact.
    nlohmann::json value = {{"$objects", {"$null", "file:///Applications/X.app/", 7, 2.5, true, {{"CF$UID", 3}}}},
                            {"$top", {{"root", {{"CF$UID", 1}}}}}};
    for (bool binary : {true, false}) {
        auto back = platform::PropertyList::parse(platform::PropertyList::serialize(value, binary));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, value);
    }
    // Empty or non-list input gives an empty optional rather than throwing.
    EXPECT_FALSE(platform::PropertyList::parse(""));
    EXPECT_FALSE(platform::PropertyList::parse("hello, not a list"));
}

TEST(MacFilesStandIn, MappingIdentityAndReadErrors) {
    const std::string home = platform::Paths::home();
    // Home paths map to themselves, while other Mac paths go through Paths::system.
    EXPECT_EQ(platform::MacFiles::onDisk(home + "/x"), home + "/x");
    EXPECT_EQ(platform::MacFiles::onDisk("/Applications/X.app"), platform::Paths::system("/Applications/X.app"));
    EXPECT_TRUE(platform::MacFiles::identity("/Applications"));  // the mapped machine has /Applications
    EXPECT_FALSE(platform::MacFiles::exists("/Applications/X.app"));
    platform::Files::makeDirs(platform::MacFiles::onDisk("/Applications/X.app"));
    // exists looks at the mapped location, so creating the folder there makes the Mac path
    // visible.
    EXPECT_TRUE(platform::MacFiles::exists("/Applications/X.app"));
    // With no links on the path, resolvingLinks returns it unchanged.
    EXPECT_EQ(platform::MacFiles::resolvingLinks("/Applications/X.app"), "/Applications/X.app");

    auto missing = platform::MacFiles::readContents("/private/var/db/none");
    // Failures come back as the Error alternative of the variant, not as exceptions; for a missing
    // file, code is 260 and posixCode is 2.
    auto* err = std::get_if<platform::MacFiles::Error>(&missing);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, 260);
    EXPECT_EQ(err->posixCode, 2);
    const std::string f = home + "/f.txt";
    platform::Files::atomicWrite(f, "abc");
    EXPECT_EQ(std::get<std::string>(platform::MacFiles::readContents(f)), "abc");
    // injectFailure makes reads of f fail with EACCES, which readContents reports as code 257 and
    // passes through as the POSIX code.
    platform::Files::injectFailure(f, platform::Files::Op::read, EACCES);
    auto denied = platform::MacFiles::readContents(f);
    err = std::get_if<platform::MacFiles::Error>(&denied);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, 257);
    EXPECT_EQ(err->posixCode, EACCES);
    auto listing = platform::MacFiles::listFolder("/Applications");
    // The listing gives bare entry names, and X.app is its only entry.
    EXPECT_EQ(std::get<std::vector<std::string>>(listing), std::vector<std::string>{"X.app"});
}

TEST(UserAccountAndURLOpener, OverridesAndLog) {
    EXPECT_TRUE(platform::UserAccount::recordHome());
    // recordHome is present by default, and setting it to nullopt removes it.
    platform::UserAccount::setRecordHome(std::nullopt);
    EXPECT_FALSE(platform::UserAccount::recordHome());
    platform::UserAccount::setGUID("ABCD");
    EXPECT_EQ(platform::UserAccount::guid(), "ABCD");
    // resetToDefaults drops the GUID override, leaving no GUID at all.
    platform::UserAccount::resetToDefaults();
    EXPECT_FALSE(platform::UserAccount::guid());

    platform::URLOpener::reset();
    EXPECT_TRUE(platform::URLOpener::open("x-apple.systempreferences:a"));
    platform::URLOpener::setAnswer(false);
    // setAnswer(false) makes later opens report failure, yet the log keeps every URL in order
    // whatever the answer was.
    EXPECT_FALSE(platform::URLOpener::open("https://b.invalid"));
    EXPECT_EQ(platform::URLOpener::opened(), (std::vector<std::string>{"x-apple.systempreferences:a", "https://b.invalid"}));
    platform::URLOpener::reset();
}
