// The screen-capture stand-in's content query and stream on the virtual clock: the refusal without
// the grant, pacing and order of audio and screen buffers, what plays and what is left out, silence
// both ways, devices changing under a running stream, scripted failures, a stop with an error, and
// the PCM copy of sample buffers in each format.
#include "platform/ScreenCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "platform/AudioHardware.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Privacy.h"
#include "platform/ProcessInfo.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/Task.h"

namespace platform::ScreenCapture {
namespace {

// Writes down every buffer it is handed, with the thread it came on.
class Recorder : public StreamOutput, public StreamDelegate {
public:
    // One delivered buffer with its output type and the thread it arrived on, so tests can check
    // that delivery happens off the test thread.
    struct Got {
        OutputType type;
        std::shared_ptr<const SampleBuffer> buffer;
        std::thread::id thread;
    };
    // Called on the stream's queue while the test thread reads, so every access to got and stops
    // takes m.
    void didOutputSampleBuffer(const std::shared_ptr<const SampleBuffer>& b, OutputType t) override {
        std::lock_guard<std::mutex> g(m);
        got.push_back({t, b, std::this_thread::get_id()});
    }
    // Each stop is recorded as code:message, for example -3821:display gone, along with the thread
    // that reported it.
    void didStopWithError(const DomainError& e) override {
        std::lock_guard<std::mutex> g(m);
        stops.push_back(std::to_string(e.code()) + ":" + e.what());
        stopThread = std::this_thread::get_id();
    }
    // Returns a copy under the lock, so the caller can inspect it while more buffers arrive.
    std::vector<Got> audio() {
        std::lock_guard<std::mutex> g(m);
        std::vector<Got> out;
        for (auto& x : got)
            if (x.type == OutputType::audio) out.push_back(x);
        return out;
    }
    size_t screens() {
        std::lock_guard<std::mutex> g(m);
        size_t n = 0;
        for (auto& x : got) n += x.type == OutputType::screen;
        return n;
    }
    std::mutex m;
    std::vector<Got> got;
    std::vector<std::string> stops;
    std::thread::id stopThread;
};

// Root mean square of the first channel: copies the buffer's samples into a float PCM buffer of
// its own format and averages the squared values; a copy error fails the test. A tone of amplitude
// 0.2 gives about 0.141.
double rms(const SampleBuffer& b) {
    auto format = AudioFormat::withStreamDescription(*b.formatDescription()->audio);
    auto pcm = PCMBuffer::make(format, b.numSamples());
    pcm->setFrameLength(b.numSamples());
    EXPECT_EQ(b.copyPCMData(0, b.numSamples(), *pcm->mutableAudioBufferList()), 0);
    double sum = 0;
    for (uint32_t k = 0; k < b.numSamples(); ++k) sum += double(pcm->floatChannelData()[0][k]) * pcm->floatChannelData()[0][k];
    return std::sqrt(sum / b.numSamples());
}

class ScreenCaptureStreamTest : public testing::Test {
protected:
    // Every test runs on the virtual clock with screen-capture permission granted, the default
    // audio hardware loaded and scripted behaviour cleared.
    void SetUp() override {
        Clock::useVirtual();
        Script::reset();
        Privacy::Script::reset();
        Privacy::Script::set(Privacy::screenCapture, Privacy::State::granted);
        AudioHardware::Script::loadDefaultMachine();
    }
    // The stream goes first, then the queue is drained and pending tasks finish, so nothing is
    // still being delivered when the real clock comes back.
    void TearDown() override {
        stream.reset();
        queue.flush();
        Task::waitAll();
        Clock::useReal();
        Script::reset();
    }
    // A stream like the meeting's: audio at 48 kHz mono, 2 by 2 frames once a second.
    void startStream(ContentFilter filter = {}, bool excludeSelf = true) {
        StreamConfiguration c;
        c.capturesAudio = true;
        c.excludesCurrentProcessAudio = excludeSelf;
        c.sampleRate = 48000;
        c.channelCount = 1;
        c.width = c.height = 2;
        // One screen frame per second of clock time.
        c.minimumFrameInterval = 1;
        stream = std::make_unique<Stream>(filter, c, recorder);
        // Both outputs share one serial queue, so audio and screen buffers reach the recorder in a
        // single order.
        stream->addStreamOutput(recorder.get(), OutputType::audio, &queue);
        stream->addStreamOutput(recorder.get(), OutputType::screen, &queue);
        // get() waits until the start completes and rethrows a start failure.
        stream->startCapture().get();
    }
    // Moving the clock lets the stream produce what has come due; flushing the queue then waits
    // until those deliveries reach the recorder.
    void advance(double s) {
        Clock::advance(s);
        queue.flush();
    }

