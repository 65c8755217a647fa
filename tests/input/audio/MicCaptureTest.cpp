// The capture: chunk sizes, the tail, the ring, device selection and its failures, and a live capture of
// the stand-in microphone on the virtual clock.
#include "input/MicCapture.h"
#include "input/MicRoute.h"
#include "platform/AudioSignal.h"
#include "platform/Clock.h"

#include "tests/input/audio/AudioFixture.h"

#include <cmath>
#include <mutex>

using namespace murmelo;
using platform::AudioTime;

namespace {
// Records every delivered chunk with its host time. The mutex guards both vectors against
// concurrent calls, and holding the chunks keeps their buffers out of reuse.
struct Collected {
    std::mutex m;
    std::vector<MicCapture::Chunk> chunks;
    std::vector<uint64_t> times;
    MicCapture::TapBlock block() {
        return [this](const MicCapture::Chunk& c, const AudioTime& t) {
            std::lock_guard<std::mutex> g(m);
            chunks.push_back(c);
            times.push_back(t.hostTime);
        };
    }
    // Copies the lengths under the lock, so callers get a snapshot.
    std::vector<uint32_t> lengths() {
        std::lock_guard<std::mutex> g(m);
        std::vector<uint32_t> out;
        for (auto& c : chunks) out.push_back(c->frameLength());
        return out;
    }
};

// Delivers one mono buffer of frames copies of value, stamped with the current host ticks.
void feed(MicCapture& cap, uint32_t frames, float value = 0.1f) {
    std::vector<float> buf(frames, value);
    const float* ch[1] = {buf.data()};
    cap.chunk(ch, frames, platform::Clock::hostTicks());
}
}  // namespace

class MicCaptureTest : public AudioTest {};

TEST_F(MicCaptureTest, BufferSizeIsClampedToTheChunkLimits) {
    // The requested buffer size is clamped to 256..32768 frames: 0 and 100 become 256, 48000
    // becomes 32768, and in-range sizes stay as asked.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 256}, {100, 256}, {256, 256}, {4800, 4800}, {48000, 32768}};
    for (auto [asked, want] : cases) {
        MicCapture cap;
        cap.inputNode().installTap(0, asked, nullptr, [](const MicCapture::Chunk&, const AudioTime&) {});
        EXPECT_EQ(cap.chunkFrames(), want) << "buffer size " << asked;
        cap.inputNode().removeTap(0);
    }
}

TEST_F(MicCaptureTest, ThreeFeedsGiveOneChunkAndTheTailAtRemoveTap) {
    MicCapture cap;
    cap.setDevice(82);  // the default machine's 48 kHz mono microphone
    Collected got;
    cap.inputNode().installTap(0, 4800, nullptr, got.block());
    // 3 * 2000 = 6000 frames give one full 4800 chunk, and the 1200 left over are delivered when
    // the tap is removed.
    for (int i = 0; i < 3; ++i) feed(cap, 2000);
    cap.inputNode().removeTap(0);
    EXPECT_EQ(got.lengths(), (std::vector<uint32_t>{4800, 1200}));
}

TEST_F(MicCaptureTest, InstallingATapDropsAPartialChunk) {
    MicCapture cap;
    cap.setDevice(82);
    Collected first, second;
    cap.inputNode().installTap(0, 4800, nullptr, first.block());
    feed(cap, 3000, 0.5f);
    // Reinstalling discards the 3000 pending frames. The first tap gets nothing, and the second
    // chunk must begin with 0.25, not 0.5.
    cap.inputNode().installTap(0, 4800, nullptr, second.block());
    feed(cap, 4800, 0.25f);
    cap.inputNode().removeTap(0);
    EXPECT_TRUE(first.lengths().empty());
    ASSERT_EQ(second.lengths(), (std::vector<uint32_t>{4800}));
    EXPECT_FLOAT_EQ(second.chunks[0]->floatChannelData()[0][0], 0.25f) << "frames of the dropped chunk leaked in";
}

