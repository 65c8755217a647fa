#include "platform/InstalledApps.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string fixture(const std::string& name) {
    return platform::Files::read(std::string(MURMELO_SOURCE_DIR) + "/tests/fixtures/plist/" + name).value_or("");
}
}  // namespace

// A binary list whose dictionary key holds a NUL byte stops the library's reader with an assertion;
// here it only reads as unreadable, and the process goes on.
TEST(PropertyList, MalformedBinaryListReadsAsUnreadable) {
    const std::string bytes = fixture("key-with-nul.bplist");
    ASSERT_EQ(bytes.compare(0, 8, "bplist00"), 0);
    EXPECT_EQ(platform::PropertyList::parse(bytes), std::nullopt);
    EXPECT_EQ(platform::PropertyList::parse("bplist00 and then nothing"), std::nullopt);
}

TEST(PropertyList, WellFormedListsOfBothKindsStillRead) {
    const nlohmann::json value = {{"$objects", {"index", 42, {{"CF$UID", 3}}}}, {"flag", true}};
    for (bool binary : {true, false}) {
        const auto back = platform::PropertyList::parse(platform::PropertyList::serialize(value, binary));
        ASSERT_TRUE(back) << (binary ? "binary" : "XML");
        EXPECT_EQ(*back, value) << (binary ? "binary" : "XML");
    }
}

// An installed app whose Info.plist is such a list is passed over, not fatal.
TEST(PropertyList, InstalledAppWithAMalformedInfoListIsPassedOver) {
    const std::string folder = platform::Paths::system("/Applications/Broken.app/Contents");
    ASSERT_TRUE(platform::Files::makeDirs(folder));
    ASSERT_TRUE(platform::Files::atomicWrite(folder + "/Info.plist", fixture("key-with-nul.bplist")));
    EXPECT_EQ(platform::InstalledApps::urlForApplication("com.example.broken"), std::nullopt);
}
