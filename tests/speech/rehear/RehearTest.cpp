// Re-hearing of kept recordings: a queue of its own per test, real kept FLAC files in the test's
// HOME, the hearing server scripted behind its backend and this Mac's hearer scripted through the
// queue's seam, time on the virtual clock.
#include "speech/Rehear.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "input/AudioKeep.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "speech/CloudSpeechEncoders.h"
#include "speech/Hint.h"
#include "speech/RazodiZedurid.h"
#include "tests/support/StatCount.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

namespace murmelo {
namespace {

using test::statCount;

const std::vector<std::string> kEvents = {"rehear.queued", "rehear.asked",   "rehear.nofile",    "rehear.unanswered",
                                          "rehear.kept",   "rehear.same",    "rehear.edit.kept", "rehear.better"};

class RehearTest : public testing::Test {
protected:
    // Order matters here: the virtual clock is switched on before anything reads the time, and the
    // keep days and history switch are set before fresh(false) builds the queue in the HOME this
    // test already has. script(std::nullopt) then makes the server answer nothing unless the test
    // scripts an answer.
    void SetUp() override {
        platform::Clock::useVirtual();
        AudioKeep::setTestDays(7);
        Prefs::setKeepHistory(true);
        fresh(false);
        script(std::nullopt);
        // Counts every Rehear::changed notification, so a test can compare `changes` before and
        // after a job. The lambda captures `this`, which is why TearDown removes the observer by
        // this token.
        token = platform::NotificationCenter::defaultCenter().addObserver(
            Rehear::changed, [this](const platform::Notification&) { ++changes; });
    }
    void TearDown() override {
        // Whatever this test left queued runs out here, never in the next test.
        platform::RunLoop::main().runUntil([&] { return !rehear->running(); }, 1000);
        Stats::waitForQueue();  // counted into this test's HOME, not the next one's
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        // The backend, judgedPrompt and the test days are static hooks, so each is put back here
        // or it would carry into the next test.
        RazodiZedurid::setBackend(std::nullopt);
        // The identity rule: a local answer is judged against the prompt that was actually sent.
        // AHintReadBackFromSilence swaps in an empty prompt as its decoy.
        Rehear::judgedPrompt = [](const std::string& sent) { return sent; };
        AudioKeep::setTestDays(std::nullopt);
    }

    // A queue of its own with this Mac's scripted hearer; a new HOME too when asked (table rows).
    void fresh(bool newHome = true) {
        // SetUp calls fresh(false), so the first queue is built in the HOME the test started with,
        // and no earlier queue needs draining.
        if (newHome) {
            // The last row's work ends in its own HOME: the queue reads HOME while it counts.
            if (rehear) platform::RunLoop::main().runUntil([&] { return !rehear->running(); }, 1000);
            // Stats counts land on a queue of their own; waiting here keeps the last row's counts
            // out of the new HOME and out of the next row's events().
            Stats::waitForQueue();
            test::freshHome();
            // These preferences live under HOME, so after freshHome they must be set again.
            AudioKeep::setTestDays(7);
            Prefs::setKeepHistory(true);
        }
        // A new queue per row, so queue() and lastNote() start empty and no job from an earlier
        // row can run against this row's files.
        rehear = Rehear::make();
        // The local seam is a pair. The first member reports readiness from helperReady. The
        // second records the prompt, sample count, language, timeout and clock time, then answers
        // at once with localAnswer, where nullopt means no answer.
        rehear->setLocal(Rehear::Local{[this] { return helperReady.load(); },
                                       [this](const std::vector<float>& samples, const std::string& prompt,
                                              const std::string& language, double timeout,
                                              std::function<void(std::optional<RefinerReply>)> done) {
                                           {
                                               // The lock covers only the bookkeeping and is
                                               // released before done() runs, so nothing Rehear
                                               // does with the reply runs while m is held.
                                               std::lock_guard<std::mutex> g(m);
                                               localPrompts.push_back(prompt);
                                               localSamples = samples.size();
                                               localLanguage = language;
                                               localTimeout = timeout;
                                               localAt.push_back(platform::Clock::now());
                                           }
                                           done(localAnswer);
                                       }});
    }

