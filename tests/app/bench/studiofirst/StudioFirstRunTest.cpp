// The server-first bench: its figures, counts, corpus reading and output file in process; whole runs
// as processes under a scratch HOME, with the recognizer scripted by a command-line desktop set-up and
// the loopback server standing in for the hearing server.
#include "app/bench/RunOutput.h"
#include "app/bench/StudioFirstRun.h"
#include "core/Prefs.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/HttpMessage.h"
#include "platform/Paths.h"
#include "tests/support/CommandRun.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace SF = murmelo::StudioFirstRun;
using murmelo::test::LoopbackServer;
using nlohmann::json;

const std::string kFixtures = MURMELO_FIXTURES;
const std::string kWindow = kFixtures + "/speech/open-the-window.wav";
const std::string kSilence = kFixtures + "/speech/silence-1s.wav";
// The tests later search every output and every file in the home for this exact string, so it must
// not occur there by chance.
const std::string kToken = "rz_ops-0123456789abcdef-secret";

// The home is looked up on each call, so paths follow whatever home the current test has made.
std::string at(const std::string& name) { return platform::Paths::join(murmelo::test::home(), name); }

// An ASSERT failure inside a void helper returns only from the helper; the calling test goes on
// running.
void write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(platform::Files::makeDirs(platform::Paths::parent(path)));
    ASSERT_TRUE(platform::Files::atomicWrite(path, text));
}

// A take folder of the corpus: its meta.json text (none: no file) and its recording (none: no file).
void take(const std::string& id, const std::optional<std::string>& meta, const std::optional<std::string>& wav) {
    // The folder and file names here, meta.json and audio.wav, are the ones loadCorpus reads. A
    // nullopt leaves that file out, so a test can build incomplete takes.
    const std::string dir = SF::corpusFolder() + "/" + id;
    ASSERT_TRUE(platform::Files::makeDirs(dir));
    if (meta) {
        write(dir + "/meta.json", *meta);
    }
    if (wav) {
        ASSERT_TRUE(platform::Files::copyFile(*wav, dir + "/audio.wav"));
    }
}

// zidorMs is in milliseconds. Finished rows report it in seconds, so 800 becomes 0.8 in
// zidor_e2e_s.
std::string meta(double seconds, const std::string& ts, double zidorMs = 900, const std::string& final = "Open it.") {
    return json{{"zidor_e2e_ms", zidorMs}, {"duration_s", seconds}, {"ts", ts},
                {"references", {{"zidor_final", final}}}}
        .dump();
}

// A missing file reads as empty and gives no rows. A line that is not JSON makes json::parse
// throw, which fails the test.
std::vector<json> rowsOf(const std::string& path) {
    std::vector<json> out;
    std::istringstream in(platform::Files::read(path).value_or(""));
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
}

TEST(StudioFirstFigures, MedianIsTheUpperMiddleAndP90TheElementAtNineTenths) {
    struct Case {
        std::vector<double> values;
        double med, p90;
    };
    std::vector<double> ten, twenty;
    // The values are pushed in descending order, so the expected results hold only if the
    // functions sort their input.
    for (int i = 10; i >= 1; --i) ten.push_back(i);
    for (int i = 1; i <= 20; ++i) twenty.push_back(i * 0.5);
    const std::vector<Case> cases = {
        {{4, 1, 3, 2}, 3, 4},
        {ten, 6, 10},       // p90 of ten values is the largest
        {twenty, 5.5, 9.5}, // and of twenty the 19th smallest
        {{7}, 7, 7},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(SF::med(c.values), c.med);
        EXPECT_DOUBLE_EQ(SF::p90(c.values), c.p90);
    }
    // Empty input gives NaN rather than throwing or returning zero.
    EXPECT_TRUE(std::isnan(SF::med({})));
    EXPECT_TRUE(std::isnan(SF::p90({})));
}

TEST(StudioFirstFigures, TheCountIsAWholeNumberWithASignElseTwentyAndNeverNegative) {
    // Only a whole number with an optional sign counts. A leading space, a decimal, empty text or
    // overflow fall back to 20, and a negative value becomes 0. An overflowing negative also gives
    // 20, so overflow is caught before the clamp to zero.
    const std::vector<std::pair<std::string, long long>> cases = {
        {"abc", 20}, {"-3", 0}, {"0", 0}, {"+5", 5}, {"7", 7}, {" 7", 20}, {"7.5", 20}, {"", 20},
        {"12345678901234567890", 20}, {"-12345678901234567890", 20}};
    for (const auto& [text, n] : cases) EXPECT_EQ(SF::countFrom(text), n) << text;
}

