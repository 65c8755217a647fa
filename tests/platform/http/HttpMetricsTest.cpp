// The client's per-request task metrics against a real loopback peer, and the in-process transport.
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/NetworkPath.h"
#include "platform/SerialQueue.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using murmelo::test::LoopbackServer;
using Answer = murmelo::test::LoopbackServer::Answer;
using platform::HttpRequest;
using platform::HttpResult;
using platform::HttpSession;
using platform::HttpTaskMetrics;
using platform::URLError;
using Fetch = platform::HttpTransactionMetrics::FetchType;

// Collects what the observer was handed; counts the calls so "exactly once" can be checked.
struct Observed {
    // Guards reports, because the metrics callback may be called from a thread other than the
    // test's, while count() and last() read from the test thread.
    std::mutex mutex;
    std::vector<HttpTaskMetrics> reports;
    // Takes the request by value and returns a copy whose metrics callback appends each report
    // under the mutex. The callback captures this, so an Observed must outlive every request it
    // has watched.
    HttpRequest watch(HttpRequest r) {
        r.metrics = [this](const HttpTaskMetrics& m) {
            std::lock_guard<std::mutex> hold(mutex);
            reports.push_back(m);
        };
        return r;
    }
    size_t count() {
        std::lock_guard<std::mutex> hold(mutex);
        return reports.size();
    }
    // back() on an empty vector is undefined, so callers assert the count before asking for the
    // last report.
    HttpTaskMetrics last() {
        std::lock_guard<std::mutex> hold(mutex);
        return reports.back();
    }
};

// Builds a JSON POST with a timeout of 10. The default body is a small object; callers pass other
// bodies, such as an empty object or a large upload.
HttpRequest post(std::string url, std::string body = "{\"a\":1}") {
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(url);
    r.body = std::move(body);
    r.headers = {{"Content-Type", "application/json"}};
    r.timeout = 10;
    return r;
}

class HttpMetricsTest : public ::testing::Test {
protected:
    // Resets the process-wide NetworkPath and Http state on both sides of each test, so that an
    // offline switch or earlier traffic in one test cannot change the next.
    void SetUp() override {
        platform::NetworkPath::reset();
        platform::Http::reset();
    }
    void TearDown() override {
        platform::NetworkPath::reset();
        platform::Http::reset();
    }
    // A fresh loopback peer for each test. Answers queued with then() are used in order, and on()
    // binds an answer to a path.
    LoopbackServer server;
    Observed observed;
};

// The moments of one answered transaction, in order and within the send.
void expectAnsweredMoments(const platform::HttpTransactionMetrics& m, double before, double after) {
    // The three optional moments are asserted present before they are dereferenced. The checks
    // after it require requestStart ≤ requestEnd ≤ responseStart, all lying within the caller's
    // before/after readings with a 0.001 margin either way.
    ASSERT_TRUE(m.requestStart && m.requestEnd && m.responseStart);
    EXPECT_GE(*m.requestStart, before - 0.001);
    EXPECT_LE(*m.requestStart, *m.requestEnd);
    EXPECT_LE(*m.requestEnd, *m.responseStart);
    EXPECT_LE(*m.responseStart, after + 0.001);
    EXPECT_EQ(m.networkProtocolName, "http/1.1");
    EXPECT_EQ(m.fetchType, Fetch::networkLoad);
}

