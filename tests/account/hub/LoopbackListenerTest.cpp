// The loopback return listener: its verdict on request heads, the escaping and pages, the exact header
// block, and a real listener driven with raw sockets and the HTTP client: each status, one response per
// connection, the limits, idle and lifetime expiry on the virtual clock, and the ways it ends.
#include "account/NorvaneLoopbackReturn.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "tests/support/MainLoopWait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>

namespace murmelo::test {
namespace {

using Request = NorvaneLoopbackReturn::Request;
using Page = NorvaneLoopbackReturn::Page;

// Builds a request head with no terminating blank line; an empty hostLine leaves the Host header
// out, which is how the "no Host" case is made. The Accept line closes the head, so the Host
// header is never the last line.
std::string head(const std::string& requestLine, const std::string& hostLine = "Host: 127.0.0.1:50123") {
    std::string h = requestLine + "\r\n";
    if (!hostLine.empty()) h += hostLine + "\r\n";
    return h + "Accept: text/html";
}

TEST(LoopbackVerdict, EachHeadGetsItsVerdict) {
    struct Case {
        const char* what;
        std::string head;
        Request expected;
    };
    const Case cases[] = {
        {"the return", head("GET /norvane-auth?state=S1&code=c HTTP/1.1"), Request::code("c")},
        {"another state", head("GET /norvane-auth?state=S2&code=c HTTP/1.1"), Request::wrongState()},
        {"no state", head("GET /norvane-auth?code=c HTTP/1.1"), Request::wrongState()},
        {"a state without a value", head("GET /norvane-auth?state&code=c HTTP/1.1"), Request::wrongState()},
        {"the state in another case", head("GET /norvane-auth?state=s1&code=c HTTP/1.1"), Request::wrongState()},
        {"another host", head("GET /norvane-auth?state=S1&code=c HTTP/1.1", "Host: evil.example:50123"), Request::other()},
        {"another port", head("GET /norvane-auth?state=S1&code=c HTTP/1.1", "Host: 127.0.0.1:50124"), Request::other()},
        {"localhost", head("GET /norvane-auth?state=S1&code=c HTTP/1.1", "Host: localhost:50123"), Request::other()},
        {"no Host", head("GET /norvane-auth?state=S1&code=c HTTP/1.1", ""), Request::other()},
        {"Host in capitals with spaces", head("GET /norvane-auth?state=S1&code=c HTTP/1.1", "HOST:   127.0.0.1:50123  "),
         Request::code("c")},
        {"POST", head("POST /norvane-auth?state=S1&code=c HTTP/1.1"), Request::other()},
        {"lower-case get", head("get /norvane-auth?state=S1&code=c HTTP/1.1"), Request::other()},
        {"HTTP/2", head("GET /norvane-auth?state=S1&code=c HTTP/2"), Request::other()},
        {"HTTP/1.0", head("GET /norvane-auth?state=S1&code=c HTTP/1.0"), Request::code("c")},
        {"four tokens", head("GET /norvane-auth?state=S1&code=c HTTP/1.1 extra"), Request::other()},
        {"two spaces between tokens", head("GET  /norvane-auth?state=S1&code=c  HTTP/1.1"), Request::code("c")},
        {"a look-alike path", head("GET /norvane-authx?state=S1&code=c HTTP/1.1"), Request::other()},
        {"a trailing slash", head("GET /norvane-auth/?state=S1&code=c HTTP/1.1"), Request::other()},
        {"an encoded path", head("GET /norvane%2Dauth?state=S1&code=c HTTP/1.1"), Request::code("c")},
        {"an absolute target on another host", head("GET http://evil.example/norvane-auth?state=S1&code=c HTTP/1.1"),
         Request::other()},
        {"a target naming a user", head("GET @evil.example/norvane-auth?state=S1&code=c HTTP/1.1"), Request::other()},
        {"a hub error", head("GET /norvane-auth?state=S1&error=access_denied HTTP/1.1"), Request::hubError("access_denied")},
        {"neither code nor error", head("GET /norvane-auth?state=S1 HTTP/1.1"), Request::other()},
        {"a description with plus signs",
         head("GET /norvane-auth?state=S1&error=x&error_description=The+user+said+no HTTP/1.1"),
         Request::hubError("The user said no")},
        {"percent escapes", head("GET /norvane-auth?state=S1&code=a%2Bb%26c%3D HTTP/1.1"), Request::code("a+b&c=")},
        {"an empty description hides the error", head("GET /norvane-auth?state=S1&error=x&error_description= HTTP/1.1"),
         Request::other()},
        {"a description without a value", head("GET /norvane-auth?state=S1&error=x&error_description HTTP/1.1"),
         Request::hubError("x")},
        {"a code beside an error", head("GET /norvane-auth?state=S1&error=x&code=c HTTP/1.1"), Request::code("c")},
        {"an empty code beside an error", head("GET /norvane-auth?state=S1&code=&error=x HTTP/1.1"), Request::hubError("x")},
        {"two states: the first counts", head("GET /norvane-auth?state=S2&state=S1&code=c HTTP/1.1"), Request::wrongState()},
        {"two states, the first right", head("GET /norvane-auth?state=S1&state=S2&code=c HTTP/1.1"), Request::code("c")},
        {"two codes: the first counts", head("GET /norvane-auth?state=S1&code=one&code=two HTTP/1.1"), Request::code("one")},
        {"a broken escape", head("GET /norvane-auth?state=S1&code=%zz HTTP/1.1"), Request::other()},
        {"an empty head", "", Request::other()},
        {"only a request line", "GET /norvane-auth?state=S1&code=c HTTP/1.1", Request::other()},
    };
    // The failure message prints the kind as a number and the text, so a failing row shows what
    // verdict came back, not only which row failed.
    for (const auto& c : cases) {
        const auto got = NorvaneLoopbackReturn::verdict(c.head, "S1", "127.0.0.1:50123");
        EXPECT_EQ(got, c.expected) << c.what << ": got kind " << static_cast<int>(got.kind) << " \"" << got.text << "\"";
    }
}

// The "&lt;" row proves the ampersand is replaced first. If '<' were replaced first, the '&' it
// produces would be escaped again. Empty input stays empty, and bytes above 0x7F, such as the
// UTF-8 é, pass through unchanged.
TEST(LoopbackVerdict, EscapeReplacesTheFiveCharactersAmpersandFirst) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"Tom & \"Jerry's\"", "Tom &amp; &quot;Jerry&#39;s&quot;"},
        {"&lt;", "&amp;lt;"},
        {"", ""},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NorvaneLoopbackReturn::escape(in), out) << in;
}

