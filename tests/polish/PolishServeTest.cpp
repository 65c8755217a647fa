// Polish routing and time limits: the limit table, the request, the guard of each level, the AI-plans
// run's outcomes through a scripted service (on the virtual clock), the default service call behind
// the Seats seam, the own-key rewrite against a provider on 127.0.0.1, and the self-test's line.
#include <gtest/gtest.h>

#include "delivery/Finish.h"
#include "platform/Clock.h"
#include "platform/HttpConfig.h"
#include "platform/Task.h"
#include "polish/Polish.h"
#include "polish/PolishServe.h"
#include "polish/Tidy.h"
#include "tests/support/LoopbackServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

using namespace murmelo;
using platform::Cancellation;
using platform::Clock;
using Kind = PolishServe::Outcome::Kind;
using FailureKind = Seats::Failure::Kind;
using Outcome = PolishServe::Outcome;

namespace {

// Fourteen words that repeat two of them and name a colleague.
const std::string kSaid = "so I think we should we should ask Priya to review the draft today";
// These tests fix PolishServe: the time-limit table, the request sent to the plans service, which
// guard each level answers to, and the outcome of an AI-plans run for each reply. Runs use
// scripted services on the virtual clock. Recorder answers at once and keeps every request and
// limit. SlowService sleeps on the run's cancellation, so the limit can call it off. runTimed runs
// the call on a worker and advances the clock only once the limit's timer is queued and the
// service is parked. Further tests cover the default Seats client behind its backend seam, the
// own-key rewrite against a loopback server standing in for the Anthropic API, and the self-test's
// printed line. Fixtures reset global backends and HTTP settings when they finish.
const std::vector<std::string> kVocabulary = {"Priya"};

// The answer carries the text with the model label "claude". A failure carries no answer, only a
// kind and an HTTP status, which is 0 when none is given.
Seats::Result answer(std::string text) { return {Seats::Answer{std::move(text), "claude", {}, {}, {}, {}}, {}}; }
Seats::Result failure(FailureKind kind, int status = 0) { return {std::nullopt, {kind, status}}; }

// A scripted service that answers at once and keeps what it was asked.
struct Recorder {
    std::mutex m;
    std::vector<Seats::Request> requests;
    std::vector<double> limits;
    Seats::Result reply = answer("");

    PolishServe::Ask ask() {
        // The run may call the service from another thread, so the records are taken under the
        // mutex.
        return [this](const Seats::Request& r, double limit, const Cancellation&) {
            std::lock_guard g(m);
            requests.push_back(r);
            limits.push_back(limit);
            return reply;
        };
    }
    size_t calls() {
        std::lock_guard g(m);
        return requests.size();
    }
};

// A service that answers only after `delay` seconds on the clock, noting when it is called off.
struct SlowService {
    explicit SlowService(double seconds) : delay(seconds) {}
    double delay;
    std::mutex m;
    std::condition_variable cv;
    bool calledOff = false;

    PolishServe::Ask ask() {
        return [this](const Seats::Request&, double, const Cancellation& cancel) {
            // sleep returns false when the run calls the service off before the delay ends. The
            // service then records that, wakes any waiter and reports offline, though by then the
            // run has already timed out.
            if (!cancel.sleep(delay)) {
                std::lock_guard g(m);
                calledOff = true;
                cv.notify_all();
                return failure(FailureKind::offline);
            }
            return answer("So I think we should ask Priya to review the draft today.");
        };
    }
    bool waitCalledOff() {
        std::unique_lock g(m);
        // Gives up after five real seconds rather than hang the test.
        return cv.wait_for(g, std::chrono::seconds(5), [&] { return calledOff; });
    }
};

// Runs `f` on a thread of its own. Off the main thread the run's race never moves the virtual clock, so
// a service that answers at once always beats the limit.
template <class F>
auto offMain(F f) {
    // The worker assigns the result and is joined before it is read.
    decltype(f()) result{};
    std::thread worker([&] { result = f(); });
    worker.join();
    return result;
}

class PolishServeRun : public ::testing::Test {
protected:
    void SetUp() override { Clock::useVirtual(); }
    void TearDown() override {
        // Waits for background tasks, such as a called-off service, and clears the Seats backend
        // so neither carries into the next test.
        platform::Task::waitAll();
        Seats::setBackend(std::nullopt);
    }