TEST_F(MicCaptureTest, RemoveTapWithNothingPendingDeliversNothing) {
    MicCapture cap;
    cap.setDevice(82);
    Collected got;
    cap.inputNode().installTap(0, 4800, nullptr, got.block());
    feed(cap, 4800);
    cap.inputNode().removeTap(0);
    EXPECT_EQ(got.lengths(), (std::vector<uint32_t>{4800}));
    // Frames fed while no tap is installed are discarded, so a later tap's removal has nothing to
    // flush.
    feed(cap, 4800);  // no tap: dropped, not kept for later
    Collected later;
    cap.inputNode().installTap(0, 4800, nullptr, later.block());
    cap.inputNode().removeTap(0);
    EXPECT_TRUE(later.lengths().empty());
}

TEST_F(MicCaptureTest, TheRingIsReusedOnlyWhenTheConsumerLetGo) {
    MicCapture cap;
    cap.setDevice(82);
    Collected held;  // keeps every chunk: the ring runs dry and fresh buffers are made
    cap.inputNode().installTap(0, 480, nullptr, held.block());
    // Each chunk's first sample is its index, so any reuse of a held buffer would show as a
    // changed value. Holding ringSlots + 3 chunks forces at least 3 fresh allocations.
    for (size_t i = 0; i < MicCapture::ringSlots + 3; ++i) feed(cap, 480, float(i));
    cap.inputNode().removeTap(0);
    ASSERT_EQ(held.chunks.size(), MicCapture::ringSlots + 3);
    for (size_t i = 0; i < held.chunks.size(); ++i)
        EXPECT_FLOAT_EQ(held.chunks[i]->floatChannelData()[0][0], float(i)) << "a held chunk was overwritten";
    EXPECT_GE(cap.callbackAllocations(), 3u);

    MicCapture quick;
    quick.setDevice(82);
    std::atomic<int> seen{0};
    quick.inputNode().installTap(0, 480, nullptr, [&](const MicCapture::Chunk&, const AudioTime&) { ++seen; });
    for (int i = 0; i < 200; ++i) {
        feed(quick, 480);
        // Draining every 16 feeds lets queued deliveries run and release their chunks, so the ring
        // keeps finding free slots.
        if (i % 16 == 15) platform::SerialQueue::drainAll();
    }
    quick.inputNode().removeTap(0);
    EXPECT_EQ(seen.load(), 200);
    EXPECT_EQ(quick.callbackAllocations(), 0u) << "a consumer that lets go never makes the callback allocate";
}

TEST_F(MicCaptureTest, LiveCaptureOnTheVirtualClock) {
    platform::Clock::useVirtual();
    platform::AudioHardware::Script::setSource(82, platform::AudioSignal::tone(1000, 0.5f));
    MicCapture cap;
    EXPECT_EQ(MicRoute::apply(cap), "MacBook Pro Microphone (the Mac's input)");
    const auto fmt = cap.inputNode().outputFormat(0);
    ASSERT_EQ(fmt->sampleRate, 48000);
    Collected got;
    // 0.1 s at 48000 Hz is 4800 frames per chunk.
    cap.inputNode().installTap(0, uint32_t(fmt->sampleRate * 0.1), fmt, got.block());
    cap.prepare();
    cap.start();
    EXPECT_TRUE(cap.isRunning());
    // One virtual second drives the capture's cycles. All chunks but the last must be full, and
    // the total may differ from 48000 by up to two 512-frame cycles.
    platform::Clock::advance(1.0);
    cap.inputNode().removeTap(0);
    cap.stop();
    const auto lengths = got.lengths();
    ASSERT_GE(lengths.size(), 10u);
    for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 4800u);
    uint32_t total = 0;
    for (auto l : lengths) total += l;
    EXPECT_NEAR(double(total), 48000.0, 512.0 * 2) << "one second of 512-frame cycles";
    for (size_t i = 1; i < got.times.size(); ++i) EXPECT_GT(got.times[i], got.times[i - 1]);
    // The tone arrives unchanged, in order, across chunk borders.
    const float* c1 = got.chunks[1]->floatChannelData()[0];
    for (uint32_t i = 0; i < 4800; i += 331)
        EXPECT_NEAR(c1[i], 0.5 * std::sin(2 * M_PI * 1000.0 * double(4800 + i) / 48000.0), 1e-4);
    EXPECT_EQ(cap.callbackAllocations(), 0u);
}