// The app name "<b>x</b>" may appear only in escaped form on every page. Each page must start with
// the doctype, carry the footer, and contain no "http" anywhere, so it loads nothing from outside.
TEST(LoopbackVerdict, PagesNameTheAppEscapedAndCarryTheirOwnTexts) {
    const std::string app = "<b>x</b>";
    const auto signedIn = NorvaneLoopbackReturn::page(Page::signedIn, app);
    const auto failed = NorvaneLoopbackReturn::page(Page::failed, app);
    const auto notThis = NorvaneLoopbackReturn::page(Page::notThisWindow, app);
    for (const auto* page : {&signedIn, &failed, &notThis}) {
        EXPECT_EQ(page->find("<b>"), std::string::npos);
        EXPECT_NE(page->find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos);
        EXPECT_EQ(page->rfind("<!doctype html>", 0), 0u);
        // replaceState with the bare path drops the query, which holds the state and code, from
        // the address shown for the page.
        EXPECT_NE(page->find("history.replaceState(null, \"\", \"/norvane-auth\")"), std::string::npos);
        EXPECT_NE(page->find("<footer>Norvane account</footer>"), std::string::npos);
        // This matches any "http", even in plain text, so a page may not mention a URL at all.
        EXPECT_EQ(page->find("http"), std::string::npos) << "no outside resource";
    }
    EXPECT_NE(signedIn.find("<title>You\u2019re signed in to &lt;b&gt;x&lt;/b&gt;</title>"), std::string::npos);
    EXPECT_NE(signedIn.find("You can close this tab and go back to &lt;b&gt;x&lt;/b&gt;."), std::string::npos);
    EXPECT_NE(signedIn.find("class=\"ok\""), std::string::npos);
    // Each SVG path fragment stands for a page's icon, so these lines check that each page carries
    // its own icon and not another page's.
    EXPECT_NE(signedIn.find("M14 23.5l6 6 11-13"), std::string::npos);
    EXPECT_NE(failed.find("<h1>Sign-in didn\u2019t finish</h1>"), std::string::npos);
    EXPECT_NE(failed.find("class=\"warn\""), std::string::npos);
    EXPECT_NE(failed.find("M16 16l13 13M29 16L16 29"), std::string::npos);
    EXPECT_NE(notThis.find("<h1>This link isn\u2019t for this sign-in</h1>"), std::string::npos);
    EXPECT_NE(notThis.find("Go back to &lt;b&gt;x&lt;/b&gt; and start the sign-in there."), std::string::npos);
    EXPECT_NE(notThis.find("M22.5 14v10M22.5 30v.5"), std::string::npos);
}

