#include "app/FeedbackStart.h"

#include "account/NorvanePro.h"
#include "app/LaunchNeighbours.h"
#include "app/MenuNeighbours.h"
#include "feedback/Feedback.h"
#include "feedback/FeedbackReporter.h"
#include "platform/RunLoop.h"
#include "session/TakeHooks.h"

#include <chrono>
#include <future>
#include <memory>

namespace murmelo {

namespace {

// The account's token is read on the main loop; a report's worker waits for it there (bounded, so a
// main loop that is stuck or ending never holds a report forever: the report then goes without it).
std::optional<std::string> tokenOnTheMainLoop() {
    if (platform::RunLoop::isMainThread()) return NorvanePro::token();
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = answer->get_future();
    platform::RunLoop::main().post([answer] { answer->set_value(NorvanePro::token()); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return future.get();
}

}  // namespace

void installFeedbackStart() {
    LaunchNeighbours::feedbackStart = [](const std::optional<std::string>& ingestKey) {
        Feedback::appKey = "murmelo";
        if (ingestKey) Feedback::ingestKey = *ingestKey;
        Feedback::accountToken = tokenOnTheMainLoop;
        Feedback::tracksSuccess = true;
        Feedback::startRecords();
    };
    // The screenshot watch starts and the rewards copy is refreshed.
    LaunchNeighbours::feedbackReporterActivate = [] { FeedbackReporter::activate(); };
    // Every take, and a failed sign-in, feed the failure and journey records.
    TakeHooks::tried = [](const std::string& feature) { Feedback::tried(feature); };
    TakeHooks::succeeded = [](const std::string& feature) { Feedback::succeeded(feature); };
    TakeHooks::failed = [](const std::string& feature, const std::string& reason, const std::string& event) {
        Feedback::failed(feature, reason, nullptr, event);
    };
    MenuNeighbours::feedbackFailed = [](const std::string& feature, const std::string& reason, const std::string& event) {
        Feedback::failed(feature, reason, nullptr, event);
    };
}

}  // namespace murmelo
