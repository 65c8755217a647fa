// The Zidor Flow import over fixture databases built here from SQL: reading and classification, what
// a broken or busy database gives, the merge's edges, the pass's order of calls, the report and its line.
#include "dictionary/ZidorImport.h"

#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace murmelo::test {
namespace {

using Harvest = ZidorImport::Harvest;

// All scratch files share one folder under the temporary directory, so each test, and each case in
// a loop, gives its file a distinct name.
std::string scratch(const std::string& name) {
    const std::string folder = platform::Paths::join(platform::Paths::temporaryDirectory(), "zidor");
    std::filesystem::create_directories(folder);
    return platform::Paths::join(folder, name);
}

// Creates or opens the file, runs the SQL and shows SQLite's error text if that fails; the path is
// returned either way.
std::string database(const std::string& name, const std::string& sql) {
    const std::string path = scratch(name);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return path;
}

// These are the columns the reader queries; isDeleted and isSnippet default to 0 when an insert
// leaves them out.
const char* const table =
    "CREATE TABLE Dictionary (id INTEGER PRIMARY KEY, phrase TEXT, replacement TEXT, isDeleted INTEGER DEFAULT 0,"
    " isSnippet INTEGER DEFAULT 0);";

// values lists tuples in the order phrase, replacement, isDeleted, isSnippet.
std::string rows(const std::string& values) {
    return std::string(table) + "INSERT INTO Dictionary (phrase, replacement, isDeleted, isSnippet) VALUES " + values + ";";
}

// Every row seen must end as exactly one substitution, vocabulary word or drop, with none lost;
// the fixture's 16 rows are 10 + 5 + 1.
void expectAccounted(const Harvest& h) {
    EXPECT_EQ(h.substitutions.size() + h.vocabulary.size() + h.dropped.size(), static_cast<size_t>(h.rowsSeen));
}

TEST(ZidorImportSelftest, PassesOnItsFixtureAndLeavesNothingBehind) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ZidorImport::selftest());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("PASS zidor: 5 decoys rejected, mentions converted, no silent drops, merge additive, sync "
                       "removes what Zidor retired, deletes here and on the iPhone stay deleted, status line reads "
                       "like 2:10pm\n"),
              std::string::npos)
        << out;
    // No file with this prefix may remain in the temporary directory once the self-test has run.
    for (const auto& e : std::filesystem::directory_iterator(platform::Paths::temporaryDirectory()))
        EXPECT_EQ(e.path().filename().string().find("murmelo-zidor-fixture-"), std::string::npos);
}

TEST(ZidorImportSelftest, AFixtureThatCannotBeMadeEndsWithOneLineAndNoSummary) {
    const char* was = std::getenv("TMPDIR");
    const std::string keep = was ? was : "";
    // A temporary folder that cannot exist: its parent is a plain file.
    const std::string file = scratch("plain-file");
    platform::Files::atomicWrite(file, "x");
    // The self-test's temporary folder follows TMPDIR. The plain file was made under the real
    // folder first, and TMPDIR is restored before any check.
    setenv("TMPDIR", (file + "/tmp").c_str(), 1);
    testing::internal::CaptureStdout();
    const bool ok = ZidorImport::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    setenv("TMPDIR", keep.c_str(), 1);
    EXPECT_FALSE(ok);
    // One FAIL line and no PASS summary.
    EXPECT_EQ(out, "FAIL zidor: could not build the fixture\n");
}

