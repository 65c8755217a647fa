// The launched app's account rounds against a loopback hub: launch step 29 runs one, an outside edit
// of the configuration file schedules one, and a round's own change schedules none. And the Zidor Flow
// import: launch step 27 merges the store, and the person's own import reports what it did.
#include "tests/app/launch/LaunchFixture.h"

#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "core/Prefs.h"
#include "dictionary/AccountDictionarySync.h"
#include "dictionary/PelloraBridge.h"
#include "dictionary/ZidorImport.h"
#include "format/Formatter.h"
#include "platform/Files.h"
#include "platform/HttpConfig.h"
#include "platform/Keychain.h"
#include "tests/support/SettingsHub.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <utime.h>

namespace murmelo::test {
namespace {

// The hub serves one document under one token. The same value is seeded as both the "token" and
// the "sync" keychain accounts, and the hub allows only that token.
class DictionarySyncLaunch : public Launch {
protected:
    SettingsHub hub;
    const std::string token = "launch-sync-token";

    void SetUp() override {
        Launch::SetUp();
        NorvaneAccountGate::openForTheRunningApp();
        // Work posted by opening the gate runs before the keychain and HTTP state are reset
        // underneath it.
        platform::RunLoop::main().drainPosted();
        platform::Keychain::Script::reset();
        platform::HttpConfig::reset();
        AccountDictionarySync::resetForTests();
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::hub, hub.address()));
        hub.allow(token);
        for (const char* name : {"token", "sync"}) {
            platform::Keychain::Item item;
            item.service = NorvanePro::service();
            item.account = name;
            item.value = token;
            platform::Keychain::Script::seed(item);
        }
        // The launch wires the real rounds into these seams.
        LaunchNeighbours::accountSyncRun = nullptr;
        LaunchNeighbours::accountSyncSoon = nullptr;
    }
    void TearDown() override {
        // Waiting for any round still in flight keeps it from touching state that the later resets
        // clear.
        turnUntil([] { return !AccountDictionarySync::running(); });
        Launch::TearDown();
        AccountDictionarySync::resetForTests();
        platform::HttpConfig::reset();
        platform::Keychain::Script::reset();
    }
    // Needs both conditions: the hub's read count rises before the round finishes applying its
    // result.
    bool roundsSettleAt(int reads) {
        return turnUntil([&] { return hub.reads() >= reads && !AccountDictionarySync::running(); });
    }
    void phoneAdds(const std::string& word) {
        // Starts from the hub's current document, or an empty one built from a default
        // configuration. Appending the word and storing it back stands for another device's edit.
        auto doc = hub.document(token).value_or(DictionarySync::Blob(FormatterConfig()));
        doc.config.vocabulary.push_back(word);
        hub.setBlob(token, *DictionarySync::encoder.encode(doc));
    }
};

TEST_F(DictionarySyncLaunch, LaunchRunsARoundOutsideEditsScheduleOneAndARoundsOwnChangeNone) {
    FormatterConfig mine;
    mine.vocabulary = {"alpha"};
    Formatter::save(mine);
    phoneAdds("fromphone");
    launch();
    ASSERT_TRUE(roundsSettleAt(1)) << "launch step 29 runs a round";
    // The account's word is merged ahead of the local one: {"fromphone", "alpha"}.
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>({"fromphone", "alpha"}));
    EXPECT_EQ(AccountDictionarySync::lastResult(), DictionarySync::Result::synced(true, true));
    // The round's own change reached the app, and scheduled no round.
    EXPECT_EQ(posted, std::vector<std::string>{AccountDictionarySync::fromAccount});
    ASSERT_TRUE(advanceUntil([&] { return app->config().vocabulary.size() == 2; }, 1.0));
    // Advancing 5 s, past the 2 s delay an edit would schedule, shows that no second read follows.
    platform::Clock::advance(5);
    ASSERT_TRUE(roundsSettleAt(1));
    EXPECT_EQ(hub.reads(), 1);

    // A text editor adds a word: the file watch sees it and one round follows 2 s later.
    phoneAdds("later");
    auto j = nlohmann::json::parse(std::ifstream(Formatter::configURL()));
    j["vocabulary"].push_back("edited");
    std::ofstream(Formatter::configURL()) << j.dump();
    // The file's modification time is set 60 s past the app's last known date for it, so the watch
    // sees an outside edit.
    const double when = *app->configDate() + 60;
    struct utimbuf t{static_cast<time_t>(when), static_cast<time_t>(when)};
    utime(Formatter::configURL().c_str(), &t);
    ASSERT_TRUE(advanceUntil([&] { return AccountDictionarySync::running() || hub.reads() == 2; }, 6.0));
    ASSERT_TRUE(roundsSettleAt(2));
    // The second round uploads all four words: the two from before, the hub's "later" and the
    // edited one.
    EXPECT_TRUE(hub.document(token)->config.vocabulary.size() == 4);
    // That round applied the phone's word: its notice schedules nothing more.
    platform::Clock::advance(6);
    ASSERT_TRUE(roundsSettleAt(2));
    EXPECT_EQ(hub.reads(), 2);
    EXPECT_EQ(app->config().vocabulary, std::vector<std::string>({"fromphone", "alpha", "later", "edited"}));
}

}  // namespace
}  // namespace murmelo::test

