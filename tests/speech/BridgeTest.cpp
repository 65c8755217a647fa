// Shared JSON files: written whole through a hidden temporary beside the destination, owner-only, into
// a folder made on the way; a failed write leaves the old file and no temporary behind.
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "speech/Bridge.h"
#include "speech/MurmeloGroup.h"
#include "tests/support/TestHome.h"

#include <cerrno>

using namespace murmelo;
namespace Files = platform::Files;
namespace Paths = platform::Paths;

namespace {

// The folder sits two levels under the test home and does not exist at the start of a test.
// TearDown clears injected file failures so that one test's failure does not reach the next.
class BridgeFiles : public ::testing::Test {
protected:
    void TearDown() override { Files::clearInjectedFailures(); }
    const std::string folder = Paths::join(test::home(), "shared/deeper");
    const std::string path = Paths::join(folder, "seats.json");
};

TEST_F(BridgeFiles, AWriteIntoAMissingFolderMakesItAndTheFileIsOwnerOnly) {
    ASSERT_FALSE(Files::exists(folder));
    // The write must create both missing folders. Listing the folder afterwards shows no temporary
    // was left behind.
    Bridge::write({{"token", "t"}, {"at", 12.5}}, path);
    EXPECT_EQ(Bridge::read(path), (nlohmann::json{{"token", "t"}, {"at", 12.5}}));
    EXPECT_EQ(Files::mode(path), 0600);
    EXPECT_EQ(Files::list(folder), std::vector<std::string>{"seats.json"});
}

TEST_F(BridgeFiles, AFailedRenameLeavesTheOldFileAndNoTemporary) {
    Bridge::write({{"token", "old"}}, path);
    // Renames of the hidden temporary, named from ".seats.json." in the folder, fail with EACCES.
    // The second write therefore cannot replace the file.
    Files::injectFailure(Paths::join(folder, ".seats.json."), Files::Op::rename, EACCES);
    Bridge::write({{"token", "new"}}, path);
    EXPECT_EQ(Bridge::read(path), (nlohmann::json{{"token", "old"}}));
    EXPECT_EQ(Files::list(folder), std::vector<std::string>{"seats.json"});
}

TEST_F(BridgeFiles, AValueThatCannotBeEncodedLeavesTheFile) {
    Bridge::write({{"token", "old"}}, path);
    // Bytes 0xFF 0xFE are not valid UTF-8, so nlohmann's dump cannot encode them. The write leaves
    // the old contents and no temporary.
    Bridge::write({{"token", std::string("\xff\xfe broken")}}, path);
    EXPECT_EQ(Bridge::read(path), (nlohmann::json{{"token", "old"}}));
    EXPECT_EQ(Files::list(folder), std::vector<std::string>{"seats.json"});
}

TEST_F(BridgeFiles, AMissingEmptyOrBrokenFileReadsAsNothing) {
    EXPECT_EQ(Bridge::read(path), std::nullopt);
    ASSERT_TRUE(Files::makeDirs(folder));
    // The cases are empty bytes, a cut-off object, trailing junk after a valid object, and nesting
    // 300 arrays deep. Each is written directly with atomicWrite and must read as nullopt.
    for (const std::string& bytes : std::vector<std::string>{"", "{", "{\"a\":1}}", std::string(300, '[') + std::string(300, ']')}) {
        ASSERT_TRUE(Files::atomicWrite(path, bytes));
        EXPECT_EQ(Bridge::read(path), std::nullopt) << bytes.substr(0, 20);
    }
}

TEST(MurmeloGroupFiles, SharedFilesLiveBesideTheFormattingConfiguration) {
    // Resolving the URL also leaves the .murmelo folder in place under home.
    EXPECT_EQ(MurmeloGroup::url("seats.json"), Paths::join(test::home(), ".murmelo/seats.json"));
    EXPECT_TRUE(Files::isDirectory(Paths::join(test::home(), ".murmelo")));
}

}  // namespace
