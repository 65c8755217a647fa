// The reconnect rows: statuses, a permission's row (its check and its one-click fix), the rows made
// from the wizard's configured list, and the symbol a System Settings link is shown with.
#include "reconnect/QMReconnectItem.h"
#include "platform/URLOpener.h"
#include "tests/permissions/PermissionsFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using murmelo::QMPermission;
using murmelo::QMPermissionWizard;
using murmelo::QMReconnectItem;
using murmelo::QMReconnectStatus;

namespace {

// The fixture resets the URL opener both before and after each test. That way no opened links or
// forced answers carry over, including the false answer that ThePermissionsFixAsksOrOpensItsPane
// sets.
class ReconnectItem : public murmelo::test::PermissionsTest {
protected:
    void SetUp() override {
        PermissionsTest::SetUp();
        platform::URLOpener::reset();
    }
    void TearDown() override {
        platform::URLOpener::reset();
        PermissionsTest::TearDown();
    }
    // Builds a permission whose probe reads *held each time it is called, so a test can flip the
    // shared bool between checks. Request and optional default to none and required, and the title
    // is the id plus " title".
    static QMPermission permission(const std::string& id, std::shared_ptr<bool> held, std::string url,
                                   std::optional<QMPermission::Request> request = std::nullopt, bool optional = false) {
        return QMPermission(id, id + " title", "Lets it listen.", {"one", "two", "three"}, "It never records.",
                            std::move(url), [held] { return *held; }, std::nullopt, std::move(request), optional);
    }
    // Runs the item's check and returns the status it reported. The test fails unless the callback
    // ran exactly once before check returned, so a permission row must answer synchronously;
    // nullopt means it never answered.
    static std::optional<QMReconnectStatus> check(const QMReconnectItem& item) {
        std::optional<QMReconnectStatus> got;
        int calls = 0;
        item.check([&](QMReconnectStatus s) {
            got = s;
            ++calls;
        });
        EXPECT_EQ(calls, 1);
        return got;
    }
};

// The microphone pane link; symbol() maps it to "mic".
const std::string kMic = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

// Equality compares both the kind and the label: needsAction() equals needsAction(nullopt) but not
// needsAction(""), and a needsAction never equals a connected with the same label. Only connected
// counts as connected, even with an empty label.
TEST(ReconnectStatus, EqualityAndConnectedness) {
    using S = QMReconnectStatus;
    EXPECT_EQ(S::connected("Allowed"), S::connected("Allowed"));
    EXPECT_NE(S::connected("Allowed"), S::connected("Signed in"));
    EXPECT_EQ(S::needsAction(), S::needsAction(std::nullopt));
    EXPECT_NE(S::needsAction(), S::needsAction(""));
    EXPECT_NE(S::needsAction("Allowed"), S::connected("Allowed"));
    EXPECT_NE(S::checking(), S::needsAction());
    EXPECT_EQ(S::checking(), S::checking());
    EXPECT_TRUE(S::connected("").isConnected());
    EXPECT_FALSE(S::needsAction("Allowed").isConnected());
    EXPECT_FALSE(S::checking().isConnected());
}

// Designated initialisers leave the defaults in place: the "link" symbol, a "Reconnect" action, a
// required row, and no group, labelFor or icon.
TEST(ReconnectItemDefaults, AMemberwiseItemLinksAndReconnects) {
    const QMReconnectItem item{.id = "account", .title = "Account"};
    EXPECT_EQ(item.systemImage, "link");
    EXPECT_EQ(item.actionLabel, "Reconnect");
    EXPECT_FALSE(item.isOptional);
    EXPECT_FALSE(item.group || item.labelFor || item.icon);
}

// A permission row prefixes its id with "permission-", takes its title from the permission, its
// symbol from the settings link, "Allow" as its action label, and the permission's optional flag.
TEST_F(ReconnectItem, APermissionsRowReadsItsProbe) {
    auto held = std::make_shared<bool>(true);
    const auto item = QMReconnectItem::permission(permission("microphone", held, kMic, std::nullopt, true));
    EXPECT_EQ(item.id, "permission-microphone");
    EXPECT_EQ(item.title, "microphone title");
    EXPECT_EQ(item.systemImage, "mic");
    EXPECT_EQ(item.actionLabel, "Allow");
    EXPECT_TRUE(item.isOptional);
    EXPECT_FALSE(item.group || item.labelFor || item.icon);
    EXPECT_EQ(check(item), QMReconnectStatus::connected("Allowed"));
    *held = false;  // read afresh on every check
    EXPECT_EQ(check(item), QMReconnectStatus::needsAction());
    EXPECT_FALSE(QMReconnectItem::permission(permission("screen", held, kMic)).isOptional);
}

// With a request, the fix calls it and opens no pane; done still runs once, straight away, without
// waiting for the probe to change.
TEST_F(ReconnectItem, ThePermissionsFixAsksOrOpensItsPane) {
    auto held = std::make_shared<bool>(false);
    auto asked = std::make_shared<int>(0);
    const auto withRequest = QMReconnectItem::permission(permission("microphone", held, kMic, [asked] { ++*asked; }));
    int done = 0;
    withRequest.action([&] { ++done; });
    EXPECT_EQ(*asked, 1);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(platform::URLOpener::opened().empty());

    // Without a request, the fix opens the permission's settings link through the URL opener and
    // then calls done.
    const auto withoutRequest = QMReconnectItem::permission(permission("microphone", held, kMic));
    withoutRequest.action([&] { ++done; });
    EXPECT_EQ(done, 2);
    EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{kMic});
    // A pane that fails to open is not waited on either: the next check tells.
    platform::URLOpener::setAnswer(false);
    // done is called even though the opener reports failure, so the count goes to three.
    withoutRequest.action([&] { ++done; });
    EXPECT_EQ(done, 3);
}

