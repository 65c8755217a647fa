// The audio stand-ins: the device table and its failing reads, the PCM buffer's buffer-list habit, the HAL
// unit's properties, cycles and render checks, signals, files, the rate converter and the backup mark.
#include "platform/AudioFile.h"
#include "platform/AudioHardware.h"
#include "platform/AudioSignal.h"
#include "platform/AudioUnitHAL.h"
#include "platform/BackupExclusion.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace platform;
namespace HW = platform::AudioHardware;

namespace {
// Each test starts from the default machine's device table with no scripted unit failures.
// TearDown clears the failures again so a failure armed by one test cannot fire in the next.
// Changes such as removeDevice are undone only by the next SetUp.
struct StandIn : testing::Test {
    void SetUp() override {
        HW::Script::loadDefaultMachine();
        AudioUnitScript::clearFailures();
    }
    void TearDown() override { AudioUnitScript::clearFailures(); }
};

// Looks up the HAL output component, starting the search from a null component, and creates one
// instance of it. A failed creation is a non-fatal EXPECT, so the function still returns, possibly
// null. The caller owns the unit and disposes of it.
AudioUnit makeUnit() {
    AudioComponentDescription d{kAudioUnitType_Output, kAudioUnitSubType_HALOutput, kAudioUnitManufacturer_Apple, 0, 0};
    AudioUnit u = nullptr;
    EXPECT_EQ(AudioComponentInstanceNew(AudioComponentFindNext(nullptr, d), &u), 0);
    return u;
}

// Square root of the mean of the squares, summed in double so 48000 squared floats keep their
// precision. A sine of amplitude 0.5 gives 0.5/√2 ≈ 0.354, which later tests compare against.
float rms(const std::vector<float>& v) {
    double s = 0;
    for (float x : v) s += double(x) * x;
    return float(std::sqrt(s / double(v.size())));
}
}  // namespace

TEST_F(StandIn, DefaultMachineAndReads) {
    AudioDeviceID in = 0, out = 0;
    ASSERT_EQ(HW::defaultInputDevice(in), 0);
    ASSERT_EQ(HW::defaultOutputDevice(out), 0);
    std::string name, uid;
    EXPECT_EQ(HW::name(in, name), 0);
    EXPECT_EQ(name, "MacBook Pro Microphone");
    EXPECT_EQ(HW::uid(out, uid), 0);
    EXPECT_EQ(uid, "BuiltInSpeakerDevice");
    // byUid starts at 1 so the check proves translateUID wrote 0 and did not leave the variable
    // untouched.
    AudioDeviceID byUid = 1;
    EXPECT_EQ(HW::translateUID("nope", byUid), 0);
    EXPECT_EQ(byUid, 0u) << "an unknown unique id gives device 0";
    // 4242 is not in the default table, so the name read fails with a bad-object status and does
    // not return an empty name.
    EXPECT_EQ(HW::name(4242, name), kAudioHardwareBadObjectError);
}

