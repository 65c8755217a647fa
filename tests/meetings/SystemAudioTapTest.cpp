// The system-audio tap on the screen-capture stand-in and the virtual clock: the settle wait and its
// cancellation, the start's refusals and failing steps (none leaves a stream), the stream it asks for,
// sample buffers turned into PCM in their own format and fed to the voice, stop, and the stop report.
#include "meetings/SystemAudioTap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "permissions/QMPermissionProbes.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/LoginRecords.h"
#include "platform/Privacy.h"
#include "platform/ProcessInfo.h"
#include "platform/SpeechScripted.h"
#include "platform/System.h"
#include "platform/Task.h"
#include "platform/UserAccount.h"
#include "tests/support/MainLoopWait.h"

namespace murmelo {
namespace {

namespace SC = platform::ScreenCapture;
using platform::DomainError;

// True only once the future has a shared state and has finished; the zero wait means it never
// blocks, and a default-constructed future counts as not ready.
bool ready(const std::shared_future<void>& f) {
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The error a finished future holds, as "domain code: text"; "" when it succeeded.
std::string failure(const std::shared_future<void>& f) {
    // get() rethrows whatever the future stored, so it must only be called on a ready future or it
    // blocks; only DomainError is caught, and any other exception escapes into the test and fails
    // it.
    try {
        f.get();
        return "";
    } catch (const DomainError& e) {
        // For example, the denied-grant case below yields "Murmelo 2: Screen & System Audio
        // Recording is off for Murmelo".
        return e.domain() + " " + std::to_string(e.code()) + ": " + e.what();
    }
}

// Replaces the scripted login records with one console record for the current user, stamped the
// given number of seconds before the virtual clock's now (truncated to whole seconds), so the
// settle wait can be measured from it.
void loginSecondsAgo(double seconds) {
    namespace R = platform::LoginRecords;
    R::Script::setRecords({R::make(R::userProcess, platform::UserAccount::loginName(), "console",
                                   int64_t(platform::Clock::now() - seconds))});
}

// Each test starts on the virtual clock with the screen-capture grant on and a fresh tap feeding
// the shared voice.
class SystemAudioTapTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        SC::Script::reset();
        platform::Privacy::Script::reset();
        platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::granted);
        platform::LoginRecords::Script::reset();
        platform::Speech::Scripted::install();
        platform::System::setOSVersion({26, 0, 0});
        tap = SystemAudioTap::make(voice);
    }
    void TearDown() override {
        // The tap is stopped and its stop awaited before the clock goes back to real time. Pending
        // tasks and main-loop posts are then drained, so no callback from one test runs during the
        // next.
        if (tap) settle(tap->stop());
        tap.reset();
        platform::Clock::useReal();
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        platform::Speech::useDefaultBackend();
        platform::LoginRecords::Script::reset();
        SC::Script::reset();
    }
    static void settle(const std::shared_future<void>& f) {
        // A fatal assertion inside this helper returns only from the helper, so callers keep
        // running after a timeout and their later expectations report the fallout.
        ASSERT_TRUE(test::drainUntil([&] { return ready(f); }, 20)) << "did not finish";
    }

    // Speaker "them"; every tap in the fixture, including the per-case taps below, feeds this one
    // voice.
    std::shared_ptr<MeetingVoice> voice = MeetingVoice::make(MeetingLine::Speaker::them);
    std::shared_ptr<SystemAudioTap> tap;
};

// The expected values fit remaining = max(0, 180 − the smaller of uptime and time since login).
// For example, uptime 5000 with a login 179.5 s ago leaves 0.5, and a NaN uptime with no login
// waits the full 180.
TEST(ScreenCaptureSettle, RemainingCountsFromTheYoungerOfUptimeAndLogin) {
    struct Case {
        double uptime;
        std::optional<double> sinceLogin;
        double remaining;
    } cases[] = {{0, std::nullopt, 180}, {30, std::nullopt, 150}, {1000, 30, 150}, {30, 1000, 150},
                 {180, std::nullopt, 0}, {5000, 179.5, 0.5}, {5000, 4000, 0}, {std::nan(""), std::nullopt, 180}};
    // The comparison is an exact double compare; the message prints -1 when there is no login
    // time.
    for (const auto& c : cases)
        EXPECT_EQ(QMPermissionProbes::screenCaptureSettleRemaining(c.uptime, c.sinceLogin), c.remaining)
            << c.uptime << " / " << c.sinceLogin.value_or(-1);
}