// The header block must match byte for byte. Content-Length counts bytes, so the four-character
// body gives 5.
TEST(LoopbackVerdict, TheResponseCarriesTheFixedHeaderBlock) {
    const std::string body = "caf\xC3\xA9";  // five bytes, four characters
    EXPECT_EQ(NorvaneLoopbackReturn::response(410, body),
              "HTTP/1.1 410 Gone\r\n"
              "Content-Type: text/html; charset=utf-8\r\n"
              "Content-Length: 5\r\n"
              "Cache-Control: no-store\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'\r\n"
              "Connection: close\r\n"
              "\r\n" + body);
    // rfind(prefix, 0) == 0 is a starts-with test: each status must produce exactly this status
    // line at the very start of the response.
    const std::pair<int, const char*> reasons[] = {{200, "200 OK"}, {400, "400 Bad Request"}, {404, "404 Not Found"},
                                                   {410, "410 Gone"}, {503, "503 OK"}};
    for (const auto& [status, line] : reasons)
        EXPECT_EQ(NorvaneLoopbackReturn::response(status, "").rfind(std::string("HTTP/1.1 ") + line + "\r\n", 0), 0u);
}

// ---- a real listener ----

// A client connection made with raw sockets.
class Peer {
public:
    // A blocking connect to the given address. A refusal is recorded in connected_ rather than
    // reported, and the descriptor is closed by the destructor either way.
    explicit Peer(int port, const char* address = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port goes into network byte order; the cast keeps only the low 16 bits of the int.
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address, &a.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Peer() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    // MSG_NOSIGNAL makes a send to a connection the listener already closed fail quietly instead
    // of raising SIGPIPE in the test process. The (void)! discards the result without an
    // unused-result warning.
    void send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Half-closes the connection: the listener sees end of input, while this side can still read
    // whatever it answers.
    void finishSending() { ::shutdown(fd_, SHUT_WR); }
    // Everything the listener writes until it closes; none when nothing came within 10 s of real time.
    std::optional<std::string> readAll() {
        std::string out;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // A 10000 ms poll timeout or a poll error yields nullopt, which tests read as "the
            // listener neither answered nor closed".
            if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // recv returns 0 on an orderly close and a negative value on an error such as a reset.
            // Both return what was gathered so far, so an empty string means "closed without a
            // byte".
            if (n <= 0) return out;
            out.append(buffer, static_cast<size_t>(n));
        }
    }
    // Reads the three digits after "HTTP/1.1 ". For example, "HTTP/1.1 404 Not Found" gives
    // substr(9, 3) = "404" and so 404. A response of 12 bytes or fewer gives 0.
    static int status(const std::string& response) {
        return response.size() > 12 ? std::atoi(response.substr(9, 3).c_str()) : 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class LoopbackListener : public ::testing::Test {
protected:
    // State shared between the test thread and the listener's hooks, always touched under lock.
    // codes and answers hold each hand-over and each owner answer, in order. The outer optional in
    // ready is set once start reports, and its inner value is empty when start failed. reply holds
    // the Reply of the latest hand-over.
    struct Seen {
        std::mutex lock;
        std::condition_variable cv;
        std::vector<std::string> codes;
        std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> answers;
        std::optional<std::optional<std::string>> ready;
        NorvaneLoopbackReturn::Reply reply;
    };

    // Retires any listener still current and lets its pending work settle. It then puts back the
    // real clock, so a virtual-clock test cannot leak into the next test.
    void TearDown() override {
        NorvaneLoopbackReturn::retireCurrent();
        NorvaneLoopbackReturn::settleForTests();
        if (platform::Clock::isVirtual()) platform::Clock::useReal();
    }

    // The hand-over hook records the code and its Reply under the lock, then notifies. The owner
    // hook records each (token, error) pair. Both lambdas hold the Seen by shared_ptr, so it
    // outlives the test body for as long as the listener keeps the hooks.
    std::shared_ptr<NorvaneLoopbackReturn> make(std::shared_ptr<Seen> seen, const std::string& state = "S1",
                                                double lifetime = 600, bool replyAtOnce = false) {
        return NorvaneLoopbackReturn::make(
            state, "Murmelo", lifetime,
            [seen, replyAtOnce](const std::string& code, NorvaneLoopbackReturn::Reply reply) {
                {
                    std::lock_guard<std::mutex> hold(seen->lock);
                    seen->codes.push_back(code);
                    seen->reply = reply;
                }
                seen->cv.notify_all();
                // The reply is sent after the lock is released and waiters have been notified, so
                // a waiter reading seen is never blocked by it.
                if (replyAtOnce) reply(true);
            },
            [seen](std::optional<std::string> token, std::optional<std::string> error) {
                {
                    std::lock_guard<std::mutex> hold(seen->lock);
                    seen->answers.emplace_back(token, error);
                }
                seen->cv.notify_all();
            });
    }
    // Starts it and waits for its callback address.
    std::string start(const std::shared_ptr<NorvaneLoopbackReturn>& listener, const std::shared_ptr<Seen>& seen) {
        listener->start([seen](std::optional<std::string> url) {
            {
                std::lock_guard<std::mutex> hold(seen->lock);
                seen->ready = std::move(url);
            }
            seen->cv.notify_all();
        });
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value. On timeout the function goes on and returns "".
        EXPECT_TRUE(waitFor(seen, [&] { return seen->ready.has_value(); }));
        std::lock_guard<std::mutex> hold(seen->lock);
        // Returns "" both when start never reported and when it reported no address.
        return seen->ready && *seen->ready ? **seen->ready : "";
    }
    // Waits up to 10 s of real time, rechecking pred under the lock after each notify, and returns
    // pred's last value.
    static bool waitFor(const std::shared_ptr<Seen>& seen, const std::function<bool()>& pred) {
        std::unique_lock<std::mutex> hold(seen->lock);
        return seen->cv.wait_for(hold, std::chrono::seconds(10), pred);
    }
    // Polls every millisecond for up to 10 s. It is for listener state that sends no notification,
    // such as openConnections or whether a connect succeeds, and it checks once more after the
    // deadline.
    static bool until(const std::function<bool()>& pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred();
    }
    // Builds a complete head with its terminating blank line. Any extra headers must bring their
    // own CRLF.
    static std::string get(const std::string& target, int port, const std::string& extra = "") {
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra + "\r\n";
    }
};

TEST_F(LoopbackListener, ListensOnlyOn127001AndNamesItsCallback) {
    auto seen = std::make_shared<Seen>();
    auto listener = make(seen);
    const auto url = start(listener, seen);
    ASSERT_GT(listener->port(), 0);
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(listener->port()) + "/norvane-auth");
    EXPECT_TRUE(listener->isCurrent());
    EXPECT_TRUE(Peer(listener->port()).connected());
    EXPECT_FALSE(Peer(listener->port(), "127.0.0.2").connected()) << "bound to another loopback address too";
}

// A wrong state gets 400 with the not-this-window page. Another path, a Host with another port, or
// a return with neither code nor error each get 404 with an empty body. None of them ends the
// sign-in.
TEST_F(LoopbackListener, EachVerdictGetsItsStatusAndOnlyTheRightCodeIsHandedOver) {
    auto seen = std::make_shared<Seen>();
    auto listener = make(seen);
    start(listener, seen);
    const int port = listener->port();

    struct Case {
        std::string request;
        int status;
        const char* pageMark;  // "" for an empty body
    };
    const Case cases[] = {
        {get("/norvane-auth?state=S2&code=c", port), 400, "This link isn\u2019t for this sign-in"},
        {get("/elsewhere?state=S1&code=c", port), 404, ""},
        {"GET /norvane-auth?state=S1&code=c HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 404, ""},
        {get("/norvane-auth?state=S1", port), 404, ""},
    };
    for (const auto& c : cases) {
        Peer peer(port);
        peer.send(c.request);
        const auto response = peer.readAll();
        ASSERT_TRUE(response) << c.request;
        EXPECT_EQ(Peer::status(*response), c.status) << c.request;
        // For an empty body, the response must declare a length of 0 and end right after the blank
        // line of its header block.
        if (*c.pageMark)
            EXPECT_NE(response->find(c.pageMark), std::string::npos);
        else
            EXPECT_TRUE(response->find("Content-Length: 0\r\n") != std::string::npos &&
                        response->substr(response->size() - 4) == "\r\n\r\n");
    }
    EXPECT_TRUE(listener->isCurrent()) << "no other request ends the sign-in";

    // The right code, sent in two pieces, and a second return racing it on a connection of its own:
    // one code is handed over; the other request is answered 410 or cut off, never handed over.
    Peer first(port);
    Peer second(port);
    // Waits until both connections are accepted, so the two requests race on live connections and
    // neither is refused simply for arriving late.
    ASSERT_TRUE(until([&] { return listener->openConnections() == 2; }));
    // The request line arrives in two sends, so the listener must buffer until the head is
    // complete before judging it.
    first.send("GET /norvane-auth?state=S1&code=first-");
    first.send("code HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    second.send(get("/norvane-auth?state=S1&code=second-code", port));
    ASSERT_TRUE(waitFor(seen, [&] { return !seen->codes.empty(); }));
    // The sign-in stops being current as soon as a code is handed over, before any reply is given.
    EXPECT_FALSE(listener->isCurrent());
    NorvaneLoopbackReturn::Reply reply;
    std::string winner;
    {
        std::lock_guard<std::mutex> hold(seen->lock);
        reply = seen->reply;
        winner = seen->codes[0];
    }
    // Replying true gives the winning connection a 200 with the signed-in page; the later false
    // must not change it.
    reply(true);
    reply(false);  // a second reply changes nothing
    auto& won = winner == "first-code" ? first : second;
    auto& lost = winner == "first-code" ? second : first;
    const auto response = won.readAll();
    ASSERT_TRUE(response);
    EXPECT_EQ(Peer::status(*response), 200);
    EXPECT_NE(response->find("You\u2019re signed in to Murmelo"), std::string::npos);
    const auto lostResponse = lost.readAll();
    ASSERT_TRUE(lostResponse);
    // The losing connection may be closed with no bytes, or answered 410 with the not-this-window
    // page; both are accepted.
    if (!lostResponse->empty()) {
        EXPECT_EQ(Peer::status(*lostResponse), 410);
        EXPECT_NE(lostResponse->find("This link isn\u2019t for this sign-in"), std::string::npos);
    }
    // No new connection reaches the closed listener.
    Peer after(port);
    // Passes if the connect is refused, or if it is accepted but closed with nothing.
    // value_or("x") makes a 10 s silence count as failure.
    EXPECT_FALSE(after.connected() && after.readAll().value_or("x").size() > 0);
    std::lock_guard<std::mutex> hold(seen->lock);
    EXPECT_EQ(seen->codes.size(), 1u);
    EXPECT_TRUE(winner == "first-code" || winner == "second-code") << winner;
    EXPECT_TRUE(seen->answers.empty()) << "a hand-back never answers";
}

// Replying false to a hand-over gives 400 with the failed page.
TEST_F(LoopbackListener, AFailedExchangeShowsTheFailedPage) {
    auto seen = std::make_shared<Seen>();
    auto listener = make(seen);
    const auto url = start(listener, seen);
    Peer peer(listener->port());
    peer.send(get("/norvane-auth?state=S1&code=c", listener->port()));
    ASSERT_TRUE(waitFor(seen, [&] { return seen->reply != nullptr; }));
    seen->reply(false);
    const auto response = peer.readAll();
    ASSERT_TRUE(response);
    EXPECT_EQ(Peer::status(*response), 400);
    EXPECT_NE(response->find("Sign-in didn\u2019t finish"), std::string::npos);
}

// A hub error reaches the owner hook as no token plus the decoded error_description, "You said
// no". No code is handed over, and the sign-in ends.
TEST_F(LoopbackListener, AHubErrorAnswersTheOwnerAndShowsTheFailedPage) {
    auto seen = std::make_shared<Seen>();
    auto listener = make(seen);
    const auto url = start(listener, seen);
    // Through the HTTP client, as a browser asks.
    platform::HttpSession session({"test.loopback", true, false});
    platform::HttpRequest request;
    request.url = url + "?state=S1&error=access_denied&error_description=You+said+no";
    request.timeout = 10;
    const auto result = session.sendAndWait(request);
    ASSERT_TRUE(result.answered());
    EXPECT_EQ(result.response.status, 400);
    EXPECT_EQ(result.response.header("Connection"), "close");
    EXPECT_EQ(result.response.header("Cache-Control"), "no-store");
    ASSERT_TRUE(waitFor(seen, [&] { return !seen->answers.empty(); }));
    EXPECT_EQ(seen->answers[0], std::make_pair(std::optional<std::string>(), std::optional<std::string>("You said no")));
    EXPECT_TRUE(seen->codes.empty());
    EXPECT_FALSE(listener->isCurrent());
}

// A head that outgrows maxHeadBytes, or one cut short by a half-close, is closed with no bytes.
// Neither ends the sign-in, and a later request still gets its 400.
TEST_F(LoopbackListener, HeadsThatNeverEndAreCutOffWithoutAnAnswer) {
    auto seen = std::make_shared<Seen>();
    auto listener = make(seen);
    start(listener, seen);
    const int port = listener->port();
    {
        Peer big(port);
        // The padding alone is maxHeadBytes long and no blank line follows, so the head can never
        // complete within the limit.
        big.send("GET /norvane-auth?state=S1&code=c HTTP/1.1\r\nX-Pad: " + std::string(NorvaneLoopbackReturn::maxHeadBytes, 'a'));
        EXPECT_EQ(big.readAll(), std::optional<std::string>("")) << "closed without an answer";
    }
    {
        Peer quitter(port);
        quitter.send("GET /norvane-auth?state=S1&code=c HTTP/1.1\r\n");
        quitter.finishSending();
        EXPECT_EQ(quitter.readAll(), std::optional<std::string>(""));
    }
    EXPECT_TRUE(listener->isCurrent());
    Peer good(port);
    good.send(get("/norvane-auth?state=S2", port));
    EXPECT_EQ(Peer::status(good.readAll().value_or("")), 400) << "the listener goes on";
}

// Fills maxConnections open connections; one more is accepted and then closed at once without an
// answer, while the earlier connections are still served.
TEST_F(LoopbackListener, TheSeventeenthConnectionIsClosedAtOnce) {
    auto seen = std::make_shared<Seen>();
    auto listener = make(seen);
    start(listener, seen);
    std::vector<std::unique_ptr<Peer>> peers;
    for (size_t i = 0; i < NorvaneLoopbackReturn::maxConnections; ++i)
        peers.push_back(std::make_unique<Peer>(listener->port()));
    // Waits until the listener counts every connection, so the extra one is certainly the one over
    // the limit.
    ASSERT_TRUE(until([&] { return listener->openConnections() == NorvaneLoopbackReturn::maxConnections; }));
    Peer extra(listener->port());
    extra.send(get("/norvane-auth?state=S2", listener->port()));
    EXPECT_EQ(extra.readAll(), std::optional<std::string>(""));
    // One of the sixteen still gets its answer.
    peers[3]->send(get("/norvane-auth?state=S2", listener->port()));
    EXPECT_EQ(Peer::status(peers[3]->readAll().value_or("")), 400);
}

// On the virtual clock, 9.9 s idle keeps the connection, and another 0.2 s (10.1 s in all) closes
// it with no answer while the listener lives on. Another 50 s brings the total to 60.1 s, past the
// 60 s lifetime, and the owner hears (no token, no error).
TEST_F(LoopbackListener, AnIdleConnectionIsClosedAfterTenSecondsAndTheListenerAfterItsLifetime) {
    platform::Clock::useVirtual();
    auto seen = std::make_shared<Seen>();
    auto listener = make(seen, "S1", 60);
    start(listener, seen);
    Peer idle(listener->port());
    ASSERT_TRUE(until([&] { return listener->openConnections() == 1; }));
    platform::Clock::advance(9.9);
    // Lets any work due by 9.9 s run first, so a count of 1 here means the connection really
    // survived and not that closing was merely pending.
    NorvaneLoopbackReturn::settleForTests();
    EXPECT_EQ(listener->openConnections(), 1u);
    platform::Clock::advance(0.2);
    ASSERT_TRUE(until([&] { return listener->openConnections() == 0; }));
    EXPECT_EQ(idle.readAll(), std::optional<std::string>(""));
    EXPECT_TRUE(listener->isCurrent());

    platform::Clock::advance(50);
    ASSERT_TRUE(waitFor(seen, [&] { return !seen->answers.empty(); }));
    EXPECT_EQ(seen->answers[0], std::make_pair(std::optional<std::string>(), std::optional<std::string>()));
    EXPECT_FALSE(listener->isCurrent());
}

// Each of the four endings must reach the owner hook exactly once, with no token and the error
// listed. A later finish("late") and a retirement must add nothing.
TEST_F(LoopbackListener, ANewerListenerRetirementOrFailureEndsTheOldOneOnce) {
    struct Case {
        const char* what;
        std::function<void(const std::shared_ptr<NorvaneLoopbackReturn>&)> end;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"a newer listener",
         [this](const std::shared_ptr<NorvaneLoopbackReturn>&) {
             auto other = std::make_shared<Seen>();
             // Starting a listener for state S9 displaces the first one, which ends with no error.
             start(make(other, "S9"), other);
         },
         std::nullopt},
        {"retirement", [](const std::shared_ptr<NorvaneLoopbackReturn>&) { NorvaneLoopbackReturn::retireCurrent(); },
         std::nullopt},
        {"a failed listener", [](const std::shared_ptr<NorvaneLoopbackReturn>& l) { l->failListeningForTests(); },
         std::string(NorvaneLoopbackReturn::stoppedListeningText)},
        {"its owner's finish", [](const std::shared_ptr<NorvaneLoopbackReturn>& l) { l->finish(std::nullopt, "why"); },
         std::string("why")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto seen = std::make_shared<Seen>();
        auto listener = make(seen);
        start(listener, seen);
        c.end(listener);
        ASSERT_TRUE(waitFor(seen, [&] { return !seen->answers.empty(); }));
        EXPECT_FALSE(listener->isCurrent());
        // A finish carrying a token after the end must not produce a second answer, as the size
        // check below requires.
        listener->finish("late", std::nullopt);
        NorvaneLoopbackReturn::retireCurrent();
        NorvaneLoopbackReturn::settleForTests();
        std::lock_guard<std::mutex> hold(seen->lock);
        ASSERT_EQ(seen->answers.size(), 1u);
        EXPECT_EQ(seen->answers[0].first, std::nullopt);
        EXPECT_EQ(seen->answers[0].second, c.error);
    }
    // Abandoned: closed, neither hook.
    auto seen = std::make_shared<Seen>();
    auto listener = make(seen);
    start(listener, seen);
    const int port = listener->port();
    // Abandoning closes the port but calls neither hook; the connect loop waits until a connection
    // is refused.
    listener->abandon();
    NorvaneLoopbackReturn::settleForTests();
    EXPECT_FALSE(listener->isCurrent());
    EXPECT_TRUE(until([&] { return !Peer(port).connected(); }));
    std::lock_guard<std::mutex> hold(seen->lock);
    EXPECT_TRUE(seen->answers.empty());
}

// When start fails, the callback reports no address, so start returns "". The owner hook stays
// silent.
TEST_F(LoopbackListener, AListenerThatCannotStartReportsOnlyNotReady) {
    auto seen = std::make_shared<Seen>();
    auto listener = make(seen);
    NorvaneLoopbackReturn::failNextStartForTests();
    EXPECT_EQ(start(listener, seen), "");
    NorvaneLoopbackReturn::settleForTests();
    std::lock_guard<std::mutex> hold(seen->lock);
    EXPECT_TRUE(seen->answers.empty());
}

}  // namespace
}  // namespace murmelo::test