TEST_F(StandIn, InjectedFailuresCountDownAndAreLogged) {
    HW::Script::clearLog();
    // Arms two failing reads of the nominal rate on device 82 only. Trace: the first read on 82
    // fails (one failure left), the read on 83 succeeds untouched, the second read on 82 fails
    // (none left), and the third read on 82 returns 48000.
    HW::Script::failRead(HW::Property::nominalRate, 82, kAudioHardwareUnknownPropertyError, 2);
    double rate = 0;
    EXPECT_EQ(HW::nominalSampleRate(82, rate), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(HW::nominalSampleRate(83, rate), 0) << "a failure of one device leaves the others";
    EXPECT_EQ(HW::nominalSampleRate(82, rate), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(HW::nominalSampleRate(82, rate), 0);
    EXPECT_EQ(rate, 48000);
    // Every read is logged, failed or not, so there are four entries. Only the failed ones carry
    // "-> fail" and the status.
    const auto log = HW::Script::log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "nominalRate 82 -> fail " + std::to_string(kAudioHardwareUnknownPropertyError));
    EXPECT_EQ(log[3], "nominalRate 82");
}

TEST_F(StandIn, FetchingTheBufferListResetsByteSizes) {
    auto fmt = AudioFormat::standard(48000, 2);
    PCMBuffer fresh(fmt, 8192);
    // Fetching the list again rewrites each dataByteSize from the frame length, so these hand-set
    // 2048s are discarded: with frame length 0 they read back as 0.
    for (auto& b : fresh.mutableAudioBufferList()->buffers) b.dataByteSize = 2048;
    EXPECT_EQ(fresh.mutableAudioBufferList()->buffers[0].dataByteSize, 0u);
    // 512 frames of 4-byte float samples make 2048 bytes per channel buffer.
    fresh.setFrameLength(512);
    EXPECT_EQ(fresh.mutableAudioBufferList()->buffers[1].dataByteSize, 2048u);
    fresh.setFrameLength(99999);
    EXPECT_EQ(fresh.frameLength(), 8192u) << "the frame length is clamped to the capacity";
    // A zero rate or zero channels gives no format at all.
    EXPECT_EQ(AudioFormat::standard(0, 1), nullptr);
    EXPECT_EQ(AudioFormat::standard(16000, 0), nullptr);
}

TEST_F(StandIn, HalUnitPropertiesAndFormats) {
    AudioUnit u = makeUnit();
    // v starts at 7, so the read must overwrite it to pass. size is the byte count in and out of
    // each get.
    uint32_t v = 7, size = 4;
    EXPECT_EQ(AudioUnitGetProperty(u, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, &v, &size), 0);
    EXPECT_EQ(v, 1u) << "a fresh HAL unit has its output on";
    size = 4;
    EXPECT_EQ(AudioUnitGetProperty(u, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, &v, &size), 0);
    EXPECT_EQ(v, 0u);
    // Choosing device 82 makes the input side of element 1 report that device's own format: 48000
    // Hz, one channel.
    AudioDeviceID dev = 82;
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &dev, 4), 0);
    StreamDescription side{};
    size = sizeof side;
    EXPECT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1, &side, &size), 0);
    EXPECT_EQ(side.sampleRate, 48000);
    EXPECT_EQ(side.channelsPerFrame, 1u);
    StreamDescription wrongRate = AudioFormat{16000, 1}.streamDescription();
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, &wrongRate, 40),
              kAudioUnitErr_FormatNotSupported) << "the input side does not convert rates";
    AudioDeviceID gone = 4242;
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &gone, 4),
              kAudioHardwareBadDeviceError);
    // Once initialized, enabling input is refused, so every EnableIO change has to come before
    // AudioUnitInitialize.
    EXPECT_EQ(AudioUnitInitialize(u), 0);
    uint32_t one = 1;
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, &one, 4),
              kAudioUnitErr_CannotDoInCurrentContext);
    EXPECT_EQ(AudioComponentInstanceDispose(u), 0);
    // Disposing the only unit brings the live count back to zero; a unit that is not disposed
    // would show here.
    EXPECT_EQ(AudioUnitScript::liveUnits(), 0);
}

namespace {
// Holds the state for one input callback. proc runs once per cycle: it sizes a 48 kHz mono buffer
// to n frames, pulls input from element 1 through AudioUnitRender, and records the status. frames
// grows only when a render succeeds, while cycles counts every call. The test reads these values
// between clock advances.
struct Counter {
    AudioUnit unit = nullptr;
    std::atomic<uint32_t> frames{0};
    std::atomic<int> cycles{0};
    std::atomic<OSStatus> lastStatus{0};
    bool shortList = false;
    static OSStatus proc(void* ref, uint32_t* flags, const AudioTimeStamp* ts, uint32_t, uint32_t n, AudioBufferList*) {
        auto* c = static_cast<Counter*>(ref);
        auto fmt = AudioFormat::standard(48000, 1);
        PCMBuffer b(fmt, 8192);
        b.setFrameLength(n);
        AudioBufferList* list = b.mutableAudioBufferList();
        // n*2 bytes is half of what n 4-byte samples need, so the render sees a list too short for
        // the frames.
        if (c->shortList) list->buffers[0].dataByteSize = n * 2;
        c->lastStatus = AudioUnitRender(c->unit, flags, ts, 1, n, list);
        if (c->lastStatus == 0) c->frames += n;
        ++c->cycles;
        // proc always returns 0; the render status goes into lastStatus, where the test checks it.
        return 0;
    }
};
}  // namespace