TEST(StudioFirstCorpus, OnlyTakesWithEveryPartAreReadInListingOrder) {
    // A fresh home keeps takes left by earlier tests out of the corpus.
    murmelo::test::freshHome();
    // Of these takes only a-ok, i-exactly and j-no-refs survive. The rest are dropped for having
    // no meta, meta that is not JSON, an array, under 0.4 s, seconds as text, no audio, or no
    // zidor_e2e_ms. i and j show that a wrongly typed ts, references or zidor_final reads as
    // empty.
    take("a-ok", meta(3.03, "2026-01-02"), kWindow);
    take("b-no-meta", std::nullopt, kWindow);
    take("c-not-json", "{ nope", kWindow);
    take("d-array", "[1, 2]", kWindow);
    take("e-short", meta(0.39, "2026-01-03"), kWindow);
    take("f-seconds-text", R"({"zidor_e2e_ms": 900, "duration_s": "3"})", kWindow);
    take("g-no-audio", meta(3, "2026-01-04"), std::nullopt);
    take("h-no-zidor", R"({"duration_s": 3})", kWindow);
    take("i-exactly", R"({"zidor_e2e_ms": 410.5, "duration_s": 0.4, "ts": 7, "references": "none"})", kSilence);
    take("j-no-refs", R"({"zidor_e2e_ms": 1, "duration_s": 1, "references": {"zidor_final": 3}})", kSilence);
    // A plain file among the take folders is ignored, not counted as a take.
    write(SF::corpusFolder() + "/stray-file", "not a folder");

    const auto takes = SF::loadCorpus(SF::corpusFolder());
    ASSERT_EQ(takes.size(), 3u);
    EXPECT_EQ(takes[0].id, "a-ok");
    EXPECT_EQ(takes[0].ts, "2026-01-02");
    EXPECT_DOUBLE_EQ(takes[0].seconds, 3.03);
    EXPECT_DOUBLE_EQ(takes[0].zidor, 900);
    EXPECT_EQ(takes[0].final, "Open it.");
    EXPECT_EQ(takes[0].wav, SF::corpusFolder() + "/a-ok/audio.wav");
    EXPECT_EQ(takes[1].id, "i-exactly") << "a take of exactly 0.4 s counts";
    EXPECT_EQ(takes[1].ts, "") << "a ts that is not a string";
    EXPECT_EQ(takes[1].final, "") << "references that are not an object";
    EXPECT_EQ(takes[2].id, "j-no-refs");
    EXPECT_EQ(takes[2].final, "");
    // A corpus folder that does not exist loads as no takes.
    EXPECT_TRUE(SF::loadCorpus(at("nowhere")).empty());
}

TEST(StudioFirstCorpus, TheMostRecentTakesRunOldestFirstAndEqualStampsKeepTheirOrder) {
    std::vector<SF::Take> takes;
    // t0 carries the newest stamp (day 30) and t29 the oldest (day 1). Keeping 20 keeps t0 through
    // t19, which come back oldest first: t19 at the front and t0 at the back.
    for (int i = 0; i < 30; ++i) {
        char ts[32];
        std::snprintf(ts, sizeof ts, "2026-01-%02dT10:00:00Z", 30 - i);  // listed newest first
        takes.push_back({"t" + std::to_string(i), ts, "", 1, 1, ""});
    }
    const auto last = SF::mostRecent(takes, 20);
    ASSERT_EQ(last.size(), 20u);
    EXPECT_EQ(last.front().id, "t19");
    EXPECT_EQ(last.back().id, "t0");
    // Asking for more than there are returns them all, and zero returns none.
    EXPECT_EQ(SF::mostRecent(takes, 40).size(), 30u);
    EXPECT_TRUE(SF::mostRecent(takes, 0).empty());

    // The sort by stamp is stable: both "a" takes come first in their input order (y, w), then
    // both "b" takes (x, z).
    const std::vector<SF::Take> same = {{"x", "b", "", 1, 1, ""}, {"y", "a", "", 1, 1, ""}, {"z", "b", "", 1, 1, ""},
                                        {"w", "a", "", 1, 1, ""}};
    std::vector<std::string> ids;
    for (const auto& t : SF::mostRecent(same, 4)) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"y", "w", "x", "z"}));
}

