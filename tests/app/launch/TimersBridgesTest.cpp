// The configuration kept in step with its file, the reload after a change, the snippet bridge and the
// Zidor Flow import passes with their outcomes.
#include "tests/app/launch/LaunchFixture.h"

#include "dictionary/AccountDictionarySync.h"
#include "format/Formatter.h"

#include <any>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <utime.h>

namespace murmelo::test {
namespace {

// Both the access and modification dates become `when`, cut to whole seconds by the `time_t` cast,
// so a fraction of a second is lost.
void touch(const std::string& path, double when) {
    struct utimbuf t{static_cast<time_t>(when), static_cast<time_t>(when)};
    utime(path.c_str(), &t);
}

// A default configuration whose only non-default field is the vocabulary, so each test can save a
// known word list and check that it survives.
FormatterConfig withWords(std::vector<std::string> words) {
    FormatterConfig c;
    c.vocabulary = std::move(words);
    return c;
}

TEST_F(Launch, TouchingTheFileWithoutChangeMovesTheDateAndPostsNothing) {
    Formatter::save(withWords({"alpha"}));
    launch();
    platform::Clock::advance(2.1);  // the first reading takes the date
    const auto first = app->configDate();
    ASSERT_TRUE(first);
    // Because `touch` keeps only whole seconds, the new date is floored first so that the stored
    // date equals `later` exactly: a first reading of 500.4 gives 600, which the file keeps as
    // 600.
    const double later = std::floor(*first) + 100;
    touch(Formatter::configURL(), later);
    platform::Clock::advance(2.1);
    // The watcher took the new date on its next reading, yet the unchanged contents produced no
    // notice.
    EXPECT_EQ(app->configDate(), std::optional<double>(later));
    EXPECT_TRUE(posted.empty());
}

TEST_F(Launch, AnOutsideEditPostsOneChangeWithinTwoSecondsAndTheEngineHearsTheWord) {
    Formatter::save(withWords({"alpha"}));
    launch();
    platform::Clock::advance(2.1);
    // Launch work may already have scheduled rounds; clearing here leaves only the round that the
    // outside edit causes.
    calls.clear();
    // A text editor adds a word and the file's date moves.
    auto j = nlohmann::json::parse(std::ifstream(Formatter::configURL()));
    j["vocabulary"].push_back("Quillon");
    std::ofstream(Formatter::configURL()) << j.dump();
    // Moving the date 60 s past the last reading makes the change visible even when the rewrite
    // lands within the same second.
    touch(Formatter::configURL(), *app->configDate() + 60);
    ASSERT_TRUE(advanceUntil([&] { return !posted.empty(); }, 2.0));
    EXPECT_EQ(posted, std::vector<std::string>{"murmelo.config.changedOutside"});
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "accountSyncSoon"), 1);
    const auto heard = engine->vocabulary.get();
    EXPECT_NE(std::find(heard.begin(), heard.end(), "Quillon"), heard.end());
    // Further readings over the next 4.1 s must not report the same edit again, so exactly one
    // notice remains.
    platform::Clock::advance(4.1);
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(Launch, ADamagedOrDeletedFileKeepsTheAppRunning) {
    Formatter::save(withWords({"alpha"}));
    launch();
    platform::Clock::advance(2.1);
    // Truncated JSON with a later date is read and fails to parse; then the file is deleted.
    // Neither step may stop the app.
    std::ofstream(Formatter::configURL()) << "{\"vocabulary\": [";  // half-written
    touch(Formatter::configURL(), *app->configDate() + 10);
    platform::Clock::advance(2.1);
    std::filesystem::remove(Formatter::configURL());
    platform::Clock::advance(4.1);
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(app->statusItem());  // still running and answering
}

TEST_F(Launch, AChangeFromTheAccountReloadsButSchedulesNoRound) {
    launch();
    // Saved after launch so that the reload triggered by the notice has to pick up "fromphone".
    Formatter::save(withWords({"fromphone"}));
    calls.clear();
    platform::NotificationCenter::defaultCenter().post("murmelo.configChanged",
                                                       std::string(AccountDictionarySync::fromAccount));
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "accountSyncSoon"), 0);
    EXPECT_EQ(app->config().vocabulary, std::vector<std::string>{"fromphone"});
    EXPECT_EQ(engine->vocabulary.get(), std::vector<std::string>{"fromphone"});
}

