// The request-style recognizer of the speech stand-in, on both backends: recognizers per locale, how a
// task ends (its first final, the end of its audio, an error, a cancel) and what it logs. PocketSphinx
// hears poorly: its words are never asserted; its timings are printed, never asserted.
#include "platform/AudioFile.h"
#include "platform/SpeechPocketSphinx.h"
#include "platform/SpeechRecognizer.h"
#include "tests/speech/SpeechFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>

namespace Speech = platform::Speech;
using Step = Scripted::Step;

namespace {
// What a task's handler was given, in order: "partial:<text>", "final:<text>" or "error:<code>".
struct Seen {
    // The handler appends and get() copies under this one mutex, so lines can be added from
    // wherever the handler runs while the test polls get().
    std::mutex m;
    std::vector<std::string> lines;
    // The handler captures this Seen by pointer. Each test declares its Seen before the task, so
    // the task is destroyed first. A call carrying neither a result nor an error records nothing.
    Speech::RecognitionTask::Handler handler() {
        return [this](const std::optional<Speech::RequestResult>& r, const std::optional<platform::DomainError>& e) {
            std::lock_guard<std::mutex> g(m);
            // A result that is not final, including the last one before a task ends, is logged as
            // "partial:"; only isFinal turns it into "final:".
            if (r) lines.push_back(std::string(r->isFinal ? "final:" : "partial:") + r->formattedString);
            else if (e) lines.push_back("error:" + std::to_string(e->code()));
        };
    }
    // Returns a copy taken under the lock, so callers can index and compare it without holding the
    // mutex.
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> g(m);
        return lines;
    }
    // True once the last line starts with "final:" or "error:" (rfind with position 0 is a prefix
    // test); an empty list is never ended.
    bool ended() {
        auto l = get();
        return !l.empty() && (l.back().rfind("final:", 0) == 0 || l.back().rfind("error:", 0) == 0);
    }
};

// These three settings appear in the recognizer's log line as "on-device=1 punctuation=1
// hint=dictation", which AudioBufferRecognitionRequest later checks word for word.
std::shared_ptr<Speech::AudioBufferRecognitionRequest> dictationRequest() {
    auto r = std::make_shared<Speech::AudioBufferRecognitionRequest>();
    r->requiresOnDeviceRecognition = true;
    r->addsPunctuation = true;
    r->taskHint = Speech::TaskHint::dictation;
    return r;
}

// Only the length is used: seconds times rate frames, all counted by setting the length to the
// capacity. For example, tone(0.1) gives 1600 frames and tone(0.1, 48000) gives 4800.
std::shared_ptr<platform::PCMBuffer> tone(double seconds, double rate = 16000) {
    auto b = platform::PCMBuffer::make(platform::AudioFormat::standard(rate, 1), uint32_t(seconds * rate));
    b->setFrameLength(b->frameCapacity());
    return b;
}

// A finalizeSeconds of 0 is the default for every case built here.
Scripted::Take steps(std::vector<Step> s, double finalizeSeconds = 0) {
    Scripted::Take t;
    t.steps = std::move(s);
    t.finalizeSeconds = finalizeSeconds;
    return t;
}
}  // namespace

class RecognizerStandIn : public SpeechTest {
protected:
    // Flushes pending results before each check so that queued handler calls reach seen. The
    // result is whatever pumpUntil gives back, which the callers assert.
    static bool until(Seen& seen, size_t n) {
        return pumpUntil([&] {
            Speech::flushResults();
            return seen.get().size() >= n;
        });
    }
};

// The first list holds the on-device locales and the second the supported ones. This is shown by
// fr-FR getting a recognizer without on-device support while en-US gets both.
TEST_F(RecognizerStandIn, RecognizersPerLocale) {
    Scripted::setLocales({"en-US"}, {"en-US", "fr-FR"});
    EXPECT_EQ(Speech::Recognizer::make("xx-XX"), nullptr);
    auto fr = Speech::Recognizer::make("fr-FR");
    ASSERT_TRUE(fr);
    EXPECT_FALSE(fr->supportsOnDeviceRecognition());
    auto en = Speech::Recognizer::make("en-US");
    ASSERT_TRUE(en);
    EXPECT_TRUE(en->supportsOnDeviceRecognition());
    EXPECT_TRUE(en->isAvailable());
    // The recognizer was made while the backend was available, yet isAvailable now reports false,
    // so availability is read at each call.
    Scripted::setRecognizerAvailable(false);
    EXPECT_FALSE(en->isAvailable());
    // On-device recognition demanded where there is no model: the task ends at once with an error.
    Seen seen;
    // The request demands on-device recognition from fr-FR, which has none. An error is the only
    // line, and the backend never begins a recognition.
    auto task = fr->recognitionTask(dictationRequest(), seen.handler());
    ASSERT_TRUE(until(seen, 1));
    EXPECT_EQ(seen.get()[0].rfind("error:", 0), 0u);
    EXPECT_TRUE(Scripted::begun().empty());
}

