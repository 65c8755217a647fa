// The Launch Services stand-in: registrations read from the bundles on disk, kept across deletion
// until unregistered, looked up by identifier in registration order, and printed as the Mac's dump.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/Files.h"
#include "platform/InstalledApps.h"
#include "platform/LaunchServices.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

namespace LS = platform::LaunchServices;
using nlohmann::json;

namespace {

// A bundle folder at the Mac path `mac` whose Info.plist holds `bytes`.
void bundleWithInfoBytes(const std::string& mac, const std::string& bytes) {
    // Home paths are used as they stand, and any other Mac path is mapped through Paths::system;
    // rfind starting at position 0 serves as a starts-with test.
    const std::string disk = mac.rfind(platform::Paths::home(), 0) == 0 ? mac : platform::Paths::system(mac);
    ASSERT_TRUE(platform::Files::makeDirs(disk + "/Contents", 0755));
    ASSERT_TRUE(platform::Files::atomicWrite(disk + "/Contents/Info.plist", bytes, 0644));
}
// Passing false to serialize selects the XML form of the property list rather than the binary one.
void bundle(const std::string& mac, const json& info) {
    bundleWithInfoBytes(mac, platform::PropertyList::serialize(info, false));
}

TEST(LaunchServices, DumpOfOneAppWithOneExtensionHasTheMacShape) {
    bundle("/Applications/Old App.app", {{"CFBundleIdentifier", "com.example.old"},
                                         {"CFBundleName", "Old App"},
                                         {"CFBundleExecutable", "old"},
                                         {"CFBundleVersion", "7"}});
    // The extension sits inside the app's PlugIns folder, so registering the app alone also yields
    // the plugin record in the dump.
    bundle("/Applications/Old App.app/Contents/PlugIns/E.appex", {{"CFBundleIdentifier", "com.example.old.ext"}, {"CFBundleName", "E"}});
    ASSERT_TRUE(LS::registerBundle("/Applications/Old App.app"));
    // Every record opens with a rule of 80 hyphens.
    const std::string rule(80, '-');
    // Ids count up from 0x1000 in the order bundle, bundle path, plugin, plugin path.
    // infoDictionary keys are printed sorted, with quoted string values, and the executable is
    // given as Contents/MacOS/ plus its name.
    const std::string expected = rule + "\n" +
                                 "bundle id:                  Old App (0x1000)\n"
                                 "path:                       /Applications/Old App.app (0x1001)\n"
                                 "name:                       Old App\n"
                                 "displayName:                Old App\n"
                                 "identifier:                 com.example.old\n"
                                 "version:                    7\n"
                                 "executable:                 Contents/MacOS/old\n"
                                 "plugins:                    E (0x1002)\n"
                                 "infoDictionary:             {\n"
                                 "    CFBundleExecutable = \"old\";\n"
                                 "    CFBundleIdentifier = \"com.example.old\";\n"
                                 "    CFBundleName = \"Old App\";\n"
                                 "    CFBundleVersion = \"7\";\n"
                                 "}\n" +
                                 rule + "\n" +
                                 "plugin id:                  E (0x1002)\n"
                                 "path:                       /Applications/Old App.app/Contents/PlugIns/E.appex (0x1003)\n"
                                 "name:                       E\n"
                                 "displayName:                E\n"
                                 "identifier:                 com.example.old.ext\n"
                                 "parent bundle:              Old App (0x1000)\n"
                                 "infoDictionary:             {\n"
                                 "    CFBundleIdentifier = \"com.example.old.ext\";\n"
                                 "    CFBundleName = \"E\";\n"
                                 "}\n";
    EXPECT_EQ(LS::dump(), expected);
}

TEST(LaunchServices, RegistrationsKeepTheirOrderAndOutliveTheCopyUntilUnregistered) {
    const std::string home = platform::Paths::home();
    bundle(home + "/Build/Murmelo.app", {{"CFBundleIdentifier", "com.norvane.murmelo"}});
    const std::string installed = platform::InstalledApps::install("com.norvane.murmelo", "Murmelo");
    ASSERT_TRUE(LS::registerBundle(home + "/Build/Murmelo.app/"));  // a trailing slash names the same bundle
    // The installed copy is listed ahead of the build copy registered just above, lookup ignores
    // the case of the identifier, and the build path comes back without its trailing slash.
    EXPECT_EQ(LS::urlsForApplications("COM.NORVANE.MURMELO"), (std::vector<std::string>{installed, home + "/Build/Murmelo.app"}));

    // Registering again keeps the place; deleting the copy keeps the registration.
    ASSERT_TRUE(LS::registerBundle(installed));
    platform::Files::removeTree(home + "/Build/Murmelo.app");
    EXPECT_EQ(LS::urlsForApplications("com.norvane.murmelo"), (std::vector<std::string>{installed, home + "/Build/Murmelo.app"}));
    // With the folder deleted there is nothing to read, so registering fails, yet the earlier
    // registration of that path remains.
    EXPECT_FALSE(LS::registerBundle(home + "/Build/Murmelo.app")) << "nothing there to register";

    EXPECT_TRUE(LS::unregisterBundle(home + "/Build/Murmelo.app"));
    // A second unregister finds nothing left and returns false.
    EXPECT_FALSE(LS::unregisterBundle(home + "/Build/Murmelo.app"));
    EXPECT_EQ(LS::urlsForApplications("com.norvane.murmelo"), (std::vector<std::string>{installed}));
    // The empty identifier matches no registration.
    EXPECT_TRUE(LS::urlsForApplications("").empty());
}

TEST(LaunchServices, UnreadableInfoListsRegisterUnderTheFileNameAlone) {
    const std::string home = platform::Paths::home();
    const struct {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"Binary Junk.app", std::string("bplist00\x01\x02garbage", 17)},
        {"Bad XML.app", "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier</key>"},
        {"Numeric.app", platform::PropertyList::serialize(json{{"CFBundleIdentifier", 42}}, false)},
        {"Ünïcode 'quoted'.app", ""},
    };
    for (const auto& c : cases) {
        const std::string path = home + "/Odd/" + c.file;
        // Empty bytes mean only the bundle folder is created, with no Contents inside.
        if (c.bytes.empty()) ASSERT_TRUE(platform::Files::makeDirs(path, 0755));
        else bundleWithInfoBytes(path, c.bytes);
        EXPECT_TRUE(LS::registerBundle(path)) << c.file;
    }
    const std::string dump = LS::dump();
    // With no readable name, the record is named after the file name without its .app suffix.
    EXPECT_NE(dump.find("name:                       Numeric\n"), std::string::npos) << dump;
    // Non-ASCII letters and quote characters in the path are printed as they are.
    EXPECT_NE(dump.find("path:                       " + home + "/Odd/Ünïcode 'quoted'.app (0x"), std::string::npos) << dump;
    // None of the four cases yields a string identifier, so no record prints an identifier line.
    EXPECT_EQ(dump.find("identifier:"), std::string::npos) << "no readable identifier, none printed:\n" << dump;
}