// No rows exist until the wizard is configured. After that there is one row per configured
// permission, in the order they were given.
TEST_F(ReconnectItem, TheWizardsListMakesOneRowEachInOrder) {
    EXPECT_TRUE(QMReconnectItem::permissionsFromWizard().empty());
    auto held = std::make_shared<bool>(true);
    QMPermissionWizard::configure(murmelo::QMWizardProduct("Murmelo", "murmelo"), murmelo::QMWizardBrand(),
                                  {permission("microphone", held, kMic),
                                   permission("screen", held,
                                              "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture",
                                              std::nullopt, true)},
                                  false);
    const auto items = QMReconnectItem::permissionsFromWizard();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "permission-microphone");
    EXPECT_EQ(items[1].id, "permission-screen");
    // The second row's symbol comes from its ScreenCapture link, not from its id.
    EXPECT_EQ(items[1].systemImage, "rectangle.dashed.badge.record");
    EXPECT_TRUE(items[1].isOptional);
    // The first row's check reads the same shared held flag, which is true, so it reports
    // connected with "Allowed".
    EXPECT_EQ(check(items[0]), QMReconnectStatus::connected("Allowed"));
}

TEST(ReconnectSymbol, EachPaneHasItsSymbol) {
    const std::string base = "x-apple.systempreferences:com.apple.preference.security?";
    const std::pair<std::string, std::string> cases[] = {
        {base + "Privacy_Accessibility", "accessibility"},
        {base + "Privacy_ScreenCapture", "rectangle.dashed.badge.record"},
        {base + "Privacy_AllFiles", "externaldrive"},
        {base + "Privacy_ListenEvent", "keyboard"},
        {base + "Privacy_Camera", "camera"},
        {base + "Privacy_Microphone", "mic"},
        {base + "Privacy_Automation", "gearshape.2"},
        {base + "Privacy_LocationServices", "location"},
        {base + "Privacy_Contacts", "person.2"},
        {base + "Privacy_Calendars", "calendar"},
        {base + "Privacy_Reminders", "checklist"},
        {base + "Privacy_Photos", "photo"},
        {base + "Privacy_LocalNetwork", "network"},
        {"x-apple.systempreferences:com.apple.LoginItems-Settings.extension", "power"},
        {"x-apple.systempreferences:com.apple.Notifications-Settings.extension", "bell.badge"},
        // The first row of the table wins, wherever the patterns stand in the link.
        {"x-apple.systempreferences:Notifications?Privacy_ScreenCapture", "rectangle.dashed.badge.record"},
        {base + "Privacy_Microphone&Privacy_Accessibility", "accessibility"},
        {base + "Privacy_SpeechRecognition", "lock.shield"},
        {"", "lock.shield"},
        {base + "privacy_microphone", "lock.shield"},  // patterns are matched as written
    };
    // Every link that matches no pattern falls back to "lock.shield": an unlisted pane, an empty
    // string, or a pattern in a different letter case.
    for (const auto& [url, symbol] : cases) EXPECT_EQ(QMReconnectItem::symbol(url), symbol) << url;
}

}  // namespace