TEST(ZidorImportRead, TheFixtureClassifiesEveryRowAndRetiresOnlyWhatIsDeadEverywhere) {
    const auto path = database("fixture.sqlite", ZidorImport::fixtureSQL());
    const auto before = platform::Files::read(path);
    // Reads the fixture file directly; its bytes are compared afterwards to show that reading
    // never writes.
    const auto h = ZidorImport::read(path);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->rowsSeen, 16);
    EXPECT_EQ(h->substitutions.size(), 10u);
    EXPECT_EQ(h->vocabulary, std::vector<std::string>({"Declined Word", "vocabonly", "kalvernx", "Norvane", "QXV"}));
    ASSERT_EQ(h->dropped.size(), 1u);
    EXPECT_EQ(h->dropped[0].entry, "/giphy");
    EXPECT_EQ(h->dropped[0].reason, "a command or channel token, not a spoken word");
    EXPECT_EQ(h->snippets, 1);
    EXPECT_EQ(h->mentions, 1);
    EXPECT_FALSE(h->usedImmutableFallback);
    // Row 8 is deleted too, and nothing live holds its pair or words.
    EXPECT_EQ(h->retiredPairs, std::set<std::string>({FormatterConfig::pairKey("deleted entry", "should not appear"),
                                                      FormatterConfig::pairKey("Dorvan", "Dorwin"),
                                                      FormatterConfig::pairKey("kalvernx", "Calvanex"),
                                                      FormatterConfig::pairKey("at Marlu", "@Marlu")}));
    // Retired words are lower-cased, and a deleted handle retires its mention pair, at Marlu to
    // @Marlu, rather than a word.
    EXPECT_EQ(h->retiredWords, std::set<std::string>({"dorvan", "dorwin", "vantor suites", "calvanex", "deleted entry",
                                                      "should not appear"}));
    expectAccounted(*h);
    EXPECT_EQ(platform::Files::read(path), before) << "the other app's file is never written";
}

TEST(ZidorImportRead, ClassificationTable) {
    struct Case {
        const char* name;
        const char* values;
        std::vector<Substitution> subs;
        std::vector<std::string> vocabulary;
        std::vector<std::string> droppedReasons;
    };
    const std::string dup = "exact duplicate of an entry already read (the same row exists in more than one Zidor dictionary)";
    const std::string same = "same rule as an entry already read, differing only in capitalization";
    const std::string up = "already present as a correction; that entry was upgraded to a mention instead";
    const std::string token = "a command or channel token, not a spoken word";
    // A correction to a handle followed by the bare handle drops the handle and marks the
    // correction a mention through its fifth field. A lone @ is a word, while # and / tokens are
    // dropped. Whitespace-only and NULL rows yield nothing, and isSnippet 2 is not a snippet.
    // Numbers and blobs are read as text, and invalid UTF-8 becomes U+FFFD. Rows that yield
    // nothing still pass expectAccounted, so they are not counted in rowsSeen.
    const Case cases[] = {
        {"the same row twice", "('gh','GitHub',0,0),('gh','GitHub',0,0)", {{"gh", "GitHub"}}, {}, {dup}},
        {"replacements differing in spaces", "('gh','GitHub',0,0),('gh',' GitHub ',0,0)", {{"gh", "GitHub"}}, {}, {same}},
        {"a correction to a handle meets its handle", "('at Sam','@Sam',0,0),('@Sam',NULL,0,0)",
         {{"at Sam", "@Sam", false, false, true}}, {}, {up}},
        {"hash and slash tokens", "('#general',NULL,0,0),('/gif','',0,0)", {}, {}, {token, token}},
        {"an at sign alone is a word", "('@',NULL,0,0)", {}, {"@"}, {}},
        {"tabs and newlines only", "(char(9)||char(10),NULL,0,0)", {}, {}, {}},
        {"isSnippet other than 1", "('sig','Best, Ana',0,2)", {{"sig", "Best, Ana"}}, {}, {}},
        {"numbers and blobs as phrases", "(42,NULL,0,0),(x'68656c6c6f','hi',0,0)", {{"hello", "hi"}}, {"42"}, {}},
        {"NULLs everywhere", "(NULL,NULL,NULL,NULL),('word',NULL,NULL,NULL)", {}, {}, {}},
        {"bad UTF-8 reads with U+FFFD", "(x'41ff42',NULL,0,0)", {}, {"A\xEF\xBF\xBD" "B"}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own numbered file, so no two cases share a table.
        const auto h = ZidorImport::read(database("case" + std::to_string(n++) + ".sqlite", rows(c.values)));
        ASSERT_TRUE(h) << c.name;
        EXPECT_EQ(h->substitutions, c.subs) << c.name;
        EXPECT_EQ(h->vocabulary, c.vocabulary) << c.name;
        std::vector<std::string> reasons;
        for (const auto& d : h->dropped) reasons.push_back(d.reason);
        EXPECT_EQ(reasons, c.droppedReasons) << c.name;
        expectAccounted(*h);
    }
}

TEST(ZidorImportRead, WhatCannotBeReadGivesNothingAndCreatesNothing) {
    const std::string folder = scratch("a-folder.sqlite");
    std::filesystem::create_directories(folder);
    const std::string empty = scratch("empty.sqlite");
    platform::Files::atomicWrite(empty, "");
    const std::string notSqlite = scratch("text.sqlite");
    platform::Files::atomicWrite(notSqlite, "this is not a database, just words");
    const std::string missing = scratch("missing.sqlite");
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"no file", missing},
        {"a folder", folder},
        {"zero bytes", empty},
        {"not SQLite", notSqlite},
        {"no Dictionary table", database("other.sqlite", "CREATE TABLE Words (phrase TEXT);")},
        {"a column missing", database("nocol.sqlite", "CREATE TABLE Dictionary (phrase TEXT, isDeleted INTEGER);")},
    };
    // A missing file, a folder, an empty file, a file that is not SQLite, no Dictionary table, or
    // a Dictionary without the replacement and isSnippet columns: each reads as nothing.
    for (const auto& c : cases) EXPECT_FALSE(ZidorImport::read(c.path)) << c.name;
    // The read opens without creating anything: the missing file stays missing and the empty one
    // stays zero bytes.
    EXPECT_FALSE(platform::Files::exists(missing));
    EXPECT_EQ(platform::Files::read(empty), std::optional<std::string>(""));
}