TEST_F(RecognizerStandIn, HowATaskEnds) {
    struct Case {
        const char* name;
        Scripted::Take take;
        bool endAudio;  // after the live steps
        bool cancel;
        std::vector<std::string> seen;
    };
    // Notable rules: after the first final, a later partial ("two") is dropped. An ended audio
    // with nothing heard gives 1110. A step marked onFinalize is delivered only after endAudio.
    // Both the recognizer's own cancellation and task->cancel give 301.
    const Case cases[] = {
        {"its first final closes the request",
         steps({Step::partial("one", 0, 0.2), Step::final("One.", 0, 0.3), Step::partial("two", 0.4, 0.5)}), false, false,
         {"partial:one", "final:One."}},
        {"the audio ended: the last partial becomes the final", steps({Step::partial("almost", 0, 0.2)}), true, false,
         {"partial:almost", "final:almost"}},
        {"the audio ended having heard nothing", steps({}), true, false, {"error:1110"}},
        {"a final the recognizer held for the end", steps({Step::final("Held.", 0, 0.3).onFinalize()}), true, false,
         {"final:Held."}},
        {"the recognizer's own error", steps({Step::partial("x", 0, 0.1), Step::error(203, "busy")}), false, false,
         {"partial:x", "error:203"}},
        {"a cancellation from the recognizer", steps({Step::cancellation()}), false, false, {"error:301"}},
        {"cancelled", steps({Step::partial("y", 0, 0.1)}), false, true, {"partial:y", "error:301"}},
    };
    auto recognizer = Speech::Recognizer::make("en-US");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Installing again for each case means fedFrames and contexts, checked at the end of the
        // loop, hold only this case.
        Scripted::install();
        Scripted::queueTake(c.take);
        Seen seen;
        auto request = dictationRequest();
        // Checked below: each case's recognition must receive exactly this one contextual string.
        request->contextualStrings = {"Murmelo"};
        auto task = recognizer->recognitionTask(request, seen.handler());
        request->append(*tone(0.1));
        // A take with no live steps (empty, or only onFinalize ones) produces nothing before
        // endAudio, so waiting for a first line here would never succeed. "The audio ended having
        // heard nothing" is such a case.
        const bool live = std::any_of(c.take.steps.begin(), c.take.steps.end(), [](const Step& st) { return !st.atFinalize; });
        if (live) {
            ASSERT_TRUE(until(seen, 1));
        }
        if (c.endAudio) request->endAudio();
        if (c.cancel) task->cancel();
        ASSERT_TRUE(pumpUntil([&] {
            Speech::flushResults();
            return seen.ended();
        }));
        // A cancel after the task has ended must add no error line; the exact comparison below
        // would catch one.
        task->cancel();  // after the end: nothing more
        // This chunk arrives after the end and must not be fed: at most the first 0.1 s chunk
        // shows up in fedFrames.
        request->append(*tone(0.1));
        Speech::flushResults();
        EXPECT_EQ(seen.get(), c.seen);
        EXPECT_TRUE(task->isFinished());
        EXPECT_LE(Scripted::fedFrames().size(), 1u) << "audio after the end is not heard";
        EXPECT_EQ(Scripted::contexts(), (std::vector<std::vector<std::string>>{{"Murmelo"}}));
    }
}