TEST_F(Launch, EveryOtherChangeSchedulesARound) {
    launch();
    struct Case {
        const char* name;
        std::any object;
    };
    // Only the account's own text skips the round. An empty object, a non-string object, another
    // string and the outside-change text must each schedule exactly one round.
    const Case cases[] = {
        {"no object", std::any()},
        {"an object that is no text", std::any(42)},
        {"another text", std::any(std::string("murmelo.config.fromAccount"))},
        {"the pass's text", std::any(std::string(Formatter::configChangedOutside))},
    };
    for (const auto& c : cases) {
        calls.clear();
        platform::NotificationCenter::defaultCenter().post("murmelo.configChanged", c.object);
        platform::RunLoop::main().drainPosted();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "accountSyncSoon"), 1) << c.name;
    }
}

TEST_F(Launch, TheSyncSettingStartsAndRemovesTheImportTimer) {
    int passes = 0;
    LaunchNeighbours::zidorStoreExists = [] { return true; };
    // The pass answers at once with `merged`, so each call is counted as a finished pass.
    LaunchNeighbours::zidorPass = [&](auto done) {
        ++passes;
        done(ZidorPassOutcome{ZidorPassOutcome::Kind::merged});
    };
    launch();
    EXPECT_EQ(passes, 1);  // due at launch
    EXPECT_TRUE(app->dictionarySyncRunning());
    Prefs::setSyncZidorDictionary(false);
    platform::NotificationCenter::defaultCenter().post("murmelo.configChanged");
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(app->dictionarySyncRunning());
    // With sync off, half an hour passes without another pass, so the timer is really gone.
    platform::Clock::advance(1800);
    EXPECT_EQ(passes, 1);
    Prefs::setSyncZidorDictionary(true);
    platform::NotificationCenter::defaultCenter().post("murmelo.configChanged");
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(passes, 2);  // at once, the database being there
    // After the immediate pass, one more pass follows within 1800.5 s.
    platform::Clock::advance(1800.5);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(passes, 3);
}

TEST_F(Launch, TheSnippetBridgeWritesOnlyAChangedLibraryAndKeepsEveryOtherField) {
    FormatterConfig c = withWords({"keepme"});
    c.pelloraSnippets = {PelloraSnippet{"sig", "Best, Ana"}};
    Formatter::save(c);
    std::vector<PelloraSnippet> library = c.pelloraSnippets;
    LaunchNeighbours::pelloraLibraryExists = [] { return true; };
    // Each read answers on the main loop; `answered` counts the answers handled there.
    static std::mutex m;
    static std::atomic<int> reads{0};
    // The static counter keeps its value between runs, so it is reset here.
    reads = 0;
    LaunchNeighbours::pelloraRead = [&library] {
        std::lock_guard<std::mutex> g(m);
        ++reads;
        return std::optional(library);
    };
    launch();
    // Waits for the launch's single read and for its task to finish before checking that nothing
    // was written.
    ASSERT_TRUE(turnUntil([&] { return reads == 1 && platform::Task::running() == 0; }));
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(posted.empty());  // identical: nothing written

    {
        std::lock_guard<std::mutex> g(m);
        library.push_back(PelloraSnippet{"addr", "1 Main St"});
    }
    // The new snippet makes the read differ from the saved config, so this bridge writes and posts
    // once.
    app->bridgePelloraNow();
    ASSERT_TRUE(turnUntil([&] { return !posted.empty(); }));
    EXPECT_EQ(posted.size(), 1u);
    const FormatterConfig saved = Formatter::load();
    EXPECT_EQ(saved.pelloraSnippets, library);
    EXPECT_EQ(saved.vocabulary, std::vector<std::string>{"keepme"});
    // The read hook captures the local `library` by reference, so it is cleared before the tasks
    // settle and the test returns.
    LaunchNeighbours::pelloraRead = nullptr;
    platform::Task::settleForExit();
}