TEST(ZidorImportRead, PathsWithSpacesHashQuestionAndPercentOpen) {
    // #, ? and % have meaning in a file: URI, and a%20b must not be taken as a name with a space;
    // each path must open as the file it names.
    for (const char* name : {"with space.sqlite", "hash#tag.sqlite", "what?.sqlite", "100%.sqlite", "a%20b.sqlite"}) {
        const auto h = ZidorImport::read(database(name, rows("('Ana','Anna',0,0)")));
        ASSERT_TRUE(h) << name;
        EXPECT_EQ(h->substitutions.size(), 1u) << name;
    }
}

TEST(ZidorImportRead, ADatabaseAnotherProcessHoldsLockedReadsAsNothing) {
    // Another connection holds the write lock through its commit (rollback journal): the read-only
    // open succeeds, the main query meets SQLITE_BUSY, and a partial read must not retire anything.
    const auto path = database("locked.sqlite", rows("('Ana','Anna',0,0),('Bo',NULL,1,0)"));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE Dictionary SET phrase = phrase;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_FALSE(ZidorImport::read(path));
    // Committing and closing releases the lock; the same file then reads whole, and the deleted Bo
    // row retires bo.
    sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    const auto h = ZidorImport::read(path);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->retiredWords, std::set<std::string>{"bo"});
}

