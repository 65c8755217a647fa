// Level readings, the signal level, the too-quiet judgement and the voice gate around a take.
#include "speech/DictationSupport.h"
#include "tests/speech/AudioFiles.h"
#include "tests/speech/SpeechFixture.h"

#include <cmath>

using namespace murmelo;
using Step = Scripted::Step;
using platform::Speech::TextRun;
using platform::Speech::TimeRange;

namespace {
// Builds a mono float buffer whose samples alternate between +value and -value, so its RMS is
// exactly value. Capacity is at least one frame so that a zero-length buffer can still be made.
std::shared_ptr<platform::PCMBuffer> constant(uint32_t frames, float value, double rate = 48000) {
    auto b = platform::PCMBuffer::make(platform::AudioFormat::standard(rate, 1), std::max(frames, 1u));
    for (uint32_t i = 0; i < frames; ++i) b->floatChannelData()[0][i] = (i % 2 ? value : -value);
    b->setFrameLength(frames);
    return b;
}
}  // namespace

// Records every reading passed to onLevel, in order, across reportLevel calls.
class Levels : public SpeechTest {
protected:
    std::vector<float> readings;
    void SetUp() override {
        SpeechTest::SetUp();
        makeEngine();
        engine->onLevel = [this](float r) { readings.push_back(r); };
    }
    // Feeds every buffer of a running file take (one per 0.1 s of virtual time).
    void feedAll(size_t buffers) {
        stepUntil([&] { return engine->levels().size(); }, buffers);
        // An exact count catches a buffer that was fed twice, which reaching the count alone would
        // not.
        ASSERT_EQ(engine->levels().size(), buffers);
    }
};

TEST_F(Levels, ReadingsPerBufferSize) {
    struct Case {
        uint32_t frames;
        size_t readings;
    };
    // Pins how many readings each buffer size yields: 4800 frames give 4, 4410 give 5, and buffers
    // of 6 frames or fewer give one reading per frame.
    const Case cases[] = {{4800, 4}, {4410, 5}, {6, 6}, {3, 3}, {1, 1}};
    for (auto c : cases) {
        readings.clear();
        pushed.clear();
        engine->reportLevel(*constant(c.frames, 0.05f));
        pumpUntil([&] { return readings.size() == c.readings; });
        ASSERT_EQ(readings.size(), c.readings) << c.frames << " frames";
        // Each reading is the RMS scaled by 12: 0.05 × 12 = 0.6.
        for (float r : readings) EXPECT_NEAR(r, 0.6f, 1e-5) << "RMS 0.05 x 12";
        // pushed holds what went to the level feed. Each buffer's readings arrive there as one
        // list.
        ASSERT_EQ(pushed.size(), 1u) << "the whole list goes to the level feed at once";
        EXPECT_EQ(pushed[0], readings);
    }
    readings.clear();
    engine->reportLevel(*constant(4800, 0.5f));
    pumpUntil([&] { return readings.size() == 4; });
    // 0.5 × 12 = 6 is clamped to 1.0.
    for (float r : readings) EXPECT_EQ(r, 1.0f) << "capped at 1";
}

TEST_F(Levels, BuffersWithoutFramesOrFloatsAreSkipped) {
    engine->reportLevel(*constant(0, 0.1f));
    auto ints = platform::PCMBuffer::make(platform::AudioFormat::int16(16000, 1), 1600);
    ints->setFrameLength(1600);
    engine->reportLevel(*ints);
    // The predicate never holds, so this just pumps for 0.05 s to let any stray reading arrive.
    pumpUntil([] { return false; }, 0.05);
    EXPECT_TRUE(engine->levels().empty());
    EXPECT_TRUE(readings.empty());
    EXPECT_TRUE(pushed.empty());
}

TEST_F(Levels, TwelveHundredReadingsAreKeptAndTheBarsGoOn) {
    // Twelve hundred quiet buffers fill the stored history before one loud buffer follows.
    for (int i = 0; i < 1200; ++i) engine->reportLevel(*constant(4800, 0.01f));
    engine->reportLevel(*constant(4800, 0.9f));
    pumpUntil([&] { return readings.size() == 1201 * 4; });
    EXPECT_EQ(engine->levels().size(), 1200u);
    EXPECT_EQ(engine->levelSeconds().size(), 1200u);
    // Every stored level is 0.01, so the signal level stays 0.01. The loud buffer beyond the limit
    // is not stored.
    EXPECT_EQ(engine->signalLevel(), 0.01f) << "the 1201st buffer no longer moves the signal level";
    // 0.9 × 12 is clamped to 1.0, the same as in the earlier case.
    EXPECT_EQ(readings.back(), 1.0f) << "but still moves the bars";
}

