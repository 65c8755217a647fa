// Device-code sign-in against the loopback hub on the virtual clock: the start, the poll loop's waits
// for each answer (428, 429 with and without Retry-After, transport failures with their back-off), the
// answers that end it, the deadline, a cancel and a newer start; and the device label.
#include "platform/SerialQueue.h"
#include "tests/account/hub/HubTestSupport.h"

#include <deque>

namespace murmelo::test {
namespace {

// Fixture on the virtual clock with no jitter: the observer records every wait the poll loop
// starts, and the hub answers each poll from a queue, with 428 once the queue is empty.
class DeviceCode : public HubTest {
protected:
    // Held through a shared_ptr so the observer and hub lambdas, which may run on other threads,
    // keep it alive; each access takes the mutex.
    struct Shared {
        std::mutex lock;
        std::vector<double> waits;
        std::deque<Answer> polls;       // the hub's answers to the polls, in order
        std::vector<double> pollTimes;  // virtual monotonic time of each poll's arrival
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    Answers<SignIn> answers;
    // Each code the sign-in shows, in order.
    std::vector<NorvanePro::DeviceCode> codes;

    void SetUp() override {
        HubTest::SetUp();
        platform::Clock::useVirtual();
        // Zero jitter keeps the expected waits exact; one test sets its own.
        NorvanePro::deviceCodeJitter = [] { return 0.0; };
        auto s = shared;
        NorvanePro::deviceCodeWaitObserver = [s](double w) {
            std::lock_guard<std::mutex> hold(s->lock);
            s->waits.push_back(w);
        };
        // The poll time is read from the virtual monotonic clock so tests can compare it with the
        // start.
        hub.onHead("/native/device/token", [s](const LoopbackServer::Request&) {
            std::lock_guard<std::mutex> hold(s->lock);
            s->pollTimes.push_back(platform::Clock::monotonic());
            if (s->polls.empty()) return Answer::withStatus(428);
            Answer a = s->polls.front();
            s->polls.pop_front();
            return a;
        });
    }
    void TearDown() override {
        // Cancelling first stops a running poll loop before its hooks are cleared and the real
        // clock returns.
        NorvanePro::cancelDeviceCodeSignIn();
        NorvanePro::deviceCodeJitter = nullptr;
        NorvanePro::deviceCodeWaitObserver = nullptr;
        platform::Clock::useReal();
        HubTest::TearDown();
    }
    // Extra keys replace the defaults and a null value removes one: {"interval":null} drops
    // interval, {"expires_in":12} adds it.
    void startAnswer(nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json body = {{"device_code", "dev-secret-1"}, {"user_code", "WXYZ-1234"},
                               {"verification_url", "https://hub.example/device"}};
        for (auto& [k, v] : extra.items()) {
            if (v.is_null())
                body.erase(k);
            else
                body[k] = v;
        }
        hub.on("/native/device/start", Answer::ok(body.dump()));
    }
    void polls(std::vector<Answer> list) {
        std::lock_guard<std::mutex> hold(shared->lock);
        // The list replaces any queued answers left from an earlier case.
        shared->polls.assign(list.begin(), list.end());
    }
    void start() {
        answers.call([&] {
            // The device label is sent in the start request; the middle callback receives the code
            // to show, the last one the ending.
            NorvanePro::signInWithDeviceCode(
                "Ada's Mac", [this](NorvanePro::DeviceCode c) { codes.push_back(c); },
                [this](std::optional<std::string> t, std::optional<std::string> e) { answers.note({t, e}); });
        });
    }
    size_t waitCount() {
        std::lock_guard<std::mutex> hold(shared->lock);
        return shared->waits.size();
    }
    size_t pollCount() {
        std::lock_guard<std::mutex> hold(shared->lock);
        return shared->pollTimes.size();
    }
    // Runs the loop: each time a wait begins, the clock moves by exactly that wait; until an answer.
    // Answers the waits seen.
    std::vector<double> runToTheEnd() {
        // Each recorded wait is advanced exactly once; the index marks how many have been played.
        size_t advanced = 0;
        pump([&] {
            if (!answers.got.empty()) return true;
            std::lock_guard<std::mutex> hold(shared->lock);
            if (shared->waits.size() > advanced) {
                const double w = shared->waits[advanced++];
                // The lock is dropped around advance so work the clock releases can record its own
                // wait or poll without blocking on it; it is taken again because the guard unlocks
                // on leaving.
                shared->lock.unlock();
                platform::Clock::advance(w);
                shared->lock.lock();
            }
            return false;
        });
        // Returns a copy of every wait seen, taken under the lock.
        std::lock_guard<std::mutex> hold(shared->lock);
        return shared->waits;
    }
};

TEST_F(DeviceCode, ShowsTheCodeThenPollsAtOnceAndWaitsAsEachAnswerAsks) {
    startAnswer();
    // The poll answers that make the loop wait, followed by a 200 with a token that ends it.
    polls({Answer::withStatus(428), Answer::withStatus(429),
           Answer::withStatus(429, "", {{"Retry-After", "120"}}), Answer::withStatus(429, "", {{"Retry-After", "1"}}),
           Answer::withStatus(429, "", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}),
           Answer::withStatus(429, "", {{"Retry-After", "soon"}}), Answer::withStatus(428),
           Answer::ok(nlohmann::json{{"account_token", freshToken()}, {"email", "ada@example.com"}}.dump())});
    const double wallStart = platform::Clock::now();
    const double monoStart = platform::Clock::monotonic();
    start();
    const auto waits = runToTheEnd();
    answers.expectExactly(1);
    ASSERT_EQ(answers.got.size(), 1u);
    ASSERT_TRUE(answers.got[0].first);
    EXPECT_EQ(answers.got[0].second, std::nullopt);
    // 428 waits the interval, 5; a bare 429 waits 10; Retry-After 120 is cut to 60; Retry-After 1
    // is raised to 5; a date and an unreadable value wait 10; the last 428 waits 5; the 200 ends
    // it, so seven waits for seven polls.
    EXPECT_EQ(waits, (std::vector<double>{5, 10, 60, 5, 10, 10, 5}));
    {
        std::lock_guard<std::mutex> hold(shared->lock);
        ASSERT_FALSE(shared->pollTimes.empty());
        // The first poll goes out at the virtual start time, before any wait.
        EXPECT_EQ(shared->pollTimes[0], monoStart) << "the first poll goes out at once";
    }
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].userCode, "WXYZ-1234");
    EXPECT_EQ(codes[0].verificationURL, "https://hub.example/device");
    // Without interval or expires_in in the start answer, the interval is 5 and the code expires
    // 600 s after the wall-clock start.
    EXPECT_EQ(codes[0].interval, 5);
    EXPECT_EQ(codes[0].expiresAt, wallStart + 600);
    EXPECT_EQ(storedAccountItem("token"), answers.got[0].first);
    EXPECT_EQ(storedAccountItem("email"), "ada@example.com");
    // The wire: the start names the app and the device, each poll carries the device code; no credential.
    const auto requests = hub.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/native/device/start");
    // The start sends only the app and the device label, and each poll only the device code and
    // the app.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), (nlohmann::json{{"app", "murmelo"}, {"device_label", "Ada's Mac"}}));
    EXPECT_EQ(nlohmann::json::parse(requests[1].body), (nlohmann::json{{"device_code", "dev-secret-1"}, {"app", "murmelo"}}));
    // No request carries an Authorization header.
    for (const auto& r : requests) EXPECT_FALSE(platform::findHeader(r.headers, "Authorization"));
    expectNoSecretOutside({"dev-secret-1", *answers.got[0].first});
}