    // Runs the AI-plans run on a worker while this thread moves the clock: answers the outcome and the
    // virtual seconds it took. `ask` must sleep on the clock. `steps` are the advances made once the
    // limit's timer is set and the service sleeps; the run must still be waiting before each one.
    Outcome runTimed(const PolishServe::Ask& ask, double limit, const std::vector<double>& steps, double& took) {
        // Baselines so the loop below can see the run's own timer and sleeper appear.
        const size_t timersBefore = Finish::detail::timerQueue().pendingDelayed();
        const int parkedBefore = Clock::parkedCount();
        std::atomic<bool> done{false};
        Outcome outcome;
        const double began = Clock::monotonic();
        double ended = 0;
        std::thread worker([&] {
            outcome = PolishServe::seats(kSaid, CleanupLevel::polished, kVocabulary, limit, ask);
            ended = Clock::monotonic();
            done = true;
        });
        // Time moves only once the limit's timer is set and the service sleeps on the clock.
        while (Finish::detail::timerQueue().pendingDelayed() == timersBefore || Clock::parkedCount() == parkedBefore)
            std::this_thread::yield();
        // Each step must find the run still waiting, and after the last step the run must finish.
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_FALSE(done.load()) << "answered before step " << i;
            Clock::advance(steps[i]);
        }
        worker.join();
        // Elapsed virtual seconds, measured on the worker.
        took = ended - began;
        return outcome;
    }
};

TEST(PolishServe, LimitGrowsWithTheTakeUpToSevenSeconds) {
    const struct {
        int words;
        double light, medium;
    } rows[] = {{0, 2.5, 4.0},   {30, 2.5, 4.0},  {60, 3.5, 5.0},  {75, 4.0, 5.5},
                {120, 5.5, 7.0}, {165, 7.0, 7.0}, {1000, 7.0, 7.0}};
    for (const auto& r : rows) {
        EXPECT_DOUBLE_EQ(PolishServe::limit(CleanupLevel::polished, r.words), r.light) << r.words;
        EXPECT_DOUBLE_EQ(PolishServe::limit(CleanupLevel::light, r.words), r.light) << r.words;
        EXPECT_DOUBLE_EQ(PolishServe::limit(CleanupLevel::none, r.words), r.light) << r.words;
        EXPECT_DOUBLE_EQ(PolishServe::limit(CleanupLevel::medium, r.words), r.medium) << r.words;
    }
    EXPECT_DOUBLE_EQ(PolishServe::limit(CleanupLevel::polished, 45), 3.0) << "a fraction of a second, not a whole one";
    EXPECT_DOUBLE_EQ(PolishServe::limit(CleanupLevel::medium), 4.0) << "no word count gives the base";
    EXPECT_DOUBLE_EQ(PolishServe::limit(CleanupLevel::polished, -20), 2.5);
}

TEST(PolishServe, RequestCarriesExactlyItsFiveFieldsAndTheClientLabel) {
    // labeled adds the client field "mac" to the request's five fields.
    const auto light = Seats::labeled(PolishServe::request("TEST: words", CleanupLevel::polished, {"TEST Name"})).json();
    EXPECT_EQ(light, (nlohmann::json{{"task", "dictation"},
                                     {"text", "TEST: words"},
                                     {"vocabulary", {"TEST Name"}},
                                     {"platform", "mac"},
                                     {"level", "light"},
                                     {"client", "mac"}}));
    // Medium is sent as "full", and every other level is sent as "light".
    EXPECT_EQ(PolishServe::request("TEST", CleanupLevel::medium, {}).level, "full");
    EXPECT_EQ(PolishServe::request("TEST", CleanupLevel::none, {}).level, "light");
    EXPECT_FALSE(PolishServe::request("TEST", CleanupLevel::medium, {}).json().contains("vocabulary"))
        << "an empty dictionary is left out";
    const std::vector<std::string> many(1005, "w");
    // The vocabulary is cut to its first 1000 entries.
    EXPECT_EQ(PolishServe::request("TEST", CleanupLevel::medium, many).vocabulary->size(), 1000u);
    EXPECT_EQ(PolishServe::request("  spaced \n", CleanupLevel::medium, {}).text, "  spaced \n")
        << "the request keeps the text as given; the run trims it";
    // The improve request carries no level field.
    EXPECT_FALSE(MacSeatsCall::improve("TEST", "casual", {}, std::nullopt, std::nullopt).json().contains("level"));
}