TEST(ZidorImportRead, RetirementFollowsTheFootprints) {
    struct Case {
        const char* name;
        const char* values;
        std::set<std::string> pairs;
        std::set<std::string> words;
    };
    // A deleted correction retires its pair and its intended word, but not a phrase still live as
    // a word. A word deleted in one dictionary and live in another retires nothing, and a deleted
    // handle retires its mention pair.
    const Case cases[] = {
        {"no deleted rows", "('a','b',0,0)", {}, {}},
        {"a deleted correction whose phrase is live as a word", "('Sam','Samuel',1,0),('Sam',NULL,0,0)",
         {FormatterConfig::pairKey("Sam", "Samuel")}, {"samuel"}},
        {"a word live in another dictionary", "('Ana',NULL,1,0),('Ana',NULL,0,0)", {}, {}},
        {"a deleted handle", "('@Rae',NULL,1,0)", {FormatterConfig::pairKey("at Rae", "@Rae")}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto h = ZidorImport::read(database("retire" + std::to_string(n++) + ".sqlite", rows(c.values)));
        ASSERT_TRUE(h) << c.name;
        EXPECT_EQ(h->retiredPairs, c.pairs) << c.name;
        EXPECT_EQ(h->retiredWords, c.words) << c.name;
    }
}

TEST(ZidorImportRead, ALargeDatabaseKeepsTheInvariant) {
    // 100,000 rows spread over 70,000 distinct phrases, so 30,000 phrases occur twice. Every third
    // row gets a unique replacement and every eleventh, 9,090 rows, is deleted, leaving 90,910
    // live rows, above the bound of 80,000 seen.
    std::string sql = std::string(table) + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                                           "INSERT INTO Dictionary (phrase, replacement, isDeleted) SELECT 'word' || (i % 70000), "
                                           "CASE WHEN i % 3 = 0 THEN 'Meant' || i ELSE NULL END, i % 11 = 0 FROM n;";
    const auto h = ZidorImport::read(database("large.sqlite", sql));
    ASSERT_TRUE(h);
    expectAccounted(*h);
    EXPECT_GT(h->rowsSeen, 80000);
}

// Only corrections and words are set; every other field keeps a default Harvest's value.
Harvest harvestOf(std::vector<Substitution> subs, std::vector<std::string> words = {}) {
    Harvest h;
    h.substitutions = std::move(subs);
    h.vocabulary = std::move(words);
    return h;
}

TEST(ZidorImportMerge, VocabularyIsRebuiltDedupedFilteredAndSorted) {
    FormatterConfig c;
    c.vocabulary = {"norvane", "Kalvern", " spaced ", "@handle", "/cmd", "#chan", "two\nlines", std::string(41, 'x'),
                    std::string(40, 'y'), "zeta"};
    // The stored list is rebuilt. It is trimmed, and @, / and # tokens are removed, along with
    // words containing a line break and any past 40 characters. It is then deduplicated without
    // regard to case against the offer and sorted bytewise, so capitals come first. Ten stored
    // words become five.
    const auto r = ZidorImport::merge(harvestOf({}, {"Norvane", "KALVERN", "Zeta"}), c, std::nullopt);
    // A stored all-lower-case word gives way to the capitalised offer; a capitalised one stays.
    EXPECT_EQ(c.vocabulary, std::vector<std::string>({"Kalvern", "Norvane", "Zeta", "spaced", std::string(40, 'y')}));
    EXPECT_EQ(r.vocab, 0) << "the rebuild shrank the list";
    EXPECT_EQ(r.added, 0);
    // 40 user-perceived characters stay even when they are more bytes.
    FormatterConfig e;
    std::string accents;
    for (int i = 0; i < 40; ++i) accents += "e\xCC\x81";  // e + combining acute
    e.vocabulary = {accents, accents + "e"};
    // The limit counts user-perceived characters: 40 of these are 80 code points and 120 bytes and
    // stay, while 41 are dropped.
    ZidorImport::merge(Harvest{}, e, std::nullopt);
    EXPECT_EQ(e.vocabulary, std::vector<std::string>{accents});
}

TEST(ZidorImportMerge, ExistingEntriesWinCasePairsArriveWholeAndMentionsUpgrade) {
    FormatterConfig c;
    c.substitutions = {{"Kalvern", "MY OWN CHOICE"}, {"at Tobrin", "@Tobrin"}, {"at Rae", "Rae"}};
    const Harvest h = harvestOf({{"kalvern", "Calvane"}, {"okay", "ok", true}, {"Okay", "Ok", true},
                                 {"at Tobrin", "@Tobrin", false, false, true}, {"at rae", "@Rae", false, false, true},
                                 {"AT RAE", "@RAE", false, false, true}});
    testing::internal::CaptureStdout();
    const auto r = ZidorImport::merge(h, c, std::nullopt);
    const std::string out = testing::internal::GetCapturedStdout();
    // An existing entry whose phrase differs only in case keeps its own intended text.
    EXPECT_EQ(c.substitutions[0].intended, "MY OWN CHOICE");
    EXPECT_TRUE(c.substitutions[1].mention);
    EXPECT_FALSE(c.substitutions[2].mention) << "a different mapping is left alone";
    // The six offers end as 2 added (the okay pair, whole), 3 kept (kalvern, at rae, AT RAE) and 1
    // upgraded, at Tobrin, which matches exactly and gains the mention flag.
    EXPECT_EQ(r.added, 2) << "the case pair, whole";
    EXPECT_EQ(r.kept, 3);
    EXPECT_EQ(out, "  upgraded 1 existing entries to mentions (adds the possessive guard; the mapping is unchanged)\n");
}

TEST(ZidorImportMerge, ThePhonesRemovalsAndDeclinesAreNotBroughtBack) {
    const double t0 = 1'800'000'000.0;
    const Substitution gh("gh", "GitHub");
    // ana and gh carry only a stamp in the first map, while bo also has a later one in the second
    // map.
    DictionarySync::Blob base(FormatterConfig(),
                              {{"w:ana", t0}, {"s:" + DictionarySync::subKey(gh), t0}, {"w:bo", t0}},
                              {{"w:bo", t0 + 60}});
    // bo's later stamp keeps it out of the gone set.
    const std::set<std::string> gone = {"s:c|i|gh", "w:ana"};
    EXPECT_EQ(ZidorImport::accountGone(base), gone);
    FormatterConfig c;
    c.declined = {FormatterConfig::wordKey("Cy"), FormatterConfig::pairKey("brb", "be right back")};
    // gh is gone on the account and brb was declined here, so only ty is added. Ana and Cy stay
    // out of the vocabulary, while the intended texts, even those of pairs not added, join it in
    // byte order.
    const auto r = ZidorImport::merge(harvestOf({gh, {"brb", "be right back"}, {"ty", "thank you"}}, {"Ana", "Bo", "Cy"}),
                                      c, base);
    EXPECT_EQ(c.substitutions, std::vector<Substitution>({Substitution("ty", "thank you")}));
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(c.vocabulary, std::vector<std::string>({"Bo", "GitHub", "be right back", "thank you"}));
}

TEST(ZidorImportPass, CallsInOrderForEachRoundAnswer) {
    struct Case {
        std::optional<AccountRound> round;  // none: no harvest
        std::vector<std::string> calls;
        ZidorImport::PassOutcome::Kind kind;
    };
    using K = ZidorImport::PassOutcome::Kind;
    // The pass stops at the first step that fails. No harvest ends after one call as unreadable.
    // An unavailable round ends after two calls with its reason. Any other round goes on to load
    // the config and the base, then merges.
    const Case cases[] = {
        {std::nullopt, {"harvest"}, K::unreadable},
        {AccountRound::unavailable("the account answered 503"), {"harvest", "round"}, K::waitingForAccount},
        {AccountRound::noAccount(), {"harvest", "round", "load", "base"}, K::merged},
        {AccountRound::fresh(), {"harvest", "round", "load", "base"}, K::merged},
    };
    for (const auto& c : cases) {
        std::vector<std::string> calls;
        std::vector<ZidorImport::PassOutcome> outcomes;
        ZidorImport::automaticPass(
            [&](auto give) {
                calls.push_back("harvest");
                give(c.round ? std::optional(harvestOf({{"gh", "GitHub"}})) : std::nullopt);
            },
            [&](auto answer) {
                calls.push_back("round");
                // Reached only when a round exists: the pass never asks for a round without a
                // harvest.
                answer(*c.round);
            },
            [&] {
                calls.push_back("load");
                return FormatterConfig();
            },
            [&] {
                calls.push_back("base");
                return std::optional<DictionarySync::Blob>();
            },
            [&](ZidorImport::PassOutcome o) { outcomes.push_back(std::move(o)); });
        EXPECT_EQ(calls, c.calls);
        // Every path reports exactly one outcome.
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].kind, c.kind);
        EXPECT_EQ(outcomes[0].reason, c.kind == K::waitingForAccount ? "the account answered 503" : "");
        // The one offered correction lands in an empty config, so a merge adds 1.
        EXPECT_EQ(outcomes[0].result.added, c.kind == K::merged ? 1 : 0);
    }
}