TEST_F(StandIn, TheVirtualClockReleasesCycles) {
    Clock::useVirtual();
    Counter c;
    c.unit = makeUnit();
    uint32_t one = 1, zero = 0;
    AudioUnitSetProperty(c.unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, &one, 4);
    AudioUnitSetProperty(c.unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, &zero, 4);
    AURenderCallbackStruct cb{&Counter::proc, &c};
    AudioUnitSetProperty(c.unit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 0, &cb, sizeof cb);
    AudioDeviceID dev = 82;
    AudioUnitSetProperty(c.unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &dev, 4);
    // Start before Initialize fails with Uninitialized; only the second attempt, after Initialize,
    // is expected to succeed.
    EXPECT_EQ(AudioOutputUnitStart(c.unit), kAudioUnitErr_Uninitialized);
    AudioUnitInitialize(c.unit);
    ASSERT_EQ(AudioOutputUnitStart(c.unit), 0);
    Clock::advance(2.0);
    // 2.0 s at 48000 Hz is 96000 frames. The 512-frame tolerance allows for a cycle that is not
    // yet complete at the end of the advance.
    EXPECT_NEAR(double(c.frames.load()), 96000.0, 512.0);
    c.shortList = true;
    Clock::advance(0.1);
    EXPECT_EQ(c.lastStatus.load(), kAudio_ParamError) << "a buffer list shorter than the frames is refused";
    // After the device is removed, advancing the clock must release no more callbacks, so the
    // cycle count stays where it was.
    HW::Script::removeDevice(82);
    const int before = c.cycles.load();
    Clock::advance(0.5);
    EXPECT_EQ(c.cycles.load(), before) << "a vanished device delivers no cycles";
    AudioOutputUnitStop(c.unit);
    AudioComponentInstanceDispose(c.unit);
}