TEST_F(SystemAudioTapTest, StartWaitsOutTheSettleTimeAfterLoginBeforeReadingTheGrant) {
    // A login 30 s ago leaves 150 s of the 180 s settle time.
    loginSecondsAgo(30);
    platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::denied);
    const auto start = tap->start();
    // Once something is parked on the virtual clock, start is inside the wait. The grant is
    // switched on only after this point, so a passing start proves the grant is read after the
    // wait.
    ASSERT_TRUE(test::drainUntil([] { return platform::Clock::parkedCount() > 0; }, 20));
    platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::granted);
    // One second short of the 150 s wait: start must still be pending.
    platform::Clock::advance(149);
    EXPECT_FALSE(test::drainUntil([&] { return ready(start); }, 0.2)) << "start did not wait out the settle time";
    // The last second reaches 150 s, which releases the wait.
    platform::Clock::advance(1);
    settle(start);
    EXPECT_EQ(failure(start), "");
    EXPECT_TRUE(tap->hasStream());
}

TEST_F(SystemAudioTapTest, StopDuringTheSettleWaitEndsStartWithTheCancellationError) {
    // Ten seconds since login means start parks for 170 s, long enough for stop to land inside the
    // wait.
    loginSecondsAgo(10);
    const auto start = tap->start();
    ASSERT_TRUE(test::drainUntil([] { return platform::Clock::parkedCount() > 0; }, 20));
    const auto stop = tap->stop();
    settle(start);
    settle(stop);
    EXPECT_EQ(failure(start), "Swift.CancellationError 1: The operation couldn\u2019t be completed. (Swift.CancellationError error 1.)");
    // Not even one stream was made, so cancellation happened before the content or stream steps.
    EXPECT_TRUE(SC::Script::streams().empty());
    EXPECT_FALSE(tap->hasStream());
}

TEST_F(SystemAudioTapTest, EveryFailingStepOfStartLeavesNoStream) {
    // One platform error is shared by three cases, and its domain, code and text are what
    // failure() must reproduce.
    const DomainError platformError(SC::kStreamErrorDomain, -3805, "Failed to start the stream");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
        // 0 when the step fails before a stream exists, 1 when a stream was built and then
        // abandoned; either way nothing may be left capturing.
        size_t streamsMade;
    } cases[] = {
        {"grant off",
         [] { platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::denied); },
         "Murmelo 2: Screen & System Audio Recording is off for Murmelo", 0},
        {"content query fails", [&] { SC::Script::failContent(platformError); },
         "com.apple.ScreenCaptureKit.SCStreamErrorDomain -3805: Failed to start the stream", 0},
        {"no display", [] { SC::Script::setContent({}); }, "Murmelo 1: No display to capture the call's sound from", 0},
        {"audio output refused", [&] { SC::Script::failAddOutput(SC::OutputType::audio, platformError); },
         "com.apple.ScreenCaptureKit.SCStreamErrorDomain -3805: Failed to start the stream", 1},
        {"capture start fails", [&] { SC::Script::failStart(platformError); },
         "com.apple.ScreenCaptureKit.SCStreamErrorDomain -3805: Failed to start the stream", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is reset and the grant restored for every case, so one case's injected
        // failure cannot leak into the next.
        SC::Script::reset();
        platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::granted);
        c.arrange();
        // A fresh tap per case; the fixture's own tap is left alone until TearDown.
        auto t = SystemAudioTap::make(voice);
        const auto start = t->start();
        settle(start);
        EXPECT_EQ(failure(start), c.error);
        EXPECT_FALSE(t->hasStream());
        EXPECT_EQ(SC::Script::streams().size(), c.streamsMade);
        EXPECT_EQ(SC::Script::capturing(), 0u);
    }
}