TEST(PolishServe, MediumAnswersToTheFullCheckEveryOtherLevelToTheTidyGuard) {
    const std::string rewrite = "Ask Priya to review the draft today.";
    // refuses answers absent when it accepts. At medium a shorter rewrite that keeps the
    // dictionary name passes, while lighter levels refuse the dropped words.
    EXPECT_EQ(PolishServe::refuses(rewrite, kSaid, CleanupLevel::medium, kVocabulary), std::nullopt);
    for (auto level : {CleanupLevel::none, CleanupLevel::light, CleanupLevel::polished})
        EXPECT_TRUE(PolishServe::refuses(rewrite, kSaid, level, kVocabulary)) << rawValue(level);
    const std::string tidied = "So I think we should ask Priya to review the draft today.";
    EXPECT_EQ(PolishServe::refuses(tidied, kSaid, CleanupLevel::polished, kVocabulary), std::nullopt);
}

TEST_F(PolishServeRun, OutcomeOfEachAnswerAndFailure) {
    const std::string tidied = "So I think we should ask Priya to review the draft today.";
    const std::string tighter = "Ask Priya to review the draft today.";
    const struct {
        const char* name;
        CleanupLevel level;
        Seats::Result reply;
        Outcome want;
    } rows[] = {
        {"tidied at light", CleanupLevel::polished, answer(tidied), Outcome::applied(tidied)},
        {"trimmed, dashes to commas", CleanupLevel::polished,
         answer("\n  So I think we should ask Priya \u2014 to review the draft today.  \n"),
         Outcome::applied("So I think we should ask Priya, to review the draft today.")},
        {"rewording at light", CleanupLevel::polished,
         answer("Perhaps our colleague could look over the document this afternoon."), Outcome::declined()},
        {"rewrite at full", CleanupLevel::medium, answer(tighter), Outcome::applied(tighter)},
        {"dropped name at full", CleanupLevel::medium, answer("Ask someone to review the draft today."), Outcome::declined()},
        {"empty at full", CleanupLevel::medium, answer(" \n "), Outcome::declined()},
        {"empty at light", CleanupLevel::polished, answer(""), Outcome::declined()},
        {"a reply, not a rewrite", CleanupLevel::medium, answer("Sure! Here is your text."), Outcome::declined()},
        {"server 500", CleanupLevel::polished, failure(FailureKind::server, 500), Outcome::declined()},
        {"signed out", CleanupLevel::polished, failure(FailureKind::signedOut), Outcome::declined()},
        {"not on the list", CleanupLevel::polished, failure(FailureKind::notOnList), Outcome::declined()},
        {"refused", CleanupLevel::polished, failure(FailureKind::refused), Outcome::declined()},
        {"resting", CleanupLevel::polished, failure(FailureKind::limit), Outcome::declined()},
        {"busy", CleanupLevel::polished, failure(FailureKind::busy), Outcome::declined()},
        {"offline", CleanupLevel::polished, failure(FailureKind::offline), Outcome::declined()},
        {"slow", CleanupLevel::medium, failure(FailureKind::slow), Outcome::late()},
    };
    // Each row also checks what the service was sent: the trimmed text, the level word and the 0.4
    // s limit. Only a slow failure counts as late, and every other failure declines.
    for (const auto& r : rows) {
        Recorder service;
        service.reply = r.reply;
        const auto got =
            offMain([&] { return PolishServe::seats("  " + kSaid + "\n", r.level, kVocabulary, 0.4, service.ask()); });
        EXPECT_TRUE(got == r.want) << r.name << ": kind " << static_cast<int>(got.kind) << " text " << got.text;
        ASSERT_EQ(service.calls(), 1u) << r.name;
        EXPECT_EQ(service.requests[0].text, kSaid) << "sent trimmed: " << r.name;
        EXPECT_EQ(service.requests[0].level, r.level == CleanupLevel::medium ? "full" : "light") << r.name;
        EXPECT_EQ(service.limits[0], 0.4) << r.name;
    }
}

TEST_F(PolishServeRun, AServiceThatThrowsIsDeclinedNotLate) {
    const auto got = offMain([] {
        return PolishServe::seats(kSaid, CleanupLevel::polished, kVocabulary, 0.4,
                                  [](const Seats::Request&, double, const Cancellation&) -> Seats::Result {
                                      throw std::runtime_error("socket gone");
                                  });
    });
    // A service that throws counts as declined, not late.
    EXPECT_EQ(got.kind, Kind::declined);
}