TEST(StudioFirstCorpus, TheTokenIsTrimmedAndABlankOrMissingFileHasNone) {
    murmelo::test::freshHome();
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"  rz_abc \n", "rz_abc"}, {"\n", std::nullopt}, {" \t\r\n", std::nullopt}, {"", std::nullopt}};
    for (const auto& [text, token] : cases) {
        write(at("token"), text);
        EXPECT_EQ(SF::readToken(at("token")), token) << text;
    }
    EXPECT_EQ(SF::readToken(at("missing")), std::nullopt);
    EXPECT_EQ(SF::defaultTokenPath(), murmelo::test::home() + "/.config/murmelo-seats/ops-token");
}

TEST(StudioFirstCorpus, AFreshOutputIsEmptiedAndOwnerOnlyBeforeItsFirstRow) {
    murmelo::test::freshHome();
    // The output file starts with an old row and mode 0644, to show that create empties it and
    // narrows it to 0600 before anything is written.
    write(at("out"), "{\"id\":\"old\"}\n");
    ASSERT_TRUE(platform::Files::setMode(at("out"), 0644));
    {
        // The block ends the appender's life before the file is read back. Each write adds one
        // JSON line with a newline.
        auto out = murmelo::RunOutput::Appender::create(at("out"));
        ASSERT_TRUE(out);
        EXPECT_EQ(platform::Files::mode(at("out")), 0600u);
        EXPECT_EQ(platform::Files::read(at("out")), "");
        out->write(json{{"id", "new"}});
    }
    EXPECT_EQ(platform::Files::read(at("out")), "{\"id\":\"new\"}\n");
    ASSERT_TRUE(platform::Files::makeDirs(at("folder")));
    // create fails on a directory or on a path whose parent folder does not exist.
    EXPECT_FALSE(murmelo::RunOutput::Appender::create(at("folder")));
    EXPECT_FALSE(murmelo::RunOutput::Appender::create(at("no/such/out")));
}

// ---- whole runs as processes ----

struct Ran {
    // Stays -1 unless run() fills it. err is separate because run redirects the process's standard
    // error to a file.
    int status = -1;
    std::string out;
    std::string err;
};

class StudioFirstRuns : public ::testing::Test {
protected:
    // Each test sets this server's answers; TearDown releases it.
    LoopbackServer server;

    void SetUp() override {
        // The home comes first so the token and set-up land in it. The token is padded with spaces
        // and a newline, and the bench must trim them before sending it.
        murmelo::test::freshHome();
        write(at(".config/murmelo-seats/ops-token"), "  " + kToken + "\n");
        setup(0);
    }
    void TearDown() override { server.release(); }

    // The recognizer hears "open the" early and "open the window" at the end; its last words take
    // `finalize` seconds after the audio ends.
    void setup(double finalize) {
        // Both grants are given, and the scripted recognizer yields the partial "open the" and
        // then the final "Open the window.". Tests call setup again to change finalizeSeconds.
        json s = {{"grants", {"Microphone", "SpeechRecognition"}},
                  {"speech",
                   {{"backend", "scripted"},
                    {"finalizeSeconds", finalize},
                    {"results",
                     {{{"text", "open the"}, {"start", 0}, {"end", 0.2}, {"after", 0.05}, {"final", false}},
                      {{"text", "Open the window."}, {"start", 0}, {"end", 0.3}, {"after", 0.1}, {"final", true}}}}}}};
        write(at("setup.json"), s.dump());
    }