// Audio and endAudio are handed to the request before any task exists; the task must still receive
// the buffered audio and the end.
TEST_F(RecognizerStandIn, AudioAppendedBeforeTheTaskWaitsForIt) {
    Scripted::setBestFormat(platform::AudioFormat::standard(16000, 1));
    auto request = dictationRequest();
    request->append(*tone(0.1, 48000));  // converted to the recognizer's 16 kHz
    request->append(*tone(0.1, 48000));
    request->endAudio();
    Seen seen;
    auto task = Speech::Recognizer::make("en-US")->recognitionTask(request, seen.handler());
    ASSERT_TRUE(until(seen, 1));
    EXPECT_EQ(seen.get(), (std::vector<std::string>{"error:1110"}));
    uint32_t frames = 0;
    for (auto f : Scripted::fedFrames()) frames += f;
    // Two 4800-frame chunks at 48 kHz, converted to 16 kHz, make 2 × 1600 = 3200 frames. The
    // tolerance of 1100 allows for how the conversion splits them.
    EXPECT_NEAR(double(frames), 3200.0, 1100.0);
    const auto log = Speech::log();
    ASSERT_GE(log.size(), 2u);
    // "end audio" comes first because endAudio was called before the task, and so before the
    // request was logged.
    EXPECT_EQ(log[0], "end audio");
    // context=0 because this request sets no contextualStrings, unlike the cases in HowATaskEnds.
    EXPECT_EQ(log[1], "request en-US partials=1 on-device=1 punctuation=1 hint=dictation context=0");
}

// ---- PocketSphinx ----