TEST_F(PolishServeRun, ShortTakesAndTinyLimitsAreSkippedWithoutAsking) {
    const struct {
        const char* name;
        std::string text;
        double limit;
        Kind want;
    } rows[] = {
        {"three words", "Call me back", 2.5, Kind::skipped},
        {"seven words", "one two three four five six seven", 2.5, Kind::skipped},
        {"blank", " \n\t ", 2.5, Kind::skipped},
        {"limit at 0.05 s", kSaid, 0.05, Kind::skipped},
        {"limit of 0", kSaid, 0, Kind::skipped},
        {"negative limit", kSaid, -1, Kind::skipped},
        {"eight words are sent", "one two three four five six seven eight", 2.5, Kind::declined},
        {"just over 0.05 s is sent", kSaid, 0.06, Kind::declined},
    };
    // Texts under eight words and limits of 0.05 s or less are skipped and never reach the
    // service. The sent rows decline because the service refuses.
    for (const auto& r : rows) {
        Recorder service;
        service.reply = failure(FailureKind::refused);
        const auto got = offMain([&] { return PolishServe::seats(r.text, CleanupLevel::polished, {}, r.limit, service.ask()); });
        EXPECT_EQ(got.kind, r.want) << r.name;
        EXPECT_EQ(service.calls(), r.want == Kind::skipped ? 0u : 1u) << r.name;
    }
}

TEST_F(PolishServeRun, AnAnswerAfterThreeSecondsIsLateAtTheLimit) {
    SlowService service{3};
    double took = 0;
    // The service wants 3 s but the limit is 0.2. Steps of 0.19 and 0.01 reach the limit exactly,
    // so the run ends at 0.2.
    const auto got = runTimed(service.ask(), 0.2, {0.19, 0.01}, took);
    EXPECT_EQ(got.kind, Kind::late);
    EXPECT_NEAR(took, 0.2, 1e-6);
    EXPECT_TRUE(service.waitCalledOff()) << "the waiting service task is called off at the limit";
}

TEST_F(PolishServeRun, AHungServiceIsDroppedAtTheLimit) {
    SlowService service{1e9};
    double took = 0;
    // limit(medium, 0) is 4.0, so the steps 3.99 and 0.01 reach it.
    const auto got = runTimed(service.ask(), PolishServe::limit(CleanupLevel::medium, 0), {3.99, 0.01}, took);
    EXPECT_EQ(got.kind, Kind::late);
    EXPECT_NEAR(took, 4.0, 1e-6);
    EXPECT_TRUE(service.waitCalledOff());
}

TEST_F(PolishServeRun, AnAnswerInsideTheLimitStillCounts) {
    SlowService service{0.3};
    double took = 0;
    // The 0.3 s answer arrives within the 0.4 s limit after one step, so it is applied.
    const auto got = runTimed(service.ask(), 0.4, {0.3}, took);
    EXPECT_EQ(got, Outcome::applied("So I think we should ask Priya to review the draft today."));
    EXPECT_NEAR(took, 0.3, 1e-6);
}

TEST_F(PolishServeRun, TheDefaultServiceIsTheSeatsClient) {
    // No client: signed out, so declined.
    auto run = [] { return offMain([] { return PolishServe::seats(kSaid, CleanupLevel::polished, kVocabulary, 0.4); }); };
    EXPECT_EQ(run().kind, Kind::declined);

    struct Seen {
        std::mutex m;
        int calls = 0;
        Seats::Request request;
        double timeout = 0;
    } seen;
    auto backend = [&](std::string url) {
        // The backend's first function supplies the access (server address and token), and the
        // second performs the call and records it.
        return Seats::Backend{[url] { return SeatsAccess{url, "tok", "", 0, {}}; },
                              [&](const Seats::Request& r, double timeout, const SeatsAccess&) {
                                  std::lock_guard g(seen.m);
                                  ++seen.calls;
                                  seen.request = r;
                                  seen.timeout = timeout;
                                  return answer("So I think we should ask Priya to review the draft today.");
                              }};
    };
    Seats::setBackend(backend("https://plans.test"));
    EXPECT_EQ(run().kind, Kind::applied);
    {
        std::lock_guard g(seen.m);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.request.client, "mac");
        EXPECT_EQ(seen.timeout, 0.4) << "the limit is the request's time-out";
    }
    // An access naming a plain-http server never gets the token: nothing is sent, and the run declines.
    Seats::setBackend(backend("http://plans.test"));
    EXPECT_EQ(run().kind, Kind::declined);
    std::lock_guard g(seen.m);
    EXPECT_EQ(seen.calls, 1);
}

// ---- the own-key rewrite, against a provider on 127.0.0.1 ----

using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using platform::HttpConfig;

std::string anthropicText(const std::string& text) {
    // Builds a response shaped like the Anthropic messages API, with one text block.
    return nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump();
}

class PolishServeRewrite : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useVirtual();
        HttpConfig::reset();
        // Points the Anthropic base address at the loopback server and saves a complete key, so
        // rewrite has a route.
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, server.url()));
        ASSERT_TRUE(Polish::save({"anthropic", "sk-test-rewrite", "claude-test"}));
    }
    void TearDown() override {
        server.release();
        HttpConfig::reset();
    }
    LoopbackServer server;
    // Nine words with a number, a name and a time.
    const std::string said = "so can you move the 3 reviews with Priya to Friday";
};