TEST_F(DeviceCode, TheStartAnswersIntervalAndExpiryAreReadWithTheirFloors) {
    struct Case {
        nlohmann::json extra;
        double interval;
        double expiresIn;
    };
    // Intervals below 3, including 0 and negatives, become 3; a string interval or expires_in is
    // ignored for the defaults 5 and 600; a fraction or a very large expiry is kept.
    const Case cases[] = {
        {{{"interval", 1}}, 3, 600},       {{{"interval", 0}}, 3, 600},
        {{{"interval", -4}}, 3, 600},      {{{"interval", "7"}}, 5, 600},
        {{{"interval", 8.5}}, 8.5, 600},   {{{"expires_in", 90}}, 5, 90},
        {{{"expires_in", "soon"}}, 5, 600}, {{{"expires_in", 1e12}}, 5, 1e12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.dump());
        startAnswer(c.extra);
        // One 428 then a 410: one wait, then the code-expired ending.
        polls({Answer::withStatus(428), Answer::withStatus(410)});
        codes.clear();
        answers = {};
        const double wallStart = platform::Clock::now();
        {
            std::lock_guard<std::mutex> hold(shared->lock);
            // The shared record lives across cases, so its waits are cleared before each start.
            shared->waits.clear();
        }
        start();
        const auto waits = runToTheEnd();
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], SignIn(std::nullopt, NorvanePro::codeExpiredText));
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].interval, c.interval);
        EXPECT_EQ(codes[0].expiresAt, wallStart + c.expiresIn);
        // The single wait is the interval cut to the deadline: interval 1 becomes 3, and min(3,
        // 600) = 3.
        EXPECT_EQ(waits, std::vector<double>{std::min(c.interval, c.expiresIn)});
    }
}