namespace murmelo::test {
namespace {

// Builds the import database at the path the app searches, removing any earlier file first so the
// fixture rows alone fill it. The import preference is turned on before launch.
class ZidorImportLaunch : public Launch {
protected:
    void SetUp() override {
        Launch::SetUp();
        // Zidor Flow's database where the app looks for it, built from the import's own fixture rows.
        const std::string store = ZidorImport::defaultStore();
        std::filesystem::create_directories(std::filesystem::path(store).parent_path());
        std::filesystem::remove(store);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, ZidorImport::fixtureSQL(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        Prefs::setSyncZidorDictionary(true);
        LaunchNeighbours::zidorStoreExists = nullptr;
        LaunchNeighbours::zidorPass = nullptr;
        LaunchNeighbours::zidorRecord = nullptr;
    }
    void TearDown() override {
        Launch::TearDown();
        std::filesystem::remove(ZidorImport::defaultStore());
        LaunchNeighbours::zidorRecord = nullptr;
    }
};

TEST_F(ZidorImportLaunch, LaunchMergesTheStoreAndAManualImportReportsWhatItDid) {
    launch();
    // The merge is done once the pass has stopped and a check result has been recorded.
    ASSERT_TRUE(turnUntil([&] { return !app->zidorPassRunning() && ZidorImport::lastCheck().has_value(); }));
    const FormatterConfig saved = Formatter::load();
    const auto kalvern = std::find_if(saved.substitutions.begin(), saved.substitutions.end(),
                                      [](const Substitution& s) { return s.heard == "Kalvern"; });
    ASSERT_NE(kalvern, saved.substitutions.end()) << "launch step 27 merged the store into formatting.json";
    EXPECT_EQ(kalvern->intended, "Calvane");
    EXPECT_EQ(ZidorImport::lastCheck()->corrections, 10);
    EXPECT_TRUE(ZidorImport::lastCheck()->readable);
    // The fixture's 10 corrections all reach the running app's configuration.
    EXPECT_EQ(app->config().substitutions.size(), 10u);

    notices.clear();
    // The import-request notification starts a manual import, which must end with exactly one
    // notice.
    platform::NotificationCenter::defaultCenter().post("murmelo.importRequested");
    ASSERT_TRUE(turnUntil([&] { return !notices.empty() && !app->zidorPassRunning(); }));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("Imported your dictionary | ", 0), 0u) << notices[0];
}

}  // namespace
}  // namespace murmelo::test

namespace murmelo::test {
namespace {

TEST_F(Launch, LaunchBringsThePelloraSnippetsIntoTheConfiguration) {
    // Writes a library of two snippets before launch.
    const std::string library = PelloraBridge::libraryURL();
    std::filesystem::create_directories(std::filesystem::path(library).parent_path());
    ASSERT_TRUE(platform::Files::atomicWrite(
        library, R"({"snippets":[{"trigger":"sig/","content":"Best,\nAna"},{"trigger":"d/","content":"{{date}}"}]})"));
    launch();
    ASSERT_TRUE(turnUntil([] { return !Formatter::load().pelloraSnippets.empty(); })) << "launch step 28";
    // Only the "sig/" snippet is kept. The one whose content is the "{{date}}" placeholder is not
    // brought in.
    EXPECT_EQ(Formatter::load().pelloraSnippets, std::vector<PelloraSnippet>({{"sig/", "Best,\nAna"}}));
    EXPECT_EQ(app->config().pelloraSnippets.size(), 1u);
}

}  // namespace
}  // namespace murmelo::test