    Ran run(const std::string& arguments) {
        // Standard error goes to a file inside the braces, so the progress counter is kept out of
        // `out` and can be checked on its own.
        const std::string command = "{ HOME='" + murmelo::test::home() + "' QT_QPA_PLATFORM=offscreen MURMELO_DESKTOP_SETUP='" +
                                    at("setup.json") + "' '" + std::string(MURMELO_EXECUTABLE) + "' " + arguments +
                                    " 2>'" + at("stderr") + "'; }";
        const auto r = murmelo::test::runCommand(command, false);
        return {r.status, r.output, platform::Files::read(at("stderr")).value_or("")};
    }
    Ran bench(const std::string& n, const std::string& extra = "") {
        // The output path is always out.jsonl in the home, and the URL always points at the
        // loopback server, so every request lands there.
        return run("--studio-first-run " + n + " '" + at("out.jsonl") + "' --url " + server.url() + " " + extra);
    }
    static json answer(const std::string& text) {
        // The body the polish endpoint answers with. Rows report a display label for the hearer
        // rather than this raw value.
        return json{{"heard", true}, {"text", text}, {"hearer", "whisper"}, {"hear_ms", 80}};
    }
    void answerAt(LoopbackServer::Answer a) { server.on("/v1/polish", std::move(a)); }
    void answerNow(const std::string& text) { answerAt(LoopbackServer::Answer::ok(answer(text).dump())); }
    // This is the first stdout line: how many takes were read, and the server URL.
    std::string readLine(int n) const { return "read: " + std::to_string(n) + " Zidor Flow takes with their own e2e; Studio at " + server.url() + "\n"; }
};

// Every row of a finished take must carry all these keys. Error rows carry only id and error.
const std::vector<std::string> kRowKeys = {"id",     "seconds", "zidor_e2e_s", "stop_s", "asked",
                                           "studio_answer_s", "streamed", "ready_s", "path", "ahead",
                                           "refused", "gate_changed", "hearer", "apple", "text",
                                           "already_clean", "zidor_final"};

void expectRowKeys(const json& row) {
    for (const auto& key : kRowKeys) EXPECT_TRUE(row.contains(key)) << key << " in " << row.dump();
    EXPECT_TRUE(row["ready_s"].is_number());
    EXPECT_TRUE(row["stop_s"].is_number());
    EXPECT_TRUE(row["asked"].is_boolean());
    EXPECT_TRUE(row["already_clean"].is_boolean());
}

// The regex is anchored at the end by $. Groups 1 and 2 are the zidor median and p90, group 3 the
// typed count and group 4 the number of takes.
const std::regex kSummary(
    "\nMurmelo ready-to-type: median [0-9]+\\.[0-9]{3} s, p90 [0-9]+\\.[0-9]{3} s; Zidor Flow on the same takes: "
    "median ([0-9]+\\.[0-9]{3}) s, p90 ([0-9]+\\.[0-9]{3}) s; Studio typed ([0-9]+) of ([0-9]+)\n$");

TEST_F(StudioFirstRuns, ARunWritesOneFullRowPerTakeAndTheSummaryAndTheTokenStaysInItsFile) {
    // The short take is 0.39 s, under the 0.4 s floor, so two takes run. Zidor times of 0.8 and
    // 1.2 s give a median of 1.2, the upper one, and a p90 of 1.2, index 1 of two.
    take("b", meta(1.0, "2026-02-02T09:00:00Z", 1200, "Open the window."), kSilence);
    take("a", meta(0.4, "2026-02-01T09:00:00Z", 800), kSilence);
    take("short", meta(0.39, "2026-02-03T09:00:00Z"), kSilence);
    answerNow("Open the window.");
    const auto r = bench("5");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(readLine(2), 0), 0u) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, kSummary)) << r.out;
    EXPECT_EQ(m[1], "1.200") << "the median of two is the upper one";
    EXPECT_EQ(m[2], "1.200");
    EXPECT_EQ(m[4], "2");
    // The progress counter rewrites one line with carriage returns, once per take.
    EXPECT_EQ(r.err, "  1\r  2\r");
    EXPECT_EQ(platform::Files::mode(at("out.jsonl")), 0600u) << "the rows hold the person's words";
    const auto rows = rowsOf(at("out.jsonl"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], "a") << "oldest first; the 0.39 s take is skipped";
    EXPECT_EQ(rows[1]["id"], "b");
    for (const auto& row : rows) {
        expectRowKeys(row);
        EXPECT_EQ(row["asked"], true) << row.dump();
        EXPECT_EQ(row["refused"], "");
        EXPECT_EQ(row["gate_changed"], false);
    }
    EXPECT_DOUBLE_EQ(rows[0]["seconds"].get<double>(), 0.4);
    EXPECT_DOUBLE_EQ(rows[0]["zidor_e2e_s"].get<double>(), 0.8);
    EXPECT_EQ(rows[1]["zidor_final"], "Open the window.");

    // The server was asked with the bench's token and the bench client label.
    const auto asked = server.requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].path, "/v1/polish");
    EXPECT_EQ(platform::findHeader(asked[0].headers, "Authorization").value_or(""), "Bearer " + kToken);
    EXPECT_EQ(json::parse(asked[0].body).value("client", ""), "bench");

    // The token shows in no output and no file but its own.
    EXPECT_EQ(r.out.find(kToken), std::string::npos);
    EXPECT_EQ(r.err.find(kToken), std::string::npos);
    // A depth-first walk using a stack of folders reads every file in the home except the token
    // file itself.
    std::vector<std::string> folders = {murmelo::test::home()};
    while (!folders.empty()) {
        const std::string dir = folders.back();
        folders.pop_back();
        for (const auto& name : platform::Files::list(dir)) {
            const std::string path = dir + "/" + name;
            if (platform::Files::isDirectory(path)) {
                folders.push_back(path);
                continue;
            }
            if (path == at(".config/murmelo-seats/ops-token")) continue;
            EXPECT_EQ(platform::Files::read(path).value_or("").find(kToken), std::string::npos) << path;
        }
    }
}