TEST_F(HttpMetricsTest, ASharedSessionReusesItsConnectionAndAnEphemeralOneStartsFresh) {
    // Three answers are queued for three requests: two go through the shared session and one
    // through the ephemeral session.
    server.then(Answer::ok("{}"));
    server.then(Answer::ok("{}"));
    server.then(Answer::ok("{}"));
    // This configuration differs from the ephemeral one below only in its second field.
    HttpSession shared({"murmelo.test.metrics.shared", false, true});
    for (int i = 0; i < 2; ++i) {
        const double before = platform::Clock::now();
        const HttpResult r = shared.sendAndWait(observed.watch(post(server.url("/v1/polish"))));
        const double after = platform::Clock::now();
        ASSERT_TRUE(r.answered());
        // The observer has already run when sendAndWait returns, so the count is i + 1 right after
        // each send.
        ASSERT_EQ(observed.count(), size_t(i + 1));
        const auto metrics = observed.last();
        ASSERT_EQ(metrics.transactions.size(), 1u);
        expectAnsweredMoments(metrics.transactions[0], before, after);
        // Only the second request (i == 1) may reuse the connection that the first one opened.
        EXPECT_EQ(metrics.transactions[0].reusedConnection, i == 1) << "request " << i;
    }
    HttpSession ephemeral({"murmelo.test.metrics.ephemeral", true, true});
    ASSERT_TRUE(ephemeral.sendAndWait(observed.watch(post(server.url("/v1/polish")))).answered());
    ASSERT_EQ(observed.count(), 3u);
    EXPECT_FALSE(observed.last().transactions.at(0).reusedConnection);
    // Two connections in all: one carried both shared requests, and the ephemeral session opened
    // its own.
    EXPECT_EQ(server.acceptedConnections(), 2);
}

TEST_F(HttpMetricsTest, ALargeUploadEndsBeforeTheAnswerStarts) {
    server.then(Answer::ok("{}"));
    HttpSession session({"murmelo.test.metrics.upload", true, true});
    const double before = platform::Clock::now();
    // 4u << 20 is 4 × 1,048,576 = 4,194,304 bytes of 'x'. Even with this much body, the moments
    // must show the upload ending before the answer starts.
    const HttpResult r = session.sendAndWait(observed.watch(post(server.url("/up"), std::string(4u << 20, 'x'))));
    const double after = platform::Clock::now();
    // On failure this prints the error detail, or nothing when no error is set.
    ASSERT_TRUE(r.answered()) << (r.error ? r.error->detail : "");
    ASSERT_EQ(observed.count(), 1u);
    expectAnsweredMoments(observed.last().transactions.at(0), before, after);
}

