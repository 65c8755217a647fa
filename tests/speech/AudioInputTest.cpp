// How audio reaches the analyzer: the file feed's buffers and pacing, the microphone path, kept
// samples, the recording file, conversion, and files or microphones that cannot be heard.
#include "input/DictationError.h"
#include "platform/DomainError.h"
#include "platform/Files.h"
#include "tests/speech/AudioFiles.h"
#include "tests/speech/SpeechFixture.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <fstream>

using namespace murmelo;

class AudioInput : public SpeechTest {
protected:
    // Virtual time moves on 0.1 s at a time, each step once the feed has handed over its buffer.
    void stepUntilFed(size_t buffers) {
        // Progress is counted by the engine's measured levels, one for each buffer the feed handed
        // over, so the target is a number of buffers and not a span of time.
        stepUntil([this] { return engine->levels().size(); }, buffers);
    }
};

// At 16 kHz, 2.35 s is 37600 frames. In 1600-frame buffers of 0.1 s that is 23 full buffers (36800
// frames) and a last buffer of 800. Only the first buffer goes in without a clock move.
TEST_F(AudioInput, AFileIsFedInTenthsOfASecondAtThePaceOfSpeech) {
    auto e = makeEngine();
    e->start(DictationSource::file(writeTake("take.wav", {{2.35, 0.1f}})));
    pumpUntil([] { return Scripted::fedFrames().size() == 1; });
    EXPECT_EQ(Scripted::fedFrames().size(), 1u) << "the first buffer goes in at once";
    platform::Clock::advance(0.1);
    pumpUntil([] { return Scripted::fedFrames().size() == 2; });
    EXPECT_EQ(Scripted::fedFrames().size(), 2u) << "one more per tenth of a second";
    // t0 is taken once two buffers are already in.
    const double t0 = platform::Clock::monotonic();
    // Each of the remaining 22 buffers needs one 0.1 s step, so 2.2 s passes after t0.
    stepUntilFed(24);
    EXPECT_NEAR(platform::Clock::monotonic() - t0, 2.2, 1e-6) << "fed over about 2.4 s";
    // The analyzer takes each buffer on its own thread, a moment after the level is measured.
    pumpUntil([] { return Scripted::fedFrames().size() >= 24; });
    const auto fed = Scripted::fedFrames();
    ASSERT_EQ(fed.size(), 24u);
    // Every buffer but the last is a full tenth of a second at 16 kHz.
    for (size_t i = 0; i < 23; ++i) EXPECT_EQ(fed[i], 1600u);
    EXPECT_EQ(fed[23], 800u);
    // A full second after the last buffer, still no finish is recorded. Only the stop below ends
    // the stream, and it ends it once.
    platform::Clock::advance(1.0);
    EXPECT_EQ(Scripted::finishes(), 0) << "the stream stays open after the last buffer until stop()";
    e->stop();
    EXPECT_EQ(Scripted::finishes(), 1);
}

// The scripted start takes 0.5 s of virtual time, so start runs off the main thread while the test
// steps the clock. Ten levels for the 1 s file show the feed ran during the pending start.
TEST_F(AudioInput, TheFeedKeepsGoingWhileASlowStartIsUnderWay) {
    Scripted::Take take;
    take.startSeconds = 0.5;
    Scripted::queueTake(take);
    auto e = makeEngine();
    offMain([&] { e->start(DictationSource::file(writeTake("take.wav", {{1.0, 0.1f}}))); }, 0.1);
    stepUntilFed(10);
    EXPECT_EQ(e->levels().size(), 10u) << "the take was cut while the start was still under way";
    e->stop();
}

// After five buffers, a stop may still let one buffer in flight be measured, which allows at most
// 6. After that, a further second of clock and pumping adds no level.
TEST_F(AudioInput, AStopEndsTheFeedAtItsNextBuffer) {
    auto e = makeEngine();
    e->start(DictationSource::file(writeTake("take.wav", {{2.0, 0.1f}})));
    stepUntilFed(5);
    e->stop();
    const auto measured = e->levels().size();
    platform::Clock::advance(1.0);
    // An always-false condition only lets queued work run for 0.05 s, so late levels would show up
    // in the next check.
    pumpUntil([] { return false; }, 0.05);
    EXPECT_EQ(e->levels().size(), measured);
    EXPECT_LE(measured, 6u);
}

