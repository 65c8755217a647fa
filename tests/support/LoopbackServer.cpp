/*
 * Runs a real HTTP/1.1 peer on a kernel-chosen loopback port. One accept thread hands each
 * connection to its own serve thread, which parses request heads, reads bodies (by Content-Length
 * or chunked), records each request and writes the scripted answer. Each request's answer comes
 * from an onHead hook, then a per-path answer, then the in-order queue, else a 404; a responder
 * set with respond() may replace it once the body is in. Scripts, counters and the request log all
 * live under mutex_, and each change a test can wait on is followed by cv_.notify_all().
 */
#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace murmelo::test {

namespace {

// Cap on an unparsed request head: once more bytes than this have arrived with no blank line, the
// connection is dropped without an answer.
constexpr size_t kMaxHead = 64 * 1024;

// Lowercased copy for case-insensitive checks of header values such as "chunked" or "close"; the
// cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Strips spaces and tabs from both ends, plus a trailing carriage return, from header names and
// values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// send may take only part of the bytes, so this loops until all are written. MSG_NOSIGNAL turns a
// write to a closed peer into a false return instead of SIGPIPE, and callers then drop the
// connection.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reason phrase for the status line; a status not listed goes out as, for example, "HTTP/1.1 418
// Status".
const char* reasonFor(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 413: return "Content Too Large";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Drops the connection with a TCP reset rather than an orderly close.
void resetAndClose(int fd) {
    // Linger on with a zero timeout makes close() discard unsent data and send a RST, so the
    // client sees a reset instead of end of stream.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

}  // namespace

// ---- answers ----------------------------------------------------------------------------------

LoopbackServer::Answer LoopbackServer::Answer::ok(std::string body, platform::HttpHeaders headers) {
    return withStatus(200, std::move(body), std::move(headers));
}

LoopbackServer::Answer LoopbackServer::Answer::withStatus(int status, std::string body, platform::HttpHeaders headers) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
}

// Only `raw` matters for this kind: serve writes those bytes as they are and then closes the
// connection.
LoopbackServer::Answer LoopbackServer::Answer::rawBytes(std::string bytes) {
    Answer a;
    a.kind = Kind::raw;
    a.raw = std::move(bytes);
    return a;
}

// `size` is the number of body bytes and `intervalMs` the wait before each one, so dripping(10,
// 50) takes about half a second after the head.
LoopbackServer::Answer LoopbackServer::Answer::dripping(uint64_t bytes, int intervalMs) {
    Answer a;
    a.kind = Kind::drip;
    a.size = bytes;
    a.intervalMs = intervalMs;
    return a;
}

// Here `size` counts request-body bytes the server reads before the reset; nothing is answered.
LoopbackServer::Answer LoopbackServer::Answer::resetAfterBody(uint64_t bytes) {
    Answer a;
    a.kind = Kind::resetAfterBody;
    a.size = bytes;
    return a;
}

LoopbackServer::Answer LoopbackServer::Answer::hugeBody(uint64_t bytes) {
    Answer a;
    a.kind = Kind::huge;
    a.size = bytes;
    return a;
}

LoopbackServer::Answer LoopbackServer::Answer::neverAnswers() {
    Answer a;
    a.kind = Kind::silent;
    return a;
}

// Returns a copy with only `held` set, so any kind can be held; the hold starts after the request
// is recorded and before anything is written.
LoopbackServer::Answer LoopbackServer::Answer::heldUntilReleased() const {
    Answer a = *this;
    a.held = true;
    return a;
}

// ---- life -------------------------------------------------------------------------------------

LoopbackServer::LoopbackServer() {
    // SOCK_CLOEXEC keeps the listening socket out of child processes the test may start.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("loopback server: no socket");
    // SO_REUSEADDR lets the address be bound while earlier connections still linger in TIME_WAIT.
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel pick a free port; getsockname below reads back which one it chose.
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Self-pipe: a byte written here in the destructor wakes the accept thread, whose poll
    // otherwise has no timeout.
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error("loopback server: no pipe");
    // Started last because acceptLoop reads listenFd_ and wakePipe_, which must already be set up.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// Order matters: stopping_ and shutdown() make serve threads' polls and recvs return, the notify
// wakes held and dripping waits, and the pipe byte wakes the accept thread. That thread is joined
// first so no new connection thread can be added after the swap.
LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
        // shutdown, not close: each serve thread still owns its descriptor and closes it at its
        // end.
        for (int fd : connectionFds_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    (void)!::write(wakePipe_[1], "x", 1);
    acceptThread_.join();
    // Swapped under the lock but joined outside it, since each serve thread takes mutex_ in its
    // final block and would otherwise wait forever.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

std::string LoopbackServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// The kernel picks the port as free at bind time; closing the socket without ever listening leaves
// it unused.
int LoopbackServer::closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // bound, never listening, now closed: a connect is refused
    return ntohs(addr.sin_port);
}

// ---- script and observation ---------------------------------------------------------------------

void LoopbackServer::on(std::string path, Answer answer) {
    // A later call for the same path replaces the earlier answer; the stored answer is copied out
    // for every matching request, so it serves all of them.
    std::lock_guard<std::mutex> hold(mutex_);
    byPath_[std::move(path)] = std::move(answer);
}

void LoopbackServer::onHead(std::string path, std::function<Answer(const Request&)> respond) {
    // The hook runs inside pick with mutex_ held, so it must not call server methods that lock
    // mutex_ (requests(), heldCount(), ...), or that thread blocks forever.
    std::lock_guard<std::mutex> hold(mutex_);
    byHead_[std::move(path)] = std::move(respond);
}

void LoopbackServer::then(Answer answer) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Queued answers are shared by all connections and taken one per request, in the order heads
    // are parsed, by requests that match no hook or path.
    inOrder_.push_back(std::move(answer));
}

void LoopbackServer::respond(std::string path, Responder respond) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Looked up by path after the body has been read; see serve for how its answer replaces the
    // picked one.
    responders_[std::move(path)] = std::move(respond);
}