TEST_F(DeviceCode, TransportFailuresBackOffAndTheThirteenthInARowEndsIt) {
    // A long expiry keeps the deadline out of the way: the twelve waits add up to about 613 s,
    // under 3600.
    startAnswer({{"expires_in", 3600}});
    // Each transport back-off wait gets the jitter added, 0.25 here.
    NorvanePro::deviceCodeJitter = [] { return 0.25; };
    // Every poll fails without an answer: the hub is gone after the start.
    hub.onHead("/native/device/token", [](const LoopbackServer::Request&) { return Answer::rawBytes(""); });
    start();
    const auto waits = runToTheEnd();
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(std::nullopt, NorvanePro::unreachableText));
    // The back-off doubles from 10 to 40, is capped at 60, and has 0.25 added to each wait; after
    // twelve waits the thirteenth failed poll ends with unreachableText.
    const std::vector<double> want = {10.25, 20.25, 40.25, 60.25, 60.25, 60.25, 60.25, 60.25, 60.25, 60.25, 60.25, 60.25};
    EXPECT_EQ(waits, want);
}

TEST_F(DeviceCode, AWaitingAnswerClearsTheFailureCount) {
    startAnswer();
    polls({Answer::rawBytes(""), Answer::rawBytes(""), Answer::withStatus(428), Answer::rawBytes(""),
           Answer::withStatus(410)});
    start();
    // Two failures wait 10 and 20; the 428 resets the count and waits the interval, 5; the next
    // failure starts again at 10; the 410 ends it.
    EXPECT_EQ(runToTheEnd(), (std::vector<double>{10, 20, 5, 10}));
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(std::nullopt, NorvanePro::codeExpiredText));
}

TEST_F(DeviceCode, EveryWaitIsCutToTheDeadlineAndTheDeadlineEndsItWithoutAnotherPoll) {
    startAnswer({{"expires_in", 12}, {"interval", 5}});
    start();  // the hub answers 428 to every poll
    // Polls at 0, 5 and 10; the third wait is cut to the 2 s left before 12; the deadline then
    // ends it without a fourth poll.
    EXPECT_EQ(runToTheEnd(), (std::vector<double>{5, 5, 2}));
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(std::nullopt, NorvanePro::codeExpiredText));
    EXPECT_EQ(pollCount(), 3u);
    // A code already expired when it arrives: never polled.
    startAnswer({{"expires_in", 0}});
    answers = {};
    start();
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(std::nullopt, NorvanePro::codeExpiredText));
    EXPECT_EQ(pollCount(), 3u);
}

