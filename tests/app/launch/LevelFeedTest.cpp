// In a launched application the engine's level readings reach the recording display's shared feed, on
// the clock the feed keeps: fresh right after a buffer, stale half a second later, when the display
// falls back to the readings the engine hands onLevel.
#include "tests/app/launch/LaunchFixture.h"

#include "display/VoiceFeed.h"
#include "speech/DictationEngine.h"
#include "speech/SpeechHooks.h"

namespace murmelo::test {
namespace {

TEST_F(Launch, TheEnginesLevelReadingsReachTheDisplaysFeedOnItsClock) {
    launch();
    ASSERT_TRUE(SpeechHooks::pushLevels) << "set at launch";
    VoiceFeed::shared().clear();
    auto engine = DictationEngine::make("en-US");
    engine->onLevel = [](float) {};
    auto buffer = platform::PCMBuffer::make(platform::AudioFormat::standard(16000, 1), 1600);
    for (uint32_t i = 0; i < 1600; ++i) buffer->floatChannelData()[0][i] = (i % 2 ? 0.05f : -0.05f);
    buffer->setFrameLength(1600);

    engine->reportLevel(*buffer);
    EXPECT_TRUE(VoiceFeed::shared().fedRecently());
    const auto readings = VoiceFeed::shared().take();
    ASSERT_EQ(readings.size(), 4u) << "one reading per quarter of the buffer";
    for (float r : readings) EXPECT_NEAR(r, 0.6f, 1e-4);  // RMS 0.05 x 12
    platform::Clock::advance(0.4);
    EXPECT_TRUE(VoiceFeed::shared().fedRecently());
    platform::Clock::advance(0.2);
    EXPECT_FALSE(VoiceFeed::shared().fedRecently()) << "stale after half a second on the feed's own clock";
    platform::RunLoop::main().drainPosted();
}

}  // namespace
}  // namespace murmelo::test