TEST_F(MicCaptureTest, CyclesLargerThanTheRenderBufferAreSkipped) {
    platform::Clock::useVirtual();
    // 9000-frame cycles exceed what the render buffer holds, so every cycle is dropped whole and
    // no partial frames are delivered.
    platform::AudioHardware::Script::setFramesPerCycle(82, 9000);
    MicCapture cap;
    cap.setDevice(82);
    Collected got;
    cap.inputNode().installTap(0, 4800, nullptr, got.block());
    cap.start();
    platform::Clock::advance(1.0);
    cap.inputNode().removeTap(0);
    EXPECT_TRUE(got.lengths().empty());
}

TEST_F(MicCaptureTest, SameDeviceAndRateChangesNothingEvenWhileRunning) {
    platform::Clock::useVirtual();
    MicCapture cap;
    cap.setDevice(82);
    cap.start();
    // Re-selecting the same device at the same rate leaves the running capture alone.
    cap.setDevice(82);
    EXPECT_TRUE(cap.isRunning());
    platform::AudioHardware::Script::setNominalRate(82, 16000);
    // After the nominal rate changes, the same device id is selected again. That stops the capture
    // and adopts the 16000 Hz format.
    cap.setDevice(82);
    EXPECT_FALSE(cap.isRunning()) << "a changed rate re-selects the device and leaves it stopped";
    EXPECT_EQ(cap.format()->sampleRate, 16000);
}

TEST_F(MicCaptureTest, ChannelAndRateEdges) {
    platform::AudioHardware::Device d;
    d.id = 70;
    d.name = "Odd";
    d.uid = "odd";
    d.inputChannels = 0;
    d.nominalRate = 44100;
    platform::AudioHardware::Script::addDevice(d);
    MicCapture cap;
    cap.setDevice(70);
    // A device reporting 0 input channels still gets a one-channel format.
    EXPECT_EQ(cap.format()->channelCount, 1u);
    // A nominal rate of 0 is rejected as the "read its format" step with status -1, and the
    // message folds both into one sentence.
    platform::AudioHardware::Script::setNominalRate(70, 0);
    MicCapture zero;
    try {
        zero.setDevice(70);
        FAIL() << "a rate of 0 was accepted";
    } catch (const MicCapture::CaptureError& e) {
        EXPECT_EQ(e.step(), "read its format");
        EXPECT_EQ(e.status(), -1);
        EXPECT_STREQ(e.what(), "The microphone could not read its format (Core Audio -1).");
    }
}

TEST_F(MicCaptureTest, NoInputDeviceGivesThePlaceholderAndStillStarts) {
    // With no default input, the format is a one-channel placeholder at 0.0001 Hz and start does
    // not throw.
    platform::AudioHardware::Script::setDefaultInput(0);
    MicCapture cap;
    const auto f = cap.inputNode().outputFormat(0);
    EXPECT_EQ(f->channelCount, 1u);
    EXPECT_DOUBLE_EQ(f->sampleRate, 0.0001);
    EXPECT_NO_THROW(cap.start());
    cap.stop();
    platform::AudioHardware::Script::setDefaultInput(82);
    // The device is picked up when the format is next asked for, without a new setDevice call.
    EXPECT_EQ(cap.inputNode().outputFormat(0)->sampleRate, 48000) << "the default input is selected once it exists";
}