void LoopbackServer::release() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // released_ is never reset, so answers held later are not held at all: serve's wait loop
        // ends before its first wait.
        released_ = true;
    }
    cv_.notify_all();
}

// Caller holds mutex_. Precedence is head hook, then path answer, then queue; with on("/a", x) and
// then(y), a request for /a gets x and leaves y for the next request to another path.
LoopbackServer::Answer LoopbackServer::pick(const Request& request) {
    const std::string& path = request.path;
    if (auto it = byHead_.find(path); it != byHead_.end()) return it->second(request);
    if (auto it = byPath_.find(path); it != byPath_.end()) return it->second;
    if (!inOrder_.empty()) {
        Answer a = std::move(inOrder_.front());
        inOrder_.pop_front();
        return a;
    }
    return Answer::withStatus(404);
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
}

// Counts only requests with a non-empty body; the path is compared without its query, as recorded.
int LoopbackServer::uploads(const std::string& path) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                          [&](const Request& r) { return r.path == path && !r.body.empty(); }));
}

// Connections accepted whose serve thread has not yet reached its final block.
int LoopbackServer::openConnections() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return open_;
}

// Highest value open_ has reached since construction.
int LoopbackServer::maxOpenConnections() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return maxOpen_;
}

int LoopbackServer::acceptedConnections() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return accepted_;
}

int LoopbackServer::heldCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return held_;
}

// wait_for with a predicate rechecks after every notify and returns the predicate's final value,
// so it reports true even when the condition holds just at the deadline. The predicates read
// fields while the wait holds mutex_.
template <typename Pred>
bool LoopbackServer::waitFor(double seconds, Pred pred) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), pred);
}

bool LoopbackServer::waitForRequests(size_t count, double seconds) const {
    return waitFor(seconds, [&] { return requests_.size() >= count; });
}

bool LoopbackServer::waitForHeld(int count, double seconds) const {
    return waitFor(seconds, [&] { return held_ >= count; });
}

