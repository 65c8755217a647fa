// The two meeting voices on the scripted speech backend and the virtual clock: results become partials
// and lines on the main loop in order, callbacks are read when each result comes, a stop delivers the
// last lines before it is done and nothing after, the start and failure table, converters made once
// per input format, and the failing collector's console line. Then one real path through PocketSphinx.
#include "meetings/MeetingVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "input/DictationError.h"
#include "platform/AudioConverter.h"
#include "platform/AudioFile.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RateConverter.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/SpeechPocketSphinx.h"
#include "platform/SpeechScripted.h"
#include "platform/System.h"
#include "platform/Task.h"
#include "tests/support/MainLoopWait.h"

namespace murmelo {
namespace {

namespace Scripted = platform::Speech::Scripted;
using Step = Scripted::Step;
using S = MeetingLine::Speaker;

bool ready(const std::shared_future<void>& f) {
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Buffers of a tone in any format.
std::shared_ptr<platform::PCMBuffer> tone(double rate, uint32_t channels, uint32_t frames, bool int16 = false) {
    auto format = int16 ? platform::AudioFormat::int16(rate, channels) : platform::AudioFormat::standard(rate, channels);
    auto b = platform::PCMBuffer::make(format, std::max<uint32_t>(frames, 16));  // zero frames in room for some
    b->setFrameLength(frames);
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t k = 0; k < frames; ++k) {
            const double v = 0.3 * std::sin(2 * 3.14159265 * 440 * k / rate);
            if (int16) b->int16ChannelData()[c][k] = int16_t(v * 32767);
            else b->floatChannelData()[c][k] = float(v);
        }
    return b;
}

// A scripted take: its steps, and how long its finalize takes.
Scripted::Take take(std::vector<Step> steps, double finalizeSeconds = 0) {
    Scripted::Take t;
    t.steps = std::move(steps);
    t.finalizeSeconds = finalizeSeconds;
    return t;
}
Scripted::Take slowStart(double seconds) {
    Scripted::Take t;
    t.startSeconds = seconds;
    return t;
}
Scripted::Take refusing(long code, const char* text) {
    Scripted::Take t;
    t.startError = platform::DomainError("kAFAssistantErrorDomain", code, text);
    return t;
}
Scripted::Take contextRefused() {
    Scripted::Take t;
    t.contextError = platform::DomainError("kAFAssistantErrorDomain", 3, "no");
    return t;
}

class MeetingVoiceTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::RateConverter::Script::reset();
        platform::AudioConverter::Script::reset();
        Scripted::install();
        platform::Speech::clearLog();
        platform::System::setOSVersion({26, 0, 0});
    }
    void TearDown() override {
        voice.reset();
        platform::Clock::useReal();
        platform::Task::waitAll();
        platform::SerialQueue::drainAll();
        platform::RunLoop::main().drainPosted();
        platform::Speech::useDefaultBackend();
        platform::System::setOSVersion({26, 0, 0});
        platform::RateConverter::Script::reset();
        platform::AudioConverter::Script::reset();
    }

    // A voice whose callbacks write down what they were given, checking they run on the main thread.
    std::shared_ptr<MeetingVoice> makeVoice(S speaker = S::them) {
        voice = MeetingVoice::make(speaker);
        voice->onLine = [this](const MeetingLine& l) {
            EXPECT_TRUE(platform::RunLoop::isMainThread());
            events->push_back("line:" + l.text);
            lines->push_back(l);
        };
        voice->onPartial = [this](const std::string& t) {
            EXPECT_TRUE(platform::RunLoop::isMainThread());
            events->push_back("partial:" + t);
        };
        return voice;
    }
    // Waits for a start or stop with virtual time standing still.
    static void settle(const std::shared_future<void>& f) {
        ASSERT_TRUE(test::drainUntil([&] { return ready(f); }, 20)) << "did not finish";
    }
    void startVoice(std::vector<std::string> vocabulary = {}) {
        auto f = voice->start("en-US", std::move(vocabulary));
        settle(f);
        f.get();
    }
    static bool drainFor(const std::function<bool()>& done) { return test::drainUntil(done, 20); }
    // Moves virtual time once the scripted results wait on it (a step's wait begins when its thread
    // reaches it; time moved before that would not count).
    static void step(double seconds) {
        ASSERT_TRUE(drainFor([] { return Scripted::settled() && platform::Clock::parkedCount() > 0; }))
            << "nothing waits for time";
        platform::Clock::advance(seconds);
    }

