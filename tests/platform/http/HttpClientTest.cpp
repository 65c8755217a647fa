/*
 * Exercises HttpSession end to end against a LoopbackServer on the loopback interface. Each test
 * scripts the server's answers with Answer, sends through sendAndWait or through send with an
 * Outcomes completion, and then checks both the HttpResult the caller gets and what the server
 * recorded. SetUp and TearDown reset NetworkPath and Http so that offline state, injected failures
 * and the request log do not carry from one test to the next. Tests that call Clock::useVirtual
 * drive time limits by advancing the virtual clock, while waits on the session's worker stay
 * bounded in real seconds.
 */
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/NetworkPath.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace {

using murmelo::test::LoopbackServer;
using Answer = murmelo::test::LoopbackServer::Answer;
using platform::HttpRequest;
using platform::HttpResult;
using platform::HttpSession;
using platform::URLError;

// Collects the outcomes of requests sent with `send`; waits for them are bounded (real time) because
// they wait on the session's worker, not on a timer.
class Outcomes {
public:
    // Returns a completion that may run on the session's worker thread; it appends under the mutex
    // and wakes every waiter. The lambda captures this, so the Outcomes must outlive every request
    // it was handed to.
    HttpSession::Completion add() {
        return [this](HttpResult r) {
            std::lock_guard<std::mutex> hold(mutex_);
            results_.push_back(std::move(r));
            cv_.notify_all();
        };
    }
    // Waits up to `seconds` of real time for at least `count` results. A false return means the
    // count was not reached in that time, which tests use to show something has not happened yet,
    // as with waitFor(1, 0.3) before a time limit.
    bool waitFor(size_t count, double seconds = 10) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return results_.size() >= count; });
    }
    size_t count() {
        std::lock_guard<std::mutex> hold(mutex_);
        return results_.size();
    }
    // Returns a copy under the lock, since the worker may still be appending; at throws if i is
    // not below the current count.
    HttpResult at(size_t i) {
        std::lock_guard<std::mutex> hold(mutex_);
        return results_.at(i);
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<HttpResult> results_;
};

// Builds an HttpRequest with a 10 second time limit unless one is given; virtual-clock tests pass
// their own limit as the last argument.
HttpRequest request(std::string method, std::string url, std::string body = {}, platform::HttpHeaders headers = {},
                    double timeout = 10) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.body = std::move(body);
    r.headers = std::move(headers);
    r.timeout = timeout;
    return r;
}

// Names an outcome for assertions and failure messages: the URLError name when there is an error,
// otherwise "answer " and the status, e.g. "answer 201".
std::string errorName(const HttpResult& r) {
    return r.error ? std::string(platform::urlErrorName(r.error->code)) : "answer " + std::to_string(r.response.status);
}

class HttpClientTest : public ::testing::Test {
protected:
    // Resetting both before and after each test keeps a test's offline setting, queued failNext
    // failures and log entries from reaching another test.
    void SetUp() override {
        platform::NetworkPath::reset();
        platform::Http::reset();
    }
    void TearDown() override {
        platform::NetworkPath::reset();
        platform::Http::reset();
    }
    // Named "murmelo.test.http", which the log test expects in each entry's session field.
    // RedirectsFollowedOrHandedBack builds a session whose last flag is false, and that one hands
    // redirects back instead of following them.
    HttpSession session{{"murmelo.test.http", true, true}};
    // Members are destroyed in reverse order of declaration, so the server is destroyed before the
    // session.
    LoopbackServer server;
};