TEST(ZidorImportReport, JsonCountsFrom2001AndLeavesAbsentWaitingOut) {
    // The fields run in order: at, words, corrections, removed, readable, waitingForAccount.
    // json() writes at as seconds after since2001, which is 12.5 here.
    const ZidorImport::CheckReport r{ZidorImport::since2001 + 12.5, 3, 1, 0, true, std::nullopt};
    const auto j = nlohmann::json::parse(r.json());
    EXPECT_EQ(j["at"], 12.5);
    EXPECT_FALSE(j.contains("waitingForAccount"));
    EXPECT_EQ(ZidorImport::CheckReport::decode(r.json()), r);
    ZidorImport::CheckReport w = r;
    w.waitingForAccount = false;
    EXPECT_EQ(nlohmann::json::parse(w.json())["waitingForAccount"], false);
    EXPECT_EQ(ZidorImport::CheckReport::decode(w.json()), w);
    // decode refuses anything but an object with every required key of the right type. The bad
    // inputs are empty text, an array, a missing readable, a text at, a fractional count and a
    // non-bool waitingForAccount.
    for (const char* bad : {"", "[]", R"({"at":1,"words":1,"corrections":1,"removed":1})",
                            R"({"at":"x","words":1,"corrections":1,"removed":1,"readable":true})",
                            R"({"at":1,"words":1.5,"corrections":1,"removed":1,"readable":true})",
                            R"({"at":1,"words":1,"corrections":1,"removed":1,"readable":true,"waitingForAccount":3})"})
        EXPECT_FALSE(ZidorImport::CheckReport::decode(bad)) << bad;
}

