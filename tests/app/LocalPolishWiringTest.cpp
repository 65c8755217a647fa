#include <gtest/gtest.h>

#include "app/ServiceWiring.h"
#include "platform/Clock.h"
#include "platform/LanguageModel.h"
#include "platform/System.h"
#include "platform/Task.h"
#include "session/SessionHooks.h"

namespace murmelo {
namespace {

using platform::LanguageModel;

// The session's on-device cleanup reaches the system's model through the guard, and answers nothing
// at once where there is no model.
TEST(LocalPolishWiring, TheSessionsOnDeviceCleanupAsksTheModelThroughTheGuard) {
    platform::Clock::useVirtual();
    LanguageModel::reset();
    platform::System::resetToDefaults();
    wireServices();
    const platform::Cancellation cancel;
    const std::string said = "So um send the deck to Prya today";
    EXPECT_EQ(SessionHooks::localPolish(said, {"Priya Raman"}, 2, cancel), std::nullopt);
    EXPECT_TRUE(LanguageModel::requests().empty());

    LanguageModel::installResponder([](const LanguageModel::Request& r) {
        // A refused answer for the second take: it adds a word.
        if (r.prompt.find("tomorrow") != std::string::npos)
            return LanguageModel::Script::answering("Send the whole deck tomorrow.", 0.3);
        return LanguageModel::Script::answering("Send the deck to Priya today.", 0.3);
    });
    EXPECT_EQ(SessionHooks::localPolish(said, {"Priya Raman"}, 2, cancel), "Send the deck to Priya today.");
    EXPECT_EQ(SessionHooks::localPolish("um send the deck tomorrow", {}, 2, cancel), std::nullopt);
    EXPECT_EQ(LanguageModel::requests().size(), 2u);
    platform::Task::waitAll();
    LanguageModel::reset();
    SessionHooks::reset();
    platform::Clock::useReal();
}

}  // namespace
}  // namespace murmelo
