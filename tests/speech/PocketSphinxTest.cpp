// The real path: a short spoken recording (made with espeak-ng and sox) heard through PocketSphinx as
// a file take. PocketSphinx hears synthetic speech poorly, so no test asserts its words; the take
// must produce text, partials, timed pieces and kept samples. Times are printed, never asserted.
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SpeechPocketSphinx.h"
#include "speech/DictationEngine.h"
#include "tests/speech/SpeechFixture.h"

#include <cstdio>

using namespace murmelo;
namespace PS = platform::Speech::PocketSphinx;

namespace {
bool modelHere() { return PS::modelPresent(); }
}

TEST(PocketSphinx, AFileTakeIsHeardWithPartialsTimedPiecesAndKeptSamples) {
    if (!modelHere()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    platform::Speech::useDefaultBackend();
    const std::string wav = fixture("speech/open-the-window.wav");
    const double t0 = platform::Clock::monotonic();
    ASSERT_TRUE(PS::load());
    std::printf("pocketsphinx model load: %.3f s (first load %.3f s)\n", platform::Clock::monotonic() - t0, PS::loadSeconds());

    auto engine = DictationEngine::make("en-US");
    // The callbacks run from the main loop, possibly after this body ends: what they write lives as
    // long as they do.
    struct Heard {
        std::vector<std::string> partials, pieces;
        std::vector<std::pair<double, double>> spans;
    };
    auto heard = std::make_shared<Heard>();
    auto& [partials, pieces, spans] = *heard;
    engine->onPartial = [heard](const std::string& t) { heard->partials.push_back(t); };
    engine->onPiece = [heard](const std::string& t, double s, double e) {
        heard->pieces.push_back(t);
        heard->spans.emplace_back(s, e);
    };
    engine->keepAudio = true;
    const double w0 = platform::Clock::monotonic();
    engine->prewarm();
    std::printf("prewarm: %.3f s\n", platform::Clock::monotonic() - w0);

    engine->start(DictationSource::file(wav));
    // The file is fed at the pace of speech: 3.03 s.
    platform::RunLoop::main().runFor(3.3);
    const std::string text = engine->stop();
    platform::RunLoop::main().drainPosted();
    std::printf("heard: \"%s\" (%zu partials, %zu pieces)\n", text.c_str(), partials.size(), pieces.size());
    EXPECT_FALSE(text.empty());
    EXPECT_GE(partials.size(), 1u);
    ASSERT_FALSE(pieces.empty());
    for (auto [s, e] : spans) EXPECT_LT(s, e);
    EXPECT_NEAR(double(engine->utteranceSampleCount()), 48476.0, 1600.0);
    EXPECT_EQ(engine->segments().size(), pieces.size());
}
