// The resumable batch runs ("--corpus-run", "--cleanup-run") in process, with the recogniser and the
// language model scripted and the accuracy helper replaced by a scripted hearing, and the early-hearing
// replay ("--heard-replay") as a process against the scripted helper program.
#include "app/bench/CleanupRun.h"
#include "app/bench/CorpusRun.h"
#include "app/bench/HeardReplay.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/LanguageModel.h"
#include "platform/Paths.h"
#include "platform/SpeechScripted.h"
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/EarlyRefine.h"
#include "speech/RazodiZedurid.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <regex>
#include <sstream>

namespace {

namespace CR = murmelo::CorpusRun;
using nlohmann::json;
using platform::Files::read;

// Fixture paths come from a compile-time definition; the recording here is the one every scripted
// take below is paired with.
const std::string kFixtures = MURMELO_FIXTURES;
const std::string kWindow = kFixtures + "/speech/open-the-window.wav";

// Every path a test reads or writes is resolved under the per-test home folder, so runs never
// touch files outside it.
std::string at(const std::string& name) { return platform::Paths::join(murmelo::test::home(), name); }

// As a gtest ASSERT inside a helper, a failed write returns only from this helper; the calling
// test goes on with the failure recorded.
void write(const std::string& name, const std::string& text) { ASSERT_TRUE(platform::Files::atomicWrite(at(name), text)); }

// A missing file reads as empty and gives no rows; every line present must be JSON, because
// json::parse throws on anything else, a blank line included.
std::vector<json> rowsOf(const std::string& name) {
    std::vector<json> out;
    std::istringstream in(read(at(name)).value_or(""));
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
}

// A take of `n` samples of a steady tone, with one silent 20 ms frame at `quietAt` (the early plan
// cuts in its middle).
void take(const std::string& id, size_t n, std::optional<size_t> quietAt = std::nullopt) {
    // The sine steps 0.07 radians per sample at amplitude 0.2, so apart from the zeroed frame no
    // 20 ms stretch is quiet enough to cut at.
    std::vector<float> samples(n);
    for (size_t i = 0; i < n; ++i) samples[i] = 0.2f * float(std::sin(double(i) * 0.07));
    // The zeroed stretch runs from quietAt for one EarlyRefine::frame, so quietAt plus that frame
    // must not pass n.
    if (quietAt)
        for (size_t i = *quietAt; i < *quietAt + murmelo::EarlyRefine::frame; ++i) samples[i] = 0;
    // The folder must exist before writeWav runs; the id becomes the file name, which is how a
    // list line's id finds its audio.
    ASSERT_TRUE(platform::Files::makeDirs(at("wav")));
    murmelo::EarlyRefine::writeWav(samples, at("wav/" + id + ".wav"));
}

// Exit status, the text the verb printed, and the separate progress stream, which carries counters
// ending in carriage returns.
struct Ran {
    int status;
    std::string out;
    std::string progress;
};

// LIST and OUT are always the same two files in the home folder; extra flags go after them, and
// the 1 passed to verb is the position of "--corpus-run" in args.
Ran corpus(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"murmelo", "--corpus-run", at("list"), at("out")};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream out, progress;
    const int status = CR::verb(args, 1, out, progress);
    return {status, out.str(), progress.str()};
}