TEST_F(Levels, SignalLevelIsTheEightiethPercentile) {
    EXPECT_EQ(engine->signalLevel(), 0);
    // The levels 1.0 down to 0.1 are fed in falling order. Sorted ascending, the ninth of the ten
    // is 0.9, whatever order they arrived in.
    for (int i = 10; i >= 1; --i) engine->reportLevel(*constant(4800, float(i) / 10));
    EXPECT_NEAR(engine->signalLevel(), 0.9f, 1e-6);
    // The first buffer is 4800 frames at 48 kHz, so its time mark is 0.1 s.
    EXPECT_NEAR(engine->levelSeconds()[0], 0.1, 1e-12);
}

TEST_F(Levels, TooQuietAgainstTheFloorOrTheMicsUsual) {
    struct Case {
        std::optional<VoiceGate::Learned> learned;
        float signal;
        bool tooQuiet;
        std::optional<float> gap;
    };
    // at12 is the amplitude 12 dB below the learned −30 dB: 10^(−42/20).
    const float at12 = std::pow(10.0f, (-30.0f - 12.0f) / 20.0f);
    // A Learned holds the mic's usual level in dB and the number of takes behind it. At 8 takes or
    // more the usual decides, and below that the fixed floor of 0.05 decides.
    const Case cases[] = {
        {VoiceGate::Learned{-30.0f, 25}, at12, true, 12.0f},                   // exactly 12 dB under
        {VoiceGate::Learned{-30.0f, 25}, at12 * 1.01f, false, std::nullopt},   // just under 12 dB
        {std::nullopt, 0.05f, false, std::nullopt},                            // exactly the floor
        {std::nullopt, 0.0499f, true, std::nullopt},
        {VoiceGate::Learned{-30.0f, 7}, 0.02f, true, std::nullopt},            // 7 takes: the floor decides
        {VoiceGate::Learned{-30.0f, 8}, 0.02f, false, std::nullopt},           // 8 takes: the usual decides
    };
    for (const auto& c : cases) {
        // An absent case is passed on as a Learned with no level and zero takes.
        VoiceGate::setBenchLearned(c.learned ? c.learned : VoiceGate::Learned{std::nullopt, 0});
        // With 8 takes, 0.02 (about −34 dB) is only about 4 dB under −30, so it is not too quiet.
        // With 7 takes it is under the 0.05 floor.
        EXPECT_EQ(DictationSupport::tooQuiet(c.signal, "Mic"), c.tooQuiet) << c.signal;
        if (c.gap) {
            EXPECT_NEAR(*DictationSupport::underUsual(c.signal, "Mic"), *c.gap, 1e-3);
        }
    }
    // Clears the override so that later tests see no learned level.
    VoiceGate::setBenchLearned(std::nullopt);
    EXPECT_FALSE(DictationSupport::underUsual(0.02f, std::nullopt).has_value());
    // Without a mic name there is no usual level to compare against, so the floor decides and 0.02
    // is too quiet.
    EXPECT_TRUE(DictationSupport::tooQuiet(0.02f, std::nullopt));
}

TEST_F(Levels, GateClearOnlyAfterTheCaptureAndOnlyForTimedWordsWithoutALongTail) {
    struct Case {
        const char* name;
        bool onlyMyVoice;
        std::vector<TextRun> runs;
        bool clear;
    };
    const Case cases[] = {
        {"setting off", false, {{"Hello", TimeRange{0.1, 0.4}}}, true},
        {"setting on, near words", true, {{"Hello", TimeRange{0.1, 0.4}}}, true},
        {"punctuation only", true, {{".", TimeRange{0.1, 0.4}}}, false},
        {"a word without a time span", true, {{"Hello", std::nullopt}}, false},
        {"0.7 s of audio after the last word", true, {{"Hello", TimeRange{0.0, 0.1}}}, false},
    };
    for (const auto& c : cases) {
        // The setting persists between cases, so each case sets it explicitly.
        platform::Defaults::standard().setBool("onlyMyVoice", c.onlyMyVoice);
        Scripted::Take take;
        take.steps = {Step::runs(c.runs, true, {0, 0.5})};
        Scripted::queueTake(take);
        engine->start(DictationSource::file(writeTake("take.wav", {{0.8, 0.2f}})));
        pumpUntil([&] { return engine->segments().size() == 1; });
        // gateClear() stays false while the take is capturing, before any verdict, in every case.
        EXPECT_FALSE(engine->gateClear()) << c.name << ": never clear while capturing";
        // Eight buffers of 0.1 s cover the 0.8 s take.
        feedAll(8);
        engine->stop();
        EXPECT_EQ(engine->gateClear(), c.clear) << c.name;
    }
}

// Runs takes through the voice gate, with results that can be dropped by piece or by word.
class Gate : public Levels {
protected:
    // Three pieces over three seconds; the middle one `middle` loud, the others 0.3.
    std::string threePieces(float middle, bool keep = true) {
        // keepAudio keeps the take's samples, so the tests can look at what the gate silenced.
        engine->keepAudio = keep;
        Scripted::Take take;
        take.steps = {Step::runs({{"Hello", std::nullopt}}, true, {0.0, 1.0}),
                      Step::runs({{" far", std::nullopt}}, true, {1.0, 1.0}),
                      Step::runs({{" again", std::nullopt}}, true, {2.0, 1.0})};
        Scripted::queueTake(take);
        engine->start(DictationSource::file(writeTake("take.wav", {{1.0, 0.3f}, {1.0, middle}, {1.0, 0.3f}})));
        // Thirty buffers of 0.1 s cover the whole 3 seconds.
        feedAll(30);
        return engine->stop();
    }
};

