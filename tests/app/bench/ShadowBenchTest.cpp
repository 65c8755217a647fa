// The comparison bench's run over a Zidor Flow store the test makes: the rows each corpus rule skips,
// the scratch folder's permissions while it exists and its removal, the scores of the stages, and the
// verb's lines and statuses, in process and as a process.
#include "app/bench/ShadowBench.h"
#include "dictionary/ZidorImport.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SpeechScripted.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <sstream>

namespace {

namespace SB = murmelo::ShadowBench;

// Fixture root from the build, used for the recording put into each store row and for the launched
// program's desktop set-up.
const std::string kFixtures = MURMELO_FIXTURES;

// A null formatted or audio value leaves that column NULL; asr, edited and app default so that
// most records only name what they test.
struct Record {
    const char* id;
    const char* timestamp;
    std::optional<std::string> formatted;
    std::optional<std::string> audio;
    const char* edited = "";
    const char* asr = "open the window";
    const char* app = "com.apple.mail";
};

// Writes the store with the records given, newest timestamp first when read.
void makeStore(const std::string& path, const std::vector<Record>& records) {
    // The old file is removed first so CREATE TABLE always starts a fresh store.
    platform::Files::remove(path);
    platform::Files::makeDirs(platform::Paths::parent(path));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE History (transcriptEntityId TEXT, timestamp TEXT, app TEXT, asrText TEXT, "
                           "formattedText TEXT, editedText TEXT, audio BLOB)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (const auto& r : records) {
        sqlite3_stmt* s = nullptr;
        // A new statement is prepared per record; a parameter left unbound by the optional fields
        // stays NULL, as SQLite defines.
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO History VALUES (?,?,?,?,?,?,?)", -1, &s, nullptr), SQLITE_OK);
        sqlite3_bind_text(s, 1, r.id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, r.timestamp, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, r.app, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, r.asr, -1, SQLITE_TRANSIENT);
        if (r.formatted) sqlite3_bind_text(s, 5, r.formatted->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 6, r.edited, -1, SQLITE_TRANSIENT);
        // The audio is bound as a blob with its explicit size.
        if (r.audio) sqlite3_bind_blob(s, 7, r.audio->data(), int(r.audio->size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
}

std::vector<Record> fixture() {
    // Each replayable record carries the same recording, so every take yields the same scripted
    // text.
    const std::string wav = *platform::Files::read(kFixtures + "/speech/open-the-window.wav");
    return {
        {"a", "2026-12-04", "Open the window.", wav},
        {"b", "2026-12-03", "Open the window.", wav, "Open the window, please.", ""},
        {"no-text", "2026-12-02", std::nullopt, wav},
        {"blank-text", "2026-12-02", "   ", wav},
        {"no-audio", "2026-12-02", "Open it.", std::nullopt},
        {"short-audio", "2026-11-28", "Open it.", std::string(44, 'R')},
        {"c", "2026-12-01", "open the window", wav},
        {"d", "2026-11-30", "Open the window!", wav},
        {"not-wav", "2026-11-29", "Open it.", std::string(45, 'x')},
    };
}

// Replayable rows come newest first; those skipped are a NULL or blank formatted text, no audio,
// and the 44-byte audio. The 45-byte non-WAV blob is kept, so the content is not checked at this
// stage.
TEST(ShadowBench, TheCorpusSkipsWhatCannotBeReplayed) {
    const std::string store = murmelo::test::home() + "/corpus.sqlite";
    makeStore(store, fixture());
    std::vector<std::string> ids;
    for (const auto& u : SB::corpus(-1, store)) ids.push_back(u.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d", "not-wav"}));
    // A count limits the rows, 0 gives none, and -1 gives all of them.
    EXPECT_EQ(SB::corpus(2, store).size(), 2u);
    EXPECT_TRUE(SB::corpus(0, store).empty());
    // For b the gold text is the person's edit, not the formatted text.
    EXPECT_EQ(SB::corpus(-1, store)[1].gold(), "Open the window, please.");
    // A missing store and a file that is not a database both give an empty corpus.
    EXPECT_TRUE(SB::corpus(5, murmelo::test::home() + "/absent.sqlite").empty());
    ASSERT_TRUE(platform::Files::atomicWrite(store, "not a database"));
    EXPECT_TRUE(SB::corpus(5, store).empty());
}

TEST(ShadowBench, TheRunScoresEachStageInAPrivateFolderItRemoves) {
    makeStore(murmelo::ZidorImport::defaultStore(), fixture());
    platform::Speech::Scripted::install();
    platform::Speech::Scripted::Take take;
    take.steps = {platform::Speech::Scripted::Step::final("Open the window.", 0.1, 1.2)};
    platform::Speech::Scripted::setEveryTake(take);
    std::vector<std::pair<std::string, mode_t>> written;
    // Records the permission bits of each path as it is written, while it still exists.
    SB::onWritten = [&](const std::string& path) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        written.push_back({path, st.st_mode & 0777});
    };
    std::ostringstream progress;
    // The three rows are a, b and c, the newest replayable ones.
    const auto rows = SB::run(3, murmelo::TranscriberKind::general, progress);
    SB::onWritten = nullptr;
    platform::Speech::Scripted::setEveryTake(std::nullopt);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "a");
    ASSERT_TRUE(rows[0].gold && rows[0].recognition);
    EXPECT_EQ(rows[0].gold->wordErrorRate, 0);
    // Against the raw "open the window", the raw "Open" differs only in case, so two of three
    // words match.
    EXPECT_EQ(rows[0].recognition->capitalizationAccuracy, 2.0 / 3) << "raw 'Open' against their 'open'";
    EXPECT_FALSE(rows[1].recognition) << "their raw text was empty";
    // "Open the window." against "Open the window, please." misses one of four words: 1/4 = 0.25.
    EXPECT_EQ(rows[1].gold->wordErrorRate, 0.25) << "scored against the person's edit";
    EXPECT_EQ(rows[0].segments, 1);
    EXPECT_EQ(progress.str(), "  1/3\r  2/3\r  3/3\r");
    // The scratch folder is written first, with mode 0700, then one file per row, each 0600; the
    // folder is gone once the run returns.
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0].second, 0700u) << written[0].first;
    for (size_t i = 1; i < written.size(); ++i) EXPECT_EQ(written[i].second, 0600u) << written[i].first;
    EXPECT_FALSE(platform::Files::exists(written[0].first)) << "the scratch folder is gone";
    const std::string report = murmelo::Shadow::report(rows);
    // 10 words = 3 from a's kept text + 4 from b's edit + 3 from c's.
    EXPECT_NE(report.find("  GOLD         (delivered vs what Halvo kept)  (3 utterances, 10 words)\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("finalized 3 pieces across 3 utterances (1.0 each)"), std::string::npos) << report;
}

murmelo::test::CommandRun shadow(const std::string& arguments) {
    // Runs the executable with HOME set to the test home and a scripted desktop recogniser,
    // appending the verb and its arguments.
    const std::string command = "HOME='" + murmelo::test::home() + "' QT_QPA_PLATFORM=offscreen MURMELO_DESKTOP_SETUP='" +
                                kFixtures + "/speechcli/scripted-window.json' '" + std::string(MURMELO_EXECUTABLE) + "' ";
    return murmelo::test::runCommand(command + arguments, false);
}

TEST(ShadowBench, TheVerbPrintsTheModuleLineAndTheReport) {
    // With the store at the default path under HOME removed, the verb prints the not-measured
    // report and exits 1; the default limit is 25 utterances.
    const std::string store = murmelo::test::home() + "/Library/Application Support/Zidor Flow/flow.sqlite";
    platform::Files::remove(store);
    auto r = shadow("--shadow --general");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "module: general, replaying up to 25 utterances\n\n\n" + std::string(murmelo::Shadow::notMeasuredReport) +
                            "\n\n");
    makeStore(store, fixture());
    r = shadow("--shadow 3 --general");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.rfind("module: general, replaying up to 3 utterances\n\n\nMurmelo vs Zidor Flow, replayed on 3 of "
                             "Halvo's own recordings\n\n",
                             0),
              0u)
        << r.output;
    // A count this large is rejected with the usage line and status 2.
    r = shadow("--shadow 3000000000");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output.rfind("usage: --shadow", 0), 0u) << r.output;
    // "abc" is not rejected: the limit falls back to 25, and "--longform" turns the short-form
    // hint off in the module line.
    r = shadow("--shadow abc --longform");
    EXPECT_NE(r.output.find(", shortForm hint: false, replaying up to 25 utterances\n"), std::string::npos) << r.output;
}

}  // namespace