TEST_F(StudioFirstRuns, AnAnswerBeforeThisMacsStopIsTypedAhead) {
    // With this machine's last words 3 s after the audio, the server's immediate answer arrives
    // first.
    setup(3);  // this Mac's last words come 3 s after the audio: the server is ahead of them
    take("a", meta(1.0, "1"), kSilence);
    answerNow("Open the window, please.");
    const auto r = bench("1", "--no-cap");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto rows = rowsOf(at("out.jsonl"));
    ASSERT_EQ(rows.size(), 1u);
    expectRowKeys(rows[0]);
    EXPECT_EQ(rows[0]["path"], "studio-typed") << rows[0].dump();
    EXPECT_EQ(rows[0]["ahead"], true);
    EXPECT_EQ(rows[0]["text"], "Open the window, please.");
    EXPECT_EQ(rows[0]["hearer"], "Whisper on Murmelo's server");
    EXPECT_GE(rows[0]["studio_answer_s"].get<double>(), 0);
    // The final words come after 3 s, so a stop under 2.5 s shows that the answer ended the wait.
    EXPECT_LT(rows[0]["stop_s"].get<double>(), 2.5) << "the answer, not the stop, ended the wait";
    EXPECT_NE(r.out.find("Studio typed 1 of 1\n"), std::string::npos) << r.out;
}

// With --no-ahead the answer is judged after the stop. By default the wait for final words is
// capped, and --no-cap lifts the cap.
TEST_F(StudioFirstRuns, WithoutAheadTheFinalWordsAreCappedOnlyWhenAsked) {
    setup(3);
    take("a", meta(1.0, "1"), kSilence);
    answerNow("Open the window, please.");
    auto r = bench("1", "--no-ahead");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    auto rows = rowsOf(at("out.jsonl"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["ahead"], false);
    EXPECT_EQ(rows[0]["path"], "studio-typed") << "the judge took the answer after the stop";
    EXPECT_LT(rows[0]["stop_s"].get<double>(), 2.5) << "the final words were capped";

    r = bench("1", "--no-ahead --no-cap");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    rows = rowsOf(at("out.jsonl"));
    // Each run empties OUT again, so only the second run's row is present.
    ASSERT_EQ(rows.size(), 1u) << "OUT starts afresh";
    EXPECT_EQ(rows[0]["ahead"], false);
    EXPECT_GE(rows[0]["stop_s"].get<double>(), 2.9) << "uncapped, the stop waits for the last words";
    EXPECT_EQ(rows[0]["apple"], "Open the window.");
}

TEST_F(StudioFirstRuns, AnAnswerAfterTheWaitIsLateAndNotedWhenItComes) {
    // The answer is held back 1.8 s, so the row is marked late with this machine's text. The
    // answer is still recorded later as late_s and late_text.
    server.respond("/v1/polish", [](const LoopbackServer::Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));
        return LoopbackServer::Answer::ok(answer("Open the window now.").dump());
    });
    take("a", meta(1.0, "1"), kSilence);
    const auto r = bench("1");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto rows = rowsOf(at("out.jsonl"));
    ASSERT_EQ(rows.size(), 1u);
    expectRowKeys(rows[0]);
    EXPECT_EQ(rows[0]["path"], "studio-late") << rows[0].dump();
    EXPECT_EQ(rows[0]["studio_answer_s"], -1);
    EXPECT_EQ(rows[0]["hearer"], "");
    EXPECT_EQ(rows[0]["text"], "Open the window.");
    ASSERT_TRUE(rows[0].contains("late_s")) << rows[0].dump();
    EXPECT_GE(rows[0]["late_s"].get<double>(), 1.5);
    EXPECT_EQ(rows[0]["late_text"], "Open the window now.");
}

