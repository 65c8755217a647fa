/*
 * Tests NameUse: parsing moments with when, counting names per UTC day with perDay, reading its
 * own JSONL history and a SQLite history through the replaceable historyPath and zidorStore
 * functions, a background refresh that writes counts into the QMVoiceNames ledger and stamps atKey
 * in Defaults, and cached weights. The fixture saves both path functions and clears the cache
 * before each test. After each test it flushes, drains the main run loop, restores the functions
 * and clears the cache again. settle() is the same flush-then-drain pair, which tests call to let
 * a started refresh finish.
 */
#include "dictionary/NameUse.h"

#include "dictionary/QMVoiceFile.h"
#include "dictionary/QMVoiceNames.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <filesystem>

using namespace murmelo;
namespace fs = std::filesystem;

namespace {

// A small database shaped like Zidor Flow's "flow.sqlite", made from SQL for each test.
const char* kFlowSchema = R"SQL(
CREATE TABLE History (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  timestamp TEXT NOT NULL,
  rawText TEXT,
  formattedText TEXT,
  app TEXT
);
INSERT INTO History (timestamp, rawText, formattedText, app) VALUES
  ('2026-12-01 22:39:56.278 +00:00', 'anouk met zenobia', 'Anouk met Zenobia.', 'Mail'),
  ('2026-12-02 09:00:00 +00:00', 'zenobia', 'Zenobia', 'Notes'),
  ('2026-12-02 09:01:00 +00:00', 'bram', NULL, 'Notes'),
  ('not a moment', 'bram', 'Bram', 'Notes'),
  ('2026-12-03 10:00:00 +00:00', 'x', 'Bram and Bram', 'Slack');
)SQL";

// Creates the parent folders, opens (and so creates) the SQLite file and runs the given SQL.
// Failures are non-fatal EXPECTs, so the path is still returned and can be captured by a
// zidorStore lambda.
std::string makeFlowDatabase(const std::string& path, const char* sql = kFlowSchema) {
    fs::create_directories(fs::path(path).parent_path());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // sqlite3_exec leaves err null on success, so the message is streamed only when one was set.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
    return path;
}

std::string home() { return platform::Paths::home(); }

class NameUseTest : public testing::Test {
protected:
    void SetUp() override {
        // Tests overwrite these std::function members with lambdas pointing at their own files, so
        // the originals are kept for TearDown.
        savedHistory = NameUse::historyPath;
        savedZidor = NameUse::zidorStore;
        NameUse::clearCache();
    }
    void TearDown() override {
        // The flush and drain come before restoring the paths, so any pass a test started, and the
        // work it posted, finish while that test's paths are still in place.
        NameUse::flush();
        platform::RunLoop::main().drainPosted();
        NameUse::historyPath = savedHistory;
        NameUse::zidorStore = savedZidor;
        NameUse::clearCache();
    }
    void settle() {
        NameUse::flush();
        platform::RunLoop::main().drainPosted();
    }
    std::function<std::string()> savedHistory, savedZidor;
};

}  // namespace

TEST_F(NameUseTest, ReadsEveryMomentForm) {
    // The default ICU zone is switched to New York so that a moment with no offset reads as local
    // time, five hours behind UTC. The saved zone is put back at the end.
    std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    const double dec2 = 1796251201;  // 2026-12-02T22:40:01Z
    // Offsets are accepted with or without a colon, and as Z, after either a T or a space.
    // Fractions are accepted too, but in the space-separated form ".250" reads and ".25" does not.
    // Missing seconds, words, a thirteenth month and trailing text all give nothing.
    for (const auto& c : std::vector<Case>{
             {"2026-12-02T17:40:01-05:00", dec2},
             {"2026-12-02T22:40:01Z", dec2},
             {"2026-12-02T17:40:01.5-05:00", dec2 + 0.5},
             {"2026-12-02T17:40:01-0500", dec2},
             {"2026-12-02 22:40:01.250 +00:00", dec2 + 0.25},
             {"2026-12-02 17:40:01 -05:00", dec2},
             {"2026-12-02T17:40:01", dec2},  // the Mac's own zone (New York, five hours behind)
             {"2026-12-02 22:40:01.25 +00:00", std::nullopt},
             {"2026-12-02T17:40", std::nullopt},
             {"yesterday", std::nullopt},
             {"2026-13-02T17:40:01Z", std::nullopt},
             {"2026-12-02T17:40:01Z trailing", std::nullopt}}) {
        const auto got = NameUse::when(std::string(c.text));
        // ASSERT, not EXPECT, so a mismatch stops before dereferencing an empty want.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.want) << c.text;
        }
    }
    // An absent text gives no moment rather than an error.
    EXPECT_FALSE(NameUse::when(std::nullopt));
    icu::TimeZone::adoptDefault(saved.release());
}