TEST(ZidorImportReport, RecordStoresPostsAndBadStoredBytesReadAsNone) {
    int posts = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(ZidorImport::checked, [&](const platform::Notification&) { ++posts; });
    const ZidorImport::CheckReport r{1'800'000'000.0, 2, 0, 1, true, std::nullopt};
    // record stores the report and posts checked once, and lastCheck reads back an equal report.
    ZidorImport::record(r);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(ZidorImport::lastCheck(), r);
    auto& defaults = platform::Defaults::standard();
    // Bytes that are not a report read as none, and statusLine has nothing to say for none.
    defaults.set(ZidorImport::lastCheckKey, platform::DefaultsValue::data({'n', 'o', 'p', 'e'}));
    EXPECT_FALSE(ZidorImport::lastCheck());
    EXPECT_FALSE(ZidorImport::statusLine(ZidorImport::lastCheck(), 1'800'000'000.0));
    // Valid report JSON stored as a string instead of data also reads as none.
    defaults.setString(ZidorImport::lastCheckKey, r.json());
    EXPECT_FALSE(ZidorImport::lastCheck()) << "a string instead of data";
    center.removeObserver(token);
}

TEST(ZidorImportReport, ClockAndOlderDates) {
    const double midnight = 1'799'989'200.0;  // 2027-01-15 00:00 in New York
    const std::string ny = "America/New_York";
    struct Case {
        double offset;
        const char* want;
    };
    // Whole hours drop the minutes, times use a 12-hour clock with lower-case am and pm, and
    // midnight reads 12am.
    const Case cases[] = {{0, "12am"}, {300, "12:05am"}, {12 * 3600 + 1800, "12:30pm"}, {9 * 3600 + 300, "9:05am"},
                          {19 * 3600, "7pm"}};
    for (const auto& c : cases) EXPECT_EQ(ZidorImport::clock(midnight + c.offset, ny), c.want);
    const ZidorImport::CheckReport old{midnight - 10 * 86400 + 14 * 3600 + 600, 10, 2, 1, true, std::nullopt};
    // A report from an earlier day names its day before the time. A large count stays in digits
    // while two and one are spelled out, and three parts take a comma before "and".
    EXPECT_EQ(ZidorImport::statusLine(old, midnight + 3600, ny),
              std::optional<std::string>("Last checked Jan 5 at 2:10pm, 10 new words, two new corrections, and one removed"));
    const ZidorImport::CheckReport two{midnight + 600, 0, 2, 1, true, std::nullopt};
    // On the same day only the time shows, a zero count is left out, and two parts join with a
    // plain "and".
    EXPECT_EQ(ZidorImport::statusLine(two, midnight + 3600, ny),
              std::optional<std::string>("Last checked 12:10am, two new corrections and one removed"));
    const ZidorImport::CheckReport busyOld{midnight - 5 * 86400, 0, 0, 0, false, std::nullopt};
    // An unreadable check gives the busy line at its time of day, and no day is named even five
    // days later.
    EXPECT_EQ(ZidorImport::statusLine(busyOld, midnight, ny),
              std::optional<std::string>("Zidor Flow's dictionary was busy at 12am. Murmelo checks again within 30 minutes."));
}

}  // namespace
}  // namespace murmelo::test