TEST_F(StandIn, Signals) {
    std::vector<float> buf(48000);
    float* ch[1] = {buf.data()};
    AudioSignal::level(-30.0f)->render(ch, 1, 48000, 48000);
    // A level of -30 dB means 20·log10(rms) comes out near -30 over the full second.
    EXPECT_NEAR(20 * std::log10(rms(buf)), -30.0, 0.5);
    auto dying = AudioSignal::diesAfter(0.5, AudioSignal::tone(440, 0.5f));
    dying->render(ch, 1, 48000, 48000);
    // 0.5 s at 48000 Hz is the first 24000 frames, which carry the 0.5-amplitude tone at RMS ≈
    // 0.354. Every frame after that is exactly zero.
    EXPECT_NEAR(rms(std::vector<float>(buf.begin(), buf.begin() + 24000)), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(rms(std::vector<float>(buf.begin() + 24000, buf.end())), 0.0f);
    auto seq = AudioSignal::sequence({{0.01, AudioSignal::silence()}, {0.01, AudioSignal::tone(100, 1)}});
    std::vector<float> a(300), b(300);
    float* pa[1] = {a.data()};
    float* pb[1] = {b.data()};
    // The silent part lasts 0.01 s, which is 480 frames. The second call covers frames 300 to 599,
    // so b[179] is frame 479 and b[200] is frame 500.
    seq->render(pa, 1, 300, 48000);  // parts continue across calls
    seq->render(pb, 1, 300, 48000);
    EXPECT_EQ(rms(a), 0.0f);
    EXPECT_EQ(b[179], 0.0f) << "frame 479 is still the silent part";
    EXPECT_NE(b[200], 0.0f) << "frame 500 is in the tone";
    EXPECT_EQ(AudioSignal::file("/nonexistent.wav"), nullptr);
}

TEST_F(StandIn, FilesAndConversion) {
    const std::string dir = Paths::temporaryDirectory();
    auto fmt = AudioFormat::standard(48000, 1);
    PCMBuffer buf(fmt, 48000);
    // One second of a 440 Hz sine at amplitude 0.5, later written to WAV and M4A and fed to the
    // converter.
    for (uint32_t i = 0; i < 48000; ++i) buf.floatChannelData()[0][i] = 0.5f * float(std::sin(2 * M_PI * 440 * i / 48000.0));
    buf.setFrameLength(48000);
    OSStatus st = 0;
    AudioFileSettings wav{kAudioFormatLinearPCM, 48000, 1, 16};
    auto w = AudioFileWriter::open(Paths::join(dir, "a.wav"), wav, *fmt, st);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->write(buf));
    EXPECT_TRUE(w->close());
    // Written audio files are owner-only, with mode 0600.
    EXPECT_EQ(Files::mode(Paths::join(dir, "a.wav")), mode_t(0600));
    // 16000 Hz settings against a 48000 Hz buffer format are refused at open, with a non-zero
    // status.
    AudioFileSettings mismatch{kAudioFormatFLAC, 16000, 1, 16};
    EXPECT_FALSE(AudioFileWriter::open(Paths::join(dir, "b.flac"), mismatch, *fmt, st));
    EXPECT_NE(st, 0);
    AudioFileSettings aac{kAudioFormatMPEG4AAC, 48000, 1, 16, 48000};
    auto m4a = AudioFileWriter::open(Paths::join(dir, "c.m4a"), aac, *fmt, st);
    ASSERT_TRUE(m4a) << "AAC in an MPEG-4 file";
    EXPECT_TRUE(m4a->write(buf));
    EXPECT_TRUE(m4a->close());
    EXPECT_EQ(Files::mode(Paths::join(dir, "c.m4a")), mode_t(0600));
    // An MPEG-4 file carries "ftyp" at byte offset 4, right after the first box's 4-byte size.
    EXPECT_EQ(Files::read(Paths::join(dir, "c.m4a"))->substr(4, 4), "ftyp");
    EXPECT_FALSE(AudioFileWriter::openByExtension(Paths::join(dir, "d.xyz"), *fmt, st)) << "an unknown file type";

    auto file = AudioSignal::file(Paths::join(dir, "a.wav"));
    ASSERT_TRUE(file);
    std::vector<float> back(100);
    float* pb[1] = {back.data()};
    file->render(pb, 1, 100, 48000);
    // A 16-bit sample step is about 3e-5, so 1e-4 covers the quantisation of the WAV round trip.
    EXPECT_NEAR(back[50], buf.floatChannelData()[0][50], 1e-4);

    auto conv = RateConverter::make(48000, 16000);
    ASSERT_TRUE(conv);
    std::vector<float> out;
    const float* in = buf.floatChannelData()[0];
    // Ten 4800-frame chunks make the full second. Only the last chunk is flagged final, so the
    // converter flushes its tail once.
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(conv->process(in + k * 4800, 4800, out, k == 9));
    // 48000 frames at a 3:1 ratio give about 16000 samples.
    EXPECT_NEAR(double(out.size()), 16000.0, 16.0);
    // The first and last 1000 samples are left out, so only the steady middle of the tone is
    // compared.
    EXPECT_NEAR(rms(std::vector<float>(out.begin() + 1000, out.end() - 1000)), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(RateConverter::make(0, 16000), nullptr);
}

TEST_F(StandIn, BackupMark) {
    const std::string d = Paths::join(Paths::temporaryDirectory(), "rec");
    // Marking fails while the directory does not exist yet.
    EXPECT_FALSE(BackupExclusion::set(d, true)) << "nothing to mark";
    Files::makeDirs(d, 0700);
    EXPECT_FALSE(BackupExclusion::isExcluded(d));
    EXPECT_TRUE(BackupExclusion::set(d, true));
    EXPECT_TRUE(BackupExclusion::isExcluded(d));
    EXPECT_TRUE(BackupExclusion::set(d, false));
    EXPECT_FALSE(BackupExclusion::isExcluded(d));

}

TEST_F(StandIn, ScenarioFiles) {
    const std::string p = Paths::join(Paths::temporaryDirectory(), "scenario.json");
    // Loading a scenario replaces the device table with this one device, 5, and makes it the
    // default input. The scenario names no default output.
    Files::atomicWrite(p, R"({"devices":[{"id":5,"name":"Yeti","uid":"yeti","transport":"usb","rate":44100,
        "inputChannels":2,"signal":{"kind":"dies","after":0.5,"signal":{"kind":"tone","hz":440}}}],"defaultInput":5})");
    ASSERT_TRUE(HW::Script::loadScenario(p));
    // out starts at 9 so the check proves the read wrote 0, because the scenario has no output
    // device.
    AudioDeviceID in = 0, out = 9;
    HW::defaultInputDevice(in);
    HW::defaultOutputDevice(out);
    EXPECT_EQ(in, 5u);
    EXPECT_EQ(out, 0u);
    uint32_t t = 0, ch = 0;
    HW::transportType(5, t);
    HW::inputChannels(5, ch);
    EXPECT_EQ(t, kAudioDeviceTransportTypeUSB);
    EXPECT_EQ(ch, 2u);
    HW::Device d;
    ASSERT_TRUE(HW::deviceForCycle(5, d));
    ASSERT_TRUE(d.source);
    // The device entry has no id, so the load fails, and device 5 from the earlier scenario is
    // still present.
    Files::atomicWrite(p, R"({"devices":[{"name":"no id"}]})");
    EXPECT_FALSE(HW::Script::loadScenario(p));
    EXPECT_TRUE(HW::deviceForCycle(5, d)) << "a bad scenario leaves the machine as it was";
    EXPECT_FALSE(HW::Script::loadScenario("/nonexistent.json"));
}