TEST_F(Launch, AManualImportDuringAPassSaysSoAndStartsNoSecondPass) {
    std::function<void(ZidorPassOutcome)> pending;
    int passes = 0;
    LaunchNeighbours::zidorStoreExists = [] { return true; };
    LaunchNeighbours::zidorPass = [&](auto done) {
        ++passes;
        // `done` is stored, not called, so the launch pass stays running until the test finishes
        // it.
        pending = done;
    };
    launch();
    ASSERT_TRUE(app->zidorPassRunning());
    platform::NotificationCenter::defaultCenter().post(AppDelegate::importRequested);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(notices, std::vector<std::string>{"Already reading Zidor Flow | Murmelo is in the middle of a pass and "
                                                "adds what it finds in a moment."});
    // Ends the launch pass with a default `merged` outcome, which adds nothing.
    pending(ZidorPassOutcome{ZidorPassOutcome::Kind::merged});
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(app->zidorPassRunning());
    EXPECT_TRUE(posted.empty());  // an automatic pass that adds nothing posts nothing
    // An automatic pass that merged nothing leaves the synced counter at zero.
    EXPECT_EQ(statCount("dictionary.synced"), 0);
}

TEST_F(Launch, EachManualOutcomeShowsItsNotice) {
    struct Case {
        ZidorPassOutcome::Kind kind;
        std::string notice;
    };
    launch();
    for (const Case& c :
         {Case{ZidorPassOutcome::Kind::merged,
               "Imported your dictionary | Added 0 corrections and 0 words Murmelo will now expect to hear, and removed "
               "0 you had deleted in Zidor Flow. Entries you had already set were kept."},
          Case{ZidorPassOutcome::Kind::waitingForAccount,
               "Syncing with your account first | Murmelo brings your dictionary up to date with your Norvane account "
               "before it adds anything from Zidor Flow, so a word you deleted on your iPhone stays deleted. Try the "
               "import again once you are online."},
          Case{ZidorPassOutcome::Kind::unreadable,
               "Zidor Flow's dictionary is busy | Murmelo reads it again in a moment. Try the import once more."}}) {
        notices.clear();
        std::vector<ZidorCheckReport> reports;
        // Each manual import must hand exactly one report to the record hook. The hook is cleared
        // after the loop because it captures a local.
        LaunchNeighbours::zidorRecord = [&](const ZidorCheckReport& r) { reports.push_back(r); };
        LaunchNeighbours::zidorPass = [k = c.kind](auto done) { done(ZidorPassOutcome{k}); };
        app->importZidor();
        platform::RunLoop::main().drainPosted();
        EXPECT_EQ(notices, std::vector<std::string>{c.notice});
        ASSERT_EQ(reports.size(), 1u);
        // Only `unreadable` marks the store unreadable, and only `waitingForAccount` fills that
        // field.
        EXPECT_EQ(reports[0].readable, c.kind != ZidorPassOutcome::Kind::unreadable);
        EXPECT_EQ(reports[0].waitingForAccount.has_value(), c.kind == ZidorPassOutcome::Kind::waitingForAccount);
    }
    LaunchNeighbours::zidorRecord = nullptr;
}

TEST_F(Launch, AnImportKeepsAnEditMadeWhileZidorFlowWasBeingRead) {
    Formatter::save(withWords({"mine"}));
    std::function<void(ZidorPassOutcome)> pending;
    LaunchNeighbours::zidorPass = [&](auto done) { pending = done; };
    launch();
    app->importZidor();
    ASSERT_TRUE(pending);
    // The person adds a word while the harvest is slow.
    Formatter::update([](FormatterConfig& c) { c.vocabulary.push_back("typedmeanwhile"); });
    ZidorPassOutcome o{ZidorPassOutcome::Kind::merged};
    o.vocab = 1;
    // The outcome carries a merge step rather than a finished config, so it applies to the file as
    // it stands when the pass ends.
    o.merge = [](FormatterConfig& c) { c.vocabulary.push_back("fromzidor"); };
    pending(o);
    platform::RunLoop::main().drainPosted();
    // "typedmeanwhile" sits before "fromzidor": the merge ran on the edited file, not on the one
    // read at import time.
    EXPECT_EQ(Formatter::load().vocabulary, (std::vector<std::string>{"mine", "typedmeanwhile", "fromzidor"}));
    EXPECT_EQ(engine->vocabulary.get(), (std::vector<std::string>{"mine", "typedmeanwhile", "fromzidor"}));
    EXPECT_EQ(posted, std::vector<std::string>{"murmelo.config.changedOutside"});
    EXPECT_EQ(statCount("dictionary.imported"), 1);
}

}  // namespace
}  // namespace murmelo::test