    std::shared_ptr<MeetingVoice> voice;
    std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<MeetingLine>> lines = std::make_shared<std::vector<MeetingLine>>();
};

TEST_F(MeetingVoiceTest, ResultsBecomePartialsAndLinesInOrder) {
    Scripted::queueTake(take({Step::partial("  hel", 0, 0.2, 0.5), Step::partial("hello ", 0, 0.4),
                                   Step::final(" hello there\n", 0, 0.8, 0.5), Step::partial("   ", 1, 1.1),
                                   Step::final(" \t ", 1, 1.2), Step::final("second line", 1, 2, 1.0)}));
    makeVoice();
    startVoice({"Norvane", "Murmelo"});
    const auto& begun = Scripted::begun();
    ASSERT_EQ(begun.size(), 1u);
    EXPECT_EQ(begun[0].transcriber, platform::Speech::Transcriber::speech);
    EXPECT_TRUE(begun[0].progressiveTranscription);
    EXPECT_EQ(begun[0].locale, "en-US");
    EXPECT_EQ(Scripted::contexts(), (std::vector<std::vector<std::string>>{{"Norvane", "Murmelo"}}));

    const double t0 = platform::Clock::now();
    step(0.5);
    ASSERT_TRUE(drainFor([&] { return events->size() == 2; }));
    step(0.5);
    ASSERT_TRUE(drainFor([&] { return events->size() == 4; }));
    step(1.0);
    ASSERT_TRUE(drainFor([&] { return events->size() == 5; }));
    EXPECT_EQ(*events, (std::vector<std::string>{"partial:hel", "partial:hello", "line:hello there", "partial:",
                                                 "line:second line"}));
    ASSERT_EQ(lines->size(), 2u);
    // A line is timed when its final result arrived.
    EXPECT_EQ((*lines)[0], (MeetingLine{t0 + 1.0, S::them, "hello there"}));
    EXPECT_EQ((*lines)[1].at, t0 + 2.0);
    settle(voice->stop());
}

TEST_F(MeetingVoiceTest, CallbacksSetAfterStartAreTheOnesCalled) {
    Scripted::queueTake(take({Step::partial("zero", 0, 1, 0.5), Step::final("one", 0, 1, 0.5),
                              Step::partial("two", 1, 2, 1.0)}));
    auto v = MeetingVoice::make(S::me);
    voice = v;
    auto seen = std::make_shared<std::vector<std::string>>();
    v->onPartial = [seen](const std::string& t) { seen->push_back("old partial:" + t); };
    startVoice();
    step(0.5);
    ASSERT_TRUE(drainFor([&] { return seen->size() == 1; }));
    // Set and replaced while the recogniser runs: the newest ones are called.
    v->onLine = [seen](const MeetingLine& l) { seen->push_back("old line:" + l.text); };
    v->onLine = [seen](const MeetingLine& l) { seen->push_back("line:" + l.text); };
    v->onPartial = [seen](const std::string& t) { seen->push_back("partial:" + t); };
    step(0.5);
    ASSERT_TRUE(drainFor([&] { return seen->size() == 2; }));
    step(1.0);
    ASSERT_TRUE(drainFor([&] { return seen->size() == 3; }));
    EXPECT_EQ(*seen, (std::vector<std::string>{"old partial:zero", "line:one", "partial:two"}));
    settle(v->stop());
}

TEST_F(MeetingVoiceTest, StopDeliversTheLastLinesBeforeItIsDoneAndNothingAfter) {
    Scripted::queueTake(take({Step::final("live", 0, 1, 0.1), Step::final("late one", 1, 2).onFinalize(),
                                   Step::final("late two", 2, 3).onFinalize()}, 0.3));
    makeVoice();
    startVoice();
    step(0.1);
    ASSERT_TRUE(drainFor([&] { return events->size() == 1; }));
    const auto stop = voice->stop();
    // Every line reaches the owner while the stop is still under way.
    auto doneAtLine = std::make_shared<std::vector<bool>>();
    voice->onLine = [this, doneAtLine, stop](const MeetingLine& l) {
        doneAtLine->push_back(ready(stop));
        events->push_back("line:" + l.text);
    };
    // The finalize takes 0.3 s of virtual time; the stop cannot be done before it.
    ASSERT_TRUE(drainFor([] { return platform::Clock::parkedCount() > 0; }));
    EXPECT_FALSE(ready(stop));
    step(0.3);
    settle(stop);
    EXPECT_EQ(*events, (std::vector<std::string>{"line:live", "line:late one", "line:late two"}));
    EXPECT_EQ(*doneAtLine, (std::vector<bool>{false, false}));
    EXPECT_EQ(Scripted::finishes(), 1);
    EXPECT_FALSE(voice->recogniser());

    // Fed after the stop: dropped, and nothing more comes.
    const auto fed = Scripted::fedFrames().size();
    voice->feed(*tone(16000, 1, 1600));
    platform::Clock::advance(5);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(Scripted::fedFrames().size(), fed);
    EXPECT_EQ(events->size(), 3u);
}