TEST_F(Gate, OffReturnsTheTextAndRecordsNoVerdict) {
    // Even a very quiet middle piece is kept when the setting is off, and no verdict is recorded.
    EXPECT_EQ(threePieces(0.003f), "Hello far again");
    EXPECT_FALSE(engine->lastGate().has_value());
}

TEST_F(Gate, AVerdictThatChangesNothingIsStillRecorded) {
    platform::Defaults::standard().setBool("onlyMyVoice", true);
    EXPECT_EQ(threePieces(0.3f), "Hello far again");
    ASSERT_TRUE(engine->lastGate().has_value());
    EXPECT_FALSE(engine->lastGate()->changed());
    EXPECT_EQ(engine->lastUngatedText(), "Hello far again");
    // Three runs give three words.
    EXPECT_EQ(engine->lastWords().size(), 3u);
}

TEST_F(Gate, PieceModeDropsTheFarPieceFromTextSegmentsAndKeptAudio) {
    platform::Defaults::standard().setBool("onlyMyVoice", true);
    EXPECT_EQ(threePieces(0.003f), "Hello again");
    EXPECT_EQ(engine->segments(), (std::vector<std::string>{"Hello", "again"}));
    const auto kept = engine->utteranceSamples();
    // 48000 samples for 3 seconds puts the kept audio at 16000 samples a second. The 1100 allows
    // for rounding at the piece edges.
    ASSERT_NEAR(double(kept.size()), 48000.0, 1100.0);
    float far = 0, near = 0;
    // The range 17000 to 31000 lies inside the second second (16000 to 32000), the far piece. The
    // range 1000 to 15000 lies inside the first second, which is loud.
    for (size_t i = 17000; i < 31000; ++i) far = std::max(far, std::abs(kept[i]));
    for (size_t i = 1000; i < 15000; ++i) near = std::max(near, std::abs(kept[i]));
    EXPECT_EQ(far, 0.0f) << "the far span is silenced";
    EXPECT_GT(near, 0.1f);
}

TEST_F(Gate, WordModeRebuildsFromTheKeptWords) {
    platform::Defaults::standard().setBool("onlyMyVoice", true);
    Scripted::Take take;
    auto words = [](std::vector<std::string> w, double from) {
        std::vector<TextRun> runs;
        // Each word lasts 0.3 s and starts at from + 0.3 × i, so three words fill 0.9 s of each
        // second.
        for (size_t i = 0; i < w.size(); ++i) runs.push_back({w[i], TimeRange{from + 0.3 * double(i), 0.3}});
        return runs;
    };
    take.steps = {Step::runs(words({"one", " two", " three"}, 0.0), true, {0.0, 0.9}),
                  Step::runs(words({" far", " away", " there"}, 1.0), true, {1.0, 0.9}),
                  Step::runs(words({" four", " five", " six"}, 2.0), true, {2.0, 0.9})};
    Scripted::queueTake(take);
    // Only the middle second is quiet. Its timed words, and only those, should be dropped.
    engine->start(DictationSource::file(writeTake("take.wav", {{1.0, 0.3f}, {1.0, 0.003f}, {1.0, 0.3f}})));
    feedAll(30);
    const auto text = engine->stop();
    ASSERT_TRUE(engine->lastGate().has_value());
    EXPECT_TRUE(engine->lastGate()->changed());
    EXPECT_EQ(text.find("far"), std::string::npos) << text;
    EXPECT_NE(text.find("one two three"), std::string::npos) << text;
}

TEST_F(Gate, AWholeFarTakeEndsEmptyAndSilent) {
    platform::Defaults::standard().setBool("onlyMyVoice", true);
    // A usual level of −10 dB over 25 takes makes the 0.003 take far under the mic's usual.
    VoiceGate::setBenchLearned(VoiceGate::Learned{-10.0f, 25});
    engine->keepAudio = true;
    Scripted::Take take;
    take.steps = {Step::runs({{"far", std::nullopt}}, true, {0.0, 1.5})};
    Scripted::queueTake(take);
    engine->start(DictationSource::file(writeTake("quiet.wav", {{2.0, 0.003f}})));
    feedAll(20);
    EXPECT_EQ(engine->stop(), "");
    ASSERT_TRUE(engine->lastGate().has_value());
    EXPECT_TRUE(engine->lastGate()->dropAll);
    EXPECT_TRUE(engine->segments().empty());
    const auto kept = engine->utteranceSamples();
    ASSERT_FALSE(kept.empty());
    // Even the loudest kept sample is zero, so the whole take was silenced and not trimmed.
    EXPECT_EQ(*std::max_element(kept.begin(), kept.end()), 0.0f);
    VoiceGate::setBenchLearned(std::nullopt);
}