class CorpusRunTest : public ::testing::Test {
protected:
    // Every take the scripted recogniser hears yields the same single final segment, so row text
    // depends only on whether a take's audio can be found.
    void SetUp() override {
        platform::Speech::Scripted::install();
        platform::Speech::Scripted::Take t;
        t.steps = {platform::Speech::Scripted::Step::final("open the window", 0.1, 1.2)};
        platform::Speech::Scripted::setEveryTake(t);
        // Copying the hearing hooks here lets TearDown undo any replacement made by scriptHelper
        // or by a test body.
        saved = CR::hearing();
    }
    void TearDown() override {
        // The hooks are restored before the scripted take is cleared, so no later test sees this
        // test's helper or recogniser.
        CR::hearing() = saved;
        platform::Speech::Scripted::setEveryTake(std::nullopt);
    }
    void copyWindow(const std::string& id) {
        ASSERT_TRUE(platform::Files::makeDirs(at("wav")));
        ASSERT_TRUE(platform::Files::copyFile(kWindow, at("wav/" + id + ".wav")));
    }
    // A helper that settles ready and answers each hearing from `answers` in turn (none: no answer),
    // noting what it heard.
    void scriptHelper(std::vector<std::optional<std::string>> answers) {
        // The Script is shared by pointer with every lambda below, so the test can still read what
        // was heard after the run has used the hooks.
        script = std::make_shared<Script>();
        script->answers = std::move(answers);
        auto s = script;
        // Settling always reports ready, and the model name and settle timeout are recorded so a
        // test can check what the run asked for.
        CR::hearing().startAndSettle = [s](const std::string& model, double timeout) {
            s->model = model;
            s->settleLimit = timeout;
            return murmelo::RefinerState::ready(model);
        };
        // A fixed 2.25 s load time; the run prints it as "loaded in 2.2s".
        CR::hearing().loadSeconds = [] { return 2.25; };
        // Each hearing records its label and timeout, then takes the next scripted answer; every
        // reply reports 0.5 s of model time, which appears as model_secs.
        auto answer = [s](std::string what, double timeout) -> std::optional<murmelo::RefinerReply> {
            s->heard.push_back(what);
            s->limits.push_back(timeout);
            // Past the end of the answers, or at an empty one, the hearing goes unanswered, but
            // next still advances so the answers after it stay lined up with later hearings.
            if (s->next >= s->answers.size() || !s->answers[s->next]) return ++s->next, std::nullopt;
            return murmelo::RefinerReply{*s->answers[s->next++], 0.5};
        };
        // Sample hearings are labelled by their sample count and file hearings by the file's last
        // path component; the heard expectations compare against these labels.
        CR::hearing().samples = [answer](const std::vector<float>& samples, const std::string&, const std::string&,
                                         double timeout) { return answer("samples:" + std::to_string(samples.size()), timeout); };
        CR::hearing().file = [answer](const std::string& path, const std::string&, const std::string&, double timeout) {
            return answer("file:" + platform::Paths::lastComponent(path), timeout);
        };
    }
    // The scripted answers in order, the index of the next one, and everything the run passed in,
    // kept for the test to inspect.
    struct Script {
        std::vector<std::optional<std::string>> answers;
        size_t next = 0;
        std::vector<std::string> heard;
        std::vector<double> limits;
        std::string model;
        double settleLimit = 0;
    };
    // Stays null unless scriptHelper is called, so only tests that call it may read it.
    std::shared_ptr<Script> script;
    CR::Hearing saved;
};

// Of the eight list lines only four give rows: the blank line, the non-JSON text, the array and
// the numeric id are skipped without a count, and the id with no recording becomes a failed row.
TEST_F(CorpusRunTest, APlainRunWritesOneRowPerTakeAndResumes) {
    copyWindow("a");
    copyWindow("b");
    copyWindow("c");
    write("list", "{\"id\":\"a\",\"seconds\":3}\n\nnot json\n[1,2]\n{\"id\":7}\n{\"id\":\"b\"}\n"
                  "{\"id\":\"c\",\"seconds\":\"3\"}\n{\"id\":\"gone\",\"seconds\":1}\n");
    // "--general" picks the general module; without it the run reports personal.
    auto r = corpus({"--general"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "module: general, vocabulary: 0, already done: 0\n\nwrote 3, failed 1 -> " + at("out") + "\n");
    // The progress stream counts one tick per usable line, the failing one included: four ticks
    // for four rows.
    EXPECT_EQ(r.progress, "  1\r  2\r  3\r  4\r");
    EXPECT_EQ(platform::Files::mode(at("out")), 0600u) << "the rows hold the person's words";
    const auto rows = rowsOf("out");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["id"], "a");
    EXPECT_EQ(rows[0]["text"], "open the window.") << "closed into one text";
    EXPECT_EQ(rows[0]["segments"], 1);
    EXPECT_EQ(rows[0]["audio_secs"], 3);
    EXPECT_EQ(rows[1]["audio_secs"], 0) << "no seconds";
    EXPECT_EQ(rows[2]["audio_secs"], "3") << "copied as it stands";
    // The failed row holds only these keys; its secs value is copied from the row itself because
    // the timing varies.
    EXPECT_EQ(rows[3], (json{{"id", "gone"}, {"audio_secs", 1}, {"text", ""}, {"error", "transcribe returned nil"},
                             {"secs", rows[3]["secs"]}}));

    // Run again: every id is done; nothing is heard, nothing appended, and the run still succeeds.
    const auto before = read(at("out"));
    // The failed id counts as done too, so "already done: 4" means a failed take is not retried on
    // a later run.
    r = corpus({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "module: personal, vocabulary: 0, already done: 4\n\nwrote 0, failed 0 -> " + at("out") + "\n");
    EXPECT_EQ(read(at("out")), before);
}

// Only "b" has a recording, yet "a" is never heard because OUT already holds it; the new row is
// appended after the old one and the file's 0640 mode is left as it was.
TEST_F(CorpusRunTest, AnExistingOutputKeepsItsModeAndGetsRowsAtItsEnd) {
    copyWindow("b");
    write("list", "{\"id\":\"a\"}\n{\"id\":\"b\"}\n");
    write("out", "{\"id\":\"a\",\"text\":\"earlier\"}\n");
    ASSERT_TRUE(platform::Files::setMode(at("out"), 0640));
    const auto r = corpus({});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("already done: 1\n"), std::string::npos) << r.out;
    const auto rows = rowsOf("out");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["text"], "earlier");
    EXPECT_EQ(rows[1]["id"], "b");
    EXPECT_EQ(platform::Files::mode(at("out")), 0640u);
}

