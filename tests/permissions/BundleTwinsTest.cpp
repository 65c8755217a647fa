// The other registered copies of the app under its own identifier and the names their privacy rows
// can carry, read from real bundle folders registered with the Launch Services stand-in.
#include "permissions/QMBundleTwins.h"
#include "tests/permissions/PermissionsFixture.h"

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/LaunchServices.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace murmelo {
namespace {

using nlohmann::json;
using Names = std::vector<std::string>;
namespace LS = platform::LaunchServices;

class BundleTwinsTest : public test::PermissionsTest {
protected:
    void SetUp() override {
        PermissionsTest::SetUp();
        QMBundleTwins::resetAllForTesting();
    }
    void TearDown() override {
        QMBundleTwins::resetAllForTesting();
        PermissionsTest::TearDown();
    }
    static std::string home() { return platform::Paths::home(); }
    // A registered copy at `path` whose Info.plist holds `info`.
    static std::string copy(const std::string& path, const json& info, bool registered = true) {
        platform::Files::makeDirs(path + "/Contents", 0755);
        platform::Files::atomicWrite(path + "/Contents/Info.plist", platform::PropertyList::serialize(info, false), 0644);
        if (registered) LS::registerBundle(path);
        return path;
    }
    static const inline std::string id = "com.norvane.murmelo";
};

TEST_F(BundleTwinsTest, AnotherCopysDisplayNameFollowsThisCopysOwnDifferingNames) {
    const std::string self = copy(home() + "/Applications/Murmelo.app",
                                  {{"CFBundleIdentifier", id}, {"CFBundleDisplayName", "Murmelo Beta"}, {"CFBundleName", "Murmelo"}});
    copy(home() + "/Build/Debug/Murmelo.app",
         {{"CFBundleIdentifier", id}, {"CFBundleDisplayName", "Murmelo Dev"}, {"CFBundleName", "Murmelo"}});
    copy(home() + "/Other/Notes.app", {{"CFBundleIdentifier", "com.example.notes"}, {"CFBundleName", "Notes"}});
    platform::Bundle::setBundlePath(self);

    EXPECT_EQ(QMBundleTwins::scan(id, self), (Names{"Murmelo Dev", "Murmelo"}));
    EXPECT_EQ(QMBundleTwins::all(), (Names{"Murmelo Dev", "Murmelo"}));
    EXPECT_EQ(QMBundleTwins::names("Murmelo"), (Names{"Murmelo Beta", "Murmelo Dev"}));
    // The product name in lower case still removes the capitalised name.
    EXPECT_EQ(QMBundleTwins::names("murmelo dev"), (Names{"Murmelo Beta", "Murmelo"}));

    // Worked out once: a copy registered later is not seen by this process.
    copy(home() + "/Build/Release/Murmelo.app", {{"CFBundleIdentifier", id}, {"CFBundleDisplayName", "Murmelo Release"}});
    EXPECT_EQ(QMBundleTwins::all(), (Names{"Murmelo Dev", "Murmelo"}));
}

TEST_F(BundleTwinsTest, ListedNamesDropCaseTwinsAndFallBackToTheFileName) {
    const struct {
        const char* file;
        json info;
        Names names;
        const char* display;
    } cases[] = {
        {"A.app", {{"CFBundleDisplayName", "MURMELO dev"}, {"CFBundleName", "Murmelo Dev"}}, {"MURMELO dev", "A"}, "MURMELO dev"},
        {"Plain.app", json::object(), {"Plain"}, "Plain"},
        {"Numbers.app", {{"CFBundleDisplayName", 7}, {"CFBundleName", ""}}, {"Numbers"}, "Numbers"},
        {"Murmelo.app", {{"CFBundleName", "murmelo"}}, {"murmelo"}, "murmelo"},
        {"Ünï 'q' \"x\".app", {{"CFBundleName", "ÜNÏ 'Q' \"X\""}}, {"ÜNÏ 'Q' \"X\""}, "ÜNÏ 'Q' \"X\""},
    };
    for (const auto& c : cases) {
        const std::string path = copy(home() + "/Names/" + c.file, c.info, false);
        EXPECT_EQ(QMBundleTwins::listedNames(path), c.names) << c.file;
        EXPECT_EQ(QMBundleTwins::displayName(path), c.display) << c.file;
    }
    // No bundle at all, or an Info.plist that is not a property list: the file name alone.
    EXPECT_EQ(QMBundleTwins::listedNames(home() + "/Missing.app"), Names{"Missing"});
    platform::Files::makeDirs(home() + "/Junk.app/Contents", 0755);
    platform::Files::atomicWrite(home() + "/Junk.app/Contents/Info.plist", "<plist><dict><key>", 0644);
    EXPECT_EQ(QMBundleTwins::displayName(home() + "/Junk.app"), "Junk");
}

TEST_F(BundleTwinsTest, DeletedCopiesAndTheRunningCopyThroughALinkContributeNothing) {
    const std::string self = copy(home() + "/Applications/Murmelo.app", {{"CFBundleIdentifier", id}, {"CFBundleName", "Murmelo"}});
    const std::string deleted = copy(home() + "/Old/Murmelo Old.app", {{"CFBundleIdentifier", id}, {"CFBundleName", "Murmelo Old"}});
    platform::Files::removeTree(deleted);
    ASSERT_EQ(::symlink((home() + "/Applications").c_str(), (home() + "/Apps").c_str()), 0);
    // A registration through a link of the same copy, and the running copy named through the link.
    LS::registerBundle(home() + "/Apps/Murmelo.app");
    ASSERT_EQ(LS::urlsForApplications(id).size(), 3u);
    EXPECT_EQ(QMBundleTwins::scan(id, home() + "/Apps/./Murmelo.app"), Names{});
    EXPECT_EQ(QMBundleTwins::scan(id, home() + "/Elsewhere/Murmelo.app"), Names{"Murmelo"}) << "the copy itself, once";
}

TEST_F(BundleTwinsTest, NoIdentifierGivesNothing) {
    copy(home() + "/Applications/Murmelo.app", {{"CFBundleIdentifier", id}, {"CFBundleName", "Murmelo"}});
    EXPECT_TRUE(QMBundleTwins::scan(std::nullopt, "/nonexistent").empty());
    EXPECT_TRUE(QMBundleTwins::scan(std::string(), "/nonexistent").empty());
    EXPECT_EQ(QMBundleTwins::scan(id, "/nonexistent"), Names{"Murmelo"});
}

}  // namespace
}  // namespace murmelo