TEST_F(MicCaptureTest, EachFailingStepIsNamed) {
    using platform::AudioUnitScript::Call;
    struct Case {
        std::function<void()> inject;
        std::string step;
        int32_t status;
    };
    const std::vector<Case> cases{
        {[] { platform::AudioUnitScript::fail(Call::findComponent, 0); }, "open", -1},
        {[] { platform::AudioUnitScript::fail(Call::instanceNew, -66748); }, "open", -66748},
        {[] { platform::AudioUnitScript::failProperty(true, platform::kAudioOutputUnitProperty_EnableIO, platform::kAudioUnitScope_Input, -10879); },
         "turn on input", -10879},
        {[] { platform::AudioUnitScript::failProperty(true, platform::kAudioOutputUnitProperty_EnableIO, platform::kAudioUnitScope_Output, -10877); },
         "turn off output", -10877},
        {[] { platform::AudioUnitScript::failProperty(true, platform::kAudioOutputUnitProperty_SetInputCallback, platform::kAudioUnitScope_Global, -50); },
         "attach", -50},
        {[] { platform::AudioUnitScript::failProperty(true, platform::kAudioOutputUnitProperty_CurrentDevice, platform::kAudioUnitScope_Global, -10851); },
         "select that microphone", -10851},
        {[] { platform::AudioUnitScript::failProperty(false, platform::kAudioUnitProperty_StreamFormat, platform::kAudioUnitScope_Input, -10876); },
         "read its format", -10876},
        {[] { platform::AudioUnitScript::failProperty(true, platform::kAudioUnitProperty_StreamFormat, platform::kAudioUnitScope_Output, -10868); },
         "set its format", -10868},
    };
    for (const auto& c : cases) {
        // Clearing first keeps only this case's failure active, so the thrown step belongs to it
        // alone.
        platform::AudioUnitScript::clearFailures();
        c.inject();
        MicCapture cap;
        try {
            cap.setDevice(82);
            ADD_FAILURE() << c.step << " did not fail";
        } catch (const MicCapture::CaptureError& e) {
            EXPECT_EQ(e.step(), c.step);
            EXPECT_EQ(e.status(), c.status) << c.step;
        }
    }
    platform::AudioUnitScript::clearFailures();
    {
        MicCapture cap;
        cap.setDevice(82);
        // The failure is injected after a successful selection, so only start can throw; the
        // capture must then report not running.
        platform::AudioUnitScript::fail(Call::start, -10863);
        try {
            cap.start();
            ADD_FAILURE() << "start did not fail";
        } catch (const MicCapture::CaptureError& e) {
            EXPECT_EQ(e.step(), "start");
            EXPECT_EQ(e.status(), -10863);
        }
        EXPECT_FALSE(cap.isRunning());
    }
}

TEST_F(MicCaptureTest, AFailedSelectionKeepsThePreviousDeviceAndFormat) {
    MicCapture cap;
    cap.setDevice(82);
    platform::AudioUnitScript::failProperty(true, platform::kAudioOutputUnitProperty_CurrentDevice,
                                            platform::kAudioUnitScope_Global, -10851);
    // The failed switch to 83 leaves device 82 and its 48000 Hz format in place.
    EXPECT_THROW(cap.setDevice(83), MicCapture::CaptureError);
    EXPECT_EQ(cap.deviceID(), 82u);
    EXPECT_EQ(cap.format()->sampleRate, 48000);
}

TEST_F(MicCaptureTest, ARenderFailureDeliversNothingThatCycle) {
    platform::Clock::useVirtual();
    MicCapture cap;
    cap.setDevice(82);
    Collected got;
    cap.inputNode().installTap(0, 4800, nullptr, got.block());
    cap.start();
    // Render calls fail with -50 during the first half second. Cycles that fail must deliver
    // nothing, so at most 0.2 s plus two cycles arrive, and some must arrive once rendering
    // recovers.
    platform::AudioUnitScript::fail(platform::AudioUnitScript::Call::render, -50, 1000);
    platform::Clock::advance(0.5);
    platform::AudioUnitScript::clearFailures();
    platform::Clock::advance(0.2);
    cap.inputNode().removeTap(0);
    uint32_t total = 0;
    for (auto l : got.lengths()) total += l;
    EXPECT_LE(total, uint32_t(48000 * 0.2 + 1024)) << "frames of failed cycles were delivered";
    EXPECT_GT(total, 0u) << "the next cycles render again";
}

