// The installed-applications stand-in: system apps always present, installed bundles found by
// identifier (ignoring case), names, icons and identifiers read from the bundle on disk.
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/InstalledApps.h"
#include "platform/Paths.h"

namespace Apps = platform::InstalledApps;

namespace {

TEST(InstalledApps, SystemAppsAreAlwaysThere) {
    // System apps resolve without any install step.
    EXPECT_EQ(Apps::urlForApplication("com.apple.finder"), "/System/Library/CoreServices/Finder.app");
    // Lookup by identifier ignores case, so the upper-case form finds the same bundle.
    EXPECT_EQ(Apps::urlForApplication("COM.APPLE.MAIL"), "/System/Applications/Mail.app");
    // A trailing slash on the bundle path still reads its identifier.
    EXPECT_EQ(Apps::bundleIdentifierAt("/System/Library/CoreServices/Finder.app/"), "com.apple.finder");
    EXPECT_TRUE(Apps::iconForFile("/System/Applications/Mail.app").generic);
    // Only whole identifiers match: a longer identifier that starts with a known one finds
    // nothing, and so does the empty identifier.
    EXPECT_EQ(Apps::urlForApplication("com.apple.finder.helper"), std::nullopt);
    EXPECT_EQ(Apps::urlForApplication(""), std::nullopt);
}

TEST(InstalledApps, InstalledBundlesAreRealFolders) {
    // With no location given, the bundle goes under /Applications, named after the display name,
    // and the last argument becomes the icon's PNG bytes.
    const std::string path = Apps::install("com.tinyspeck.slackmacgap", "Slack", std::nullopt, std::string("PNG!"));
    EXPECT_EQ(path, "/Applications/Slack.app");
    // The returned path is a Mac path, and Paths::system maps it to the place where the Info.plist
    // really sits on disk.
    EXPECT_TRUE(platform::Files::isRegularFile(platform::Paths::system("/Applications/Slack.app/Contents/Info.plist")));
    EXPECT_EQ(Apps::urlForApplication("com.tinyspeck.SlackMacGap"), path);
    EXPECT_EQ(Apps::bundleIdentifierAt(path), "com.tinyspeck.slackmacgap");
    // displayName keeps the .app suffix of the folder name.
    EXPECT_EQ(Apps::displayName(path), "Slack.app");
    auto icon = Apps::iconForFile(path);
    EXPECT_FALSE(icon.generic);
    EXPECT_EQ(icon.png, "PNG!");

    const std::string home = platform::Paths::join(platform::Paths::home(), "Applications/Tool.app");
    // An explicit location under the home folder is used as given, and with no icon bytes the icon
    // reports itself as generic.
    EXPECT_EQ(Apps::install("org.example.tool", "Tool", home), home);
    EXPECT_EQ(Apps::urlForApplication("org.example.tool"), home);
    EXPECT_TRUE(Apps::iconForFile(home).generic);

    // After uninstall the identifier no longer resolves.
    Apps::uninstall("com.tinyspeck.slackmacgap");
    EXPECT_EQ(Apps::urlForApplication("com.tinyspeck.slackmacgap"), std::nullopt);
}

TEST(InstalledApps, NoBundleNoIdentifier) {
    EXPECT_EQ(Apps::bundleIdentifierAt("/Applications/Nothing.app"), std::nullopt);
    const std::string folder = platform::Paths::system("/Applications/Broken.app/Contents");
    platform::Files::makeDirs(folder);
    platform::Files::atomicWrite(folder + "/Info.plist", "not a property list");
    // A bundle whose Info.plist does not parse as a property list gives no identifier, just as a
    // missing bundle does.
    EXPECT_EQ(Apps::bundleIdentifierAt("/Applications/Broken.app"), std::nullopt);
    EXPECT_EQ(Apps::urlForApplication("not.there"), std::nullopt);
}

TEST(InstalledApps, ANeighbourOfTheHomeFolderIsNotInsideIt) {
    // "<home>2/..." shares the home folder's text as a prefix but is another folder: its bundle is a
    // Mac location (mapped), so what sits at that real path is not read.
    const std::string neighbour = platform::Paths::home() + "2/Applications/Sly.app";
    // The plist is written at the unmapped path itself, which is exactly what bundleIdentifierAt
    // must not read.
    const std::string real = neighbour + "/Contents";
    platform::Files::makeDirs(real);
    platform::Files::atomicWrite(real + "/Info.plist",
                                 "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                                 "<string>org.example.sly</string></dict></plist>");
    // Since the neighbour is mapped like any other Mac path, the identifier written at its raw
    // path is not found.
    EXPECT_EQ(Apps::bundleIdentifierAt(neighbour), std::nullopt);
    // install writes into the mapped location, which the next check finds through Paths::system.
    EXPECT_EQ(Apps::install("org.example.sly", "Sly", neighbour), neighbour);
    EXPECT_TRUE(platform::Files::isRegularFile(platform::Paths::system(neighbour + "/Contents/Info.plist")));
    // Removes the unmapped neighbour folder written above, so later tests do not start with it.
    platform::Files::removeTree(platform::Paths::home() + "2");
}

TEST(InstalledApps, CallsAreObserved) {
    // The log is cleared first so that it holds only the two calls below, each recorded as a verb
    // and its argument, in call order.
    Apps::clearCalls();
    Apps::urlForApplication("com.apple.finder");
    Apps::displayName("/x/Y.app");
    EXPECT_EQ(Apps::calls(), (std::vector<std::string>{"url com.apple.finder", "name /x/Y.app"}));
}

}  // namespace