TEST_F(SystemAudioTapTest, TheStreamLeavesThisAppOutAndAsksForOneChannelAt48k) {
    // Matches the entry for this process in the content list, which is the only one expected in
    // the exclusion list.
    const std::string own = platform::Bundle::bundleIdentifier();
    SC::ShareableContent content;
    // Two displays; the filter must pick the first one listed, display 7.
    content.displays = {SC::Display{7, {0, 0, 1512, 982}}, SC::Display{9, {1512, 0, 1920, 1080}}};
    content.applications = {{"us.zoom.xos", "zoom.us", 4242}, {own, "Murmelo", platform::ProcessInfo::processIdentifier()},
                            {"com.apple.Safari", "Safari", 99}};
    SC::Script::setContent(content);
    // The screen side refused: the audio still runs.
    SC::Script::failAddOutput(SC::OutputType::screen, DomainError(SC::kStreamErrorDomain, -3802, "no screen"));
    settle(tap->start());
    const auto made = SC::Script::streams();
    ASSERT_EQ(made.size(), 1u);
    // Zoom and Safari stay in the capture; only this app is excluded.
    EXPECT_EQ(made[0].filter.display.displayID, 7u);
    ASSERT_EQ(made[0].filter.excludingApplications.size(), 1u);
    EXPECT_EQ(made[0].filter.excludingApplications[0].bundleIdentifier, own);
    EXPECT_TRUE(made[0].filter.exceptingWindows.empty());
    const auto& c = made[0].configuration;
    EXPECT_TRUE(c.capturesAudio);
    EXPECT_TRUE(c.excludesCurrentProcessAudio);
    EXPECT_EQ(c.sampleRate, 48000);
    EXPECT_EQ(c.channelCount, 1);
    // The video side is asked for only 2×2 frames.
    EXPECT_EQ(c.width, 2u);
    EXPECT_EQ(c.height, 2u);
    EXPECT_EQ(c.minimumFrameInterval, 1);
    // Only the audio output remains, since the scripted screen output was refused.
    EXPECT_EQ(made[0].outputs, std::vector<SC::OutputType>{SC::OutputType::audio});
    EXPECT_EQ(tap->queue().label(), "murmelo.meeting.system-audio");
    EXPECT_EQ(SC::Script::capturing(), 1u);
}