// Sends GET, HEAD, POST, PUT and an empty POST through one session to one path and checks both
// sides. On the answer it checks the status, headers looked up in any case, the body (empty for
// HEAD) and the protocol. On the server it checks the method, the target with its query, each
// header including an empty one, and the exact body bytes.
TEST_F(HttpClientTest, EachMethodSendsItsHeadersAndBodyBytesExactly) {
    std::string binary;
    // The body holds every byte value from 0 to 255, followed by a NUL and a blank-line sequence.
    // Cutting the body at a NUL, or reading CRLF CRLF as the end of the head, would change what
    // the server sees.
    for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
    binary += std::string("\0\r\n\r\n", 5);
    server.on("/echo", Answer::withStatus(201, "made", {{"Retry-After", "7"}, {"murmelo-direct", "yes"}}));
    // bodySent is false for GET and HEAD, whose empty body must not arrive. The last POST sends an
    // empty body, which still counts as sent and must carry Content-Length 0.
    const struct {
        const char* method;
        std::string body;
        bool bodySent;
    } cases[] = {{"GET", "", false}, {"HEAD", "", false}, {"POST", binary, true}, {"PUT", "{\"a\":1}", true},
                 {"POST", "", true}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto result = session.sendAndWait(request(c.method, server.url("/echo?x=1"), c.body,
                                                  {{"x-product", "brisol"}, {"Content-Type", "application/octet-stream"},
                                                   {"x-empty", ""}}));
        ASSERT_TRUE(result.answered()) << c.method << ": " << errorName(result);
        EXPECT_EQ(result.response.status, 201);
        EXPECT_EQ(result.response.header("retry-after"), "7");
        EXPECT_EQ(result.response.header("MURMELO-DIRECT"), "yes");
        EXPECT_EQ(result.response.body, std::string(c.method) == "HEAD" ? "" : "made") << c.method;
        EXPECT_EQ(result.response.protocol, "http/1.1");

        // The server records requests on its own thread, so the test waits for request i+1 before
        // reading it. Index i matches because every case uses this same server in order.
        ASSERT_TRUE(server.waitForRequests(i + 1));
        const auto seen = server.requests().at(i);
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.target, "/echo?x=1");
        EXPECT_EQ(platform::findHeader(seen.headers, "x-product"), "brisol");
        EXPECT_EQ(platform::findHeader(seen.headers, "x-empty"), "");
        // Expect must be absent, so the peer is never asked for a 100 Continue before the body.
        EXPECT_EQ(platform::findHeader(seen.headers, "expect"), std::nullopt);
        EXPECT_EQ(seen.body, c.bodySent ? c.body : "") << c.method;
        if (c.bodySent) {
            EXPECT_EQ(platform::findHeader(seen.headers, "content-length"), std::to_string(c.body.size()));
        }
    }
    // One connection served them all.
    EXPECT_EQ(server.acceptedConnections(), 1);
}

// A POST with no Content-Type header must arrive without one rather than with a default filled in.
TEST_F(HttpClientTest, AnUnlabelledBodyGetsNoMadeUpContentType) {
    server.on("/p", Answer::ok());
    ASSERT_TRUE(session.sendAndWait(request("POST", server.url("/p"), "raw")).answered());
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(platform::findHeader(server.requests()[0].headers, "content-type"), std::nullopt);
}

TEST_F(HttpClientTest, LargeUploadArrivesWhole) {
    // 3 << 20 = 3145728 bytes filled with a pattern that depends on the position, so a dropped or
    // repeated piece shows as a mismatch.
    std::string body(3 << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
    server.on("/up", Answer::ok("thanks"));
    auto result = session.sendAndWait(request("PUT", server.url("/up"), body));
    ASSERT_TRUE(result.answered()) << errorName(result);
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(server.requests()[0].body == body);
}

// Five requests go to a held answer. The server must hold exactly two and see no third connection
// within 0.3 seconds. After release all five complete over those two connections, so the other
// three waited and reused them.
TEST_F(HttpClientTest, AtMostTwoConnectionsPerHostUnderFiveParallelRequests) {
    server.on("/slow", Answer::ok("late").heldUntilReleased());
    Outcomes outcomes;
    for (int i = 0; i < 5; ++i) session.send(request("GET", server.url("/slow")), outcomes.add());
    ASSERT_TRUE(server.waitForHeld(2));
    // A third connection would show up here; none may.
    EXPECT_FALSE(server.waitForOpenConnections(3, 0.3));
    EXPECT_EQ(server.requests().size(), 2u);
    // Releasing lets the two held answers finish; acceptedConnections staying 2 shows the three
    // waiting requests went out on the same connections.
    server.release();
    ASSERT_TRUE(outcomes.waitFor(5));
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(outcomes.at(i).response.status, 200) << errorName(outcomes.at(i));
        EXPECT_EQ(outcomes.at(i).response.body, "late");
    }
    EXPECT_EQ(server.maxOpenConnections(), 2);
    EXPECT_EQ(server.acceptedConnections(), 2);
}

