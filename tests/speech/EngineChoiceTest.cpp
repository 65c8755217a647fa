// Which engine a process makes: the operating system's version first, then "MURMELO_ENGINE", read once.
#include "platform/System.h"
#include "speech/DictationEngine.h"
#include "speech/EngineChoice.h"
#include "speech/LegacyDictationEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

using namespace murmelo;

namespace {
// Serves variables from a map and counts every read. The counter is atomic because the concurrency
// test reads from eight threads. The reader captures this, so the fake must outlive any
// EngineChoice given its reader.
struct FakeEnvironment {
    std::map<std::string, std::string> values;
    std::atomic<int> reads{0};
    EngineChoice::Environment reader() {
        return [this](const std::string& name) -> std::optional<std::string> {
            ++reads;
            auto it = values.find(name);
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
    }
};

// Each engine is classified by a dynamic cast to its concrete type.
bool isLegacy(const std::shared_ptr<DictationEngineProtocol>& e) {
    return std::dynamic_pointer_cast<LegacyDictationEngine>(e) != nullptr;
}
bool isAnalyzer(const std::shared_ptr<DictationEngineProtocol>& e) {
    return std::dynamic_pointer_cast<DictationEngine>(e) != nullptr;
}
}  // namespace

class EngineChoiceTest : public testing::Test {
protected:
    // Each test sets the OS version, and TearDown restores the system defaults.
    void TearDown() override { platform::System::resetToDefaults(); }
};

TEST_F(EngineChoiceTest, VersionThenVariable) {
    struct Case {
        int major;
        std::optional<std::string> value;
        bool analyzer;
    };
    // From version 26 on, only the exact value "legacy" picks the legacy engine. Other cases,
    // padding with spaces, and an empty value all keep the analyzer. Below 26 every value gives
    // legacy.
    const Case cases[] = {
        {26, std::nullopt, true}, {26, "legacy", false}, {26, "Legacy", true}, {26, "LEGACY", true},
        {26, "legacy ", true},    {26, " legacy", true}, {26, "", true},       {27, "legacy", false},
        {27, std::nullopt, true}, {15, std::nullopt, false}, {15, "legacy", false}, {15, "Legacy", false},
        {15, "legacy ", false},   {15, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + " / " + (c.value ? "\"" + *c.value + "\"" : "unset"));
        platform::System::setOSVersion({c.major, 0, 0});
        FakeEnvironment env;
        if (c.value) env.values[EngineChoice::variable] = *c.value;
        EngineChoice choice(env.reader());
        auto engine = choice.makeEngine("en-US");
        ASSERT_TRUE(engine);
        EXPECT_EQ(isAnalyzer(engine), c.analyzer);
        EXPECT_EQ(isLegacy(engine), !c.analyzer);
        EXPECT_EQ(choice.hasSpeechAnalyzer(), c.analyzer);
        EXPECT_FALSE(engine->isRunning()) << "a new engine is idle";
        // Below 26 the next test shows no read at all, hence at most one.
        EXPECT_LE(env.reads.load(), 1) << "the environment is read once";
    }
}

// One choice object across version changes. No read happens while the OS is too old. The first
// read at 26 is cached, so a later change to the variable does not change the engine.
TEST_F(EngineChoiceTest, TheEnvironmentIsReadOnceAndOnlyWhereTheAnalyzerCouldRun) {
    platform::System::setOSVersion({15, 7, 0});
    FakeEnvironment env;
    EngineChoice choice(env.reader());
    EXPECT_TRUE(isLegacy(choice.makeEngine("en-US")));
    EXPECT_EQ(env.reads.load(), 0) << "before macOS 26 the variable is not consulted";

    platform::System::setOSVersion({26, 0, 0});
    EXPECT_TRUE(isAnalyzer(choice.makeEngine("en-US")));
    EXPECT_EQ(env.reads.load(), 1);
    env.values[EngineChoice::variable] = "legacy";  // set after the first engine: changes nothing
    EXPECT_TRUE(isAnalyzer(choice.makeEngine("de-DE")));
    EXPECT_TRUE(choice.hasSpeechAnalyzer());
    EXPECT_EQ(env.reads.load(), 1);
}

// Eight threads ask at once on a fresh choice. All must see the legacy value, and the environment
// must be read only once.
TEST_F(EngineChoiceTest, ConcurrentFirstReadersSeeOneValue) {
    platform::System::setOSVersion({26, 0, 0});
    FakeEnvironment env;
    env.values[EngineChoice::variable] = "legacy";
    EngineChoice choice(env.reader());
    std::atomic<int> analyzers{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { analyzers += choice.hasSpeechAnalyzer() ? 1 : 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(analyzers.load(), 0);
    EXPECT_EQ(env.reads.load(), 1);
}

// The process-wide choice reads the real environment once. The result before any change follows
// the variable as it was at the start of the test.
TEST_F(EngineChoiceTest, TheProcessChoiceReadsTheRealEnvironmentOnce) {
    platform::System::setOSVersion({26, 0, 0});
    const char* before = std::getenv(EngineChoice::variable);
    const bool first = DictationSupport::hasSpeechAnalyzer();
    EXPECT_EQ(first, !(before && std::string(before) == "legacy"));
    ::setenv(EngineChoice::variable, first ? "legacy" : "analyzer", 1);
    EXPECT_EQ(DictationSupport::hasSpeechAnalyzer(), first) << "a change after the first use takes effect in a new process";
    EXPECT_EQ(isAnalyzer(DictationSupport::makeEngine("en-US")), first);
    if (before) ::setenv(EngineChoice::variable, before, 1);
    else ::unsetenv(EngineChoice::variable);
    // Dropping to version 14 still gives legacy after the cached read, so the version is checked
    // again on each call.
    platform::System::setOSVersion({14, 0, 0});
    EXPECT_TRUE(isLegacy(DictationSupport::makeEngine("en-US")));
    EXPECT_FALSE(DictationSupport::hasSpeechAnalyzer());
}