namespace {
bool modelHere() { return Speech::PocketSphinx::modelPresent(); }
// Takes the upper middle element for an even count: {4, 1, 3, 2} sorts to {1, 2, 3, 4}, and index
// 2 gives 3. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double realSeconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

TEST_F(RecognizerStandIn, PocketSphinxEndsRequestsTheWayTheRulesTellApart) {
    if (!modelHere()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    Speech::useDefaultBackend();
    ASSERT_TRUE(Speech::PocketSphinx::load());
    auto recognizer = Speech::Recognizer::make("en-US");
    ASSERT_TRUE(recognizer);
    EXPECT_TRUE(recognizer->supportsOnDeviceRecognition());
    EXPECT_TRUE(recognizer->isAvailable());
    // With the default backend, only en-US gets a recognizer; de-DE gets none.
    EXPECT_FALSE(Speech::Recognizer::make("de-DE"));

    // Silence, then the end of the audio: no speech (1110).
    {
        Seen seen;
        auto request = dictationRequest();
        auto task = recognizer->recognitionTask(request, seen.handler());
        // Five chunks of 0.1 s at 48 kHz (4800 frames each), then the end. The expected result is
        // the no-speech error, 1110.
        for (int i = 0; i < 5; ++i) request->append(*tone(0.1, 48000));
        request->endAudio();
        ASSERT_TRUE(until(seen, 1));
        EXPECT_EQ(seen.get(), (std::vector<std::string>{"error:1110"}));
    }
    // A cancel: 301.
    {
        Seen seen;
        auto request = dictationRequest();
        auto task = recognizer->recognitionTask(request, seen.handler());
        request->append(*tone(0.1));
        task->cancel();
        ASSERT_TRUE(until(seen, 1));
        EXPECT_EQ(seen.get(), (std::vector<std::string>{"error:301"}));
    }
    // The committed recording in 100 ms chunks: words, ending with one final.
    const auto data = platform::AudioFileReader::read(fixture("speech/open-the-window.wav"));
    ASSERT_TRUE(data);
    auto format = platform::AudioFormat::standard(data->sampleRate, 1);
    // At 16 kHz a chunk is 1600 frames; the last chunk may be shorter, which is why n is clamped.
    const uint32_t chunk = uint32_t(data->sampleRate * 0.1);
    std::vector<double> perChunk, tails, firstResults;
    std::string heard;
    // Three runs feed the medians printed below, so one slow run does not set the figures.
    for (int run = 0; run < 3; ++run) {
        Seen seen;
        auto request = dictationRequest();
        auto task = recognizer->recognitionTask(request, seen.handler());
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < data->frames[0].size(); at += chunk) {
            const auto n = uint32_t(std::min<size_t>(chunk, data->frames[0].size() - at));
            // The buffer always has room for a full chunk; setFrameLength(n) makes only the copied
            // frames count for the last, partial chunk.
            platform::PCMBuffer b(format, chunk);
            std::copy(data->frames[0].begin() + long(at), data->frames[0].begin() + long(at + n), b.floatChannelData()[0]);
            b.setFrameLength(n);
            const auto c0 = std::chrono::steady_clock::now();
            // Times only the append call itself, so perChunk shows the cost of handing 100 ms of
            // audio to the recognizer.
            request->append(b);
            perChunk.push_back(realSeconds(c0));
            // firstResults.size() equals run only until this run pushes once, so each run adds at
            // most one time. A run that shows no line while feeding adds none, and the later runs
            // then fail this check.
            if (firstResults.size() == size_t(run) && !seen.get().empty()) firstResults.push_back(realSeconds(t0));
        }
        const auto e0 = std::chrono::steady_clock::now();
        request->endAudio();
        ASSERT_TRUE(pumpUntil([&] {
            Speech::flushResults();
            return seen.ended();
        }));
        tails.push_back(realSeconds(e0));
        const auto lines = seen.get();
        EXPECT_EQ(lines.back().rfind("final:", 0), 0u) << lines.back();
        // Exactly one final across the run: partials may come in any number, but the request must
        // close with a single final.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("final:", 0) == 0; }), 1);
        // Removes the 6-character "final:" prefix and keeps the words of the last run for
        // printing.
        heard = lines.back().substr(6);
        EXPECT_FALSE(heard.empty());
    }
    std::printf("pocketsphinx request: heard \"%s\"; median per 100 ms chunk %.4f s, first result %.3f s, end of audio to "
                "final %.4f s (3 runs)\n",
                heard.c_str(), median(perChunk), median(firstResults), median(tails));
}

// One decoder per process: a recognition begun while another holds the decoder waits for it, and
// takes it over once the other is cancelled, finished or gone. The one let go, ending later, must not
// disturb the new holder: the new one still hears the recording whole.
TEST_F(RecognizerStandIn, RecognitionsTakeTheOneDecoderInTurn) {
    if (!modelHere()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    namespace PS = Speech::PocketSphinx;
    ASSERT_TRUE(PS::load());
    const auto data = platform::AudioFileReader::read(fixture("speech/open-the-window.wav"));
    ASSERT_TRUE(data);
    // The buffer below is built at a fixed 16000 Hz and the samples are copied without conversion,
    // so the file must already be at that rate.
    ASSERT_EQ(data->sampleRate, 16000.0);
    auto recording = platform::PCMBuffer::make(platform::AudioFormat::standard(16000, 1), uint32_t(data->frames[0].size()));
    std::copy(data->frames[0].begin(), data->frames[0].end(), recording->floatChannelData()[0]);
    recording->setFrameLength(recording->frameCapacity());

    Speech::ModuleOptions options;
    options.locale = "en-US";
    enum class LetGo { cancel, finish, destroy };
    for (LetGo how : {LetGo::cancel, LetGo::finish, LetGo::destroy}) {
        SCOPED_TRACE(how == LetGo::cancel ? "cancelled" : how == LetGo::finish ? "finished" : "destroyed");
        // The first holder's results and errors are ignored; only the second holder's finals are
        // checked.
        Speech::Recognition::Sink quiet{[](Speech::Result) {}, [](std::exception_ptr) {}};
        std::mutex m;
        std::string heard;
        // The sink may be called off the test thread, so heard is guarded by m. Only final results
        // are added.
        Speech::Recognition::Sink listening{[&](Speech::Result r) {
                                                std::lock_guard<std::mutex> g(m);
                                                if (r.isFinal) heard += r.plain();
                                            },
                                            [](std::exception_ptr) {}};
        auto first = PS::shared()->begin(options, quiet);
        first->feed(*tone(0.3));
        // begin blocks while another recognition holds the decoder, so the second one is started
        // on its own thread and watched through the future.
        auto second = std::async(std::launch::async, [&] { return PS::shared()->begin(options, listening); });
        // No result within 200 ms shows that begin is still waiting, not that it failed.
        EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
            << "the second waits while the first still holds the decoder";
        if (how == LetGo::cancel) first->cancel();
        if (how == LetGo::finish) first->finish();
        if (how == LetGo::destroy) first.reset();
        // Each of the three ways of letting go must free the decoder for the waiting begin within
        // 30 s.
        ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        auto rec = second.get();
        EXPECT_EQ(PS::decodersAlive(), 1u) << "never a second decoder";
        rec->feed(*recording);
        // In the cancel and finish cases this drops the let-go recognition while the new holder is
        // mid-utterance. After destroy, the pointer is already empty and this does nothing.
        first.reset();  // the one let go ends while the new one is inside its utterance
        // heard is read right after finish returns, with no pumping, so the final must already
        // have reached the sink.
        rec->finish();
        std::lock_guard<std::mutex> g(m);
        EXPECT_FALSE(heard.empty()) << "the new holder hears the recording whole";
    }
}