// One second of 44.1 kHz stereo is kept as 16 kHz mono, so about 16000 samples. The 1024 margin
// allows for samples the converter holds back. The count and the stored vector must agree.
TEST_F(AudioInput, KeptSamplesAreSixteenKilohertzMono) {
    auto e = makeEngine();
    e->keepAudio = true;
    e->start(DictationSource::file(writeTake("stereo.wav", {{1.0, 0.2f}}, 44100, 2)));
    stepUntilFed(10);
    e->stop();
    EXPECT_NEAR(double(e->utteranceSampleCount()), 16000.0, 1024.0);
    EXPECT_EQ(size_t(e->utteranceSampleCount()), e->utteranceSamples().size());
    // With keepAudio off, the start must still empty what the previous take kept.
    e->keepAudio = false;
    e->start(DictationSource::file(writeTake("stereo.wav", {{0.3, 0.2f}}, 44100, 2)));
    e->stop();
    EXPECT_EQ(e->utteranceSampleCount(), 0) << "the next start empties them; nothing kept with keepAudio off";
}

// The same microphone take is checked for two recording formats, chosen by the extension of
// saveURL.
TEST_F(AudioInput, AMicrophoneTakeKeepsTwoSecondsAndRecordsTheRawInput) {
    grantMicrophone();
    struct Case {
        const char* name;
        bool aac;
    };
    for (auto c : {Case{"take.m4a", true}, Case{"take.wav", false}}) {
        auto e = makeEngine();
        e->keepAudio = true;
        e->saveURL = platform::Paths::join(platform::Paths::temporaryDirectory(), c.name);
        e->start(DictationSource::microphone());
        platform::Clock::advance(2.0);
        e->stop();
        // Two seconds of kept 16 kHz samples is 32000.
        EXPECT_NEAR(double(e->utteranceSampleCount()), 32000.0, 1200.0) << c.name;
        EXPECT_GT(e->lastFirstAudioSeconds(), 0.0);
        // Two seconds at one level per 0.1 s gives 20, and 19 leaves room for one edge buffer.
        EXPECT_GE(e->levels().size(), 19u);
        // The recording file is owner read/write only.
        EXPECT_EQ(platform::Files::mode(*e->saveURL), mode_t(0600));
        if (c.aac) {
            AVFormatContext* f = nullptr;
            // avformat_open_input returns 0 on success, and avformat_find_stream_info returns a
            // negative error code on failure.
            ASSERT_EQ(avformat_open_input(&f, e->saveURL->c_str(), nullptr, nullptr), 0);
            ASSERT_GE(avformat_find_stream_info(f, nullptr), 0);
            const auto* p = f->streams[0]->codecpar;
            EXPECT_EQ(p->codec_id, AV_CODEC_ID_AAC);
            EXPECT_EQ(p->sample_rate, 48000);
            EXPECT_EQ(p->ch_layout.nb_channels, 1);
            // bit_rate is in bits per second, so this expects about 48 kbps. duration is counted
            // in AV_TIME_BASE units.
            EXPECT_NEAR(double(p->bit_rate), 48000.0, 12000.0);
            EXPECT_NEAR(double(f->duration) / AV_TIME_BASE, 2.0, 0.15);
            avformat_close_input(&f);
        } else {
            const auto d = platform::AudioFileReader::read(*e->saveURL);
            ASSERT_TRUE(d);
            EXPECT_EQ(d->sampleRate, 48000);
            // The WAV recording keeps the raw 48 kHz input, so 2 s is 96000 frames.
            EXPECT_NEAR(double(d->frames[0].size()), 96000.0, 1024.0);
        }
    }
}

// An extension with no known file type leaves no file at saveURL. The take still runs: 0.5 s
// yields at least four levels.
TEST_F(AudioInput, ARecordingFileThatCannotBeOpenedLeavesTheTakeUnrecorded) {
    grantMicrophone();
    auto e = makeEngine();
    e->saveURL = platform::Paths::join(platform::Paths::temporaryDirectory(), "take.xyz");
    e->start(DictationSource::microphone());
    platform::Clock::advance(0.5);
    e->stop();
    EXPECT_FALSE(platform::Files::exists(*e->saveURL));
    EXPECT_GE(e->levels().size(), 4u) << "the take went on";
}