// Days are UTC days: d1 is 22:39:56 UTC and falls on one day, while d2 is 17:40:01 at -05:00,
// which is 22:40:01 UTC on the next day. Names are matched without regard to case and stored
// lowercased, so "zenobia" counts for Zenobia. Names never heard (Bram) and texts without names
// add no entries.
TEST_F(NameUseTest, CountsPerUtcDay) {
    const auto d1 = *NameUse::when(std::string("2026-12-01 22:39:56.278 +00:00"));
    const auto d2 = *NameUse::when(std::string("2026-12-02T17:40:01-05:00"));
    const auto days = NameUse::perDay({{d1, "Anouk met Zenobia."}, {d2, "zenobia"}, {d2, "nothing here"}},
                                      {"Anouk", "Zenobia", "Bram"});
    EXPECT_EQ(days, (std::map<std::string, QMVoiceNames::Counts>{{"2026-12-01", {{"anouk", 1}, {"zenobia", 1}}},
                                                                  {"2026-12-02", {{"zenobia", 1}}}}));
}

TEST_F(NameUseTest, OwnHistoryPrefersTheEditedText) {
    const std::string file = home() + "/.murmelo/history.jsonl";
    NameUse::historyPath = [file] { return file; };
    platform::Files::makeDirs(home() + "/.murmelo");
    // Only two lines survive: the first, where "edited" replaces "text", and the Zenobia line. The
    // blank line, the non-JSON line, the unreadable moment, the numeric text and the bare array
    // are all skipped.
    platform::Files::atomicWrite(file,
                                 R"({"t":"2026-12-02T17:40:01-05:00","text":"Bram","edited":"Anouk"})"
                                 "\n\nnot json\n"
                                 R"({"t":"yesterday","text":"Bram"})"
                                 "\n"
                                 R"({"t":"2026-12-02T17:40:01.5-05:00","text":"Zenobia"})"
                                 "\n"
                                 R"({"t":"2026-12-02T17:40:01-05:00","text":7})"
                                 "\n[1]\n");
    const auto rows = NameUse::ownHistory();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "Anouk");
    EXPECT_EQ(rows[1].text, "Zenobia");
    // A missing file gives no rows, not a failure.
    NameUse::historyPath = [] { return std::string("/nonexistent/history.jsonl"); };
    EXPECT_TRUE(NameUse::ownHistory().empty());
}

TEST_F(NameUseTest, ZidorHistoryIsReadOnlyNewestFirstWithItsLimit) {
    // Characters that mean something in a URI stay part of the path.
    const std::string db = makeFlowDatabase(home() + "/Library/Application Support/Zidor Flow?#%/flow.sqlite");
    NameUse::zidorStore = [db] { return db; };
    // The bytes and modification time are taken first to show that reading the database writes
    // nothing.
    const auto before = platform::Files::read(db);
    const auto mtime = platform::Files::modificationTime(db);
    const auto rows = NameUse::zidorHistory();
    // The text comes from formattedText, so the last row reads "Bram and Bram" although its
    // rawText is "x". The row with the latest timestamp comes first and the oldest comes last.
    ASSERT_EQ(rows.size(), 3u);  // a NULL text and an unreadable moment are skipped
    EXPECT_EQ(rows[0].text, "Bram and Bram");
    EXPECT_EQ(rows[2].text, "Anouk met Zenobia.");
    // The argument caps how many rows are returned.
    EXPECT_EQ(NameUse::zidorHistory(1).size(), 1u);
    EXPECT_EQ(platform::Files::read(db), before);
    EXPECT_EQ(platform::Files::modificationTime(db), mtime);
    // No journal or WAL file is left beside the database either.
    EXPECT_FALSE(fs::exists(db + "-journal"));
    EXPECT_FALSE(fs::exists(db + "-wal"));
}

TEST_F(NameUseTest, ZidorHistoryNeverCreatesAMissingDatabase) {
    // A missing database gives no rows and must not be created by the open.
    const std::string db = home() + "/nothing/flow.sqlite";
    NameUse::zidorStore = [db] { return db; };
    EXPECT_TRUE(NameUse::zidorHistory().empty());
    EXPECT_FALSE(fs::exists(db));
    // A database without a History table also gives no rows rather than an error.
    const std::string odd = makeFlowDatabase(home() + "/odd/flow.sqlite", "CREATE TABLE Other (x TEXT);");
    NameUse::zidorStore = [odd] { return odd; };
    EXPECT_TRUE(NameUse::zidorHistory().empty());
}

