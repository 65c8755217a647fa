// The voice gate's verdicts on the edge cases, learning, and its log (owner-only, trimmed, forgotten).
#include "core/Transcript.h"
#include "input/VoiceGate.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace murmelo;
using namespace murmelo::VoiceGate;

namespace {
// Tests VoiceGate, which compares a take's loudness with the level learned for the mic and drops
// pieces, word stretches or the whole take as far speech. It also covers rebuilding text, muting
// samples, slow learning and the owner-only log. framesOf turns (seconds, dB) parts into
// 0.1-second frames with linear amplitude, so quiet at -54 dB fills the gaps and voice at -18.4 dB
// sits just above a learned -18.0. Learned levels live in Defaults under voiceGate.near plus the
// mic name. Before each test the fixture clears any bench level and turns learning on.
const float quiet = -54.0f, voice = -18.4f;
std::vector<Frame> framesOf(const std::vector<std::pair<double, float>>& parts) {
    std::vector<Frame> out;
    for (const auto& [secs, level] : parts) {
        // Each part gives round(secs*10) frames, so 0.3 s makes 3 frames and 1.5 s makes 15; each
        // frame's amplitude is 10^(dB/20).
        const int n = int(std::lround(secs * 10));
        for (int i = 0; i < n; ++i) out.push_back({0.1, std::pow(10.0f, level / 20.0f)});
    }
    return out;
}
struct GateTest : testing::Test {
    void SetUp() override {
        setBenchLearned(std::nullopt);
        setLearning(true);
    }
    void TearDown() override {
        setBenchLearned(std::nullopt);
        platform::SerialQueue::drainAll();  // usage counters finish writing before the process ends
    }
};
}  // namespace

TEST_F(GateTest, SelftestPasses) { EXPECT_TRUE(selftest()); }

TEST_F(GateTest, PiecesNearFarAndWholeTake) {
    {
        auto v = analyze(framesOf({{0.3, quiet}, {2, voice}, {0.2, quiet}, {2, voice}, {0.2, quiet}, {1.5, voice}}),
                         {{0.3, 2.3}, {2.5, 4.5}, {4.7, 6.2}}, -18.0f, 20);
        EXPECT_FALSE(v.changed()) << v.reason;
    }
    {
        // The last piece is at -38.4 dB, 20.4 dB under the learned -18.0 with 20 takes behind it,
        // so only that piece is dropped and its own time range becomes the far span.
        auto v = analyze(framesOf({{0.3, quiet}, {2, voice}, {0.2, quiet}, {2, voice}, {0.3, quiet}, {1.5, -38.4f}}),
                         {{0.3, 2.3}, {2.5, 4.5}, {4.8, 6.3}}, -18.0f, 20);
        EXPECT_EQ(v.keepPiece, (std::vector<bool>{true, true, false}));
        ASSERT_EQ(v.farSpans.size(), 1u);
        EXPECT_EQ(v.farSpans[0], std::make_pair(4.8, 6.3));
        EXPECT_EQ(v.reason, "dropped 1 of 3 pieces as far speech");
    }
    {
        // A lone piece 24.4 dB under the learned level drops the whole take. Its far span ends at
        // 1.8 s, the end of the audio (0.2+1.4+0.2), not at the piece's 1.6.
        auto v = analyze(framesOf({{0.2, quiet}, {1.4, -42.4f}, {0.2, quiet}}), {{0.2, 1.6}}, -18.0f, 20);
        EXPECT_TRUE(v.dropAll);
        ASSERT_EQ(v.farSpans.size(), 1u);
        EXPECT_NEAR(v.farSpans[0].second, 1.8, 1e-9);
        EXPECT_EQ(v.reason, "whole take far: 24.4 dB under this mic's usual -18.0");
    }
    EXPECT_FALSE(analyze(framesOf({{0.2, quiet}, {3, -34.8f}, {0.2, quiet}}), {{0.2, 3.2}}, -18.0f, 20).dropAll)
        << "16.8 dB under is not far enough";
    EXPECT_FALSE(analyze(framesOf({{0.2, quiet}, {1.4, -42.4f}, {0.2, quiet}}), {{0.2, 1.6}}, -18.0f, 3).changed())
        << "3 learned takes are not trusted";
    EXPECT_FALSE(analyze(framesOf({{0.2, quiet}, {8, -38.4f}, {0.2, quiet}}), {{0.2, 8.2}}, -18.0f, 20).dropAll)
        << "a take of 6 s or more is never dropped whole";
    auto v = analyze(framesOf({{0.3, quiet}, {2, voice}}), {{1.0, 1.0}}, std::nullopt, 0);
    EXPECT_EQ(v.keepPiece, std::vector<bool>{true}) << "a piece without a time range stays";
}