// Each case stops with status 2 and one line before OUT is created: a missing or malformed
// formatting file, a missing refine-from file, a missing or non-text list, and an OUT whose parent
// folder is missing or is a file.
TEST_F(CorpusRunTest, BadInputsStopWithTheirLineAndLoseNothing) {
    write("list", "{\"id\":\"a\"}\n");
    // The length is given explicitly so the string keeps its raw bytes, which do not form valid
    // text.
    write("notes.bin", std::string("{\"id\":\"a\"}\n\xff\xfe\n", 15));
    write("formatting.json", "{ not a configuration");
    struct Case {
        std::vector<std::string> extra;
        std::string list;
        std::string out;
        std::string line;
        int status;
    };
    const std::vector<Case> cases = {
        {{"--formatting", at("missing.json")}, at("list"), at("out"), "NOT MEASURED: cannot read " + at("missing.json"), 2},
        {{"--formatting", at("formatting.json")}, at("list"), at("out"), "NOT MEASURED: cannot read " + at("formatting.json"), 2},
        {{"--refine-from", at("missing")}, at("list"), at("out"), "NOT MEASURED: cannot read " + at("missing"), 2},
        {{}, at("missing-list"), at("out"), "NOT MEASURED: cannot read " + at("missing-list"), 2},
        {{}, at("notes.bin"), at("out"), "NOT MEASURED: cannot read " + at("notes.bin"), 2},
        {{}, at("list"), at("no-folder/out"), "cannot write " + at("no-folder/out"), 2},
        {{}, at("list"), at("list/out"), "cannot write " + at("list/out"), 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"murmelo", "--corpus-run", c.list, c.out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::ostringstream out, progress;
        EXPECT_EQ(CR::verb(args, 1, out, progress), c.status) << c.line;
        EXPECT_EQ(out.str(), c.line + "\n");
        // Since no case may create OUT, each case also starts without one.
        EXPECT_FALSE(platform::Files::exists(at("out"))) << c.line << ": OUT is made only once the inputs are read";
    }

    // An OUT that is there but not text is neither emptied nor appended to.
    write("out", std::string("\xff\xfe", 2));
    std::ostringstream out, progress;
    EXPECT_EQ(CR::verb({"murmelo", "--corpus-run", at("list"), at("out")}, 1, out, progress), 2);
    EXPECT_EQ(out.str(), "NOT MEASURED: cannot read " + at("out") + "\n");
    EXPECT_EQ(read(at("out")), std::string("\xff\xfe", 2));
}

// The blank line, the array and the numeric id all fall away; a fresh OUT with nothing written
// gives status 1, though the empty file is still made. A resumed run with everything already done
// gives status 0.
TEST_F(CorpusRunTest, AFreshOutputWithNothingUsableFails) {
    write("list", "\n[]\n{\"id\":1}\n");
    const auto r = corpus({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "module: personal, vocabulary: 0, already done: 0\n\nwrote 0, failed 0 -> " + at("out") + "\n");
    EXPECT_EQ(read(at("out")), "") << "made, empty";
}

// The vocabulary count printed is the number of words in the formatting file, two here;
// "--no-vocab" brings it to zero. An empty list is enough, because only the first line is checked.
TEST_F(CorpusRunTest, TheVocabularyComesFromTheFormattingFileUnlessSwitchedOff) {
    murmelo::FormatterConfig config;
    config.vocabulary = {"Qadir", "Murmelo"};
    write("formatting.json", *config.encoded());
    write("list", "");
    EXPECT_NE(corpus({"--formatting", at("formatting.json")}).out.find("vocabulary: 2,"), std::string::npos);
    EXPECT_NE(corpus({"--formatting", at("formatting.json"), "--no-vocab"}).out.find("vocabulary: 0,"), std::string::npos);
    // "--refine-from" with nothing after it is no second pass.
    const auto r = corpus({"--refine-from"});
    // The output opens with the module line, not a "second pass:" line, which shows no second pass
    // was set up.
    EXPECT_EQ(r.out.rfind("module: ", 0), 0u) << r.out;
}

// The answers line up with takes a, b and c in list order: a reading for a, a bracketed sound
// label for b, nothing for c.
TEST_F(CorpusRunTest, TheSecondPassJudgesEachReadingOrCountsItUnanswered) {
    scriptHelper({"Open the window.", "[MUSIC]", std::nullopt});
    for (const char* id : {"a", "b", "c"}) copyWindow(id);
    write("list", "{\"id\":\"a\",\"seconds\":3}\n{\"id\":\"b\",\"seconds\":\"3\"}\n{\"id\":\"c\"}\n");
    // "a" appears twice in the live file and "c" not at all, so live text exists for two distinct
    // ids, as the header line reports.
    write("live", "{\"id\":\"a\",\"text\":\"old\"}\n{\"id\":\"a\",\"text\":\"open the widow\"}\n{\"id\":\"b\",\"text\":\"Close it.\"}\n");
    const auto r = corpus({"--refine-from", at("live"), "--model", "tiny"});
    EXPECT_EQ(r.status, 0);
    // The unanswered take is counted under failed, yet its row is still written, so three rows
    // come with "wrote 2".
    EXPECT_EQ(r.out, "second pass: tiny, loaded in 2.2s, live text for 2 utterances\n"
                     "module: personal, vocabulary: 0, already done: 0\n\nwrote 2, failed 1 -> " + at("out") + "\n");
    // The helper gets 1800 s to settle, and each hearing gets 120 s.
    EXPECT_EQ(script->settleLimit, 1800);
    EXPECT_EQ(script->heard, (std::vector<std::string>{"file:a.wav", "file:b.wav", "file:c.wav"}));
    EXPECT_EQ(script->limits, (std::vector<double>{120, 120, 120}));
    const auto rows = rowsOf("out");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["live"], "open the widow") << "the later line wins";
    EXPECT_EQ(rows[0]["verdict"], "use");
    EXPECT_EQ(rows[0]["text"], "Open the window.");
    EXPECT_EQ(rows[0]["second"], "Open the window.");
    EXPECT_EQ(rows[0]["model_secs"], 0.5);
    EXPECT_EQ(rows[0]["audio_secs"], 3);
    EXPECT_EQ(rows[0]["early_parts"], 0);
    EXPECT_FALSE(rows[0].contains("release_secs"));
    // The string "3" that a plain run copies unchanged becomes 0 in a second-pass row.
    EXPECT_EQ(rows[1]["audio_secs"], 0) << "a text is no number here";
    // A reading that is only a sound label is not used; the row keeps the live text.
    EXPECT_EQ(rows[1]["verdict"], "keep: a sound label, not words");
    EXPECT_EQ(rows[1]["text"], "Close it.");
    EXPECT_EQ(rows[2]["live"], "") << "not in the refine-from file";
    EXPECT_EQ(rows[2]["verdict"], "unanswered");
    EXPECT_FALSE(rows[2].contains("second"));
}

// A helper that fails to settle stops the run with status 2 before OUT is made, and the state is
// quoted in the line.
TEST_F(CorpusRunTest, AHelperThatDoesNotBecomeReadyIsNotMeasured) {
    CR::hearing().startAndSettle = [](const std::string&, double) { return murmelo::RefinerState::failed("no model"); };
    write("live", "");
    write("list", "{\"id\":\"a\"}\n");
    const auto r = corpus({"--refine-from", at("live")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "NOT MEASURED: second pass failed(\"no model\")\n");
    EXPECT_FALSE(platform::Files::exists(at("out")));
}

TEST_F(CorpusRunTest, EarlyHearingHearsTheCutPartsThenTheRest) {
    // 400000 + 160: the cut falls 160 samples into the quiet frame, so each cut take's first part
    // is 400160 samples long.
    constexpr size_t cut = 400160;  // the middle of the silent frame at 400000
    // The rests after the cut are 3999 samples, 8000, and 8000 again; the last take has no quiet
    // frame at all.
    take("short-rest", cut + 3999, 400000);
    take("long-rest", cut + 8000, 400000);
    take("lost-part", cut + 8000, 400000);
    take("uncut", 32000);
    write("list", "{\"id\":\"short-rest\"}\n{\"id\":\"long-rest\"}\n{\"id\":\"lost-part\"}\n{\"id\":\"uncut\"}\n");
    write("live", "");
    // Answers in hearing order: short-rest's part, long-rest's part and rest, lost-part's part,
    // and the whole of uncut.
    scriptHelper({" first part ", " ", "first", std::nullopt, "whole"});
    const auto r = corpus({"--refine-from", at("live"), "--early"});
    EXPECT_EQ(r.status, 0) << r.out;
    // No 3999-sample rest is heard, and lost-part's rest is never heard because its part went
    // unanswered; the uncut take is heard as a file, not as samples.
    EXPECT_EQ(script->heard, (std::vector<std::string>{"samples:400160", "samples:400160", "samples:8000",
                                                       "samples:400160", "file:uncut.wav"}));
    const auto rows = rowsOf("out");
    ASSERT_EQ(rows.size(), 4u);
    // The reading is trimmed of its surrounding spaces.
    EXPECT_EQ(rows[0]["second"], "first part") << "a rest under 4000 samples is not heard";
    EXPECT_EQ(rows[0]["early_parts"], 1);
    EXPECT_LT(rows[0]["release_secs"].get<double>(), 1.0);
    // long-rest's blank part reading is left out of the join, so only the rest's "first" remains.
    EXPECT_EQ(rows[1]["second"], "first") << "an empty rest is dropped from the join";
    EXPECT_EQ(rows[2]["verdict"], "unanswered");
    EXPECT_EQ(rows[2]["early_parts"], 1);
    EXPECT_FALSE(rows[2].contains("release_secs")) << "a part went unanswered";
    EXPECT_EQ(rows[3]["early_parts"], 0) << "the plan does not cut it: heard whole";
    EXPECT_FALSE(rows[3].contains("release_secs"));
    EXPECT_EQ(rows[3]["second"], "whole");
}

// The own-key cloud against a loopback provider: the chosen model, the month's spending line, a row.
class CorpusRunCloud : public CorpusRunTest {
protected:
    // Each Http and HttpConfig setting is reset, and the OpenAI base address points at the
    // loopback server. The model override and model cache are cleared so nothing carries over from
    // an earlier test, and a purchase of 10 is recorded before the run's spending line is printed.
    void SetUp() override {
        CorpusRunTest::SetUp();
        platform::Http::reset();
        platform::HttpConfig::reset();
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::openAI, server.url()));
        murmelo::CloudSpeech::setModelOverride(std::nullopt);
        murmelo::CloudSpeech::clearModelCache();
        // All three backend checks return false.
        murmelo::RazodiZedurid::Backend signedOut;
        signedOut.signedIn = [] { return false; };
        signedOut.resting = [] { return false; };
        signedOut.refusedForThisSignIn = [] { return false; };
        murmelo::RazodiZedurid::setBackend(signedOut);
        murmelo::CloudCredits::recordPurchase(10, platform::Clock::now());
        copyWindow("a");
        write("list", "{\"id\":\"a\",\"seconds\":3}\n");
        write("live", "{\"id\":\"a\",\"text\":\"open the widow\"}\n");
    }
    // Teardown runs in reverse: the server is released and the overrides cleared before the base
    // fixture restores the hearing hooks.
    void TearDown() override {
        server.release();
        murmelo::CloudSpeech::setModelOverride(std::nullopt);
        murmelo::RazodiZedurid::setBackend(std::nullopt);
        platform::HttpConfig::reset();
        CorpusRunTest::TearDown();
    }
    murmelo::test::LoopbackServer server;
};

