#include "core/Prefs.h"
#include "core/Stats.h"
#include "core/PrefsEnums.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SystemLoad.h"
#include "speech/CloudSpeechChoice.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/CloudSpeechPause.h"
#include "speech/CloudSpeechUsage.h"
#include "speech/RazodiZedurid.h"

#include <gtest/gtest.h>

namespace {

namespace CS = murmelo::CloudSpeech;
using murmelo::SpeechEngine;
using platform::System::ThermalState;

class CloudChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::System::resetLoad();
        platform::System::setLoadAverages(std::vector<double>{0.5, 0.5, 0.5});
        platform::System::setActiveCores(8);
        murmelo::RazodiZedurid::setBackend(std::nullopt);
        CS::setPolishKeyHook(nullptr);
    }
    void TearDown() override {
        platform::RunLoop::main().drainPosted();
        murmelo::Stats::waitForQueue();
        platform::System::resetLoad();
        murmelo::RazodiZedurid::setBackend(std::nullopt);
    }
    static void server(bool signedIn, bool resting = false, bool refused = false) {
        murmelo::RazodiZedurid::Backend b;
        b.signedIn = [=] { return signedIn; };
        b.resting = [=] { return resting; };
        b.refusedForThisSignIn = [=] { return refused; };
        murmelo::RazodiZedurid::setBackend(b);
    }
};

TEST_F(CloudChoiceTest, EngineTitlesAndAnUnknownStoredChoiceReadsAsAutomatic) {
    EXPECT_EQ(murmelo::title(SpeechEngine::onDevice), "On this Mac");
    EXPECT_EQ(murmelo::title(SpeechEngine::cloud), "Cloud");
    EXPECT_EQ(murmelo::title(SpeechEngine::automatic), "Automatic");
    EXPECT_EQ(murmelo::speechEngineFromRaw("server"), std::nullopt);
    murmelo::Prefs::setSpeechEngine(SpeechEngine::onDevice);
    EXPECT_EQ(murmelo::Prefs::speechEngine(), SpeechEngine::onDevice);
}

TEST_F(CloudChoiceTest, RoutesAndTheChoiceDecideEachTake) {
    const struct {
        const char* name;
        SpeechEngine choice;
        bool key;
        bool studio;
        bool localReady;
        ThermalState thermal;
        double load1;
        bool available;
        bool use;
    } cases[] = {
        {"on this Mac, everything usable", SpeechEngine::onDevice, true, true, false, ThermalState::critical, 99, false, false},
        {"cloud, key, idle and ready", SpeechEngine::cloud, true, false, true, ThermalState::nominal, 0.5, true, true},
        {"cloud, no key, no server", SpeechEngine::cloud, false, false, false, ThermalState::critical, 99, false, false},
        {"cloud, server only", SpeechEngine::cloud, false, true, true, ThermalState::nominal, 0.5, true, true},
        {"automatic, server serves, idle", SpeechEngine::automatic, false, true, true, ThermalState::nominal, 0.5, true, true},
        {"automatic, key, ready, idle", SpeechEngine::automatic, true, false, true, ThermalState::nominal, 0.5, true, false},
        {"automatic, key, not ready", SpeechEngine::automatic, true, false, false, ThermalState::nominal, 0.5, true, true},
        {"automatic, 8 cores at 16.0", SpeechEngine::automatic, true, false, true, ThermalState::nominal, 16.0, true, true},
        {"automatic, 8 cores at 15.9", SpeechEngine::automatic, true, false, true, ThermalState::nominal, 15.9, true, false},
        {"automatic, serious", SpeechEngine::automatic, true, false, true, ThermalState::serious, 0.5, true, true},
        {"automatic, fair", SpeechEngine::automatic, true, false, true, ThermalState::fair, 0.5, true, false},
        {"automatic, nothing usable", SpeechEngine::automatic, false, false, false, ThermalState::critical, 99, false, false},
    };
    for (const auto& c : cases) {
        murmelo::Prefs::setSpeechEngine(c.choice);
        ASSERT_TRUE(CS::save({c.key ? "sk-k" : "", "", 10}));
        server(c.studio);
        platform::System::setThermalState(c.thermal);
        platform::System::setLoadAverages(std::vector<double>{c.load1, 1, 1});
        EXPECT_EQ(CS::available(), c.available) << c.name;
        EXPECT_EQ(CS::shouldUseCloud(c.localReady), c.use) << c.name;
        EXPECT_EQ(CS::openAIAvailable(), c.key) << c.name << ": the own key answers on its own";
        EXPECT_EQ(CS::studioAvailable(), c.studio) << c.name;
    }
}

TEST_F(CloudChoiceTest, BusyNeedsThreeLoadValues) {
    const struct {
        std::vector<double> load;
        int cores;
        bool busy;
    } cases[] = {
        {{16, 0, 0}, 8, true}, {{15.99, 30, 30}, 8, false}, {{16, 16}, 8, false},
        {{}, 8, false},        {{2, 0, 0}, 0, true},        {{1.9, 0, 0}, 1, false},
    };
    for (const auto& c : cases) {
        platform::System::setLoadAverages(c.load);
        platform::System::setActiveCores(c.cores);
        EXPECT_EQ(CS::machineIsBusy(), c.busy) << c.load.size() << " values, " << c.cores << " cores";
    }
}

TEST_F(CloudChoiceTest, TheOwnKeyRestsAtTheLimitAndWhilePaused) {
    murmelo::Prefs::setSpeechEngine(SpeechEngine::cloud);
    ASSERT_TRUE(CS::save({"sk-k", "", 10}));
    ASSERT_TRUE((CS::Usage{CS::Usage::thisMonth(), 100, 9.99, 3, 0}).save());
    EXPECT_TRUE(CS::openAIAvailable());
    ASSERT_TRUE((CS::Usage{CS::Usage::thisMonth(), 100, 10, 3, 0}).save());
    EXPECT_FALSE(CS::openAIAvailable());
    ASSERT_TRUE((CS::Usage{"1999-01", 100, 10, 3, 0}).save());
    EXPECT_TRUE(CS::openAIAvailable()) << "a new month starts from zero";
    ASSERT_TRUE(CS::save({"sk-k", "", 0}));
    EXPECT_FALSE(CS::openAIAvailable()) << "a limit of zero never passes";

    ASSERT_TRUE(CS::save({"sk-k", "", 10}));
    CS::pause(CS::Failure::auth, "sk-k", platform::Clock::now());
    EXPECT_FALSE(CS::openAIAvailable());
    server(true, true, false);  // the server rests too
    EXPECT_FALSE(CS::available());
    EXPECT_FALSE(CS::shouldUseCloud(false));
    server(true, false, true);
    EXPECT_FALSE(CS::available());
    CS::setPolishKeyHook([] { return CS::PolishKey{"openai", "sk-polish"}; });
    ASSERT_TRUE(CS::save({"", "", 10}));
    EXPECT_TRUE(CS::openAIAvailable()) << "the borrowed key is not the paused one";
    CS::setPolishKeyHook(nullptr);
}

}  // namespace
