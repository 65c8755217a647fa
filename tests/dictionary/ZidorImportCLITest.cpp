// "--import-zidor" in process: its lines and statuses for a dry run, a write, no store, an unreadable
// store and the two refusals.
#include "dictionary/ZidorImport.h"

#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "format/Formatter.h"
#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <sstream>

namespace murmelo::test {
namespace {

// Each test starts with no store at the default path and a reset scripted keychain, and the store
// is removed afterwards, so every test builds exactly the store it needs.
class ImportVerb : public ::testing::Test {
protected:
    const std::string store = ZidorImport::defaultStore();
    void SetUp() override {
        platform::Keychain::Script::reset();
        std::filesystem::create_directories(std::filesystem::path(store).parent_path());
        std::filesystem::remove(store);
    }
    void TearDown() override { std::filesystem::remove(store); }
    // Builds the store at the default path from fixtureSQL().
    void fixture() {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, ZidorImport::fixtureSQL(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // Runs the command in process and collects its status and every line it wrote to the stream.
    std::pair<int, std::string> run(std::vector<std::string> args) {
        std::ostringstream out;
        const int status = ZidorImport::commandLine(args, out);
        return {status, out.str()};
    }
};

// Status 1 covers both no file at all and a file that cannot be opened as a database.
TEST_F(ImportVerb, NoStoreOrAnUnreadableOneEndsWithStatusOne) {
    auto [status, out] = run({"--import-zidor"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "No Zidor Flow store at " + store + " — nothing to import.\n");
    // A file that is not a database is reported as unreadable, with the same status.
    platform::Files::atomicWrite(store, "not a database at all");
    std::tie(status, out) = run({"--import-zidor"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "Could not read the Zidor store. It is 4.6 GB and may be busy; try again.\n");
    // Neither failure creates the config file.
    EXPECT_FALSE(platform::Files::exists(Formatter::configURL()));
}

TEST_F(ImportVerb, ADryRunPrintsTheWholeReportAndWritesNothing) {
    fixture();
    FormatterConfig mine;
    mine.vocabulary = {"Dorwin"};
    // The existing config holds Dorwin, which the store has retired, and one declined word, which
    // the report keeps deleted.
    mine.declined = {FormatterConfig::wordKey("Declined Word")};
    Formatter::save(mine);
    const auto before = platform::Files::read(Formatter::configURL());
    const auto [status, out] = run({"--import-zidor", "--dry-run"});
    EXPECT_EQ(status, 0);
    // The 11 vocabulary words added can exceed the 5 read, because the merge also puts
    // corrections' intended texts into the vocabulary.
    EXPECT_EQ(out, "read 10 substitutions (1 snippets, 1 mentions) and 5 vocabulary words from " + store + "\n"
                   "  DROPPED 1, each with a reason:\n"
                   "    /giphy — a command or channel token, not a spoken word\n"
                   "  had 0 substitutions, 1 vocabulary\n"
                   "  adding 10 substitutions, 11 vocabulary words (existing entries kept)\n"
                   "  removing 1 entries Zidor Flow has deleted:\n"
                   "    Dorwin\n"
                   "  1 entries you deleted in Murmelo stay deleted\n"
                   "DRY RUN: nothing written. Re-run without --dry-run to apply.\n");
    // The dry run leaves the config unchanged, byte for byte.
    EXPECT_EQ(platform::Files::read(Formatter::configURL()), before);
}

TEST_F(ImportVerb, AWriteSavesTheMergeAndNamesTheFile) {
    fixture();
    const auto storeBytes = platform::Files::read(store);
    // Without --dry-run, the same report is printed and then the write happens.
    const auto [status, out] = run({"--import-zidor"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.rfind("read 10 substitutions", 0), 0u) << out;
    // The last line names the written config, and all 10 read substitutions land in what was an
    // empty config.
    EXPECT_EQ(out.substr(out.rfind("wrote ")), "wrote " + Formatter::configURL() + "\n");
    EXPECT_EQ(Formatter::load().substitutions.size(), 10u);
    EXPECT_EQ(platform::Files::read(store), storeBytes) << "the other app's file is never written";
}

TEST_F(ImportVerb, RefusesWhileTheDictionarySyncsWithTheAccount) {
    fixture();
    // An agreed account copy on disk.
    AccountDictionarySync::saveBase(DictionarySync::Blob(FormatterConfig()));
    // A saved account base alone makes the command refuse with status 2 before it writes anything.
    auto [status, out] = run({"--import-zidor"});
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("This Mac shares its dictionary with an Norvane account, which syncs before any import.\n"
                       "Use Import from Zidor Flow in Murmelo's Settings, or leave Keep my dictionary in step\n"
                       "with Zidor Flow on; nothing was written.\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(platform::Files::exists(Formatter::configURL()));
    // A sync credential alone refuses too (in the running app, whose gate is open).
    platform::Files::remove(AccountDictionarySync::baseURL());
    // With the base gone, the gate is opened as in the running app and the main loop is drained,
    // so a sync token alone in the keychain must still cause a refusal.
    NorvaneAccountGate::openForTheRunningApp();
    platform::RunLoop::main().drainPosted();
    platform::Keychain::Item sync;
    sync.service = NorvanePro::service();
    sync.account = "sync";
    sync.value = "token";
    platform::Keychain::Script::seed(sync);
    std::tie(status, out) = run({"--import-zidor"});
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(platform::Files::exists(Formatter::configURL()));
}

}  // namespace
}  // namespace murmelo::test