// The saved model is "gpt-transcribe", but "--model whisper-x" replaces it: the header, the
// request body and the override left afterwards all show whisper-x.
TEST_F(CorpusRunCloud, HearsEachTakeWithTheChosenModel) {
    ASSERT_TRUE(murmelo::CloudSpeech::save({"sk-test-key", "gpt-transcribe", 10}));
    server.on("/v1/audio/transcriptions", murmelo::test::LoopbackServer::Answer::ok("{\"text\":\"Open the window.\"}"));
    const auto r = corpus({"--refine-from", at("live"), "--cloud", "--model", "whisper-x"});
    EXPECT_EQ(r.status, 0) << r.out;
    // Only the start of the output is checked; the spending line shows nothing spent before the
    // run despite the recorded purchase.
    EXPECT_EQ(r.out.rfind("second pass: CLOUD whisper-x, live text for 1 utterances, spent this month before the run: "
                          "$0.0000\n",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(murmelo::CloudSpeech::modelOverride(), "whisper-x");
    const auto rows = rowsOf("out");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["second"], "Open the window.");
    EXPECT_EQ(rows[0]["verdict"], "use");
    EXPECT_EQ(rows[0]["early_parts"], 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].body.find("whisper-x"), std::string::npos);
}

// With an empty saved model the run asks the provider's model list; a 500 from it leaves no model,
// and the run stops with status 2.
TEST_F(CorpusRunCloud, NoModelFromTheSettingsOrTheProviderIsNotMeasured) {
    ASSERT_TRUE(murmelo::CloudSpeech::save({"sk-test-key", "", 10}));
    server.on("/v1/models", murmelo::test::LoopbackServer::Answer::withStatus(500));
    const auto r = corpus({"--refine-from", at("live"), "--cloud"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "NOT MEASURED: no cloud model resolved\n");
}

// No cloud settings are saved in this fixture, so "--cloud" stops with status 2 and names the file
// it needs.
TEST_F(CorpusRunTest, TheCloudNeedsItsKeyFile) {
    write("live", "");
    write("list", "{\"id\":\"a\"}\n");
    const auto r = corpus({"--refine-from", at("live"), "--cloud"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "NOT MEASURED: --cloud needs ~/.murmelo/cloud-speech.json\n");
}

class CleanupRunTest : public ::testing::Test {
protected:
    // Resetting the language model stops a responder or an unavailable reason set by one test from
    // reaching the next.
    void TearDown() override { platform::LanguageModel::reset(); }
    // The same argv layout as the corpus run, with IN and OUT fixed and extra flags appended.
    Ran run(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"murmelo", "--cleanup-run", at("in"), at("out")};
        args.insert(args.end(), extra.begin(), extra.end());
        std::ostringstream out, progress;
        const int status = murmelo::CleanupRun::verb(args, 1, out, progress);
        return {status, out.str(), progress.str()};
    }
};

// The reason given to setUnavailable is printed in parentheses, and OUT is never created.
TEST_F(CleanupRunTest, WithoutTheModelNothingIsMeasured) {
    platform::LanguageModel::setUnavailable("Apple Intelligence is off");
    write("in", "{\"id\":\"a\",\"text\":\"um send it today\"}\n");
    const auto r = run();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "NOT MEASURED: the on-device model is unavailable (Apple Intelligence is off)\n");
    EXPECT_FALSE(platform::Files::exists(at("out")));
}