TEST_F(StudioFirstRuns, AServerThatRefusesNeverAnswersOrClosesLeavesThisMacsWords) {
    struct Case {
        const char* name;
        LoopbackServer::Answer answer;
        std::string refused;
    };
    // Only the 422 body's reason reaches `refused`. Unauthorized, a closed connection and no
    // answer all leave it empty, and none of them records late_s.
    const std::vector<Case> cases = {
        {"422", LoopbackServer::Answer::withStatus(422, R"({"refused":"overlap"})"), "overlap"},
        {"401", LoopbackServer::Answer::withStatus(401, "{}"), ""},
        {"closes", LoopbackServer::Answer::rawBytes(""), ""},
        {"never answers", LoopbackServer::Answer::neverAnswers(), ""},
    };
    take("a", meta(1.0, "1"), kSilence);
    // The take is made once. Each run overwrites out.jsonl, so each case reads back one row.
    for (const auto& c : cases) {
        answerAt(c.answer);
        const auto r = bench("1");
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.out << r.err;
        const auto rows = rowsOf(at("out.jsonl"));
        ASSERT_EQ(rows.size(), 1u) << c.name;
        expectRowKeys(rows[0]);
        EXPECT_EQ(rows[0]["path"], "studio-late") << c.name << ": " << rows[0].dump();
        EXPECT_EQ(rows[0]["refused"], c.refused) << c.name;
        EXPECT_FALSE(rows[0].contains("late_s")) << c.name << ": no answer ever came";
        EXPECT_EQ(rows[0]["text"], "Open the window.") << c.name;
    }
}

TEST_F(StudioFirstRuns, WithTheAccuracyPassOffEveryTakeIsThisMacsAlone) {
    // The preference is removed straight after the run, before any assertion, so a failing ASSERT
    // cannot leave it off for later tests.
    platform::Defaults::standard().setBool(murmelo::Prefs::Key::accuracyPass, false);
    take("a", meta(0.4, "1"), kSilence);
    take("b", meta(1.0, "2"), kSilence);
    answerNow("Open the window, please.");
    const auto r = bench("20");
    platform::Defaults::standard().remove(murmelo::Prefs::Key::accuracyPass);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Studio typed 0 of 2\n"), std::string::npos) << r.out;
    const auto rows = rowsOf(at("out.jsonl"));
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        expectRowKeys(row);
        EXPECT_EQ(row["path"], "apple");
        EXPECT_EQ(row["asked"], false);
        EXPECT_EQ(row["streamed"], false);
        EXPECT_EQ(row["studio_answer_s"], -1);
        EXPECT_EQ(row["hearer"], "");
        EXPECT_EQ(row["refused"], "");
        EXPECT_EQ(row["apple"], "Open the window.");
    }
    EXPECT_TRUE(server.requests().empty());

    // The output of that run, given as the ids, selects the same takes again.
    take("c", meta(1.0, "3"), kSilence);
    ASSERT_TRUE(platform::Files::rename(at("out.jsonl"), at("ids.jsonl")));
    platform::Defaults::standard().setBool(murmelo::Prefs::Key::accuracyPass, false);
    const auto again = bench("20", "--ids '" + at("ids.jsonl") + "'");
    platform::Defaults::standard().remove(murmelo::Prefs::Key::accuracyPass);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.out.rfind(readLine(2), 0), 0u) << again.out;
    const auto selected = rowsOf(at("out.jsonl"));
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0]["id"], "a");
    EXPECT_EQ(selected[1]["id"], "b");
}