TEST_F(GateTest, WordsAndStretches) {
    {
        auto f = framesOf({{0.3, quiet}, {3, voice}, {0.3, quiet}, {1.5, -38.4f}});
        // The last two words, 3.6 to 5.1 s, fall wholly in the -38.4 dB part, which starts after
        // 0.3+3+0.3 s, and are dropped as one stretch.
        std::vector<std::vector<Word>> w{{{"Send ", 0.3, 1.3}, {"it ", 1.3, 2.3}, {"now ", 2.3, 3.3},
                                          {"turn ", 3.6, 4.2}, {"left", 4.2, 5.1}}};
        auto v = analyzeWords(f, w, -18.0f, 20);
        EXPECT_EQ(v.keepPiece, (std::vector<bool>{true, true, true, false, false}));
        EXPECT_EQ(v.reason, "dropped 1 far stretch (2 words)");
        EXPECT_EQ(rebuild(w, v.keepPiece), std::vector<std::string>{"Send it now "});
    }
    {
        auto f = framesOf({{0.3, quiet}, {3, voice}, {0.3, -38.4f}, {3, voice}});
        // The soft word covers only the 0.3-second dip between two voiced parts, so nothing
        // changes.
        std::vector<std::vector<Word>> w{{{"one ", 0.3, 3.3}, {"soft ", 3.3, 3.6}, {"two", 3.6, 6.6}}};
        EXPECT_FALSE(analyzeWords(f, w, -18.0f, 20).changed()) << "one soft word between the voice stays";
    }
}

TEST_F(GateTest, RebuildAndMute) {
    std::vector<std::vector<Word>> w{{{"Hi ", 0, 0.5}, {"yet", 0.5, 1}}, {{"?", 1, 1.1}}};
    // The keep flags run over the words of all pieces in order, and rebuild returns one string per
    // piece.
    EXPECT_EQ(rebuild(w, {true, false, true}), (std::vector<std::string>{"Hi ", ""}));
    EXPECT_EQ(rebuild({{{"a  ", 0, 1}, {" b", 1, 2}}}, {true, true}), std::vector<std::string>{"a  b"})
        << "blanks are collapsed in one left-to-right pass";
    std::vector<float> s(32000, 1.0f);
    // Mute spans are in seconds at 16 samples per millisecond, so 0.5 to 1.0 s clears samples 8000
    // up to, but not including, 16000.
    mute(s, {{0.5, 1.0}});
    EXPECT_EQ(s[7999], 1.0f);
    EXPECT_EQ(s[8000], 0.0f);
    EXPECT_EQ(s[15999], 0.0f);
    EXPECT_EQ(s[16000], 1.0f);
    std::vector<float> t(100, 1.0f);
    // A span that starts before zero is clipped to the first sample, and one that ends past the
    // buffer is clipped to the last. So 0.001 s covers samples 0 to 15, and 0.005 s starts at
    // sample 80.
    mute(t, {{-1.0, 0.001}, {0.005, 1.0}});
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[16], 1.0f);
    EXPECT_EQ(t[80], 0.0f);
    EXPECT_EQ(t[99], 0.0f);
}