TEST_F(CleanupRunTest, EachTextIsCleanedOrKeptAndTheRunResumes) {
    // The responder answers only a prompt that carries the first text and fails every other one,
    // so exactly one row can be cleaned.
    platform::LanguageModel::installResponder([](const platform::LanguageModel::Request& r) {
        return r.prompt.find("um so I will send it today") != std::string::npos
                   ? platform::LanguageModel::Script::answering("So I will send it today.")
                   : platform::LanguageModel::Script::failing("no");
    });
    write("in", "{\"id\":\"a\",\"text\":\"um so I will send it today\"}\n{\"id\":\"b\",\"text\":\"please call me back\"}\n"
                "{\"id\":\"c\"}\nbroken\n");
    // A formatting file that cannot be read is passed over silently here.
    auto r = run({"--formatting", at("missing.json")});
    EXPECT_EQ(r.status, 0);
    // "broken" is skipped without a count; the failed model call and the row with no text both
    // count as kept, giving "cleaned 1, kept 2".
    EXPECT_EQ(r.out, "\ncleaned 1, kept 2 -> " + at("out") + "\n");
    EXPECT_EQ(r.progress, "  1\r  2\r  3\r");
    EXPECT_EQ(platform::Files::mode(at("out")), 0600u);
    const auto rows = rowsOf("out");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["used"], "llm") << rows[0];
    EXPECT_EQ(rows[0]["src"], "um so I will send it today");
    EXPECT_EQ(rows[1], (json{{"id", "b"}, {"src", "please call me back"}, {"text", "please call me back"}, {"used", "kept"},
                             {"secs", rows[1]["secs"]}}))
        << "the model failed";
    EXPECT_EQ(rows[2]["src"], "") << "no text counts as empty";
    EXPECT_EQ(rows[2]["used"], "kept");

    // Every id is already in OUT, so the second run cleans nothing and still returns 0.
    r = run();
    EXPECT_EQ(r.status, 0) << "everything was done before";
    EXPECT_EQ(r.out, "\ncleaned 0, kept 0 -> " + at("out") + "\n");
    write("in", "");
    write("out2", "");
    std::ostringstream out, progress;
    // An empty input with an empty OUT returns 1, because nothing was done before and nothing is
    // done now.
    EXPECT_EQ(murmelo::CleanupRun::verb({"murmelo", "--cleanup-run", at("in"), at("out2")}, 1, out, progress), 1);
}