TEST_F(DeviceCode, TheAnswersThatEndItAndTheStartsThatFail) {
    const std::string token = freshToken();
    struct Case {
        const char* what;
        std::optional<Answer> start;  // none: a good start
        std::optional<Answer> poll;
        SignIn want;
    };
    // Each case sets either a failing start answer or one poll answer after a good start, and the
    // ending the caller must get.
    const std::vector<Case> cases = {
        {"410", std::nullopt, Answer::withStatus(410), {std::nullopt, NorvanePro::codeExpiredText}},
        {"500 with the hub's words", std::nullopt, Answer::withStatus(500, R"({"error":"Too many devices"})"),
         {std::nullopt, "Too many devices"}},
        {"500 without a body", std::nullopt, Answer::withStatus(500), {std::nullopt, "The account service answered 500"}},
        {"403 with a number as error", std::nullopt, Answer::withStatus(403, R"({"error":7})"),
         {std::nullopt, "The account service answered 403"}},
        {"200 without a token", std::nullopt, Answer::ok(R"({"error":"pending"})"), {std::nullopt, NorvanePro::noTokenText}},
        {"200 with an empty token", std::nullopt, Answer::ok(R"({"account_token":""})"), {std::nullopt, NorvanePro::noTokenText}},
        {"200 with a list", std::nullopt, Answer::ok("[1]"), {std::nullopt, NorvanePro::noTokenText}},
        {"a token at an error status", std::nullopt, Answer::withStatus(500, nlohmann::json{{"account_token", token}}.dump()),
         {std::nullopt, "The account service answered 500"}},
        {"start without user_code", Answer::ok(R"({"device_code":"d","verification_url":"u"})"), std::nullopt,
         {std::nullopt, NorvanePro::deviceStartFailedText}},
        {"start without device_code", Answer::ok(R"({"user_code":"c","verification_url":"u"})"), std::nullopt,
         {std::nullopt, NorvanePro::deviceStartFailedText}},
        {"start without verification_url", Answer::ok(R"({"device_code":"d","user_code":"c"})"), std::nullopt,
         {std::nullopt, NorvanePro::deviceStartFailedText}},
        {"start with a number for a code", Answer::ok(R"({"device_code":5,"user_code":"c","verification_url":"u"})"),
         std::nullopt, {std::nullopt, NorvanePro::deviceStartFailedText}},
        {"start that is no object", Answer::ok("<html>"), std::nullopt, {std::nullopt, NorvanePro::deviceStartFailedText}},
        {"start cut off", Answer::rawBytes(""), std::nullopt,
         {std::nullopt, std::string(platform::localizedDescription(platform::URLError::networkConnectionLost))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearKeychain();
        if (c.start)
            hub.on("/native/device/start", *c.start);
        else
            startAnswer();
        polls(c.poll ? std::vector<Answer>{*c.poll} : std::vector<Answer>{});
        answers = {};
        codes.clear();
        start();
        answers.expectExactly(1);
        // The cut-off start is checked only for some error text, not for its exact wording.
        if (c.what == std::string("start cut off")) {
            EXPECT_FALSE(answers.got[0].first);
            EXPECT_TRUE(answers.got[0].second && !answers.got[0].second->empty());
        } else {
            EXPECT_EQ(answers.got[0], c.want);
        }
        // A code is shown only while its attempt is current: an answer that ends it first hides it.
        EXPECT_LE(codes.size(), c.start ? 0u : 1u);
        EXPECT_EQ(storedAccountItem("token"), std::nullopt) << "nothing stored on a failure";
    }
}

TEST_F(DeviceCode, ACancelDuringAWaitEndsItSilentlyWithoutAnotherPoll) {
    startAnswer();
    start();
    // The cancel comes once the first wait has begun, which is after the first poll.
    ASSERT_TRUE(pump([&] { return waitCount() == 1; }));
    NorvanePro::cancelDeviceCodeSignIn();
    // Moving 30 s on and draining the queues would let a next poll run, if the cancel had not
    // stopped it.
    platform::Clock::advance(30);
    platform::SerialQueue::drainAll();
    pump([] { return !platform::RunLoop::main().hasPosted(); });
    EXPECT_EQ(pollCount(), 1u);
    EXPECT_TRUE(answers.got.empty());
}

TEST_F(DeviceCode, ASecondStartSilencesTheFirstAndTheDeviceCodeIsStoredWhateverCameBetween) {
    startAnswer();
    Answers<SignIn> first;
    std::vector<NorvanePro::DeviceCode> firstCodes;
    first.call([&] {
        NorvanePro::signInWithDeviceCode(
            "one", [&](NorvanePro::DeviceCode c) { firstCodes.push_back(c); },
            [&](std::optional<std::string> t, std::optional<std::string> e) { first.note({t, e}); });
    });
    // The second starts before the first's code reached the main loop.
    ASSERT_TRUE(hub.waitForRequests(2));
    const std::string token = freshToken();
    polls({Answer::ok(nlohmann::json{{"account_token", token}}.dump())});
    start();
    // A browser sign-in begun meanwhile does not stop the device code from being stored.
    NorvanePro::beginAuthAttempt();
    const auto waits = runToTheEnd();
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(token, std::nullopt));
    EXPECT_EQ(storedAccountItem("token"), token);
    // Moving the clock and draining the queues lets any of the first attempt's leftover work run
    // before the checks.
    platform::Clock::advance(60);
    platform::SerialQueue::drainAll();
    pump([] { return !platform::RunLoop::main().hasPosted(); });
    EXPECT_TRUE(first.got.empty()) << "the first one never answers";
    EXPECT_TRUE(firstCodes.empty()) << "its code is not shown once it is no longer current";
}

TEST(DeviceLabel, NamesTheDeviceReadably) {
    struct Case {
        const char* name;
        const char* model;
        const char* machine;
        bool onMac;
        const char* label;
    };
    // A generic name with a known machine id gives the model's name; an unknown id is shown in
    // parentheses after the generic name; a personal name is kept; an empty machine id gives the
    // generic name; on a Mac the label is Mac.
    const Case cases[] = {
        {"iPhone", "iPhone", "iPhone14,2", false, "iPhone 13 Pro"},
        {"iPad", "iPad", "iPad15,3", false, "iPad Air 11-inch (M3)"},
        {"iPhone", "iPhone", "iPhone99,9", false, "iPhone (iPhone99,9)"},
        {"Ada's iPhone", "iPhone", "iPhone14,2", false, "Ada's iPhone"},
        {"iPhone", "iPhone", "", false, "iPhone"},
        {"iPhone", "iPhone", "iPhone14,2", true, "Mac"},
    };
    for (const auto& c : cases) EXPECT_EQ(NorvanePro::deviceLabel(c.name, c.model, c.machine, c.onMac), c.label) << c.name;
    // The model table holds exactly eight entries.
    EXPECT_EQ(NorvanePro::knownModels().size(), 8u);
    EXPECT_EQ(NorvanePro::knownModels().at("iPhone19,3"), "iPhone 18 Pro Max");
}

}  // namespace
}  // namespace murmelo::test
