// A take's audio belongs to the take that started it: a stop followed at once by a new start (before
// the old file feed's next buffer is due) ends the old feed there, and the new take hears, measures and
// keeps only its own file. Both engines.
#include "tests/speech/LegacyFixture.h"

using namespace murmelo;

namespace {

class TakeFeed : public LegacyTest {
protected:
    // Both engines behind what the test needs of them.
    struct Engine {
        std::shared_ptr<DictationEngineProtocol> protocol;
        std::function<std::vector<float>()> levels;
    };
    Engine make(bool legacyEngine) {
        if (legacyEngine) {
            auto e = makeLegacy();
            return {e, [e] { return e->levels(); }};
        }
        auto e = makeEngine();
        return {e, [e] { return e->levels(); }};
    }
};

TEST_F(TakeFeed, AStopThenAQuickStartGivesTheNewTakeNoneOfTheOldFile) {
    const auto loud = writeTake("loud.wav", {{2.0, 0.5f}});
    const auto quiet = writeTake("quiet.wav", {{0.5, 0.02f}});
    for (bool legacyEngine : {false, true}) {
        SCOPED_TRACE(legacyEngine ? "older recognizer" : "speech analyzer");
        auto e = make(legacyEngine);
        e.protocol->keepAudio = true;
        e.protocol->start(DictationSource::file(loud));
        stepUntil([&] { return e.levels().size(); }, 3);
        e.protocol->stop();
        // Within the same tenth of a second: the old feed's next buffer is not due yet.
        e.protocol->start(DictationSource::file(quiet));
        ASSERT_TRUE(e.protocol->isRunning());
        stepUntil([&] { return e.levels().size(); }, 5);
        // Long enough for every buffer left in the loud file to have come, had its feed gone on.
        for (int i = 0; i < 20; ++i) {
            platform::Clock::advance(0.1);
            pumpUntil([] { return false; }, 0.005);
        }
        const auto levels = e.levels();
        EXPECT_EQ(levels.size(), 5u) << "the quiet file's five buffers, and nothing else";
        for (float l : levels) EXPECT_LT(l, 0.05f) << "a buffer of the loud file reached the new take";
        EXPECT_EQ(e.protocol->utteranceSampleCount(), 8000) << "only the quiet file's half second is kept";
        e.protocol->stop();
        ASSERT_TRUE(pumpUntil([] { return platform::Clock::parkedCount() == 0; })) << "both feeds ended";
    }
}

}  // namespace