TEST(HeardReplay, TheMedianIsTheUpperMiddle) {
    using murmelo::HeardReplay::med;
    // Empty input gives 0; otherwise the element at index n/2 of the sorted values: {0.2, 0.5}
    // gives 0.5, and {1, 2, 3, 4} gives 3.
    EXPECT_EQ(med({}), 0);
    EXPECT_EQ(med({0.3}), 0.3);
    EXPECT_EQ(med({0.5, 0.2}), 0.5);
    EXPECT_EQ(med({0.9, 0.1, 0.4}), 0.4);
    EXPECT_EQ(med({4, 1, 3, 2}), 3);
}

TEST(HeardReplay, TheHintIsRankedFromTheEarlyReadingOnlyWhenThatGivesOne) {
    using murmelo::HeardReplay::chooseHint;
    const std::vector<std::string> vocabulary = {"Qadir", "Tavelin"};
    // With no early reading the hint keeps the live source.
    const auto none = chooseHint(vocabulary, "call cadir", std::nullopt, 32000);
    EXPECT_EQ(none.source, "apple");
    // An early reading covering 20000 of the 32000 samples is enough: the source switches and the
    // hint carries the vocabulary word it heard.
    const auto ranked = chooseHint(vocabulary, "call cadir about the report", {{"call Qadir", 20000}}, 32000);
    EXPECT_EQ(ranked.source, "whisper");
    EXPECT_NE(ranked.hint.find("Qadir"), std::string::npos) << ranked.hint;
    // A reading that covers too little of the take gives no heard text: the live hint stays.
    const auto thin = chooseHint(vocabulary, "call cadir", {{"call Qadir", 2000}}, 32000);
    EXPECT_EQ(thin.source, "apple");
    EXPECT_EQ(thin.hint, none.hint);
}