// The 6 second limit is measured on the virtual clock. Advancing 5.999 seconds must not end the
// request and the last 0.001 must, with timedOut, status 0 and response.seconds exactly 6.0.
TEST_F(HttpClientTest, HeldAnswerEndsExactlyAtTheTimeLimitOnTheVirtualClock) {
    platform::Clock::useVirtual();
    server.on("/held", Answer::ok("never seen").heldUntilReleased());
    Outcomes outcomes;
    session.send(request("GET", server.url("/held"), "", {}, 6), outcomes.add());
    // Waits until the request is held at the server, so the clock is advanced only while the
    // request is open.
    ASSERT_TRUE(server.waitForHeld(1));
    platform::Clock::advance(5.999);
    EXPECT_FALSE(outcomes.waitFor(1, 0.3)) << "ended before its limit";
    platform::Clock::advance(0.001);
    ASSERT_TRUE(outcomes.waitFor(1));
    const auto r = outcomes.at(0);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->code, URLError::timedOut);
    EXPECT_EQ(r.response.status, 0);
    EXPECT_DOUBLE_EQ(r.response.seconds, 6.0);
    // The connection is given up, not left open.
    EXPECT_TRUE(server.waitForOpenConnections(0));
}

// Two peers never finish: one sends through Answer::dripping and one never answers. With a 4
// second limit, each request must still be open at 3.5 seconds and end as timedOut at 4, so bytes
// arriving slowly do not keep a request alive past its limit.
TEST_F(HttpClientTest, DripAndSilentPeersEndAtTheTimeLimit) {
    platform::Clock::useVirtual();
    server.on("/drip", Answer::dripping(5000, 20));
    server.on("/silent", Answer::neverAnswers());
    for (const char* path : {"/drip", "/silent"}) {
        // A fresh Outcomes per path keeps at(0) the result for this path. `before` makes the wait
        // count only the new request, since the server is shared by both paths.
        Outcomes outcomes;
        const size_t before = server.requests().size();
        session.send(request("GET", server.url(path), "", {}, 4), outcomes.add());
        ASSERT_TRUE(server.waitForRequests(before + 1)) << path;
        platform::Clock::advance(3.5);
        EXPECT_FALSE(outcomes.waitFor(1, 0.2)) << path;
        platform::Clock::advance(0.5);
        ASSERT_TRUE(outcomes.waitFor(1)) << path;
        EXPECT_EQ(errorName(outcomes.at(0)), "timedOut") << path;
    }
}

// Each case gets its own LoopbackServer, so a peer left broken by one script cannot affect the
// next. Every failure must carry its expected URLError and status 0.
TEST_F(HttpClientTest, EachFailureCodeFromItsServerScript) {
    // A 1 << 20 = 1048576 byte body, far more than the 1000 passed to resetAfterBody, for the case
    // where the reset comes after the upload began.
    const std::string big(1 << 20, 'a');
    const struct {
        const char* name;
        Answer answer;
        std::string method;
        std::string body;
        URLError want;
    } cases[] = {
        {"reset after the upload began", Answer::resetAfterBody(1000), "POST", big, URLError::networkConnectionLost},
        {"closed without a byte", Answer::rawBytes(""), "GET", "", URLError::networkConnectionLost},
        {"bytes that are not HTTP", Answer::rawBytes("SSH-2.0-OpenSSH_9.2\r\nnot http at all\r\n"), "GET", "",
         URLError::badServerResponse},
        {"broken status line", Answer::rawBytes("HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n"), "GET", "",
         URLError::badServerResponse},
        {"truncated headers", Answer::rawBytes("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Half"), "GET", "",
         URLError::badServerResponse},
        {"lying content length", Answer::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"), "GET", "",
         URLError::badServerResponse},
        {"broken chunked body",
         Answer::rawBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\nabc\r\n0\r\n\r\n"), "GET",
         "", URLError::badServerResponse},
    };
    for (const auto& c : cases) {
        LoopbackServer peer;
        peer.on("/x", c.answer);
        auto r = session.sendAndWait(request(c.method, peer.url("/x"), c.body));
        ASSERT_TRUE(r.error.has_value()) << c.name << ": " << errorName(r);
        EXPECT_EQ(r.error->code, c.want) << c.name << ": " << errorName(r) << " (" << r.error->detail << ")";
        EXPECT_EQ(r.response.status, 0) << c.name;
    }
}