TEST_F(MicCaptureTest, ADeviceChangeMidChunkNeverMixesFormats) {
    platform::AudioHardware::Device stereo;
    stereo.id = 71;
    stereo.name = "Stereo Interface";
    stereo.uid = "stereo";
    stereo.transport = platform::kAudioDeviceTransportTypeUSB;
    stereo.inputChannels = 2;
    stereo.nominalRate = 48000;
    platform::AudioHardware::Script::addDevice(stereo);
    MicCapture cap;
    cap.setDevice(82);
    Collected got;
    cap.inputNode().installTap(0, 4800, nullptr, got.block());
    // Switching devices drops the 3000 pending mono frames. The only chunk delivered is 4800
    // stereo frames, and its right channel's last sample proves both channels came through.
    feed(cap, 3000);  // a mono chunk partly filled
    cap.setDevice(71);
    std::vector<float> l(4800, 0.25f), r(4800, -0.25f);
    const float* ch[2] = {l.data(), r.data()};
    cap.chunk(ch, 4800, platform::Clock::hostTicks());
    cap.inputNode().removeTap(0);
    ASSERT_EQ(got.lengths(), (std::vector<uint32_t>{4800}));
    ASSERT_EQ(got.chunks[0]->format().channelCount, 2u);
    EXPECT_FLOAT_EQ(got.chunks[0]->floatChannelData()[1][4799], -0.25f);
}

// The self-check's render-list line is bound to the render step itself: with the old order swapped
// into that step it fails, and without a default input the whole path is reported as not measured
// instead of being promised in the PASS line.
TEST_F(AudioTest, CaptureSelftestCatchesTheOldRenderOrderAndSaysWhenItCouldNotMeasure) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(MicCapture::selftest());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PASS mic-capture: "), std::string::npos) << out;

    // Renders in sizesFirst order to show the self-check notices it; the order is put back before
    // any assertion, so a failing check cannot leave it changed for later tests.
    MicCapture::renderListOrder() = MicCapture::RenderListOrder::sizesFirst;
    testing::internal::CaptureStdout();
    const bool oldOrder = MicCapture::selftest();
    out = testing::internal::GetCapturedStdout();
    MicCapture::renderListOrder() = MicCapture::RenderListOrder::frameLengthFirst;
    EXPECT_FALSE(oldOrder);
    EXPECT_NE(out.find("FAIL mic-capture: render list not sized 2048 and 2048 for 512 frames"), std::string::npos) << out;

    // Without a default input, the self-check returns true but reports NOT MEASURED and prints no
    // PASS line.
    platform::AudioHardware::Script::setDefaultInput(0);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(MicCapture::selftest());
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("NOT MEASURED mic-capture: no HAL unit on this Mac"), std::string::npos) << out;
    EXPECT_EQ(out.find("PASS mic-capture"), std::string::npos) << out;
}

// For 512 frames of 4-byte floats, each channel buffer should be 512 * 4 = 2048 bytes in
// frameLengthFirst order. In sizesFirst order the first buffer reads 0 bytes.
TEST(MicCaptureRenderList, PreparedInEachOrder) {
    auto fmt = platform::AudioFormat::standard(48000, 2);
    auto real = platform::PCMBuffer::make(fmt, MicCapture::renderCapacity);
    auto* list = MicCapture::prepareRenderList(*real, 512, MicCapture::RenderListOrder::frameLengthFirst);
    ASSERT_EQ(list->buffers.size(), 2u);
    EXPECT_EQ(list->buffers[0].dataByteSize, 2048u);
    EXPECT_EQ(list->buffers[1].dataByteSize, 2048u);
    auto old = platform::PCMBuffer::make(fmt, MicCapture::renderCapacity);
    auto* stale = MicCapture::prepareRenderList(*old, 512, MicCapture::RenderListOrder::sizesFirst);
    EXPECT_EQ(stale->buffers[0].dataByteSize, 0u);
}
