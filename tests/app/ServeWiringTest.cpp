// The session's polish hooks reach the routing, limits, AI-plans run, own-key rewrite and Tighten once
// the services are wired.
#include <gtest/gtest.h>

#include "app/ServiceWiring.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "polish/Polish.h"
#include "session/SessionHooks.h"
#include "speech/DirUvoreVovi.h"
#include "speech/Seats.h"

#include <optional>
#include <string>
#include <thread>

namespace murmelo {
namespace {

// Joins times copies with single spaces, so 150 gives "word word …" with 150 words and no trailing
// space.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (out.empty() ? "" : " ") + piece;
    return out;
}

// Wires the services for one test. The destructor undoes that in order: it waits for all tasks, so
// anything they post is queued. It then drains those posts, clears both stub backends and resets
// the hooks, so the next test starts unwired.
struct Wired {
    Wired() { wireServices(); }
    ~Wired() {
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        Seats::setBackend(std::nullopt);
        DirUvoreVovi::setBackend(std::nullopt);
        SessionHooks::reset();
    }
};

TEST(ServeWiring, RouteLimitAndOfferComeFromPolishServeAndTighten) {
    Wired wired;
    // Before a key is saved or a backend is set, nothing can serve a polish.
    EXPECT_EQ(SessionHooks::polishRoute(), PolishRoute::none);
    ASSERT_TRUE(Polish::save({"anthropic", "sk-test", "claude-test"}));
    EXPECT_EQ(SessionHooks::polishRoute(), PolishRoute::key);
    // A backend whose first function returns true makes the route seats even though a key is
    // saved.
    DirUvoreVovi::setBackend(DirUvoreVovi::Backend{[] { return true; }, {}});
    EXPECT_EQ(SessionHooks::polishRoute(), PolishRoute::seats);

    // The limit depends on level and length: 3.5 s for polished at 60, 7.0 s for medium at 120.
    EXPECT_DOUBLE_EQ(SessionHooks::polishLimit(CleanupLevel::polished, 60), 3.5);
    EXPECT_DOUBLE_EQ(SessionHooks::polishLimit(CleanupLevel::medium, 120), 7.0);

    // 150 words pass as "long" on the key route, and a spoken self-correction counts as
    // "corrected" on seats. With route none no reason is given, even for the long text.
    const std::string ramble = repeated("word", 150);
    EXPECT_EQ(SessionHooks::tightenWhy(ramble, PolishLevel::light, CleanupLevel::polished, PolishRoute::key), "long");
    EXPECT_EQ(SessionHooks::tightenWhy("Send it Monday, I mean Tuesday, to the whole team please",
                                       PolishLevel::light, CleanupLevel::polished, PolishRoute::seats),
              "corrected");
    EXPECT_EQ(SessionHooks::tightenWhy(ramble, PolishLevel::light, CleanupLevel::polished, PolishRoute::none),
              std::nullopt);
}

TEST(ServeWiring, TheSeatsHookRunsThePlansAndKeepsItsOutcome) {
    Wired wired;
    const std::string said = "so I think we should we should ask Priya to review the draft today";
    const Cancel cancel;
    // Calls the hook on a separate thread and joins it before returning, so out is fully written
    // when read.
    auto run = [&](CleanupLevel level) {
        SeatsOutcome out;
        std::thread worker([&] { out = SessionHooks::seats(said, level, {"Priya"}, 2.5, cancel); });
        worker.join();
        return out;
    };
    // With no Seats backend set, the hook declines; the message reads that as signed out.
    EXPECT_EQ(run(CleanupLevel::polished).kind, SeatsOutcome::Kind::declined) << "no plans client: signed out";

    // The stub grants access with a plans address and a token. It answers by requested level:
    // "full" gets the tightened sentence, any other level gets only the repeated "we should"
    // removed.
    Seats::setBackend(Seats::Backend{[] { return SeatsAccess{"https://plans.test", "tok", "", 0, {}}; },
                                     [](const Seats::Request& r, double, const SeatsAccess&) {
                                         const std::string text = r.level == "full"
                                                                      ? "Ask Priya to review the draft today."
                                                                      : "So I think we should ask Priya to review the draft today.";
                                         return Seats::Result{Seats::Answer{text, "claude", {}, {}, {}, {}}, {}};
                                     }});
    // Polished asks for a level other than "full", so it gets the light answer; medium below asks
    // for "full".
    const auto light = run(CleanupLevel::polished);
    EXPECT_EQ(light.kind, SeatsOutcome::Kind::applied);
    EXPECT_EQ(light.text, "So I think we should ask Priya to review the draft today.");
    const auto full = run(CleanupLevel::medium);
    EXPECT_EQ(full.kind, SeatsOutcome::Kind::applied);
    EXPECT_EQ(full.text, "Ask Priya to review the draft today.");

    SeatsOutcome shortTake;
    std::thread worker([&] { shortTake = SessionHooks::seats("Call me back", CleanupLevel::polished, {}, 2.5, cancel); });
    worker.join();
    // The three-word take is skipped rather than sent.
    EXPECT_EQ(shortTake.kind, SeatsOutcome::Kind::skipped);
    // rewrite returns nothing, which the message puts down to there being no own key.
    EXPECT_EQ(SessionHooks::rewrite(said, {}, 2, cancel), std::nullopt) << "no own key";
}

TEST(ServeWiring, TightenRunAnswersOnceOnTheMainLoop) {
    Wired wired;
    const std::string said = "I was thinking that we could meet on Wednesday with Priya and go over the 3 charts that "
                             "she sent around last week if that works";
    Seats::setBackend(Seats::Backend{[] { return SeatsAccess{"https://plans.test", "tok", "", 0, {}}; },
                                     [](const Seats::Request&, double, const SeatsAccess&) {
                                         return Seats::Result{
                                             Seats::Answer{"Let's meet Wednesday with Priya to go over the 3 charts she sent last week.",
                                                           "claude", {}, {}, {}, {}},
                                             {}};
                                     }});
    int calls = 0;
    std::optional<std::string> got;
    std::thread::id on;
    // The callback records how often it ran, what it got and on which thread.
    SessionHooks::tightenRun(said, {"Priya"}, PolishRoute::seats, [&](Maybe<std::string> text) {
        ++calls;
        got = text;
        on = std::this_thread::get_id();
    });
    // Right after the call nothing has answered yet: the result only arrives through a worker and
    // a post to the main loop.
    EXPECT_EQ(calls, 0) << "the run waits on a worker, never on the main loop";
    // Waiting for the workers queues the answer; draining the main loop then delivers it.
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, "Let's meet Wednesday with Priya to go over the 3 charts she sent last week.");
    // The answer ran on this test's thread, the one that drained the main loop.
    EXPECT_EQ(on, std::this_thread::get_id());

    calls = 0;
    // With route none the run still answers exactly once, and it answers with nothing.
    SessionHooks::tightenRun(said, {"Priya"}, PolishRoute::none, [&](Maybe<std::string> text) {
        ++calls;
        got = text;
    });
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, std::nullopt);
}

}  // namespace
}  // namespace murmelo