// A static conversion, needing no tap. Each case either gives nullptr or a buffer whose format
// matches the stream's and whose length equals its capacity.
TEST(SystemAudioTapPCM, KeepsTheStreamsOwnFormatAndExactFrameCountOrGivesNothing) {
    auto desc = [](double rate, uint32_t ch, bool int16) {
        return platform::AudioFormat{rate, ch, int16 ? platform::CommonFormat::int16 : platform::CommonFormat::float32}
            .streamDescription();
    };
    // ch channels of n samples, each 0.25.
    auto frames = [](uint32_t ch, uint32_t n) { return std::vector<std::vector<float>>(ch, std::vector<float>(n, 0.25f)); };
    struct Case {
        const char* name;
        std::shared_ptr<SC::SampleBuffer> buffer;
        std::optional<platform::AudioFormat> format;  // none: no PCM
        uint32_t frames;
    } cases[] = {
        {"48 kHz mono float", SC::SampleBuffer::audio(desc(48000, 1, false), frames(1, 1024)),
         platform::AudioFormat{48000, 1}, 1024},
        {"44.1 kHz stereo int16", SC::SampleBuffer::audio(desc(44100, 2, true), frames(2, 441)),
         platform::AudioFormat{44100, 2, platform::CommonFormat::int16}, 441},
        {"no samples", SC::SampleBuffer::audio(desc(48000, 1, false), frames(1, 0)), std::nullopt, 0},
        {"no format", SC::SampleBuffer::withoutFormat(), std::nullopt, 0},
        {"a screen frame", SC::SampleBuffer::screenFrame(2, 2), std::nullopt, 0},
        {"rate 0", SC::SampleBuffer::audio(desc(0, 1, false), frames(1, 16)), std::nullopt, 0},
        {"copy fails", SC::SampleBuffer::copyFailing(desc(48000, 1, false), 1024, -12737), std::nullopt, 0},
        {"channels disagree", SC::SampleBuffer::audio(desc(48000, 2, false), frames(1, 64)), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pcm = SystemAudioTap::pcm(*c.buffer);
        // An ASSERT ends the whole test at the first mismatching case; SCOPED_TRACE names that
        // case.
        ASSERT_EQ(pcm != nullptr, c.format.has_value());
        if (!pcm) continue;
        EXPECT_EQ(pcm->format(), *c.format);
        EXPECT_EQ(pcm->frameLength(), c.frames);
        EXPECT_EQ(pcm->frameCapacity(), c.frames);
        // Both checks read the last frame, which exists because only cases with frames reach here.
        // In the int16 case, channel 1's last sample is 0.25 × 32768 = 8192.
        if (pcm->floatChannelData()) EXPECT_EQ(pcm->floatChannelData()[0][c.frames - 1], 0.25f);
        else EXPECT_EQ(pcm->int16ChannelData()[1][c.frames - 1], 8192);
    }
}

TEST_F(SystemAudioTapTest, OnlyValidAudioBuffersReachTheVoice) {
    // The voice is started first so the scripted speech backend records what gets fed.
    const auto started = voice->start("en-US", {});
    settle(started);
    const auto desc = platform::AudioFormat{48000, 1}.streamDescription();
    // 4800 frames at 48 kHz are 100 ms.
    auto audio = SC::SampleBuffer::audio(desc, {std::vector<float>(4800, 0.1f)});
    tap->didOutputSampleBuffer(SC::SampleBuffer::screenFrame(2, 2), SC::OutputType::screen);
    tap->didOutputSampleBuffer(audio, SC::OutputType::screen);  // audio on the screen side is not heard
    tap->didOutputSampleBuffer(SC::SampleBuffer::invalid(), SC::OutputType::audio);
    // A buffer with a format but no samples, which pcm() turns into nothing.
    tap->didOutputSampleBuffer(SC::SampleBuffer::audio(desc, {{}}), SC::OutputType::audio);
    // None of the four rejected buffers was fed.
    EXPECT_TRUE(platform::Speech::Scripted::fedFrames().empty());
    tap->didOutputSampleBuffer(audio, SC::OutputType::audio);
    tap->didOutputSampleBuffer(audio, SC::OutputType::audio);
    // Exactly the two audio buffers arriving on the audio output get through.
    ASSERT_TRUE(test::drainUntil([] { return platform::Speech::Scripted::fedFrames().size() == 2; }, 10));
    settle(voice->stop());
}

TEST_F(SystemAudioTapTest, TheRunningStreamFeedsTheVoiceAndStopEndsItOnce) {
    settle(voice->start("en-US", {}));
    SC::Script::setFramesPerBuffer(4800);  // 100 ms: each buffer is long enough to come out of conversion
    // The played signal is attributed to a Zoom process with pid 4242.
    SC::Script::play({platform::AudioSignal::tone(440, 0.3f), "us.zoom.xos", 4242, std::nullopt, std::nullopt});
    settle(tap->start());
    // One virtual second of 100 ms buffers is ten deliveries, hence the ten fed frames awaited
    // below.
    platform::Clock::advance(1);
    // The flush lets the tap's queue finish handling the delivered buffers before counting.
    tap->queue().flush();
    ASSERT_TRUE(test::drainUntil([] { return platform::Speech::Scripted::fedFrames().size() == 10; }, 10))
        << platform::Speech::Scripted::fedFrames().size() << " fed, " << SC::Script::audioDelivered() << " delivered";
    settle(tap->stop());
    EXPECT_FALSE(tap->hasStream());
    EXPECT_EQ(SC::Script::capturing(), 0u);
    settle(tap->stop());  // again: nothing to do
    auto log = SC::Script::log();
    // Two stops produced a single "stop" in the script log.
    EXPECT_EQ(std::count(log.begin(), log.end(), "stop"), 1);
    // Another virtual second after stopping must feed nothing more.
    platform::Clock::advance(1);
    tap->queue().flush();
    EXPECT_EQ(platform::Speech::Scripted::fedFrames().size(), 10u);
    settle(voice->stop());
}

TEST_F(SystemAudioTapTest, AStreamStoppingByItselfIsReportedAndStaysUntilStop) {
    // The callback may run on another thread, so the list is guarded by a mutex. Both are held by
    // shared pointers that the callback captures by value.
    auto said = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    tap->onStopped = [said, mutex](const std::string& text) {
        std::lock_guard<std::mutex> g(*mutex);
        said->push_back(text);
    };
    // With no stream yet, stop must finish without calling onStopped.
    settle(tap->stop());  // before any start: nothing happens
    settle(tap->start());
    // The scripted stream ends itself 5 s from now; advancing 6 s passes that point.
    SC::Script::stopCapturingWithError(platform::Clock::monotonic() + 5,
                                       DomainError(SC::kStreamErrorDomain, -3801, "The user declined TCCs"));
    platform::Clock::advance(6);
    ASSERT_TRUE(test::drainUntil([&] {
        std::lock_guard<std::mutex> g(*mutex);
        return !said->empty();
    }, 10));
    // Only the error's text is reported, without domain or code.
    EXPECT_EQ(*said, std::vector<std::string>{"The user declined TCCs"});
    // The stream is kept after a self-stop until stop() is called explicitly.
    EXPECT_TRUE(tap->hasStream()) << "the tap dropped its stream by itself";
    settle(tap->stop());
    EXPECT_FALSE(tap->hasStream());
}

}  // namespace
}  // namespace murmelo