// A port with nothing listening must give cannotConnectToHost, and https to the plain-HTTP server
// must give secureConnectionFailed. errorName shows the status instead if an answer arrives, which
// makes a failure readable.
TEST_F(HttpClientTest, ClosedPortCannotConnectAndTlsToAPlainPeerIsNotSecure) {
    auto closed = session.sendAndWait(
        request("GET", "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/x"));
    EXPECT_EQ(errorName(closed), "cannotConnectToHost");
    auto tls = session.sendAndWait(request("GET", "https://127.0.0.1:" + std::to_string(server.port()) + "/x"));
    EXPECT_EQ(errorName(tls), "secureConnectionFailed");
}

// Tests three ways an answer can pass a cap of 1 << 20 = 1048576 bytes: a length announced up
// front, a body read until the close, and one chunk of 0x200000 = 2097152 bytes. Each must fail as
// badServerResponse with answerTooLarge set and a detail naming 1048576. The status must stay 200
// and no body may be kept.
TEST_F(HttpClientTest, AnAnswerOverTheSizeCapFailsWithoutBeingKept) {
    const struct {
        const char* name;
        Answer answer;
    } cases[] = {
        {"announced length", Answer::hugeBody(uint64_t(1) << 32)},
        {"no length, read to the close",
         Answer::rawBytes("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(3 << 20, 'z'))},
        {"chunked", Answer::rawBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n" +
                                     std::string(0x200000, 'c') + "\r\n0\r\n\r\n")},
    };
    for (const auto& c : cases) {
        LoopbackServer peer;
        peer.on("/big", c.answer);
        auto r = request("GET", peer.url("/big"));
        r.maxAnswerBytes = 1 << 20;
        auto result = session.sendAndWait(r);
        ASSERT_TRUE(result.error.has_value()) << c.name;
        EXPECT_EQ(result.error->code, URLError::badServerResponse) << c.name << ": " << result.error->detail;
        EXPECT_TRUE(result.error->answerTooLarge) << c.name;
        EXPECT_EQ(result.error->detail, "answer too large: the answer is larger than 1048576 bytes") << c.name;
        // The status survives, so a caller can tell a 200 it cannot read from no answer at all.
        EXPECT_EQ(result.response.status, 200) << c.name;
        EXPECT_TRUE(result.response.body.empty());
    }
    // A refusal over the cap keeps its own status.
    server.on("/big500", Answer::withStatus(500, std::string(5000, 'x')));
    // A 500 whose 5000-byte body is over a 1000-byte cap still reports answerTooLarge, with status
    // 500 rather than 200 or 0.
    auto refused = request("GET", server.url("/big500"));
    refused.maxAnswerBytes = 1000;
    const auto big500 = session.sendAndWait(refused);
    ASSERT_TRUE(big500.error.has_value());
    EXPECT_TRUE(big500.error->answerTooLarge);
    EXPECT_EQ(big500.response.status, 500);
    // A status line only libcurl reads ("HTtP/..." is not HTTP) is no answer, over the cap as under it.
    for (size_t length : {size_t(10), size_t(5000)}) {
        LoopbackServer peer;
        peer.on("/loose", Answer::rawBytes("HTtP/HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(length, 'z')));
        auto loose = request("GET", peer.url("/loose"));
        loose.maxAnswerBytes = 1000;
        const auto got = session.sendAndWait(loose);
        ASSERT_TRUE(got.error.has_value()) << length;
        EXPECT_EQ(got.error->code, URLError::badServerResponse) << length << ": " << got.error->detail;
        EXPECT_FALSE(got.error->answerTooLarge) << length;
        EXPECT_EQ(got.response.status, 0) << length;
    }
    // Exactly at the cap is kept.
    server.on("/exact", Answer::ok(std::string(1000, 'e')));
    // The cap is inclusive: 1000 bytes under maxAnswerBytes 1000 come back whole.
    auto r = request("GET", server.url("/exact"));
    r.maxAnswerBytes = 1000;
    EXPECT_EQ(session.sendAndWait(r).response.body.size(), 1000u);
}

// libcurl retries a request whose kept-alive connection died under it, and rewinds the body to do so:
// one attempt would reach the server as two uploads. A reset after the upload began must reach the
// caller as a lost connection, with the server having seen the body once.
TEST_F(HttpClientTest, AResetAfterTheUploadBeganIsOneUploadAndALostConnection) {
    const std::string body(200000, 'u');
    for (const char* method : {"POST", "PUT"}) {
        LoopbackServer peer;
        peer.on("/warm", Answer::ok("warm"));
        peer.on("/up", Answer::resetAfterBody(body.size()));
        // This request warms the connection that the upload then uses. acceptedConnections staying
        // 1 afterwards shows that no second attempt opened another connection.
        ASSERT_EQ(session.sendAndWait(request("GET", peer.url("/warm"))).response.status, 200) << method;
        const auto r = session.sendAndWait(request(method, peer.url("/up"), body));
        ASSERT_TRUE(r.error.has_value()) << method << ": " << errorName(r);
        EXPECT_EQ(r.error->code, URLError::networkConnectionLost) << method << ": " << r.error->detail;
        // uploads counts the bodies the server received for that path; 1 means the body was not
        // rewound and sent again.
        EXPECT_EQ(peer.uploads("/up"), 1) << method;
        EXPECT_EQ(peer.acceptedConnections(), 1) << method << ": the reset request went out again";
    }
}

// A redirect that asks for the body at another address (307, 308) is a new request and gets it.
TEST_F(HttpClientTest, ATemporaryRedirectSendsTheBodyToItsNewAddress) {
    for (int status : {307, 308}) {
        LoopbackServer peer;
        peer.on("/old", Answer::withStatus(status, "", {{"Location", "/new"}}));
        peer.on("/new", Answer::ok("arrived"));
        // The fixture session follows redirects, so one POST must end at /new.
        const auto r = session.sendAndWait(request("POST", peer.url("/old"), "the body"));
        ASSERT_TRUE(r.answered()) << status << ": " << errorName(r);
        EXPECT_EQ(r.response.body, "arrived");
        const auto seen = peer.requests();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].path, "/new");
        EXPECT_EQ(seen[1].body, "the body");
    }
}

// With NetworkPath unsatisfied, send and sendAndWait both end with notConnectedToInternet and the
// server accepts nothing. Once it is satisfied again the same session is answered, so the path
// state is read for each request.
TEST_F(HttpClientTest, OfflineFailsAtOnceWithoutAConnection) {
    server.on("/x", Answer::ok("should not be asked"));
    platform::NetworkPath::setSatisfied(false);
    Outcomes outcomes;
    session.send(request("GET", server.url("/x")), outcomes.add());
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(errorName(outcomes.at(0)), "notConnectedToInternet");
    EXPECT_EQ(errorName(session.sendAndWait(request("POST", server.url("/x"), "b"))), "notConnectedToInternet");
    EXPECT_EQ(server.acceptedConnections(), 0);
    platform::NetworkPath::setSatisfied(true);
    EXPECT_EQ(session.sendAndWait(request("GET", server.url("/x"))).response.status, 200);
}

// Cancelling a held request ends it with cancelled, marks the task finished and closes its
// connection. A second cancel and a later release must not deliver another completion, which
// waitFor(2, 0.2) returning false confirms.
TEST_F(HttpClientTest, CancellingEndsTheRequestAndItsConnection) {
    server.on("/held", Answer::ok().heldUntilReleased());
    Outcomes outcomes;
    auto task = session.send(request("GET", server.url("/held")), outcomes.add());
    ASSERT_TRUE(server.waitForHeld(1));
    EXPECT_FALSE(task.finished());
    task.cancel();
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(errorName(outcomes.at(0)), "cancelled");
    EXPECT_TRUE(task.finished());
    EXPECT_TRUE(server.waitForOpenConnections(0));
    task.cancel();  // a second cancel does nothing
    server.release();
    EXPECT_FALSE(outcomes.waitFor(2, 0.2));
}

// A raw space in the path, a header value carrying CRLF and a further header line, and the PATCH
// method must each fail as badURL, with no connection opened for any of them.
TEST_F(HttpClientTest, MalformedRequestsFailBeforeAnyConnection) {
    for (auto r : {request("GET", "http://127.0.0.1:" + std::to_string(server.port()) + "/a b"),
                   request("GET", server.url("/x"), "", {{"x-a", "v\r\nx-injected: 1"}}),
                   request("PATCH", server.url("/x"))}) {
        EXPECT_EQ(errorName(session.sendAndWait(r)), "badURL");
    }
    EXPECT_EQ(server.acceptedConnections(), 0);
}

// A session whose last flag is false returns the 302 itself, with its Location and body, and the
// server sees just one request. The fixture session follows the redirect and reports only the
// final answer's status, body and headers.
TEST_F(HttpClientTest, RedirectsFollowedOrHandedBack) {
    server.on("/from", Answer::withStatus(302, "moved", {{"Location", "/to"}}));
    server.on("/to", Answer::ok("arrived"));
    HttpSession refusing({"murmelo.test.noredirect", true, false});
    auto handed = refusing.sendAndWait(request("GET", server.url("/from")));
    ASSERT_TRUE(handed.answered());
    EXPECT_EQ(handed.response.status, 302);
    EXPECT_EQ(handed.response.header("location"), "/to");
    EXPECT_EQ(handed.response.body, "moved");
    EXPECT_EQ(server.requests().size(), 1u);

    auto followed = session.sendAndWait(request("GET", server.url("/from")));
    EXPECT_EQ(followed.response.status, 200);
    EXPECT_EQ(followed.response.body, "arrived");
    EXPECT_EQ(followed.response.header("location"), std::nullopt);  // only the final answer's headers
}

// The shared session keeps the cookie set by /set and sends it with /look over a reused
// connection. The fixture session does the same two requests and sends no cookie. seen[1] is the
// shared session's /look and seen[3] the fixture session's /look.
TEST_F(HttpClientTest, SharedSessionKeepsCookiesAndConnectionsAnEphemeralOneKeepsNoCookies) {
    server.on("/set", Answer::ok("", {{"Set-Cookie", "visit=1; Path=/"}}));
    server.on("/look", Answer::ok());
    auto& shared = HttpSession::shared();
    ASSERT_TRUE(shared.sendAndWait(request("GET", server.url("/set"))).answered());
    auto second = shared.sendAndWait(request("GET", server.url("/look")));
    EXPECT_TRUE(second.response.connectionReused);
    ASSERT_TRUE(session.sendAndWait(request("GET", server.url("/set"))).answered());
    ASSERT_TRUE(session.sendAndWait(request("GET", server.url("/look"))).answered());
    ASSERT_TRUE(server.waitForRequests(4));
    const auto seen = server.requests();
    EXPECT_EQ(platform::findHeader(seen[1].headers, "cookie"), "visit=1");
    EXPECT_EQ(platform::findHeader(seen[3].headers, "cookie"), std::nullopt);
}

// Every proxy variable points at a closed port and both no-proxy lists are cleared, so any use of
// a proxy would fail to connect. The variables are unset again before the check, so they are gone
// whether it passes or fails.
TEST_F(HttpClientTest, ProxyVariablesAreIgnored) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort());
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        ::setenv(name, proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    server.on("/x", Answer::ok("direct"));
    auto r = session.sendAndWait(request("GET", server.url("/x")));
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    EXPECT_EQ(r.response.body, "direct") << errorName(r);
}