    // The hearing server answers `text` by `hearer`, or nothing; every request is noted.
    void script(std::optional<RazodiZedurid::Heard> answer) {
        RazodiZedurid::Backend b;
        // Always signed in, so a request is never skipped for want of a session.
        b.signedIn = [] { return true; };
        // `answer` is captured by value, so every request in one script gets the same reply. Each
        // request's arguments are stored in `server` for later checks.
        b.hear = [this, answer](const std::vector<uint8_t>& flac, const std::string& heard,
                                const std::vector<std::string>& vocabulary, double timeout, const std::string& hearing,
                                bool background, bool part) -> std::optional<RazodiZedurid::Heard> {
            std::lock_guard<std::mutex> g(m);
            server.push_back({flac, heard, vocabulary, timeout, hearing, background, part});
            return answer;
        };
        RazodiZedurid::setBackend(b);
    }

    // A kept recording: two seconds of a 220 Hz tone as the FLAC the recorder writes.
    std::string keep(const std::string& name = "2027-01-15T09-30-00-000.flac") {
        // 32000 samples at 16000 Hz make two seconds. ThisMacHearsOnlyWhenTheJobAllowsIt expects
        // the local hearer to receive exactly these 32000 samples back.
        std::vector<float> tone(32000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.2f * float(std::sin(2 * std::numbers::pi * 220.0 * double(i) / 16000.0));
        const auto flac = CloudSpeech::flac16(tone);
        // EXPECT rather than ASSERT, because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(flac);
        platform::Files::makeDirs(AudioKeep::dir());
        // These bytes are what TheMacStudioIsAsked... later compares byte for byte with the FLAC
        // the server received.
        EXPECT_TRUE(platform::Files::atomicWrite(AudioKeep::url(name), std::string(flac->begin(), flac->end())));
        return name;
    }

    // A delivered row written at `at`; answers its key.
    std::string row(const std::string& text, const std::string& raw, const std::string& recording,
                    std::optional<std::string> edited = std::nullopt, double at = 1'800'000'000.0) {
        // The row is delivered and carries a first-hearing receipt; `recording` links it to the
        // kept file the job will hear again.
        EXPECT_TRUE(Transcript::append(text, std::string("com.apple.mail"), 2, true, raw, std::nullopt,
                                       HeardReceipt{"Apple Speech", true, 0.4}, recording, at));
        // The key comes from `at` alone, so two rows written at the same time in one test would
        // share a key.
        const std::string key = Transcript::key(at);
        // The editor is "you", the person's own edit, which an automatic job has to leave alone.
        if (edited) { EXPECT_TRUE(Transcript::attachEdit(key, text, *edited, std::string("you"))); }
        return key;
    }

    // A linear search by key; nullopt when no row has it, which tests read as a row that is gone.
    std::optional<TranscriptEntry> rowWithKey(const std::string& key) {
        for (auto& r : Transcript::all())
            if (r.t == key) return r;
        return std::nullopt;
    }

    // Runs the queue to its end; true when it ended.
    bool runOut() { return platform::RunLoop::main().runUntil([&] { return !rehear->running(); }, 1000); }

    // Only counters with a nonzero count enter the map. With one queued job that turns out better,
    // the map is {queued: 1, better: 1}, and events that never fired are simply absent.
    std::map<std::string, int64_t> events() {
        std::map<std::string, int64_t> out;
        for (const auto& e : kEvents)
            if (auto n = statCount(e)) out[e] = n;
        return out;
    }

    // One server request, its fields in the backend's argument order.
    struct Asked {
        std::vector<uint8_t> flac;
        std::string heard;
        std::vector<std::string> vocabulary;
        double timeout;
        std::string hearing;
        bool background, part;
    };
    // Guards `server` and the local* fields, which the scripted callbacks fill.
    std::mutex m;
    std::vector<Asked> server;
    std::vector<std::string> localPrompts;
    std::vector<double> localAt;
    size_t localSamples = 0;
    std::string localLanguage;
    double localTimeout = 0;
    // Empty by default, so this Mac answers nothing unless a row sets an answer.
    std::optional<RefinerReply> localAnswer;
    // Atomic because the ready callback reads it while the idle test flips it.
    std::atomic<bool> helperReady{true};
    std::atomic<int> changes{0};
    platform::NotificationCenter::Token token = 0;
    std::shared_ptr<Rehear> rehear;
};

// An automatic job from the mail app: the last field (manual) is false, and localToo defaults to
// false, so only the server is asked.
Rehear::Job automatic(const std::string& recording, std::optional<std::string> t, std::string raw, bool localToo = false) {
    return {recording, std::move(t), std::move(raw), std::string("com.apple.mail"), 2, localToo, false};
}

TEST_F(RehearTest, WordsIgnoreCaseAndPunctuationButKeepApostrophesAndSplits) {
    // sameWords compares word lists, so case and punctuation do not count, but a split name
    // becomes two words and differs.
    EXPECT_TRUE(Rehear::sameWords("Hi, Mara.", "hi mara"));
    EXPECT_FALSE(Rehear::sameWords("Norvane", "Nor vane"));
    // The dash separates words, while the apostrophe stays inside "don't".
    EXPECT_EQ(Rehear::words("Don't STOP—now!"), (std::vector<std::string>{"don't", "stop", "now"}));
    EXPECT_TRUE(Rehear::words(" ,.; ").empty());
}

TEST_F(RehearTest, QueueingReplacesAWaitingJobCapsAtThirtyAndDropsAManualJobWithAGoneFile) {
    // Nothing runs until the main loop turns, so the queue shows what waits.
    rehear->later(automatic("a.flac", "k1", "one"));
    rehear->later(automatic("b.flac", "k2", "two"));
    // The same recording queued again replaces the waiting a.flac job: the new one carries k3 and
    // sits after b.flac.
    rehear->later(automatic("a.flac", "k3", "one again"));
    auto q = rehear->queue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].recording, "b.flac");
    EXPECT_EQ(q[1].t, std::optional<std::string>("k3"));
    EXPECT_TRUE(rehear->running());