TEST_F(MeetingVoiceTest, StartTable) {
    using C = DictationError::Case;
    struct Row {
        const char* why;
        std::function<void()> arrange;
        std::optional<C> error;           // a DictationError of this case
        std::optional<long> domainError;  // or a platform error of this code
        std::vector<std::string> log;     // what the backend saw
    } rows[] = {
        {"macOS 15", [] { platform::System::setOSVersion({15, 5, 0}); }, C::needsMacOS26, {}, {}},
        {"model installed", [] {}, {}, {}, {"install request en-US", "begin speech en-US"}},
        {"model downloaded", [] { Scripted::setInstallationRequest(true); }, {}, {},
         {"install request en-US", "download en-US", "begin speech en-US"}},
        {"download fails",
         [] {
             Scripted::setInstallationRequest(true);
             Scripted::setDownloadError(platform::DomainError("SFSpeechErrorDomain", 7, "offline"));
         },
         {}, 7, {"install request en-US", "download en-US"}},
        {"inventory fails",
         [] { Scripted::setInventoryError(platform::DomainError("SFSpeechErrorDomain", 8, "no inventory")); }, {}, 8,
         {"install request en-US"}},
        {"no best format", [] { Scripted::setBestFormat(nullptr); }, C::noCompatibleFormat, {}, {"install request en-US"}},
        {"context refused",
         [] { Scripted::queueTake(contextRefused()); }, {}, {},
         {"install request en-US", "begin speech en-US"}},
        {"analyzer refuses",
         [] { Scripted::queueTake(refusing(1101, "busy")); }, {},
         1101, {"install request en-US", "begin speech en-US"}},
    };
    for (const auto& r : rows) {
        Scripted::install();
        platform::Speech::clearLog();
        platform::System::setOSVersion({26, 0, 0});
        r.arrange();
        makeVoice();
        auto f = voice->start("en-US", {"Murmelo"});
        settle(f);
        if (r.error) {
            try {
                f.get();
                ADD_FAILURE() << r.why << ": started";
            } catch (const DictationError& e) {
                EXPECT_EQ(e.errorCase(), *r.error) << r.why;
            }
        } else if (r.domainError) {
            try {
                f.get();
                ADD_FAILURE() << r.why << ": started";
            } catch (const platform::DomainError& e) {
                EXPECT_EQ(e.code(), *r.domainError) << r.why;
            }
        } else {
            EXPECT_NO_THROW(f.get()) << r.why;
        }
        const bool started = !r.error && !r.domainError;
        EXPECT_EQ(bool(voice->recogniser()), started) << r.why;
        EXPECT_EQ(platform::Speech::log(), r.log) << r.why;
        // Audio fed to a voice that failed to start is dropped.
        voice->feed(*tone(16000, 1, 1600));
        settle(voice->stop());
        voice.reset();
        platform::Task::waitAll();
    }
    platform::System::setOSVersion({15, 0, 0});
    try {
        MeetingVoice::make(S::me)->start("en-US", {}).get();
        ADD_FAILURE() << "started before macOS 26";
    } catch (const DictationError& e) {
        EXPECT_EQ(std::string(e.what()), "Meeting notes runs on the speech model that arrives with macOS 26.");
    }
}

TEST_F(MeetingVoiceTest, AFailedStartCanBeTriedAgain) {
    Scripted::queueTake(refusing(1101, "busy"));
    Scripted::queueTake(take({Step::final("works now", 0, 1, 0.1)}));
    makeVoice();
    auto first = voice->start("en-US", {});
    settle(first);
    EXPECT_THROW(first.get(), platform::DomainError);
    EXPECT_FALSE(voice->recogniser());
    startVoice();
    step(0.1);
    ASSERT_TRUE(drainFor([&] { return !lines->empty(); }));
    EXPECT_EQ(lines->front().text, "works now");
    settle(voice->stop());
}

