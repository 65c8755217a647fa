// The real path on the older engine: the committed spoken recording (espeak-ng) as a file take heard
// by PocketSphinx through the request-style recognizer. Its words are not asserted; the take must give
// text. Virtual time moves a tenth of a second once the feed waits for its next buffer.
#include "platform/SpeechPocketSphinx.h"
#include "tests/speech/LegacyFixture.h"

#include <chrono>
#include <cstdio>

using namespace murmelo;

class LegacyPocketSphinx : public LegacyTest {};

TEST_F(LegacyPocketSphinx, TheCommittedRecordingIsHeardAsAFileTake) {
    if (!platform::Speech::PocketSphinx::modelPresent()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    platform::Speech::useDefaultBackend();
    auto e = makeLegacy();
    e->keepAudio = true;
    const auto w0 = std::chrono::steady_clock::now();
    e->prewarm();
    const double warm = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    e->start(DictationSource::file(fixture("speech/open-the-window.wav")));
    // 3.03 s of audio: 31 buffers, one per tenth of a second.
    for (size_t fed = 1; fed < 31; ++fed) {
        ASSERT_TRUE(pumpUntil([&] { return e->levels().size() >= fed && platform::Clock::parkedCount() >= 1; }));
        platform::Clock::advance(0.1);
    }
    ASSERT_TRUE(pumpUntil([&] { return e->levels().size() == 31; }));
    const auto s0 = std::chrono::steady_clock::now();
    const std::string text = e->stop();
    const double tail = std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
    settle();
    // A slow machine may cut the stop short; the last request still ends once its decoder has caught up,
    // and nothing of it may be left running when the test ends.
    pumpUntil([&] {
        settle();
        return requestEnds() >= size_t(e->generation());
    }, 30);
    std::printf("legacy engine heard: \"%s\" (%zu partials, %zu requests, warm-up %.3f s, stop %.3f s)\n", text.c_str(),
                count("partial:"), size_t(e->generation()), warm, tail);
    EXPECT_FALSE(text.empty());
    EXPECT_GE(count("partial:"), 1u);
    EXPECT_EQ(count("error:"), 0u);
    EXPECT_FALSE(e->segments().empty());
    EXPECT_NEAR(double(e->utteranceSampleCount()), 48476.0, 1600.0);
}