class HeardReplayVerb : public ::testing::Test {
protected:
    // The program runs as a separate process with HOME set to the test home, Qt offscreen, and the
    // helper script in the environment; the arguments are the rows, wav and texts paths, then
    // `after`, the most takes to replay, left empty for the default.
    murmelo::test::CommandRun replay(const std::string& after, const std::string& helperScript) {
        const std::string scriptPath = at("helper-script.json");
        EXPECT_TRUE(platform::Files::atomicWrite(scriptPath, helperScript));
        const std::string command = "HOME='" + murmelo::test::home() + "' QT_QPA_PLATFORM=offscreen MURMELO_REFINER_SCRIPT='" +
                                    scriptPath + "' '" + std::string(MURMELO_EXECUTABLE) + "' --heard-replay '" + at("rows") +
                                    "' '" + at("wav") + "' '" + at("texts") + "' " + after;
        return murmelo::test::runCommand(command, false);
    }
    void dictionary(std::vector<std::string> words) {
        murmelo::FormatterConfig config;
        config.vocabulary = std::move(words);
        ASSERT_TRUE(platform::Files::atomicWrite(murmelo::Formatter::configURL(), *config.encoded()));
    }
};

// Six row lines give only two replayed rows: the non-JSON line is skipped, as are ids with no text
// line or no recording, and so is the take of exactly 16000 samples. A texts line without a text
// field still lets its take through.
TEST_F(HeardReplayVerb, ReplaysEachUsableTakeAndSummarises) {
    dictionary({"Qadir"});
    take("one-second", 16000);
    take("a", 16001);
    take("b", 17500);
    write("rows", "{\"id\":\"one-second\"}\n{\"id\":\"no-text\"}\n{\"id\":\"a\"}\nnot json\n{\"id\":\"missing\"}\n{\"id\":\"b\"}\n");
    write("texts", "{\"id\":\"one-second\",\"text\":\"x\"}\n{\"id\":\"a\",\"text\":\"call cadir\"}\n"
                   "{\"id\":\"missing\",\"text\":\"y\"}\n{\"id\":\"b\"}\n");
    // The helper only loads; no early reads happen, so every row is ranked from the live reading
    // and the summary counts none of the two as ranked from the early reading.
    const auto r = replay("", R"({"steps":[{"text":"Call Qadir.","secs":0.1}]})");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::regex rowLine("row ([12]): 1\\.[01]s audio, 0 reads, covered 0%, wait [0-9]+\\.[0-9]{3}s, ranked from apple, "
                             "key-up to text [0-9]+\\.[0-9]{3}s, before [0-9]+\\.[0-9]{3}s\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(r.output.begin(), r.output.end(), rowLine), std::sregex_iterator()), 2)
        << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("\nSUMMARY rows 2, reads 0, ranked from Whisper 0 of 2, key-up to text "
                                                       "median [0-9.]+s \\(before [0-9.]+s\\), wait median [0-9.]+s, max [0-9.]+s\n$")))
        << r.output;
}