    // Shared so the stream can hold it as its delegate; tests replace it to start from an empty
    // record.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    SerialQueue queue{"test.capture"};
    std::unique_ptr<Stream> stream;
};

TEST_F(ScreenCaptureStreamTest, ContentIsRefusedLikeTheMacWithoutTheGrantAndCanFail) {
    Privacy::Script::set(Privacy::screenCapture, Privacy::State::denied);
    try {
        // While the grant is denied, the query throws kStreamErrorUserDeclined in
        // kStreamErrorDomain.
        shareableContent(true, true);
        FAIL() << "answered without the grant";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), kStreamErrorDomain);
        EXPECT_EQ(e.code(), kStreamErrorUserDeclined);
    }
    Privacy::Script::set(Privacy::screenCapture, Privacy::State::granted);
    const auto content = shareableContent(true, true);
    // With the grant, the content lists one display and one application, which is this process.
    ASSERT_EQ(content.displays.size(), 1u);
    ASSERT_EQ(content.applications.size(), 1u);
    EXPECT_EQ(content.applications[0].bundleIdentifier, Bundle::bundleIdentifier());
    EXPECT_EQ(content.applications[0].processID, ProcessInfo::processIdentifier());
    // failContent affects only the next query; the call after it succeeds again.
    Script::failContent(DomainError("test", 7, "scripted"));
    EXPECT_THROW(shareableContent(true, true), DomainError);
    EXPECT_NO_THROW(shareableContent(true, true));  // once
}

TEST_F(ScreenCaptureStreamTest, AudioAndScreenArriveInOrderOnTheQueuePacedByTheClock) {
    startStream();
    advance(0.5);
    EXPECT_EQ(recorder->audio().size(), 23u);  // 1024 frames each: 23 whole buffers in half a second
    // No screen frame comes before a full second of clock time has passed.
    EXPECT_EQ(recorder->screens(), 0u);
    advance(9.5);
    const auto audio = recorder->audio();
    EXPECT_EQ(audio.size(), 468u);  // 10 s x 48000 / 1024, whole buffers
    // Ten screen frames in ten seconds, one per minimumFrameInterval.
    EXPECT_EQ(recorder->screens(), 10u);
    for (const auto& a : audio) {
        // All audio arrives on one thread, and that thread is not the test thread.
        EXPECT_EQ(a.thread, audio[0].thread);
        EXPECT_NE(a.thread, std::this_thread::get_id());
        const auto& d = *a.buffer->formatDescription()->audio;
        EXPECT_EQ(d.sampleRate, 48000);
        EXPECT_EQ(d.channelsPerFrame, 1u);
        EXPECT_EQ(a.buffer->numSamples(), 1024u);
    }
    // Silence is zero-valued buffers by default.
    EXPECT_EQ(rms(*audio.back().buffer), 0.0);
    stream->stopCapture().get();
    advance(5);
    // After stopCapture, five more seconds add nothing: the count stays at 468.
    EXPECT_EQ(recorder->audio().size(), 468u);
}