TEST_F(MeetingVoiceTest, StartTwiceKeepsOneRecogniser) {
    Scripted::queueTake(slowStart(0.5));
    makeVoice();
    auto first = voice->start("en-US", {});
    // A second start while the first is under way joins it.
    ASSERT_TRUE(drainFor([] { return platform::Clock::parkedCount() > 0; }));
    auto second = voice->start("en-US", {});
    EXPECT_FALSE(ready(second));
    step(0.5);
    settle(first);
    settle(second);
    const auto running = voice->recogniser();
    ASSERT_TRUE(running);
    // Started again while running: at once, the same recogniser.
    auto third = voice->start("en-US", {});
    EXPECT_TRUE(ready(third));
    EXPECT_EQ(voice->recogniser(), running);
    EXPECT_EQ(Scripted::begun().size(), 1u);
    settle(voice->stop());
}

TEST_F(MeetingVoiceTest, StopWithoutStartAndStopTwice) {
    makeVoice();
    voice->feed(*tone(16000, 1, 1600));
    settle(voice->stop());
    EXPECT_TRUE(Scripted::fedFrames().empty());
    EXPECT_TRUE(platform::Speech::log().empty());

    Scripted::queueTake(take({}, 0.2));
    startVoice();
    auto a = voice->stop();
    auto b = voice->stop();
    ASSERT_TRUE(drainFor([] { return platform::Clock::parkedCount() > 0; }));
    step(0.2);
    settle(a);
    settle(b);
    EXPECT_EQ(Scripted::finishes(), 1);
    // Stopped, it starts again with a new recogniser.
    startVoice();
    EXPECT_EQ(Scripted::begun().size(), 2u);
    settle(voice->stop());
}

TEST_F(MeetingVoiceTest, ConvertersAreMadeOncePerInputFormat) {
    makeVoice();
    startVoice();  // the scripted analyzer wants 16 kHz mono float
    const auto makes = [] { return platform::RateConverter::Script::makeCalls(); };
    voice->feed(*tone(44100, 1, 4410));
    voice->feed(*tone(44100, 1, 4410));
    voice->feed(*tone(44100, 1, 4410));
    EXPECT_EQ(makes(), 1);
    // A new microphone: a new converter; stereo and 16-bit at 44.1 kHz are formats of their own.
    voice->feed(*tone(48000, 1, 4800));
    EXPECT_EQ(makes(), 2);
    voice->feed(*tone(44100, 2, 4410));
    EXPECT_EQ(makes(), 3);
    voice->feed(*tone(44100, 2, 4410, true));
    EXPECT_EQ(makes(), 4);
    voice->feed(*tone(44100, 2, 0, true));  // zero frames in
    // The analyzer's own format passes through whole: a marker that everything before it arrived.
    const auto marked = [](uint32_t n) {
        return [n] { return !Scripted::fedFrames().empty() && Scripted::fedFrames().back() == n; };
    };
    voice->feed(*tone(16000, 1, 1234));
    ASSERT_TRUE(drainFor(marked(1234)));
    auto fed = Scripted::fedFrames();
    uint32_t total = 0;
    for (size_t i = 0; i + 1 < fed.size(); ++i) {
        EXPECT_GT(fed[i], 0u);  // no empty buffer is written
        total += fed[i];
    }
    // 0.7 s at 44.1 and 48 kHz became at most 0.7 s at 16 kHz (less what the rate filters still hold).
    EXPECT_GT(total, 8000u);
    EXPECT_LE(total, 11210u);
    EXPECT_LE(fed.size(), 9u);
    // A conversion that gives no frames writes nothing.
    platform::AudioConverter::Script::yieldNothingNext(1);
    voice->feed(*tone(16000, 1, 1600));
    voice->feed(*tone(16000, 1, 999));
    ASSERT_TRUE(drainFor(marked(999)));
    EXPECT_EQ(Scripted::fedFrames().size(), fed.size() + 1);
    settle(voice->stop());
}

TEST_F(MeetingVoiceTest, AConverterThatCannotBeMadeDropsOnlyThatBuffer) {
    makeVoice();
    startVoice();
    platform::RateConverter::Script::failNextMakes(1);
    voice->feed(*tone(48000, 1, 4800));
    voice->feed(*tone(48000, 1, 4800));
    ASSERT_TRUE(drainFor([] { return Scripted::fedFrames().size() == 1; }));
    EXPECT_EQ(platform::RateConverter::Script::makeCalls(), 2);
    // A conversion that fails drops its buffer; the next one goes through the same converter.
    platform::AudioConverter::Script::failNextConverts(1);
    voice->feed(*tone(48000, 1, 4800));
    voice->feed(*tone(48000, 1, 4800));
    ASSERT_TRUE(drainFor([] { return Scripted::fedFrames().size() == 2; }));
    EXPECT_EQ(platform::RateConverter::Script::makeCalls(), 2);
    settle(voice->stop());
}