// Ten usable takes but only eight replayed by default; the argument "2" lowers that to two.
TEST_F(HeardReplayVerb, StopsAtTheMostTakesGiven) {
    dictionary({"Qadir"});
    std::string rows, texts;
    for (int i = 0; i < 10; ++i) {
        const std::string id = "t" + std::to_string(i);
        take(id, 16001);
        rows += "{\"id\":\"" + id + "\"}\n";
        texts += "{\"id\":\"" + id + "\",\"text\":\"hello\"}\n";
    }
    write("rows", rows);
    write("texts", texts);
    auto r = replay("", R"({"steps":[{"text":"Hello.","secs":0.1}]})");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nrow 8: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("row 9: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("SUMMARY rows 8,"), std::string::npos) << r.output;
    r = replay("2", R"({"steps":[{"text":"Hello.","secs":0.1}]})");
    EXPECT_NE(r.output.find("SUMMARY rows 2,"), std::string::npos) << r.output;
}

// The checks run in a fixed order: helper readiness first, then the dictionary, then the
// recordings. No take is written here, so the last stop is at "no recordings read", each with
// status 3.
TEST_F(HeardReplayVerb, NeedsAReadyHelperThenADictionaryBeforeAnyRecording) {
    write("rows", "{\"id\":\"a\"}\n");
    write("texts", "{\"id\":\"a\",\"text\":\"hello\"}\n");
    // The helper's load emits a failed state line, so the program stops before it checks for a
    // dictionary.
    auto r = replay("", R"({"load":{"lines":["@@KQ {\"event\":\"state\",\"state\":\"failed\",\"error\":\"no model\"}"]}})");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "NOT MEASURED: helper not ready\n");
    r = replay("", R"({"steps":[{"text":"Hello.","secs":0.1}]})");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "NOT MEASURED: no dictionary\n");
    dictionary({"Qadir"});
    r = replay("", R"({"steps":[{"text":"Hello.","secs":0.1}]})");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "NOT MEASURED: no recordings read\n");
}

}  // namespace

namespace {

// The launched program finds both runs in its verb table; the corpus run hears through the desktop
// set-up's scripted recogniser.
TEST(BatchRunVerbs, TheProgramRunsBothBatchVerbs) {
    // The unnamed namespace reopened above is the same one, so at, write and rowsOf are the
    // helpers defined earlier.
    ASSERT_TRUE(platform::Files::makeDirs(at("wav")));
    ASSERT_TRUE(platform::Files::copyFile(kWindow, at("wav/a.wav")));
    ASSERT_TRUE(platform::Files::copyFile(kWindow, at("wav/b.wav")));
    write("list", "{\"id\":\"a\",\"seconds\":3}\n{\"id\":\"b\",\"seconds\":3}\n");
    // MURMELO_DESKTOP_SETUP gives the launched program a scripted recogniser, so this run needs
    // neither a microphone nor a model.
    const std::string program = "HOME='" + murmelo::test::home() + "' QT_QPA_PLATFORM=offscreen MURMELO_DESKTOP_SETUP='" +
                                kFixtures + "/speechcli/scripted-window.json' '" + std::string(MURMELO_EXECUTABLE) + "' ";
    auto r = murmelo::test::runCommand(program + "--corpus-run '" + at("list") + "' '" + at("out") + "'", false);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "module: personal, vocabulary: 0, already done: 0\n\nwrote 2, failed 0 -> " + at("out") + "\n");
    const auto rows = rowsOf("out");
    ASSERT_EQ(rows.size(), 2u);
    // The launched recogniser's text comes back already capitalised and closed, unlike the
    // in-process script's "open the window."
    EXPECT_EQ(rows[1]["text"], "Open the window.");
    // The list file also serves as cleanup input; the launched program has no on-device model, so
    // it stops with status 2, quoting the same reason the library exposes.
    r = murmelo::test::runCommand(program + "--cleanup-run '" + at("list") + "' '" + at("cleaned") + "'", false);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, std::string("NOT MEASURED: the on-device model is unavailable (") +
                            platform::LanguageModel::unavailableReason + ")\n");
}

}  // namespace