bool LoopbackServer::waitForOpenConnections(int count, double seconds) const {
    // Exact match, so a test can wait for the count to drop, e.g. to 0 once clients have hung up.
    return waitFor(seconds, [&] { return open_ == count; });
}

// ---- threads ------------------------------------------------------------------------------------

void LoopbackServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0) continue;
        // Any event on the pipe means stop, checked before accept so connections pending at
        // shutdown are never served.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> hold(mutex_);
        // stopping_ is read under the same lock the destructor sets it under, so either this
        // thread is in connections_ before the swap or the socket is closed here.
        if (stopping_) {
            ::close(fd);
            return;
        }
        // Numbering starts at 1 and matches Request::connection.
        const int number = ++accepted_;
        ++open_;
        maxOpen_ = std::max(maxOpen_, open_);
        connectionFds_.push_back(fd);
        // The new thread starts while mutex_ is held; serve first locks mutex_ only inside
        // readMore, so it just waits there.
        connections_.emplace_back([this, fd, number] { serve(fd, number); });
        cv_.notify_all();
    }
}

// Serves requests one after another on a kept-alive connection. `in` keeps bytes past what has
// been parsed, so a pipelined next request is already buffered.
void LoopbackServer::serve(int fd, int connection) {
    std::string in;
    bool closed = false;  // fd already closed (a reset)
    // Reads more bytes into `in`; false at the end of the stream or on stop.
    auto readMore = [&]() -> bool {
        char buf[16384];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // The 100 ms timeout lets the thread recheck stopping_ at least that often on a quiet
            // connection.
            const int r = ::poll(&p, 1, 100);
            {
                std::lock_guard<std::mutex> hold(mutex_);
                if (stopping_) return false;
            }
            if (r == 0) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // Zero means the peer closed its side; a negative value is an error. Either one ends
            // the connection.
            if (n <= 0) return false;
            in.append(buf, static_cast<size_t>(n));
            return true;
        }
    };

    for (;;) {
        size_t headEnd;
        while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
            // Not a request line (a TLS hello, say): refuse in plain HTTP as a web server does.
            if (!in.empty() && !(in.front() >= 'A' && in.front() <= 'Z')) {
                sendAll(fd, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                goto done;
            }
            // The size is checked before each read, so a head never grows much past kMaxHead plus
            // one read buffer.
            if (in.size() > kMaxHead || !readMore()) goto done;
        }
        {
            Request req;
            req.connection = connection;
            const std::string head = in.substr(0, headEnd);
            // Drops the head and its four-byte blank line, leaving body bytes and anything after
            // them in `in`.
            in.erase(0, headEnd + 4);
            size_t lineEnd = head.find("\r\n");
            const std::string first = head.substr(0, lineEnd);
            const auto s1 = first.find(' ');
            const auto s2 = first.find(' ', s1 + 1);
            // Needs two spaces in the request line: "GET /a?x=1 HTTP/1.1" gives method "GET",
            // target "/a?x=1" and path "/a". A line without them closes the connection unanswered.
            if (s1 == std::string::npos || s2 == std::string::npos) goto done;
            req.method = first.substr(0, s1);
            req.target = first.substr(s1 + 1, s2 - s1 - 1);
            req.path = req.target.substr(0, req.target.find('?'));
            // Each pass starts just after the previous CRLF; the last line runs to the end of
            // `head`, which excludes the final blank line. Lines without a colon are skipped, and
            // header order is kept.
            while (lineEnd != std::string::npos) {
                const size_t start = lineEnd + 2;
                lineEnd = head.find("\r\n", start);
                const std::string_view line =
                    std::string_view(head).substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
                const auto colon = line.find(':');
                if (colon == std::string_view::npos) continue;
                req.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
            }

            Answer answer;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                // Chosen before the body is read, so an onHead hook never sees a body and a queued
                // answer is taken at head time.
                answer = pick(req);
            }
            // 100 Continue goes out before the body is read, for clients that wait for it, even
            // when the answer will be an error.
            if (auto expect = platform::findHeader(req.headers, "expect"); expect && lower(*expect) == "100-continue")
                if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) goto done;

            const auto lengthText = platform::findHeader(req.headers, "content-length");
            // A missing or unparsable value gives 0, so no body is read.
            const uint64_t length = lengthText ? std::strtoull(lengthText->c_str(), nullptr, 10) : 0;
            // When this is true, chunked framing wins and Content-Length is ignored below.
            const bool chunked = lower(platform::findHeader(req.headers, "transfer-encoding").value_or("")) == "chunked";

            // Reads raw bytes until `size` are buffered or the peer stops, ignoring Content-Length
            // and chunk framing. If a client sends 4096 bytes against a size of 1000, the recorded
            // body is the first 1000.
            if (answer.kind == Answer::Kind::resetAfterBody) {
                while (in.size() < answer.size && readMore()) {}
                req.body = in.substr(0, std::min<size_t>(in.size(), answer.size));
                {
                    std::lock_guard<std::mutex> hold(mutex_);
                    requests_.push_back(std::move(req));
                    // Removed from connectionFds_ under the lock before the close, so the
                    // destructor never shuts down a descriptor number that has been closed and
                    // maybe reused.
                    connectionFds_.erase(std::remove(connectionFds_.begin(), connectionFds_.end(), fd),
                                         connectionFds_.end());
                }
                cv_.notify_all();
                resetAndClose(fd);
                // Tells the final block that the descriptor is already closed.
                closed = true;
                goto done;
            }
            // Each chunk is "hex-size CRLF data CRLF": "5\r\nhello\r\n0\r\n\r\n" gives the body
            // "hello". The zero chunk ends the body, and exactly two bytes are taken after its
            // size line.
            if (chunked) {
                for (;;) {
                    size_t eol;
                    while ((eol = in.find("\r\n")) == std::string::npos)
                        if (!readMore()) goto done;
                    // Base 16; parsing stops at the first byte that is not hex, such as a ';'
                    // extension.
                    const uint64_t size = std::strtoull(in.substr(0, eol).c_str(), nullptr, 16);
                    // Waits for the chunk data and its trailing CRLF together.
                    while (in.size() < eol + 2 + size + 2)
                        if (!readMore()) goto done;
                    req.body += in.substr(eol + 2, size);
                    in.erase(0, eol + 2 + size + 2);
                    if (size == 0) break;
                }
            } else {
                while (in.size() < length)
                    if (!readMore()) goto done;
                req.body = in.substr(0, length);
                in.erase(0, length);
            }
            {
                Responder responder;
                {
                    std::lock_guard<std::mutex> hold(mutex_);
                    // The responder is copied out under mutex_ and called outside it.
                    // respondMutex_ lets only one responder call run at a time across all
                    // connections.
                    if (auto it = responders_.find(req.path); it != responders_.end()) responder = it->second;
                }
                if (responder) {
                    std::lock_guard<std::mutex> one(respondMutex_);
                    answer = responder(req);
                }
                // A responder sees the whole body first, so its reset comes after all of it.
                if (responder && answer.kind == Answer::Kind::resetAfterBody) {
                    {
                        std::lock_guard<std::mutex> hold(mutex_);
                        requests_.push_back(std::move(req));
                        connectionFds_.erase(std::remove(connectionFds_.begin(), connectionFds_.end(), fd),
                                             connectionFds_.end());
                    }
                    cv_.notify_all();
                    resetAndClose(fd);
                    closed = true;
                    goto done;
                }
            }
            // Read before the request is moved into requests_ below.
            const bool isHead = req.method == "HEAD";
            const bool peerCloses = lower(platform::findHeader(req.headers, "connection").value_or("")) == "close";
            {
                std::lock_guard<std::mutex> hold(mutex_);
                // Recorded before any held wait or write, so waitForRequests can return while the
                // answer is still held.
                requests_.push_back(std::move(req));
            }
            cv_.notify_all();

            if (answer.held) {
                std::unique_lock<std::mutex> lock(mutex_);
                // Counted under the lock and announced at once for waitForHeld.
                ++held_;
                cv_.notify_all();
                // Held, but still watching the peer: a client that gives up closes the connection.
                bool gone = false;
                while (!released_ && !stopping_ && !gone) {
                    // wait_for releases mutex_ while sleeping; it wakes on release() or the
                    // destructor's notify, or at most every 20 ms to probe the peer.
                    cv_.wait_for(lock, std::chrono::milliseconds(20));
                    char probe;
                    // A peek returning 0 means the peer closed. With MSG_DONTWAIT and no data it
                    // returns -1 and the wait goes on; peeked bytes stay buffered for the next
                    // request.
                    gone = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
                }
                --held_;
                if (stopping_ || gone) goto done;
            }

            // Content-Length is added only when the scripted headers have neither Content-Length
            // nor Transfer-Encoding, so a test can announce a false length or chunking itself.
            auto headText = [&](int status, const platform::HttpHeaders& headers, std::optional<uint64_t> contentLength) {
                std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reasonFor(status) + "\r\n";
                for (const auto& x : headers) h += x.name + ": " + x.value + "\r\n";
                if (contentLength && !platform::findHeader(headers, "content-length") &&
                    !platform::findHeader(headers, "transfer-encoding"))
                    h += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
                return h + "\r\n";
            };

            switch (answer.kind) {
                case Answer::Kind::normal: {
                    // For HEAD the head still announces the body's length, but no body bytes
                    // follow.
                    std::string out = headText(answer.status, answer.headers, answer.body.size());
                    if (!isHead) out += answer.body;
                    if (!sendAll(fd, out)) goto done;
                    break;
                }
                case Answer::Kind::raw:
                    // The connection closes after raw bytes whether or not the send succeeded.
                    sendAll(fd, answer.raw);
                    goto done;
                case Answer::Kind::drip: {
                    if (!sendAll(fd, headText(200, answer.headers, answer.size))) goto done;
                    for (uint64_t i = 0; i < answer.size; ++i) {
                        {
                            std::unique_lock<std::mutex> lock(mutex_);
                            // The wait returns early once stopping_ is set, so the destructor ends
                            // a slow drip at once instead of after size × intervalMs.
                            if (cv_.wait_for(lock, std::chrono::milliseconds(answer.intervalMs), [&] { return stopping_; }))
                                goto done;
                        }
                        if (!sendAll(fd, "x")) goto done;
                    }
                    break;
                }
                case Answer::Kind::huge: {
                    if (!sendAll(fd, headText(200, answer.headers, answer.size))) goto done;
                    // Zero bytes go out in 64 KiB blocks: hugeBody(100000) sends 65536 and then
                    // 34464.
                    const std::string block(64 * 1024, '\0');
                    for (uint64_t sent = 0; sent < answer.size;) {
                        const uint64_t n = std::min<uint64_t>(block.size(), answer.size - sent);
                        if (!sendAll(fd, std::string_view(block).substr(0, n))) goto done;
                        sent += n;
                    }
                    break;
                }
                case Answer::Kind::silent:
                    // Keep the connection open and quiet until the peer leaves or the server stops.
                    while (readMore()) {}
                    goto done;
                // Both earlier resetAfterBody branches have already left the loop; this case only
                // completes the switch.
                case Answer::Kind::resetAfterBody: break;
            }
            // A client that sent "Connection: close" gets one answer; otherwise the loop parses
            // the next request from `in`.
            if (peerCloses) goto done;
        }
    }
// Single exit for every path: closes the descriptor unless a reset already did, and lowers open_
// for each connection, notifying waitForOpenConnections.
done: {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!closed) {
        connectionFds_.erase(std::remove(connectionFds_.begin(), connectionFds_.end(), fd), connectionFds_.end());
        ::close(fd);
    }
    --open_;
    cv_.notify_all();
}
}

}  // namespace murmelo::test