TEST_F(AudioInput, MicrophonesThatCannotBeHeard) {
    grantMicrophone();
    {
        // No input device: the capture's 0.0001 Hz placeholder has no converter, as on the Mac.
        platform::AudioHardware::Script::setDefaultInput(0);
        // With the default input cleared and device 82 removed, start must throw noConverter and
        // leave the engine not running.
        platform::AudioHardware::Script::removeDevice(82);
        auto e = makeEngine();
        try {
            e->start(DictationSource::microphone());
            ADD_FAILURE() << "started without a microphone";
        } catch (const DictationError& err) {
            EXPECT_EQ(err.errorCase(), DictationError::Case::noConverter);
        }
        EXPECT_FALSE(e->isRunning());
    }
    // The default machine is restored before the second case.
    platform::AudioHardware::Script::loadDefaultMachine();
    {
        // Exactly one converter creation fails. The first start throws, and the retry succeeds, so
        // a failed make leaves nothing behind that blocks later starts.
        platform::RateConverter::Script::failNextMakes(1);
        auto e = makeEngine();
        EXPECT_THROW(e->start(DictationSource::microphone()), DictationError);
        EXPECT_FALSE(e->isRunning());
        e->start(DictationSource::microphone());
        EXPECT_TRUE(e->isRunning());
        e->stop();
    }
}

// Each of four paths must make start throw DomainError with no state left behind: a missing file,
// an empty file, a text file and a truncated WAV.
TEST_F(AudioInput, FilesThatCannotBeHeardFailTheStartAndLeaveTheEngineIdle) {
    const std::string dir = platform::Paths::temporaryDirectory();
    const std::string empty = platform::Paths::join(dir, "empty.wav"), text = platform::Paths::join(dir, "notes.wav"),
                      cut = platform::Paths::join(dir, "cut.wav");
    std::ofstream(empty).close();
    std::ofstream(text) << "these are words, not audio\n";
    const auto whole = platform::Files::read(writeTake("whole.wav", {{1.0, 0.1f}}));
    // The cut file is the first half of the bytes of a valid one-second WAV.
    std::ofstream(cut, std::ios::binary) << whole->substr(0, whole->size() / 2);
    for (const auto& path : {platform::Paths::join(dir, "missing.wav"), empty, text, cut}) {
        auto e = makeEngine();
        EXPECT_THROW(e->start(DictationSource::file(path)), platform::DomainError) << path;
        EXPECT_FALSE(e->isRunning());
        EXPECT_FALSE(e->starting());
        // Half a second later, no buffer has been fed and no level measured.
        platform::Clock::advance(0.5);
        EXPECT_TRUE(Scripted::fedFrames().empty()) << "no feed for " << path;
        EXPECT_TRUE(e->levels().empty());
    }
}

// A 0.5 s file is five buffers. The converter yields nothing for one of them, so all five are
// measured, but only four reach the analyzer and the take is not ended.
TEST_F(AudioInput, ABufferTheConverterSwallowsIsSkippedAndTheTakeGoesOn) {
    auto e = makeEngine();
    platform::AudioConverter::Script::yieldNothingNext(1);
    e->start(DictationSource::file(writeTake("take.wav", {{0.5, 0.1f}})));
    stepUntilFed(4);
    // The extra 0.2 s lets the fifth buffer be measured after the four fed ones.
    platform::Clock::advance(0.2);
    pumpUntil([&] { return e->levels().size() == 5; });
    pumpUntil([] { return Scripted::fedFrames().size() >= 4; });
    e->stop();
    EXPECT_EQ(e->levels().size(), 5u);
    EXPECT_EQ(Scripted::fedFrames().size(), 4u);
}

// Ten 0.1 s buffers of 48 kHz stereo float are converted to 16 kHz mono int16 through one
// converter.
TEST_F(AudioInput, ConversionKeepsItsStateAcrossBuffersAndFitsTheOutput) {
    auto from = platform::AudioFormat::standard(48000, 2);
    auto to = platform::AudioFormat::int16(16000, 1);
    auto conv = platform::AudioConverter::make(from, to);
    ASSERT_TRUE(conv);
    size_t total = 0;
    for (int i = 0; i < 10; ++i) {
        auto b = platform::PCMBuffer::make(from, 4800);
        for (uint32_t k = 0; k < 4800; ++k)
            b->floatChannelData()[0][k] = 0.5f * float(std::sin(2 * M_PI * 440 * double(i * 4800 + k) / 48000));
        b->setFrameLength(4800);
        auto out = DictationEngine::convert(*b, *conv, to);
        if (out) {
            EXPECT_TRUE(out->int16ChannelData());
            // Each output may hold at most one buffer's 1600 frames plus 1024, which allows for
            // frames carried from earlier input.
            EXPECT_LE(out->frameLength(), 1600u + 1024u);
            total += out->frameLength();
        }
    }
    EXPECT_NEAR(double(total), 16000.0, 600.0) << "one continuous signal, not ten restarts";
    // A 0.0001 Hz format gets no converter from either maker.
    EXPECT_EQ(platform::AudioConverter::make(platform::AudioFormat::standard(0.0001, 1), to), nullptr);
    EXPECT_EQ(platform::RateConverter::make(0.0001, 16000), nullptr);
}