TEST_F(MeetingVoiceTest, AFailingResultStreamIsLoggedOnceAndEndsTheLines) {
    Scripted::queueTake(take({Step::final("before", 0, 1, 0.1), Step::error(1110, "the model went away", 0.1),
                                   Step::final("never", 1, 2, 0.1)}));
    makeVoice(S::me);
    platform::Log::startCapture();
    startVoice();
    step(0.1);
    ASSERT_TRUE(drainFor([&] { return events->size() == 1; }));
    step(0.1);
    ASSERT_TRUE(drainFor([] { return Scripted::ends() == 1; }));
    voice->feed(*tone(16000, 1, 1600));  // still accepted
    platform::Clock::advance(1);
    settle(voice->stop());
    const auto logged = platform::Log::captured();
    platform::Log::stopCapture();
    EXPECT_EQ(logged, (std::vector<std::string>{"Murmelo meeting Me transcriber ended: the model went away"}));
    EXPECT_EQ(*events, (std::vector<std::string>{"line:before"}));
    EXPECT_EQ(Scripted::fedFrames().size(), 1u);
}

TEST_F(MeetingVoiceTest, ALineAfterTheVoiceIsGoneIsDropped) {
    Scripted::queueTake(take({Step::final("posted", 0, 1, 0.1)}));
    makeVoice();
    startVoice();
    step(0.1);
    // The line waits on the main loop while the owner lets the voice go.
    for (int i = 0; i < 10000 && !platform::RunLoop::main().hasPosted(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(platform::RunLoop::main().hasPosted());
    voice.reset();
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(events->empty());
}

// The real path: a spoken recording at the call's 48 kHz, fed in 100 ms buffers through PocketSphinx
// to both voices at once, as a meeting runs them side by side. PocketSphinx hears synthetic speech
// poorly: no test asserts its words.
TEST(MeetingVoiceReal, PocketSphinxHearsBothSidesAtOnce) {
    if (!platform::Speech::PocketSphinx::modelPresent()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    platform::Speech::useDefaultBackend();
    const auto audio = platform::AudioFileReader::read(std::string(MURMELO_FIXTURES) + "/meetings/them-48k.wav");
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->sampleRate, 48000);
    std::vector<std::shared_ptr<MeetingVoice>> voices = {MeetingVoice::make(S::me), MeetingVoice::make(S::them)};
    auto heard = std::make_shared<std::vector<MeetingLine>>();
    for (auto& v : voices) {
        v->onLine = [heard](const MeetingLine& l) { heard->push_back(l); };
        MeetingVoice::await(v->start("en-US", {}));
    }
    const auto format = platform::AudioFormat::standard(48000, 1);
    const auto& samples = audio->frames[0];
    for (size_t at = 0; at < samples.size(); at += 4800) {
        const auto n = uint32_t(std::min<size_t>(4800, samples.size() - at));
        auto b = platform::PCMBuffer::make(format, n);
        std::copy(samples.begin() + at, samples.begin() + at + n, b->floatChannelData()[0]);
        b->setFrameLength(n);
        for (auto& v : voices) v->feed(*b);
    }
    for (auto& v : voices) MeetingVoice::await(v->stop());
    for (S side : {S::me, S::them}) {
        std::string text;
        for (const auto& l : *heard)
            if (l.speaker == side) text += (text.empty() ? "" : " ") + l.text;
        std::printf("%s heard: \"%s\"\n", rawValue(side).c_str(), text.c_str());
        EXPECT_FALSE(text.empty()) << rawValue(side) << " heard nothing";
    }
    // The next meeting's voices decode on the decoders the first one left idle.
    const auto alive = platform::Speech::PocketSphinx::decodersAlive();
    EXPECT_GE(alive, 2u);
    for (auto& v : voices) MeetingVoice::await(v->start("en-US", {}));
    EXPECT_EQ(platform::Speech::PocketSphinx::decodersAlive(), alive);
    for (auto& v : voices) MeetingVoice::await(v->stop());
    voices.clear();
    platform::Task::waitAll();
}

}  // namespace
}  // namespace murmelo