TEST_F(PolishServeRewrite, AnswersARewriteThatKeepsTheFacts) {
    server.on("/v1/messages", Answer::ok(anthropicText("Move the 3 reviews with Priya to Friday.")));
    // rewrite takes the text, the dictionary and a limit of 4. It trims the text before sending
    // and returns the accepted rewrite.
    EXPECT_EQ(PolishServe::rewrite("  " + said + "\n", {"Priya"}, 4), "Move the 3 reviews with Priya to Friday.");
    ASSERT_EQ(server.requests().size(), 1u);
    const auto body = nlohmann::json::parse(server.requests()[0].body);
    EXPECT_EQ(body["messages"][0]["content"], said) << "the trimmed text is sent";
    // Every request sent is booked against the monthly usage.
    EXPECT_EQ(Tidy::Usage::load().calls, 1) << "the call was booked under the cap";
}

TEST_F(PolishServeRewrite, EveryFailureIsNothing) {
    const struct {
        const char* name;
        std::string reply;
        std::vector<std::string> vocabulary;
    } rows[] = {
        {"a number lost", "Move the reviews with Priya to Friday.", {"Priya"}},
        {"the dictionary name lost", "Move the 3 reviews with her to Friday.", {"Priya"}},
        {"a reply", "Sure! Here is your text.", {}},
    };
    // Losing a number, losing the dictionary name, or a chat reply instead of a rewrite each
    // yields nothing, and so does an HTTP 500.
    for (const auto& r : rows) {
        server.on("/v1/messages", Answer::ok(anthropicText(r.reply)));
        EXPECT_EQ(PolishServe::rewrite(said, r.vocabulary, 4), std::nullopt) << r.name;
    }
    server.on("/v1/messages", Answer::withStatus(500, "{}"));
    EXPECT_EQ(PolishServe::rewrite(said, {}, 4), std::nullopt) << "no answer";
}

TEST_F(PolishServeRewrite, ShortTextsAndMissingSettingsSendNothing) {
    server.on("/v1/messages", Answer::ok(anthropicText("Call me back.")));
    // Six words are too few, so nothing is sent.
    EXPECT_EQ(PolishServe::rewrite("call me back please later okay", {}, 4), std::nullopt);
    ASSERT_TRUE(Polish::clearConfig());
    // With the key cleared there is no route, so again nothing is sent and no call is booked.
    EXPECT_EQ(PolishServe::rewrite(said, {}, 4), std::nullopt);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(Tidy::Usage::load().calls, 0);
}

TEST_F(PolishServeRewrite, ARefusedReservationSendsNothing) {
    server.on("/v1/messages", Answer::ok(anthropicText("Move the 3 reviews with Priya to Friday.")));
    Tidy::Usage spent = Tidy::Usage::fresh();
    // Usage already at the cap makes the reservation fail, which is counted in refusedForCap.
    spent.usd = spent.capUSD;
    ASSERT_TRUE(spent.save());
    EXPECT_EQ(PolishServe::rewrite(said, {"Priya"}, 4), std::nullopt);
    EXPECT_TRUE(server.requests().empty()) << "the month's cap was used up: no request";
    EXPECT_EQ(Tidy::Usage::load().refusedForCap, 1);
}

// ---- the self-test ----

// The battery runs the self-test on the real clock; so do these (its hard-limit check takes 0.4 s).
TEST(PolishServeSelftest, PrintsTheChecksItRan) {
    // Uses the real clock because the self-test's hard-limit check waits 0.4 s.
    Clock::useReal();
    testing::internal::CaptureStdout();
    const bool ok = PolishServe::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out, "PASS polish-serve: 38 checks (facts check, who answers, the level sent, hard limits)\n");
    platform::Task::waitAll();
}

// The race's old rules swapped in through its own seam: the self-test's hard-limit check catches each.
TEST(PolishServeSelftest, CatchesARaceThatWaitsForALateAnswer) {
    Clock::useReal();
    // This fault makes the race accept an answer that arrives after the limit. The self-test must
    // report its hung-service check as failing.
    Finish::faults().acceptLateAnswer = true;
    testing::internal::CaptureStdout();
    const bool ok = PolishServe::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    // The fault is cleared before the assertions so later tests run without it.
    Finish::faults() = {};
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "FAIL polish-serve/a hung service is dropped at the limit\n");
    platform::Task::waitAll();
}

}  // namespace