TEST_F(ScreenCaptureStreamTest, WhatIsHeardFollowsTheFilterAndTheOwnProcessSwitch) {
    const std::string own = Bundle::bundleIdentifier();
    const pid_t self = ProcessInfo::processIdentifier();
    // A filter listing this app silences the sound of pid 777 under its bundle identifier, while
    // excludesCurrentProcessAudio silences sound carrying this pid with an empty identifier.
    const Application ownApp{own, "Murmelo", self};
    struct Case {
        const char* name;
        std::string bundle;
        pid_t pid;
        bool filterExcludesOwnApp;
        bool excludeSelf;
        bool heard;
    } cases[] = {
        {"a call app", "us.zoom.xos", 4242, true, true, true},
        {"our app, excluded by the filter", own, 777, true, false, false},
        {"our process, excluded by the switch", "", self, false, true, false},
        {"our process, nothing excludes it", "", self, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a clean script and a fresh recorder, so earlier sounds and buffers
        // do not carry over.
        Script::reset();
        recorder = std::make_shared<Recorder>();
        ContentFilter f;
        if (c.filterExcludesOwnApp) f.excludingApplications = {ownApp};
        startStream(f, c.excludeSelf);
        // play takes the signal, the sounding app's bundle identifier and pid, then optional start
        // and end times on the monotonic clock; with neither, the sound plays until stopped.
        Script::play({AudioSignal::tone(440, 0.5f), c.bundle, c.pid, std::nullopt, std::nullopt});
        advance(0.2);
        const auto audio = recorder->audio();
        ASSERT_FALSE(audio.empty());
        // A tone of amplitude 0.5 gives an RMS near 0.35, well above 0.1, while excluded sound
        // leaves zero-valued buffers.
        EXPECT_EQ(rms(*audio.back().buffer) > 0.1, c.heard);
        stream.reset();
    }
}

TEST_F(ScreenCaptureStreamTest, SoundsMixStartAndEndAtTheirTimesAndSilenceCanDeliverNothing) {
    // With this switch, silence produces no buffers at all instead of zero-valued ones.
    Script::setSilenceDeliversNothing(true);
    startStream();
    const double t0 = Clock::monotonic();
    // Tone a sounds from 1 s to 2 s after the start, tone b from 1.5 s to 2 s.
    Script::play({AudioSignal::tone(300, 0.2f), "a", 1, t0 + 1, t0 + 2});
    Script::play({AudioSignal::tone(500, 0.2f), "b", 2, t0 + 1.5, t0 + 2});
    advance(0.9);
    EXPECT_TRUE(recorder->audio().empty()) << "silence handed out buffers";
    advance(1.1);
    auto audio = recorder->audio();
    ASSERT_GE(audio.size(), 40u);
    // Buffer 5 lands around 1.1 s, where only tone a plays; the third from last lands near 1.93 s,
    // where both mix.
    const double one = rms(*audio[5].buffer), both = rms(*audio[audio.size() - 3].buffer);
    // A sine of amplitude 0.2 has an RMS of 0.2/√2, about 0.141.
    EXPECT_NEAR(one, 0.2 / std::sqrt(2), 0.01);
    EXPECT_GT(both, one * 1.2) << "the second sound did not mix in";
    // The call ended: no more buffers while nothing plays, and the stream goes on.
    const size_t count = audio.size();
    advance(3);
    // At most one more buffer may straddle the end of the sounds.
    EXPECT_LE(recorder->audio().size(), count + 1);
    EXPECT_TRUE(stream->isCapturing());
    const int late = Script::play({AudioSignal::tone(300, 0.2f), "a", 1, std::nullopt, std::nullopt});
    advance(0.5);
    // Half a second of sound is about 23 buffers, so at least 20 new ones show that delivery
    // resumed.
    EXPECT_GE(recorder->audio().size(), count + 20);
    Script::stopSound(late);
}

TEST_F(ScreenCaptureStreamTest, OutputDeviceChangesDoNotStopTheCapture) {
    startStream();
    Script::play({AudioSignal::tone(440, 0.3f), "us.zoom.xos", 4242, std::nullopt, std::nullopt});
    advance(1);
    // Looks up the current default output, then clears the default and removes that device while
    // the capture runs.
    AudioDeviceID out = 0;
    AudioHardware::defaultOutputDevice(out);
    AudioHardware::Script::setDefaultOutput(0);
    AudioHardware::Script::removeDevice(out);
    advance(1);
    const auto audio = recorder->audio();
    // Two seconds at 48 kHz is 96000 frames, so 93 whole 1024-frame buffers, and the tone is still
    // heard at the end.
    EXPECT_EQ(audio.size(), 93u);
    EXPECT_GT(rms(*audio.back().buffer), 0.1);
}

TEST_F(ScreenCaptureStreamTest, ScriptedFailuresAndAStopWithErrorOnAnotherThread) {
    StreamConfiguration c;
    c.capturesAudio = true;
    Stream s({}, c, recorder);
    // Each scripted failure is used once: the first attempt throws and the retry succeeds.
    Script::failAddOutput(OutputType::audio, DomainError(kStreamErrorDomain, -3802, "no output"));
    EXPECT_THROW(s.addStreamOutput(recorder.get(), OutputType::audio, &queue), DomainError);
    s.addStreamOutput(recorder.get(), OutputType::audio, &queue);
    Script::failStart(DomainError(kStreamErrorDomain, -3805, "no start"));
    EXPECT_THROW(s.startCapture().get(), DomainError);
    EXPECT_FALSE(s.isCapturing());
    s.startCapture().get();
    EXPECT_TRUE(s.isCapturing());
    Script::failStop(DomainError(kStreamErrorDomain, -3808, "no stop"));
    EXPECT_THROW(s.stopCapture().get(), DomainError);
    EXPECT_FALSE(s.isCapturing()) << "a failed stop still ends the capture";

    startStream();
    // The stream stops itself with this error two seconds into the capture, and the delegate hears
    // of it on another thread.
    Script::stopCapturingWithError(Clock::monotonic() + 2, DomainError(kStreamErrorDomain, -3821, "display gone"));
    advance(3);
    Task::waitAll();
    EXPECT_EQ(recorder->stops, std::vector<std::string>{"-3821:display gone"});
    EXPECT_NE(recorder->stopThread, std::this_thread::get_id());
    // Audio ends at the error: 2 s give 93 buffers, and the extra second after it adds none.
    EXPECT_EQ(recorder->audio().size(), 93u) << "buffers after the stop";
    EXPECT_FALSE(stream->isCapturing());
}

TEST_F(ScreenCaptureStreamTest, ScriptedFormatsAndOddBuffers) {
    // Buffers become 44.1 kHz stereo 16-bit with 441 frames each, so each covers 10 ms.
    Script::setAudioDescription(AudioFormat{44100, 2, CommonFormat::int16}.streamDescription());
    Script::setFramesPerBuffer(441);
    // Odd buffers queued this way arrive ahead of regular audio, in the order they were queued.
    Script::queueOddAudio(SampleBuffer::invalid());
    Script::queueOddAudio(SampleBuffer::withoutFormat());
    startStream();
    // Ten milliseconds give exactly one regular 441-frame buffer after the two odd ones.
    advance(0.01);
    const auto audio = recorder->audio();
    ASSERT_EQ(audio.size(), 3u);
    EXPECT_FALSE(audio[0].buffer->isValid());
    EXPECT_EQ(audio[1].buffer->formatDescription(), nullptr);
    const auto& d = *audio[2].buffer->formatDescription()->audio;
    EXPECT_EQ(d.sampleRate, 44100);
    EXPECT_EQ(d.channelsPerFrame, 2u);
    EXPECT_EQ(d.bitsPerChannel, 16u);
    EXPECT_EQ(audio[2].buffer->numSamples(), 441u);
}

TEST(SampleBufferCopy, CopiesEachFormatAndRefusesWhatDoesNotFit) {
    // 1.0 and -0.5 reach the ends and the middle of the int16 range, which makes the converted
    // values exact to check.
    const std::vector<float> ramp = {0.f, 0.25f, -0.5f, 1.f};
    auto floats = SampleBuffer::audio(AudioFormat{48000, 1}.streamDescription(), {ramp});
    auto pcm = PCMBuffer::make(AudioFormat::standard(48000, 1), 4);
    pcm->setFrameLength(4);
    // copyPCMData returns 0 on success and an error status otherwise, copying the given frame
    // range into the buffer list.
    ASSERT_EQ(floats->copyPCMData(0, 4, *pcm->mutableAudioBufferList()), 0);
    EXPECT_EQ(std::vector<float>(pcm->floatChannelData()[0], pcm->floatChannelData()[0] + 4), ramp);

    auto ints = SampleBuffer::audio(AudioFormat{16000, 2, CommonFormat::int16}.streamDescription(), {ramp, ramp});
    auto pcm16 = PCMBuffer::make(AudioFormat::int16(16000, 2), 4);
    pcm16->setFrameLength(4);
    ASSERT_EQ(ints->copyPCMData(0, 4, *pcm16->mutableAudioBufferList()), 0);
    // Channel 1 holds 1.0 at index 3 and -0.5 at index 2, which come out as 32767 and -16384.
    EXPECT_EQ(pcm16->int16ChannelData()[1][3], 32767);
    EXPECT_EQ(pcm16->int16ChannelData()[1][2], -16384);

    // Too many frames, too few buffers, a compressed format, a scripted failure.
    EXPECT_EQ(floats->copyPCMData(1, 4, *pcm->mutableAudioBufferList()), kCMSampleBufferError_ArrayTooSmall);
    // The stereo source needs two channel buffers, while the mono float list holds one.
    EXPECT_EQ(ints->copyPCMData(0, 4, *pcm->mutableAudioBufferList()), kCMSampleBufferError_ArrayTooSmall);
    StreamDescription aac = AudioFormat{48000, 1}.streamDescription();
    // Changing only the format ID to AAC marks the data as compressed, which cannot be copied as
    // PCM.
    aac.formatID = kAudioFormatMPEG4AAC;
    EXPECT_EQ(SampleBuffer::audio(aac, {ramp})->copyPCMData(0, 4, *pcm->mutableAudioBufferList()),
              kCMSampleBufferError_InvalidMediaFormat);
    // copyFailing builds a buffer whose copy returns the given status, here -12345.
    EXPECT_EQ(SampleBuffer::copyFailing(AudioFormat{48000, 1}.streamDescription(), 4, -12345)
                  ->copyPCMData(0, 4, *pcm->mutableAudioBufferList()),
              -12345);
}

}  // namespace
}  // namespace platform::ScreenCapture