TEST_F(HttpMetricsTest, TheObserverRunsOnceBeforeTheCompletion) {
    server.then(Answer::ok("{}"));
    HttpSession session({"murmelo.test.metrics.order", true, true});
    // Starts at -1 so that a completion that never ran cannot pass for a count of zero. The
    // expected 1 means the observer ran exactly once, before the completion.
    std::atomic<int> seenAtCompletion{-1};
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    session.send(observed.watch(post(server.url("/x"))), [&](HttpResult) {
        seenAtCompletion = static_cast<int>(observed.count());
        std::lock_guard<std::mutex> hold(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    // The predicate form also sees a notify that came before the wait began. The wait is bounded
    // at 10 seconds so that a lost completion fails the test instead of hanging it.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    EXPECT_EQ(seenAtCompletion.load(), 1);
}

TEST_F(HttpMetricsTest, FailuresReportWhatTheyReached) {
    HttpSession session({"murmelo.test.metrics.fail", true, true});
    // No peer: one transaction that never sent anything.
    const auto refused = session.sendAndWait(
        observed.watch(post("http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/x")));
    EXPECT_EQ(refused.error->code, URLError::cannotConnectToHost);
    ASSERT_EQ(observed.count(), 1u);
    const auto unsent = observed.last();
    ASSERT_EQ(unsent.transactions.size(), 1u);
    const auto& none = unsent.transactions[0];
    // The connection was refused, so nothing was sent. One transaction is still reported, with
    // none of its three moments set and no reuse.
    EXPECT_FALSE(none.requestStart);
    EXPECT_FALSE(none.requestEnd);
    EXPECT_FALSE(none.responseStart);
    EXPECT_FALSE(none.reusedConnection);

    // Nothing sent at all: no transaction, but the observer still hears the end.
    platform::NetworkPath::setSatisfied(false);
    // With the path unsatisfied, the send fails as offline before any transaction exists.
    EXPECT_EQ(session.sendAndWait(observed.watch(post(server.url("/x")))).error->code, URLError::notConnectedToInternet);
    platform::NetworkPath::setSatisfied(true);
    // The path is satisfied again, so this failure comes from the ftp scheme alone. It too
    // produces no transaction.
    EXPECT_EQ(session.sendAndWait(observed.watch(post("ftp://127.0.0.1/x"))).error->code, URLError::unsupportedURL);
    ASSERT_EQ(observed.count(), 3u);
    // Reports 1 and 2 are the offline and ftp sends, in the order they were made. Both reached the
    // observer with empty transaction lists.
    EXPECT_TRUE(observed.reports[1].transactions.empty());
    EXPECT_TRUE(observed.reports[2].transactions.empty());
}

TEST_F(HttpMetricsTest, AFollowedRedirectIsATransactionOfItsOwn) {
    // The 302 carries a relative Location. Following it to /to gives the final 200, and the single
    // report holds one transaction per hop.
    server.on("/from", Answer::withStatus(302, "moved", {{"Location", "/to"}}));
    server.on("/to", Answer::ok("{}"));
    HttpSession session({"murmelo.test.metrics.redirect", true, true});
    // Built without post(), so the method, body and headers keep their defaults.
    HttpRequest r;
    r.url = server.url("/from");
    ASSERT_EQ(session.sendAndWait(observed.watch(r)).response.status, 200);
    ASSERT_EQ(observed.count(), 1u);
    const auto metrics = observed.last();
    ASSERT_EQ(metrics.transactions.size(), 2u);
    for (const auto& t : metrics.transactions) {
        EXPECT_EQ(t.fetchType, Fetch::networkLoad);
        EXPECT_FALSE(t.requestStart);  // libcurl sums the two: neither moment is its own
    }
}

TEST_F(HttpMetricsTest, AnInProcessTransportAnswersWithoutASocketAndDeclinesTheRest) {
    HttpSession session({"murmelo.test.metrics.stub", true, true});
    std::vector<std::string> asked;
    // The transport is asked first. A result answers the request in-process, and nullopt declines
    // it and sends it to the network.
    session.setTransport([&](const HttpRequest& r) -> std::optional<HttpResult> {
        asked.push_back(r.method + " " + r.url + " " + r.body);  // the transport's own queue, one at a time
        // Only URLs containing //take.test/ are answered; every other URL is declined.
        if (r.url.find("//take.test/") == std::string::npos) return std::nullopt;
        HttpResult result;
        if (r.url.ends_with("/lost")) {
            result.error = platform::HttpError{URLError::networkConnectionLost, "scripted"};
            result.response.status = 200;  // never shown with an error
            return result;
        }
        result.response.status = 200;
        result.response.protocol = "http/1.1";
        result.response.headers = {{"Content-Type", "application/json"}};
        result.response.body = R"({"ok": true, "take": "tk_selftest"})";
        return result;
    });
    // The only network answer, meant for the declined request further down.
    server.then(Answer::ok("from the network"));

    const double before = platform::Clock::now();
    const HttpResult stubbed = session.sendAndWait(observed.watch(post("http://take.test/v1/take/start", "{}")));
    ASSERT_TRUE(stubbed.answered());
    EXPECT_EQ(stubbed.response.status, 200);
    EXPECT_EQ(stubbed.response.body, R"({"ok": true, "take": "tk_selftest"})");
    ASSERT_EQ(observed.count(), 1u);
    const auto stubMetrics = observed.last();
    ASSERT_EQ(stubMetrics.transactions.size(), 1u);
    const auto& t = stubMetrics.transactions[0];
    // An in-process answer still carries all three moments, the protocol from the result and the
    // networkLoad fetch type, like a socket answer.
    ASSERT_TRUE(t.requestStart && t.requestEnd && t.responseStart);
    EXPECT_GE(*t.requestStart, before);
    EXPECT_LE(*t.requestEnd, *t.responseStart);
    EXPECT_EQ(t.networkProtocolName, "http/1.1");
    EXPECT_EQ(t.fetchType, Fetch::networkLoad);

    const HttpResult lost = session.sendAndWait(observed.watch(post("http://take.test/v1/take/lost")));
    ASSERT_FALSE(lost.answered());
    EXPECT_EQ(lost.error->code, URLError::networkConnectionLost);
    // The scripted status 200 comes back as 0 because the result also carries an error.
    EXPECT_EQ(lost.response.status, 0);

    const HttpResult declined = session.sendAndWait(observed.watch(post(server.url("/elsewhere"))));
    EXPECT_EQ(declined.response.body, "from the network");
    EXPECT_EQ(server.requests().size(), 1u);  // only the declined request reached a socket
    // asked has three entries because every request passed through the transport, including the
    // declined one.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(observed.count(), 3u);
    EXPECT_EQ(asked[0], "POST http://take.test/v1/take/start {}");

    // The log shows in-process answers like any other.
    const auto log = platform::Http::logLines();
    ASSERT_GE(log.size(), 3u);
    // The three sends are the last three log lines, in order. rfind(prefix, 0) == 0 is a
    // starts-with test on the first of them.
    EXPECT_EQ(log[log.size() - 3].rfind("POST http://take.test/v1/take/start", 0), 0u) << log[log.size() - 3];

}

// A wait that runs out returns while the transfer is still ending elsewhere. The observer usually points
// into the caller's frame (a trace on its stack), so it is never called once the caller has its outcome.
TEST_F(HttpMetricsTest, AWaitThatRunsOutNeverCallsTheObserverAfterItReturns) {
    // On the virtual clock, time moves only through Clock::advance, so the timeout expires exactly
    // when the test advances it.
    platform::Clock::useVirtual();
    std::promise<void> release;
    // The shared_future is captured by value into the transport, so its wait does not depend on
    // this frame's promise staying alive.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> asked{false};
    std::atomic<bool> returned{false};
    std::atomic<int> lateCalls{0};
    constexpr double limit = 1;
    {
        HttpSession session({"murmelo.test.metrics.late", true, true});
        // Frees the transport however the case ends, before the session ends.
        struct Release {
            std::promise<void>& p;
            ~Release() { p.set_value(); }
        } freed{release};
        session.setTransport([&, released](const HttpRequest&) -> std::optional<HttpResult> {
            asked = true;
            released.wait();  // still answering when the caller has given up
            HttpResult result;
            result.response.status = 200;
            return result;
        });
        HttpRequest r = post("http://take.test/v1/slow");
        r.timeout = limit;
        // Counts only the observer calls made after sendAndWait has returned; the test requires
        // none.
        r.metrics = [&](const HttpTaskMetrics&) {
            if (returned) ++lateCalls;
        };
        // sendAndWait blocks on the virtual clock, so it runs on its own thread while this thread
        // moves time.
        auto waiting = std::async(std::launch::async, [&] {
            HttpResult got = session.sendAndWait(std::move(r));
            returned = true;
            return got;
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls real time, for up to 30 seconds, until the transport has been reached and the
        // caller is parked on the clock. The advance below then lands while the caller is waiting.
        while (!(asked && platform::Clock::parkedCount() >= 1) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool waited = asked && platform::Clock::parkedCount() >= 1;
        // Steps just past the deadline, to 1 + kWaitSlack + 0.001. This happens before the ASSERT,
        // so a failed check still frees the async thread, whose future would otherwise block on
        // destruction.
        platform::Clock::advance(limit + HttpSession::kWaitSlack + 0.001);
        ASSERT_TRUE(waited) << "the caller never waited";
        const HttpResult got = waiting.get();
        ASSERT_TRUE(got.error.has_value());
        // The caller got timedOut while the transport is still blocked on released.
        EXPECT_EQ(got.error->code, URLError::timedOut);
        // Freed here, then the session ends once the transport's late answer has been handed on.
    }
    // Checked after the block ends, once the transport has been freed and the session destroyed,
    // so any late observer call would already have been counted.
    EXPECT_EQ(lateCalls.load(), 0);
}

TEST_F(HttpMetricsTest, TheTransportIsAskedBeforeTheOfflineSwitchButAfterTheRequestCheck) {
    HttpSession session({"murmelo.test.metrics.stuborder", true, true});
    int asked = 0;
    session.setTransport([&](const HttpRequest&) -> std::optional<HttpResult> {
        ++asked;
        HttpResult r;
        r.response.status = 204;
        return r;
    });
    platform::NetworkPath::setSatisfied(false);
    // The path is offline, yet the transport answers 204, so the transport is consulted before the
    // offline switch.
    EXPECT_EQ(session.sendAndWait(post("http://take.test/x")).response.status, 204);
    // The malformed URL fails with badURL and asked stays at 1, so the request check runs before
    // the transport.
    EXPECT_EQ(session.sendAndWait(post("not a url")).error->code, URLError::badURL);
    EXPECT_EQ(asked, 1);

    // Completions of sent requests come on the session's queue, in order, after the transport answered.
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i)
        session.send(post("http://take.test/y"), [&](HttpResult r) {
            std::lock_guard<std::mutex> hold(m);
            statuses.push_back(r.response.status);
            cv.notify_all();
        });
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return statuses.size() == 3; }));
    // Each of the three asynchronous sends completed with the transport's 204.
    EXPECT_EQ(statuses, (std::vector<int>{204, 204, 204}));
    lock.unlock();

    // The transport goes: everything goes out again.
    platform::NetworkPath::setSatisfied(true);
    const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/x";
    // The port is closed, but the transport still answers 204 because it answers every URL while
    // it is set.
    EXPECT_EQ(session.sendAndWait(post(closed)).response.status, 204);
    // Clearing the transport sends requests to the network again, so the closed port now gives
    // cannotConnectToHost.
    session.setTransport(nullptr);
    EXPECT_EQ(session.sendAndWait(post(closed)).error->code, URLError::cannotConnectToHost);
}

// The log shows an outcome only once its completion is running on the session's queue, so whoever
// sees the entry and then drains the queues also sees what the completion did. Here the queue is held
// by the first completion while the second request has already finished.
TEST_F(HttpMetricsTest, TheLogShowsAnOutcomeOnlyWithItsCompletion) {
    HttpSession session({"murmelo.test.metrics.logorder", true, true});
    // Answers 200 to everything, so no socket is involved and only the queue decides the order.
    session.setTransport([](const HttpRequest&) -> std::optional<HttpResult> {
        HttpResult r;
        r.response.status = 200;
        return r;
    });
    const std::string mine = "murmelo.test.metrics.logorder";
    // Counts only entries from this session's name, so entries from other sessions in the log do
    // not affect the count.
    auto logged = [&] {
        size_t n = 0;
        for (const auto& e : platform::Http::log()) n += e.session == mine;
        return n;
    };
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<int> ran{0};
    // This completion blocks on open and holds the session's queue. The second completion, queued
    // behind it, cannot run until the gate opens.
    session.send(post("http://take.test/first"), [&, open](HttpResult) {
        open.wait();
        ++ran;
    });
    const platform::HttpTask second = session.send(post("http://take.test/second"), [&](HttpResult) { ++ran; });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!second.finished() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    ASSERT_TRUE(second.finished());
    while (logged() < 1 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    // Exactly one entry, the first's, whose completion is running. The second request has
    // finished, but its completion has not run, so it is not logged yet.
    EXPECT_EQ(logged(), 1u) << "the second outcome is logged before its completion could run";
    EXPECT_EQ(ran.load(), 0);
    // Opening the gate lets the first completion finish. drainAll then runs the second completion,
    // after which both entries and both completion effects are visible.
    gate.set_value();
    platform::SerialQueue::drainAll();
    EXPECT_EQ(logged(), 2u);
    EXPECT_EQ(ran.load(), 2);
}

}  // namespace