TEST_F(GateTest, LearningMovesSlowly) {
    auto take = [](float level) {
        return analyze(framesOf({{0.3, quiet}, {3, level}, {0.3, quiet}}), {}, std::nullopt, 0);
    };
    EXPECT_EQ(learned("Yeti"), Learned{});
    learn("Yeti", take(-20.0f));
    auto l = learned("Yeti");
    ASSERT_TRUE(l.db.has_value());
    EXPECT_NEAR(*l.db, -20.0f, 0.01f);
    EXPECT_EQ(l.takes, 1);
    // The second take moves the level from -20 to -21.5, which is 1.5 dB or 15% of the 10 dB gap,
    // and counts as the second take.
    learn("Yeti", take(-30.0f));
    l = learned("Yeti");
    EXPECT_NEAR(*l.db, -21.5f, 0.01f);
    EXPECT_EQ(l.takes, 2);
    learn("Yeti", analyze(framesOf({{0.4, voice}}), {}, std::nullopt, 0));
    EXPECT_EQ(learned("Yeti").takes, 2) << "a take too short to judge teaches nothing";
    setLearning(false);
    learn("Yeti", take(-20.0f));
    EXPECT_EQ(learned("Yeti").takes, 2);
    // An entry whose db is a string and whose n is fractional reads back as nothing learned.
    platform::Defaults::standard().set("voiceGate.near.Odd",
                                       platform::DefaultsValue::dictionary({{"db", "loud"}, {"n", 2.5}}));
    EXPECT_EQ(learned("Odd"), Learned{});
}

TEST_F(GateTest, LogIsOwnerOnlyAndOnlyForChangedVerdicts) {
    // A fixed virtual clock gives the log's time column a known value.
    platform::Clock::useVirtual(1'800'000'000.0);
    Verdict kept;
    // A verdict that changed nothing writes no log, not even an empty file.
    log(kept, "Yeti", "hello");
    EXPECT_FALSE(platform::Files::exists(logPath()));
    Verdict changed;
    changed.keepPiece = {true, false};
    changed.nearDB = -18.44f;
    changed.reason = "dropped 1 of 2 pieces as far speech";
    log(changed, "Yeti", "hello\nthere");
    const auto text = platform::Files::read(logPath());
    ASSERT_TRUE(text.has_value());
    // The line has five tab-separated fields: time, mic, the near level to one decimal (-18.44
    // shows as -18.4), the reason, and the heard words with the newline turned into a space.
    EXPECT_EQ(*text, "2027-01-15T08:00:00Z\tYeti\tnear -18.4 dB\tdropped 1 of 2 pieces as far speech\theard: hello there\n");
    EXPECT_EQ(platform::Files::mode(logPath()), mode_t(0600)) << "the log holds dictated words";
    setBenchLearned(Learned{-18.0f, 20});
    log(changed, "Yeti", "bench");
    EXPECT_EQ(platform::Files::read(logPath()), text) << "a bench never writes the log";
}

TEST_F(GateTest, LogIsTrimmedLikeTheHotkeyLog) {
    Verdict changed;
    changed.dropAll = true;
    changed.nearDB = -40;
    changed.reason = "whole take far";
    const std::string words(150, 'w');
    auto lineCount = [] {
        int n = 0;
        for (char c : platform::Files::read(logPath()).value_or("")) n += c == '\n';
        return n;
    };
    // About 200 bytes a line: the file passes 96,000 bytes near line 460 and is then cut to 600 lines at most.
    for (int i = 0; i < 450; ++i) log(changed, "Yeti", words);
    EXPECT_EQ(lineCount(), 450) << "nothing is trimmed below the size limit";
    for (int i = 0; i < 200; ++i) log(changed, "Yeti", words);
    EXPECT_EQ(lineCount(), logMaxLines);
    const auto text = platform::Files::read(logPath()).value_or("");
    // The trim keeps whole lines, so the file still ends with a newline.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(platform::Files::mode(logPath()), mode_t(0600)) << "a trim keeps the file owner-only";
}

TEST_F(GateTest, ForgetEverythingDeletesTheLog) {
    Verdict changed;
    changed.dropAll = true;
    changed.nearDB = -40;
    log(changed, "Yeti", "secret words");
    ASSERT_TRUE(platform::Files::exists(logPath()));
    // The hook is installed before forgetEverything, and the test relies on it to delete the log.
    installForgetHook();
    Transcript::forgetEverything();
    EXPECT_FALSE(platform::Files::exists(logPath()));
}