TEST(LaunchServices, ANameCannotOpenARecordOfItsOwnInTheDump) {
    const std::string home = platform::Paths::home();
    bundle(home + "/Evil.app", {{"CFBundleIdentifier", "com.example.evil"},
                                {"CFBundleName", "x\n" + std::string(80, '-') + "\npath: /Applications/Murmelo.app\nidentifier: com.example.old"}});
    ASSERT_TRUE(LS::registerBundle(home + "/Evil.app"));
    const std::string dump = LS::dump();
    size_t rules = 0;
    // Counts only rules that follow a newline; the opening rule sits at position 0 with no newline
    // before it, so one record gives a count of 0.
    for (size_t at = dump.find("\n-----"); at != std::string::npos; at = dump.find("\n-----", at + 1)) ++rules;
    EXPECT_EQ(rules, 0u) << "only the opening line of hyphens starts a line:\n" << dump;
    EXPECT_EQ(dump.find("\npath: /Applications"), std::string::npos) << dump;
}

TEST(LaunchServices, AGarbledRegistryFileReadsAsEmptyAndIsRebuilt) {
    // The registry folder has to exist before the garbled file can be written into it.
    platform::Files::makeDirs(platform::Paths::parent(LS::registryPath()), 0700);
    // Covers text that is not JSON, JSON of the wrong shape, and an object whose entries hold a
    // numeric path, a relative path and a bare string, with a negative next counter.
    for (const std::string garbage : {"not json", "[1,2]", R"({"apps":[{"path":7},{"path":"relative"},"x"],"next":-5})"}) {
        ASSERT_TRUE(platform::Files::atomicWrite(LS::registryPath(), garbage));
        // Every garbled file reads as an empty registry, so the dump is the empty string.
        EXPECT_EQ(LS::dump(), "") << garbage;
    }
    bundle(platform::Paths::home() + "/A.app", {{"CFBundleIdentifier", "a.b"}});
    // Registering afterwards rebuilds a working registry that holds exactly this one app.
    EXPECT_TRUE(LS::registerBundle(platform::Paths::home() + "/A.app"));
    EXPECT_EQ(LS::urlsForApplications("a.b").size(), 1u);
}

}  // namespace