// The log must keep the method, status, session name and error for both a sent request and an
// offline one. No line may contain any secret header value or any part of the body, and secret
// headers must show as "<redacted>" while others keep their value.
TEST_F(HttpClientTest, TheLogShowsNoSecretAndNoBody) {
    server.on("/v1/speech/transcribe", Answer::withStatus(429, "{\"code\":\"provider_rate\"}"));
    auto r = session.sendAndWait(request("POST", server.url("/v1/speech/transcribe"), "BODY-SECRET-AUDIO",
                                         {{"authorization", "Bearer sk-proj-ABC123"},
                                          {"x-norvane-account", "acct-token-XYZ"},
                                          {"xi-api-key", "eleven-KEY"},
                                          {"X-Api-Key", "anthropic-KEY"},
                                          {"x-product", "brisol"}}));
    ASSERT_EQ(r.response.status, 429);
    // Going offline makes the second request fail at once, so its log entry has an error instead
    // of a status.
    platform::NetworkPath::setSatisfied(false);
    session.sendAndWait(request("GET", server.url("/v1/models"), "", {{"authorization", "Bearer sk-proj-ABC123"}}));
    const auto entries = platform::Http::log();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].method, "POST");
    EXPECT_EQ(entries[0].status, 429);
    EXPECT_EQ(entries[0].session, "murmelo.test.http");
    EXPECT_EQ(entries[1].error, "notConnectedToInternet");
    for (const auto& line : platform::Http::logLines()) {
        for (const char* secret : {"sk-proj-ABC123", "acct-token-XYZ", "eleven-KEY", "anthropic-KEY", "BODY-SECRET"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    const auto first = platform::Http::logLines()[0];
    EXPECT_NE(first.find("authorization: <redacted>"), std::string::npos) << first;
    EXPECT_NE(first.find("x-product: brisol"), std::string::npos) << first;
    EXPECT_NE(first.find("-> 429"), std::string::npos) << first;
}

// failNext(2, ...) ends exactly the next two requests with the given code and opens no connection;
// the third request reaches the server.
TEST_F(HttpClientTest, InjectedFailuresEndTheNextRequestsWithoutConnecting) {
    server.on("/x", Answer::ok());
    platform::Http::failNext(2, URLError::networkConnectionLost);
    EXPECT_EQ(errorName(session.sendAndWait(request("GET", server.url("/x")))), "networkConnectionLost");
    EXPECT_EQ(errorName(session.sendAndWait(request("GET", server.url("/x")))), "networkConnectionLost");
    EXPECT_EQ(server.acceptedConnections(), 0);
    EXPECT_EQ(session.sendAndWait(request("GET", server.url("/x"))).response.status, 200);
}

// sendAndWait blocks, so it runs on another thread. Advancing the virtual clock by the full 3
// second limit must release it with timedOut within 10 real seconds.
TEST_F(HttpClientTest, WaitingCallerGetsTheTimeLimitOnTheVirtualClock) {
    platform::Clock::useVirtual();
    server.on("/held", Answer::ok().heldUntilReleased());
    auto waited = std::async(std::launch::async, [&] { return session.sendAndWait(request("GET", server.url("/held"), "", {}, 3)); });
    ASSERT_TRUE(server.waitForHeld(1));
    platform::Clock::advance(3);
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(errorName(waited.get()), "timedOut");
}

// Destroying the session while its request is held must deliver the cancelled completion before
// the destructor returns, since count is read right after the block without waiting.
TEST_F(HttpClientTest, DestroyingASessionCancelsWhatIsInFlight) {
    server.on("/held", Answer::ok().heldUntilReleased());
    Outcomes outcomes;
    {
        HttpSession brief({"murmelo.test.brief", true, true});
        brief.send(request("GET", server.url("/held")), outcomes.add());
        ASSERT_TRUE(server.waitForHeld(1));
    }
    ASSERT_EQ(outcomes.count(), 1u);
    EXPECT_EQ(errorName(outcomes.at(0)), "cancelled");
}

}  // namespace