    // Adding 31 jobs to the 2 waiting makes 33 against a cap of 30. The three oldest are dropped:
    // b.flac, a.flac and take-0. That leaves take-1 at the front and take-30 at the back.
    for (int i = 0; i < 31; ++i) rehear->later(automatic("take-" + std::to_string(i) + ".flac", std::nullopt, ""));
    q = rehear->queue();
    ASSERT_EQ(q.size(), Rehear::cap);
    EXPECT_EQ(q.front().recording, "take-1.flac");
    EXPECT_EQ(q.back().recording, "take-30.flac");

    // A manual job whose file was never kept is dropped when queued, not when run, so the last
    // waiting job is still take-30.
    Rehear::Job manual{"gone.flac", "k9", "words", std::nullopt, 1, true, true};
    rehear->later(manual);
    EXPECT_EQ(rehear->queue().size(), Rehear::cap);
    EXPECT_EQ(rehear->queue().back().recording, "take-30.flac");

    // Every automatic job counts once; the dropped manual one counts nothing; when they run, each
    // waiting file is missing.
    ASSERT_TRUE(runOut());
    // 34 queued are the 3 first jobs plus the 31 takes; replaced and capped jobs still count. 30
    // nofile, because none of the 30 waiting files was written.
    EXPECT_EQ(events(), (std::map<std::string, int64_t>{{"rehear.queued", 34}, {"rehear.nofile", 30}}));
}

TEST_F(RehearTest, ThePersonAsksForARowWithItsRecordingAndOnlyThen) {
    const std::string rec = keep();
    script(RazodiZedurid::Heard{"Send the deck to Norvane today.", "nemotron"});
    const std::string key = row("Send the deck to Nor Vane today.", "send the deck to nor vane today", rec);
    auto entry = rowWithKey(key);
    ASSERT_TRUE(entry);

    // Two rows that now() must refuse: one with no recording, one naming a file that was never
    // kept.
    TranscriptEntry noAudio = *entry;
    noAudio.audio.reset();
    rehear->now(noAudio);
    TranscriptEntry gone = *entry;
    gone.audio = "2026-01-01T00-00-00-000.flac";
    rehear->now(gone);
    EXPECT_TRUE(rehear->queue().empty());

    rehear->now(*entry);
    ASSERT_EQ(rehear->queue().size(), 1u);
    // A job from now() is manual with localToo set, and takes its app and seconds from the row.
    EXPECT_EQ(rehear->queue()[0], (Rehear::Job{rec, key, "send the deck to nor vane today", "com.apple.mail", 2, true, true}));
    ASSERT_TRUE(runOut());
    // The server's words become the row's edit, not its text.
    EXPECT_EQ(rowWithKey(key)->edited, "Send the deck to Norvane today.");
    EXPECT_EQ(statCount("rehear.asked"), 1);
}

// Each job ends in exactly one outcome, with its event and note.
TEST_F(RehearTest, EachOutcomeCountsItsOneEvent) {
    struct Case {
        const char* name;
        bool fileKept;
        std::optional<std::string> edited;  // the row's edit before the job
        std::optional<std::string> answer;  // the server's words
        bool formatsToNothing;
        std::string event;  // empty: no event
        std::string note;
    };
    // One row per outcome. Only "better" writes the edit and sends a change; the rest leave the
    // row as it was.
    const std::vector<Case> cases = {
        {"file gone", false, std::nullopt, "Ship it Friday.", false, "rehear.nofile", Rehear::firstNote},
        {"nobody answers", true, std::nullopt, std::nullopt, false, "rehear.unanswered",
         "no hearer answered for 2027-01-15T09-30-00-000.flac"},
        {"judge keeps a sound label", true, std::nullopt, "[Music]", false, "rehear.kept",
         "kept the first hearing (a sound label, not words)"},
        {"same words", true, std::nullopt, "Ship it, Thursday!", false, "rehear.same", "heard the same words again"},
        {"the row has an edit", true, "Ship it Thursday at noon.", "Ship it Friday.", false, "rehear.edit.kept",
         Rehear::firstNote},
        {"formats to nothing", true, std::nullopt, "Ship it Friday.", true, "", Rehear::firstNote},
        {"better", true, std::nullopt, "Ship it Friday.", false, "rehear.better",
         "Heard again: Whisper on your Mac Studio, 3 words"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh HOME per row, so one case's counts and rows never reach the next case's events()
        // or rowWithKey().
        fresh();
        // A formatter that returns "" makes the job end with no event and with the note still at
        // Rehear::firstNote.
        if (c.formatsToNothing) rehear->setFormat([](const std::string&, const std::optional<std::string>&) { return ""; });
        // When the file is not kept, the row still names it, so the job finds a missing file.
        const std::string rec = c.fileKept ? keep() : "2027-01-15T09-30-00-000.flac";
        const std::string key = row("Ship it Thursday.", "ship it thursday", rec, c.edited);
        // The server's reply names no hearer; the "better" row expects the default label in the
        // note.
        script(c.answer ? std::optional<RazodiZedurid::Heard>({*c.answer, std::nullopt}) : std::nullopt);
        // Read just before the job, so only this job's notifications count.
        const int before = changes;

        rehear->later(automatic(rec, key, "ship it thursday"));
        ASSERT_TRUE(runOut());

        auto expected = std::map<std::string, int64_t>{{"rehear.queued", 1}};
        if (!c.event.empty()) expected[c.event] = 1;
        EXPECT_EQ(events(), expected);
        EXPECT_EQ(rehear->lastNote(), c.note);
        const auto after = rowWithKey(key);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->text, "Ship it Thursday.");
        EXPECT_EQ(after->edited, c.event == "rehear.better" ? std::optional<std::string>("Ship it Friday.") : c.edited);
        EXPECT_EQ(changes - before, c.event == "rehear.better" ? 1 : 0);
    }
}

TEST_F(RehearTest, TheMacStudioIsAskedForNemotronInTheBackgroundWithTheKeptBytesAndIsLabelledByItsHearer) {
    struct Case {
        std::optional<std::string> hearer;
        std::string label;
    };
    // Only the exact lowercase "nemotron" changes the label; a capitalised name or no name gets
    // the default label.
    for (const auto& c : std::vector<Case>{{"nemotron", "Heard again: Nemotron on your Mac Studio"},
                                           {"whisper", "Heard again: Whisper on your Mac Studio"},
                                           {"Nemotron", "Heard again: Whisper on your Mac Studio"},
                                           {std::nullopt, "Heard again: Whisper on your Mac Studio"}}) {
        SCOPED_TRACE(c.hearer.value_or("none"));
        fresh();
        // `server` is a fixture field that fresh() does not clear, so each row clears it itself.
        server.clear();
        rehear->setVocabulary([] { return std::vector<std::string>{"Norvane"}; });
        const std::string rec = keep();
        const std::string key = row("Send it to Nor Vane.", "send it to nor vane", rec);
        script(RazodiZedurid::Heard{"Send it to Norvane.", c.hearer});
        rehear->later(automatic(rec, key, "send it to nor vane"));
        ASSERT_TRUE(runOut());

        ASSERT_EQ(server.size(), 1u);
        const auto bytes = platform::Files::read(AudioKeep::url(rec));
        EXPECT_EQ(server[0].flac, std::vector<uint8_t>(bytes->begin(), bytes->end()));
        EXPECT_EQ(server[0].heard, "send it to nor vane");
        EXPECT_EQ(server[0].vocabulary, std::vector<std::string>{"Norvane"});
        // The test expects 150 as the timeout, a background request and the whole file (part
        // false).
        EXPECT_EQ(server[0].timeout, 150.0);
        EXPECT_EQ(server[0].hearing, "nemotron");
        EXPECT_TRUE(server[0].background);
        EXPECT_FALSE(server[0].part);
        const auto after = rowWithKey(key);
        EXPECT_EQ(after->editedBy, c.label);
        EXPECT_EQ(after->text, "Send it to Nor Vane.");
        EXPECT_EQ(after->audio, rec);
        // With the server answering and localToo false, the local hearer is never called.
        EXPECT_TRUE(localPrompts.empty());
    }
}

// This Mac hears a take only when the job allows it, after the Mac Studio missed or was not asked.
TEST_F(RehearTest, ThisMacHearsOnlyWhenTheJobAllowsIt) {
    struct Case {
        const char* name;
        std::string raw;
        bool localToo, manual;
        size_t serverCalls, localCalls;
        std::string event;
    };
    // Rows: not allowed (server only); allowed because localToo; allowed because manual; and an
    // empty take, which never asks the server.
    const std::vector<Case> cases = {
        {"heard by Whisper already: Mac Studio only", "ship it thursday", false, false, 1, 0, "rehear.unanswered"},
        {"heard by Apple Speech", "ship it thursday", true, false, 1, 1, "rehear.better"},
        {"asked for by the person", "ship it thursday", false, true, 1, 1, "rehear.better"},
        {"empty take skips the Mac Studio", "", true, false, 0, 1, "rehear.better"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        server.clear();
        localPrompts.clear();
        script(std::nullopt);
        localAnswer = RefinerReply{"Ship it Friday.", 0.8, "Whisper", true};
        const std::string rec = keep();
        const std::string key = row("Ship it Thursday.", "ship it thursday", rec);
        // An empty take has no row, so it carries no key.
        rehear->later(Rehear::Job{rec, c.raw.empty() ? std::nullopt : std::optional<std::string>(key), c.raw,
                                  std::nullopt, 2, c.localToo, c.manual});
        ASSERT_TRUE(runOut());
        EXPECT_EQ(server.size(), c.serverCalls);
        EXPECT_EQ(localPrompts.size(), c.localCalls);
        EXPECT_EQ(statCount(c.event), 1);
        if (c.localCalls) {
            // This Mac gets the decoded file's 32000 samples, language "en" and a 30 timeout.
            EXPECT_EQ(localSamples, 32000u);
            EXPECT_EQ(localLanguage, "en");
            EXPECT_EQ(localTimeout, 30.0);
        }
    }
}

// A busy Mac or a helper that is not ready holds the local hearing back, one second per check, for
// at most 120 checks.
TEST_F(RehearTest, TheLocalHearingWaitsForAQuietMomentOnTheClock) {
    struct Case {
        const char* name;
        int busyChecks;       // checks that find the Mac busy before it is quiet
        bool helperBusyToo;   // the helper is the one not ready
        bool heard;
    };
    for (const auto& c : std::vector<Case>{{"quiet at once", 0, false, true},
                                           {"busy for three checks", 3, false, true},
                                           {"helper loading for five checks", 5, true, true},
                                           {"quiet only at the last check", 119, false, true},
                                           {"never quiet", 1000, false, false}}) {
        SCOPED_TRACE(c.name);
        fresh();
        localAt.clear();
        localPrompts.clear();
        localAnswer = RefinerReply{"Please call the front desk tomorrow morning.", 0.8, "Whisper", true};
        std::vector<double> checks;
        // Each check is stamped with the clock time. The first busyChecks checks are busy, so with
        // busyChecks = 3, checks 1 to 3 are busy and check 4 is quiet.
        rehear->setIdle([&] {
            checks.push_back(platform::Clock::now());
            const bool busy = int(checks.size()) <= c.busyChecks;
            // In the helper case the idle check always reports quiet, and it is helperReady that
            // stays false during the busy checks, so the wait comes from the ready callback.
            if (c.helperBusyToo) helperReady = !busy;
            return c.helperBusyToo || !busy;
        });
        const std::string rec = keep();
        rehear->later(Rehear::Job{rec, std::nullopt, "", std::nullopt, 2, true, false});
        ASSERT_TRUE(runOut());
        // Put back so a row that ended with the helper not ready cannot hold up the next row.
        helperReady = true;

        // Exactly 120 checks; a second between a busy check and the next, none after a quiet one.
        ASSERT_EQ(checks.size(), 120u);
        // Seconds that pass: busy 3 gives 3, and never quiet (1000) gives 119, because no wait
        // follows the 120th and last check.
        const int waits = std::min(c.busyChecks, 119);
        EXPECT_NEAR(checks[119] - checks[0], double(waits), 1e-6);
        EXPECT_EQ(localPrompts.size(), c.heard ? 1u : 0u);
        if (c.heard) { EXPECT_NEAR(localAt[0] - checks[0], double(waits), 1e-6); }
        // Never quiet means this Mac is never asked, so the job ends unanswered.
        EXPECT_EQ(statCount(c.heard ? "rehear.better" : "rehear.unanswered"), 1);
    }
}

TEST_F(RehearTest, AnAutomaticJobLeavesAnEditAloneAndAManualOneReplacesIt) {
    struct Case {
        const char* name;
        std::optional<std::string> edited;
        std::string editedBy;
        bool manual;
        std::optional<std::string> after;
    };
    for (const auto& c : std::vector<Case>{
             {"no edit, automatic", std::nullopt, "", false, "Ship it Friday."},
             {"the person's edit, automatic", "Ship it Thursday at noon.", "you", false, "Ship it Thursday at noon."},
             {"an earlier re-hearing, automatic", "Ship it Friday!", "Heard again: Whisper on this Mac", false,
              "Ship it Friday!"},
             {"the person's edit, asked for", "Ship it Thursday at noon.", "you", true, "Ship it Friday."}}) {
        SCOPED_TRACE(c.name);
        fresh();
        const std::string rec = keep();
        const std::string key = row("Ship it Thursday.", "ship it thursday", rec);
        // attachEdit takes the key, the row's text, the edit and its editor.
        if (c.edited) { ASSERT_TRUE(Transcript::attachEdit(key, "Ship it Thursday.", c.edited, c.editedBy)); }
        script(RazodiZedurid::Heard{"Ship it Friday.", "nemotron"});
        rehear->later(Rehear::Job{rec, key, "ship it thursday", std::nullopt, 2, false, c.manual});
        ASSERT_TRUE(runOut());
        const auto after = rowWithKey(key);
        EXPECT_EQ(after->edited, c.after);
        EXPECT_EQ(after->text, "Ship it Thursday.");
        // Only an automatic job meeting an existing edit counts edit.kept; a manual job replaces
        // the edit silently.
        EXPECT_EQ(statCount("rehear.edit.kept"), c.edited && !c.manual ? 1 : 0);
    }
}

TEST_F(RehearTest, AnEmptyTakeHeardAgainGetsAnUndeliveredRowWithItsReceipt) {
    // The formatter tags the app or "[no app]", so the row text shows that an empty take has no
    // app.
    rehear->setFormat([](const std::string& text, const std::optional<std::string>& app) {
        return text + (app ? " [" + *app + "]" : " [no app]");
    });
    localAnswer = RefinerReply{"Please call the front desk tomorrow morning.", 0.8, "Whisper", true};
    const std::string rec = keep();
    // No key and no raw text make an empty take; its 2.5 seconds become the new row's seconds.
    rehear->later(Rehear::Job{rec, std::nullopt, "", std::nullopt, 2.5, true, false});
    ASSERT_TRUE(runOut());

    const auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "Please call the front desk tomorrow morning. [no app]");
    EXPECT_EQ(rows[0].raw, "Please call the front desk tomorrow morning.");
    EXPECT_FALSE(rows[0].delivered);
    EXPECT_EQ(rows[0].seconds, 2.5);
    EXPECT_EQ(rows[0].audio, rec);
    EXPECT_EQ(rows[0].heardBy, "Heard again: Whisper on this Mac");
    EXPECT_EQ(rows[0].onMac, true);
    EXPECT_FALSE(rows[0].readyIn);
    // "Please call the front desk tomorrow morning." is 7 words.
    EXPECT_EQ(rehear->lastNote(), "Heard again: Whisper on this Mac, 7 words");
    EXPECT_EQ(changes, 1);
}

// A hint read back from a silent recording is judged against the hint that was sent, so it never
// becomes a row of the person's dictionary names; with the old empty prompt swapped in, it would.
TEST_F(RehearTest, AHintReadBackFromSilenceIsJudgedAgainstTheHintThatWasSent) {
    const std::vector<std::string> names = {"Alder", "Birch", "Cedar", "Dogwood"};
    // Built with no raw text, the hint is what the local hearer gets as its prompt.
    const std::string hint = Hint::build(names, "");
    ASSERT_FALSE(hint.empty());
    for (const bool oldRule : {false, true}) {
        SCOPED_TRACE(oldRule ? "decoy: empty prompt" : "the hint");
        fresh();
        localPrompts.clear();
        rehear->setVocabulary([&] { return names; });
        // The decoy: the answer is judged against an empty prompt, so the hint passes as speech
        // and gets written as a row.
        if (oldRule) Rehear::judgedPrompt = [](const std::string&) { return std::string(); };
        // The hearer reads the hint back with a period added, as a silent take can.
        localAnswer = RefinerReply{hint + ".", 0.8, "Whisper", true};
        rehear->later(Rehear::Job{keep(), std::nullopt, "", std::nullopt, 3, true, false});
        ASSERT_TRUE(runOut());
        // The prompt sent is the hint in both rows; only the judging changes.
        ASSERT_EQ(localPrompts, std::vector<std::string>{hint});
        EXPECT_EQ(Transcript::all().size(), oldRule ? 1u : 0u);
        if (!oldRule) { EXPECT_EQ(rehear->lastNote(), "kept the first hearing (the hint read back as speech)"); }
    }
}

TEST_F(RehearTest, TheMacStudioAnswerIsJudgedAgainstTheHintOfTheSameWordsAndRawText) {
    const std::vector<std::string> names = {"Alder", "Birch", "Cedar", "Dogwood"};
    const std::string raw = "alder birch cedar dogwood are the names";
    const std::string hint = Hint::build(names, raw);
    rehear->setVocabulary([&] { return names; });
    const std::string rec = keep();
    const std::string key = row("Alder birch cedar dogwood are the names.", raw, rec);
    // The server answers with exactly Hint::build(names, raw), the hint for the same names and raw
    // text, so it is judged as read back.
    script(RazodiZedurid::Heard{hint, "nemotron"});
    rehear->later(automatic(rec, key, raw));
    ASSERT_TRUE(runOut());
    EXPECT_EQ(rehear->lastNote(), "kept the first hearing (the hint read back as speech)");
    // The row gets no edit.
    EXPECT_FALSE(rowWithKey(key)->hasEdit());
}

// Success is reported only when the history took the hearing.
TEST_F(RehearTest, AHearingThatWritesNothingIsNotReportedAsBetter) {
    struct Case {
        const char* name;
        bool historyOn;
        bool rowGone;  // the job names a row key no longer in the history
    };
    for (const auto& c : std::vector<Case>{{"history switched off, empty take", false, false},
                                           {"row no longer there", true, true}}) {
        SCOPED_TRACE(c.name);
        fresh();
        // With history off, the empty take has nowhere to be written.
        Prefs::setKeepHistory(c.historyOn);
        const int before = changes;
        const std::string rec = keep();
        script(RazodiZedurid::Heard{"Ship it Friday.", "nemotron"});
        localAnswer = RefinerReply{"Please call the front desk tomorrow morning.", 0.8, "Whisper", true};
        if (c.rowGone)
            rehear->later(automatic(rec, Transcript::key(1'700'000'000.0), "ship it thursday"));
        else
            rehear->later(Rehear::Job{rec, std::nullopt, "", std::nullopt, 2, true, false});
        ASSERT_TRUE(runOut());
        EXPECT_EQ(rehear->lastNote(), "nothing attached for " + rec);
        EXPECT_EQ(statCount("rehear.better"), 0);
        // No change notification either, since nothing was written.
        EXPECT_EQ(changes, before);
        EXPECT_TRUE(Transcript::all().empty());
        // History back on for the next row and for TearDown.
        Prefs::setKeepHistory(true);
    }
}

TEST_F(RehearTest, JobsRunOneAtATimeInTheOrderTheyWereQueued) {
    std::vector<std::string> heard;
    std::atomic<int> inFlight{0}, most{0};
    // The override replaces the hearing for each job; `inFlight` counts hearings under way at
    // once.
    rehear->setHearOverride([&](const std::string& url, const Rehear::Job& job) -> std::optional<RefinerReply> {
        // `most` keeps the peak, so a final value of 1 shows no two hearings overlapped.
        most = std::max(most.load(), ++inFlight);
        heard.push_back(job.recording);
        // The override receives the kept file's full path, not its bare name.
        EXPECT_EQ(url, AudioKeep::url(job.recording));
        --inFlight;
        return std::nullopt;
    });
    for (const char* name : {"one.flac", "two.flac", "three.flac"}) rehear->later(automatic(keep(name), std::nullopt, "x"));
    ASSERT_TRUE(runOut());
    EXPECT_EQ(heard, (std::vector<std::string>{"one.flac", "two.flac", "three.flac"}));
    EXPECT_EQ(most, 1);
    // The override answers nothing, so each of the three jobs ends unanswered.
    EXPECT_EQ(statCount("rehear.unanswered"), 3);
    // lastNote holds the note of the last job run, which is three.flac's.
    EXPECT_EQ(rehear->lastNote(), "no hearer answered for three.flac");
}

TEST_F(RehearTest, SelftestPasses) { EXPECT_TRUE(Rehear::selftest()); }

}  // namespace
}  // namespace murmelo