TEST_F(StudioFirstRuns, EnginesThatCannotStartWriteErrorRowsAndAnUnreadableCountMeansTwenty) {
    // 21 takes whose ids are also their stamps, t00 through t20, all pointing at a file that is
    // not a recording. The count "abc" falls back to 20, so t01 through t20 run, and each fails to
    // start.
    write(at("garbage.wav"), "not a recording");
    for (int i = 0; i < 21; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "t%02d", i);
        take(id, meta(1.0, id), at("garbage.wav"));
    }
    const auto r = bench("abc");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, readLine(20) + "NOT MEASURED: no take finished\n");
    // No take finishes, so the progress counter never prints.
    EXPECT_EQ(r.err.find("  1\r"), std::string::npos) << "the count does not move";
    const auto rows = rowsOf(at("out.jsonl"));
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0], (json{{"id", "t01"}, {"error", "start failed"}})) << "the last 20 of 21";
    EXPECT_EQ(rows[19]["id"], "t20");
}

TEST_F(StudioFirstRuns, AnOlderSystemIsRefusedBeforeAnythingIsRead) {
    // The set-up is replaced by one holding only an older system version. The refusal comes before
    // OUT is created.
    write(at("setup.json"), R"({"osVersion": "25.4"})");
    take("a", meta(1.0, "1"), kSilence);
    const auto r = bench("1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "needs macOS 26\n");
    EXPECT_FALSE(platform::Files::exists(at("out.jsonl")));
}

TEST_F(StudioFirstRuns, BadInputsStopWithTheirLine) {
    take("a", meta(1.0, "1"), kSilence);
    // No line yields an id: a blank line, text that is not JSON, an array, and an id that is not a
    // string.
    write(at("no-ids.jsonl"), "\nnot json\n[1]\n{\"id\": 3}\n");
    struct Case {
        std::string arguments;
        std::string out;
        int status;
    };
    const std::string token = at(".config/murmelo-seats/ops-token");
    // Counts of 0 and -3 read no takes and exit 2. An ids file with no usable ids, or none at all,
    // stops before the read line. An output in a missing folder is refused after the read line.
    const std::vector<Case> cases = {
        {"0 '" + at("out.jsonl") + "'", readLine(0) + "NOT MEASURED: no take finished\n", 2},
        {"-3 '" + at("out.jsonl") + "'", readLine(0) + "NOT MEASURED: no take finished\n", 2},
        {"1 '" + at("out.jsonl") + "' --ids '" + at("no-ids.jsonl") + "'",
         "NOT MEASURED: no ids in " + at("no-ids.jsonl") + "\n", 2},
        {"1 '" + at("out.jsonl") + "' --ids '" + at("missing.jsonl") + "'",
         "NOT MEASURED: no ids in " + at("missing.jsonl") + "\n", 2},
        {"1 '" + at("no/folder/out") + "'", readLine(1) + "cannot write " + at("no/folder/out") + "\n", 2},
    };
    for (const auto& c : cases) {
        const auto r = run("--studio-first-run " + c.arguments + " --url " + server.url());
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_EQ(r.out, c.out) << c.arguments;
    }
    // The first two cases created out.jsonl and left it empty.
    EXPECT_EQ(rowsOf(at("out.jsonl")).size(), 0u) << "OUT is made, empty, even when no take runs";

    // The token file: missing, blank, a line break only, or named by an option with no value.
    for (const std::string text : {"", "\n", "  \t\n"}) {
        write(token, text);
        const auto r = bench("1");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "NOT MEASURED: no token at " + token + "\n");
    }
    ASSERT_TRUE(platform::Files::remove(token));
    auto r = bench("1");
    EXPECT_EQ(r.out, "NOT MEASURED: no token at " + token + "\n");
    EXPECT_EQ(r.status, 2);
    // --token-file takes the place of the default path, and the message names it.
    r = run("--studio-first-run 1 '" + at("out.jsonl") + "' --token-file '" + at("other") + "'");
    EXPECT_EQ(r.out, "NOT MEASURED: no token at " + at("other") + "\n");
    // With no value after it, --token-file falls back to the default token path.
    r = run("--studio-first-run 1 '" + at("out.jsonl") + "' --token-file");
    EXPECT_EQ(r.out, "NOT MEASURED: no token at " + token + "\n") << "an option without its value is absent";
}

}  // namespace