TEST_F(NameUseTest, ALockedDatabaseIsWaitedForThenGivesNoRows) {
    const std::string db = makeFlowDatabase(home() + "/locked/flow.sqlite");
    NameUse::zidorStore = [db] { return db; };
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
    // A second connection holds an exclusive transaction with an uncommitted write, so every read
    // by zidorHistory meets a lock.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE History SET app = 'x';", nullptr, nullptr, nullptr), SQLITE_OK);
    const double start = platform::Clock::monotonic();
    EXPECT_TRUE(NameUse::zidorHistory().empty());
    // Only a lower bound: zidorHistory waits roughly two seconds for the lock before giving up.
    EXPECT_GE(platform::Clock::monotonic() - start, 1.9);
    sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Once the lock is released, the same call reads the three usable rows.
    EXPECT_EQ(NameUse::zidorHistory().size(), 3u);
}

TEST_F(NameUseTest, RefreshRecordsBothSourcesThenWaitsSixHours) {
    const std::string file = home() + "/.murmelo/history.jsonl";
    platform::Files::makeDirs(home() + "/.murmelo");
    // "Anouk and Anouk" counts two for anouk. The line is 17:40 at -05:00, which is 22:40 UTC on
    // the same calendar day.
    platform::Files::atomicWrite(file, R"({"t":"2026-12-02T17:40:01-05:00","text":"Anouk and Anouk"})"
                                       "\n");
    NameUse::historyPath = [file] { return file; };
    const std::string db = makeFlowDatabase(home() + "/Library/Application Support/Zidor Flow/flow.sqlite");
    NameUse::zidorStore = [db] { return db; };

    // The virtual clock makes the six-hour wait and the stored moment exact.
    platform::Clock::useVirtual(1'796'300'000.0);  // a few hours after the rows
    NameUse::refresh({"Anouk", "Zenobia", "Bram"});
    // refresh runs in the background, so it is still running right after the call returns.
    EXPECT_TRUE(NameUse::isRunning());
    NameUse::refresh({"Anouk"});  // dropped while a pass runs
    settle();
    EXPECT_FALSE(NameUse::isRunning());
    const auto ledger = QMVoiceNames::load(QMVoiceNames::ledgerURL());
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->sources.at("murmelo-mac").at("2026-12-02").at("anouk"), 2);
    // The database's "Bram and Bram" row gives bram two under the zidor source, beside murmelo-mac
    // for the own history.
    EXPECT_EQ(ledger->sources.at("zidor").at("2026-12-03").at("bram"), 2);
    // atKey stores the clock's moment when the pass ran.
    EXPECT_EQ(platform::Defaults::standard().date(NameUse::atKey), 1'796'300'000.0);

    // Within six hours nothing runs; forced, it does.
    platform::Files::atomicWrite(file, R"({"t":"2026-12-02T17:40:01-05:00","text":"Anouk Anouk Anouk"})"
                                       "\n");
    // One hour is within the six-hour wait, so the unforced refresh below does not start.
    platform::Clock::advance(3600);
    NameUse::refresh({"Anouk"});
    EXPECT_FALSE(NameUse::isRunning());
    NameUse::refresh({"Anouk"}, true);
    settle();
    // The day's count becomes 3, not 2 + 3 = 5: each pass replaces a source's count for a day
    // instead of adding to it.
    EXPECT_EQ(QMVoiceNames::load(QMVoiceNames::ledgerURL())->sources.at("murmelo-mac").at("2026-12-02").at("anouk"), 3);
    // The virtual start 1,796,300,000 plus the 3,600 seconds advanced gives 1,796,303,600.
    EXPECT_EQ(platform::Defaults::standard().date(NameUse::atKey), 1'796'303'600.0);

    NameUse::refresh({}, true);  // an empty dictionary: nothing
    EXPECT_FALSE(NameUse::isRunning());
}

TEST_F(NameUseTest, AbsentZidorStillRecordsOwnCountsAndNothingFoundLeavesTheMomentAlone) {
    const std::string file = home() + "/.murmelo/history.jsonl";
    platform::Files::makeDirs(home() + "/.murmelo");
    platform::Files::atomicWrite(file, R"({"t":"2026-12-02T17:40:01-05:00","text":"nobody"})"
                                       "\n");
    NameUse::historyPath = [file] { return file; };
    NameUse::zidorStore = [] { return std::string("/nonexistent/flow.sqlite"); };
    platform::Clock::useVirtual(1'796'300'000.0);
    NameUse::refresh({"Anouk"});
    settle();
    // When no name is found, atKey stays unset, so the next refresh is not held back by the
    // six-hour wait.
    EXPECT_FALSE(platform::Defaults::standard().date(NameUse::atKey));
    platform::Files::atomicWrite(file, R"({"t":"2026-12-02T17:40:01-05:00","text":"Anouk"})"
                                       "\n");
    // The clock has not moved, yet this refresh runs, because no moment was stored by the previous
    // one.
    NameUse::refresh({"Anouk"});
    settle();
    EXPECT_TRUE(platform::Defaults::standard().date(NameUse::atKey));
    // Only murmelo-mac is recorded; the missing database adds no source.
    EXPECT_EQ(QMVoiceNames::load(QMVoiceNames::ledgerURL())->sources.size(), 1u);
}

TEST_F(NameUseTest, WeightsFallBackToEarlierCountsAndAreCachedForAnHour) {
    // With no ledger yet, the weights come from the counts kept in Defaults under countsKey,
    // converted to doubles.
    platform::Defaults::standard().set(NameUse::countsKey, platform::DefaultsValue::dictionary({{"anouk", 3}, {"bram", 1}}));
    const auto w = NameUse::weights(1'800'000'000.0);
    EXPECT_EQ(w, (QMVoiceNames::Weights{{"anouk", 3.0}, {"bram", 1.0}}));

    const auto ledger = QMVoiceNames::ledgerURL();
    ASSERT_TRUE(QMVoiceNames::record("murmelo-mac", {{QMVoiceNames::day(1'800'000'000.0), {{"zeno", 2}}}}, {}, ledger,
                                     1'800'000'000.0));
    // Once the ledger has counts, only the ledger's names are used; the Defaults names drop out.
    const auto fresh = NameUse::weights(1'800'000'000.0);
    EXPECT_EQ(fresh.size(), 1u);
    EXPECT_TRUE(fresh.count("zeno"));
    // Same file, within the hour: the same weights (even for an earlier moment).
    EXPECT_EQ(NameUse::weights(1'800'000'100.0), fresh);
    EXPECT_EQ(NameUse::weights(1'799'999'000.0), fresh);
    // 86,400 seconds is one day, well past the hour, so the weights are worked out again and have
    // faded.
    EXPECT_NE(NameUse::weights(1'800'086'400.0), fresh);  // a day later the weights faded
}

TEST_F(NameUseTest, SelfTestLine) {
    testing::internal::CaptureStdout();
    const bool ok = NameUse::selftest();
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    // The line is compared exactly, so changing the number of checks or their wording breaks this
    // test.
    EXPECT_EQ(out, "PASS name-use: 6 checks (most-said names first, counts kept by day, counts only)\n");
}

TEST_F(NameUseTest, ABusyLedgerRecordsNothingAndTheNextRefreshTriesAgain) {
    const std::string file = home() + "/.murmelo/history.jsonl";
    platform::Files::makeDirs(home() + "/.murmelo");
    platform::Files::atomicWrite(file, R"({"t":"2026-12-02T17:40:01-05:00","text":"Anouk"})"
                                       "\n");
    NameUse::historyPath = [file] { return file; };
    NameUse::zidorStore = [] { return std::string("/nonexistent/flow.sqlite"); };
    {
        // Another app holds the ledger's lock for longer than the 40 attempts (real clock).
        auto held = QMVoiceFile::acquire(QMVoiceNames::ledgerURL());
        ASSERT_TRUE(held);
        NameUse::refresh({"Anouk"});
        settle();
    }
    // With the lock released, a failed write leaves atKey unset and creates no ledger file.
    EXPECT_FALSE(platform::Defaults::standard().date(NameUse::atKey));
    EXPECT_FALSE(QMVoiceNames::load(QMVoiceNames::ledgerURL()));
    // With atKey unset, the next refresh is not held back, and it now writes the ledger.
    NameUse::refresh({"Anouk"});
    settle();
    EXPECT_TRUE(platform::Defaults::standard().date(NameUse::atKey));
    EXPECT_TRUE(QMVoiceNames::load(QMVoiceNames::ledgerURL()));
}
