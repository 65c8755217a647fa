#include "account/NorvaneLoopbackReturn.h"

#include "platform/SerialQueue.h"
#include "platform/URLComponents.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <thread>
#include <vector>

namespace murmelo {

namespace {

// The queue every listener's decisions, timers and replies run on. Made once and never destroyed: the
// poll thread and delayed jobs may still reach it while the process ends.
platform::SerialQueue& queue() {
    static platform::SerialQueue* q = new platform::SerialQueue("norvane.loopback-return");
    return *q;
}

// The one thread that waits on the listeners' sockets. It owns every descriptor (only it closes one, so
// a descriptor number is never reused under a poll still watching it) and hands what it sees to the
// callers' callbacks, which only queue work; it never runs product code itself. Made once and never
// destroyed; it sleeps in poll until a socket or a request wakes it.
class PollThread {
public:
    using OnAccept = std::function<void(uint64_t connection)>;
    using OnFail = std::function<void()>;
    using OnBytes = std::function<void(std::string bytes, bool ended)>;
    using OnSent = std::function<void()>;

    static PollThread& shared() {
        // Never deleted, so the `this` captured by the detached loop stays valid for the whole
        // process.
        static PollThread* p = new PollThread;
        return *p;
    }

    // Takes the listening descriptor over.
    uint64_t addListener(int fd, OnAccept onAccept, OnFail onFail) {
        std::lock_guard<std::mutex> hold(mutex_);
        // Listeners and accepted connections draw ids from this one counter, so ids never collide.
        const uint64_t id = next_++;
        Sock s;
        s.fd = fd;
        s.listening = true;
        s.onAccept = std::move(onAccept);
        s.onFail = std::move(onFail);
        socks_.emplace(id, std::move(s));
        startLocked();
        poke();
        return id;
    }
    // One read of at most maxHeadBytes; `onBytes` runs once, with ended set at the end of input or an error.
    void receive(uint64_t id, OnBytes onBytes) {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = socks_.find(id);
        // An unknown or cancelled id drops the request silently, so onBytes then never runs.
        if (it == socks_.end() || it->second.cancelled) return;
        it->second.onBytes = std::move(onBytes);
        poke();
    }
    // Writes all of `bytes`, then closes the connection and calls `onSent`.
    void sendThenClose(uint64_t id, std::string bytes, OnSent onSent) {
        std::unique_lock<std::mutex> hold(mutex_);
        const auto it = socks_.find(id);
        // For an unknown or cancelled connection, onSent still runs, outside the lock, so a caller
        // waiting on it is not left hanging.
        if (it == socks_.end() || it->second.cancelled) {
            hold.unlock();
            if (onSent) onSent();
            return;
        }
        // Clearing onBytes makes the loop watch for writing only, so a pending read is dropped.
        it->second.onBytes = nullptr;
        it->second.out = std::move(bytes);
        it->second.onSent = std::move(onSent);
        poke();
    }
    void cancel(uint64_t id) {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = socks_.find(id);
        if (it == socks_.end()) return;
        // This only marks the socket; the poll thread closes and erases it on its next pass, so
        // only that thread closes descriptors.
        it->second.cancelled = true;
        poke();
    }
    void fail(uint64_t id) {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = socks_.find(id);
        if (it == socks_.end()) return;
        // Used by failListeningForTests: the next pass queues onFail once and leaves the socket as
        // it is.
        it->second.failNow = true;
        poke();
    }

private:
    // One watched descriptor. A listener uses onAccept and onFail; a connection uses onBytes for a
    // pending read, or out and onSent for a pending write, and the write takes priority.
    struct Sock {
        int fd = -1;
        bool listening = false;
        bool cancelled = false;
        bool failNow = false;
        OnAccept onAccept;
        OnFail onFail;
        OnBytes onBytes;
        std::string out;
        OnSent onSent;
    };

    void startLocked() {
        if (started_) return;
        started_ = true;
        // The eventfd wakes the loop: poke adds 1 and the loop reads the count back, so a request
        // made while poll sleeps takes effect at once. If eventfd fails, wake_ stays -1 and poke
        // does nothing.
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        std::thread([this] { loop(); }).detach();
    }
    void poke() {
        if (wake_ < 0) return;
        const uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }
    static void closeQuietly(int fd) {
        // Read what the peer sent beyond the head first: closing over unread bytes resets the connection,
        // and the browser could lose the page written just before.
        // At most a few reads: a peer that keeps sending never holds this thread.
        char sink[4096];
        // 16 reads of 4096 bytes caps the drain at 64 KiB, and MSG_DONTWAIT stops it at once when
        // nothing is waiting.
        for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
        }
        ::close(fd);
    }

    void loop() {
        for (;;) {
            // Each pass rebuilds the poll set from socks_ under the lock, so changes made by other
            // threads show up after one wake.
            std::vector<pollfd> fds;
            std::vector<uint64_t> ids;
            std::vector<std::function<void()>> calls;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                for (auto it = socks_.begin(); it != socks_.end();) {
                    Sock& s = it->second;
                    // This is the only place a descriptor is closed: listeners close plainly, and
                    // connections drain first.
                    if (s.cancelled) {
                        if (s.listening)
                            ::close(s.fd);
                        else
                            closeQuietly(s.fd);
                        it = socks_.erase(it);
                        continue;
                    }
                    if (s.failNow) {
                        // Cleared before the call is queued, so one fail request gives exactly one
                        // onFail.
                        s.failNow = false;
                        if (s.onFail) calls.push_back(s.onFail);
                    }
                    short events = 0;
                    if (s.listening)
                        events = POLLIN;
                    else if (!s.out.empty())
                        events = POLLOUT;
                    else if (s.onBytes)
                        events = POLLIN;
                    // A connection nobody reads from is not watched: a peer's hang-up would wake the poll
                    // over and over.
                    fds.push_back({events ? s.fd : -1, events, 0});
                    // ids[i] names the socket behind fds[i]. The wake eventfd is appended last and
                    // has no id, which is why the result loop stops one short.
                    ids.push_back(it->first);
                    ++it;
                }
            }
            // The onFail calls gathered in this pass run before sleeping, outside the lock.
            for (auto& c : calls) c();
            calls.clear();
            fds.push_back({wake_, POLLIN, 0});
            // A poll failure other than EINTR restarts the pass.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) continue;
            if (fds.back().revents) {
                // Reading the eventfd resets its counter to zero, so the next poll sleeps again.
                uint64_t count = 0;
                (void)!::read(wake_, &count, sizeof count);
            }
            std::unique_lock<std::mutex> hold(mutex_);
            for (size_t i = 0; i + 1 < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                const auto it = socks_.find(ids[i]);
                // A socket erased or cancelled while poll slept is skipped.
                if (it == socks_.end() || it->second.cancelled) continue;
                Sock& s = it->second;
                if (s.listening) {
                    // An error on the listener reports a failure but keeps the socket; only cancel
                    // closes it.
                    if (fds[i].revents & (POLLERR | POLLNVAL)) {
                        if (s.onFail) calls.push_back(s.onFail);
                        continue;
                    }
                    // Accepts until accept4 fails, since the socket is non-blocking. Each new
                    // connection gets its own id and stays unwatched until receive or
                    // sendThenClose arms it.
                    for (;;) {
                        const int c = ::accept4(s.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                        if (c < 0) break;
                        const uint64_t id = next_++;
                        Sock conn;
                        conn.fd = c;
                        socks_.emplace(id, std::move(conn));
                        if (s.onAccept) calls.push_back([f = s.onAccept, id] { f(id); });
                    }
                    continue;
                }
                // A partial send keeps the rest in out for the next wake, and EAGAIN just waits. A
                // zero return or any other error drops the rest as if it had been sent.
                if (!s.out.empty()) {
                    const ssize_t n = ::send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL);
                    if (n > 0)
                        s.out.erase(0, static_cast<size_t>(n));
                    else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                        continue;
                    else
                        s.out.clear();
                    if (s.out.empty()) {
                        ::shutdown(s.fd, SHUT_WR);
                        s.cancelled = true;
                        if (s.onSent) calls.push_back(std::move(s.onSent));
                        s.onSent = nullptr;
                    }
                    continue;
                }
                if (s.onBytes) {
                    // Each read takes at most maxHeadBytes; a head that needs several reads is
                    // joined by the listener's read.
                    std::string buffer(NorvaneLoopbackReturn::maxHeadBytes, '\0');
                    const ssize_t n = ::recv(s.fd, buffer.data(), buffer.size(), 0);
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
                    // A peer hang-up (0) and a hard error both become an empty buffer with ended
                    // set. onBytes is one-shot and must be armed again with receive.
                    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
                    auto f = std::move(s.onBytes);
                    s.onBytes = nullptr;
                    calls.push_back([f = std::move(f), buffer = std::move(buffer), ended = n <= 0] { f(buffer, ended); });
                }
            }
            // The callbacks only queue work; run them without the lock all the same.
            hold.unlock();
            for (auto& c : calls) c();
        }
    }

    std::mutex mutex_;
    std::map<uint64_t, Sock> socks_;
    uint64_t next_ = 1;
    int wake_ = -1;
    bool started_ = false;
};

// The one current listener of the process, behind its own mutex: start registers itself here, and
// close or retireCurrent clear it.
struct Current {
    std::mutex lock;
    std::shared_ptr<NorvaneLoopbackReturn> listener;
};
Current& current() {
    static Current* c = new Current;
    return *c;
}

// Set by failNextStartForTests; the next start swaps it back to false and reports not ready, so it
// affects exactly one start.
std::atomic<bool> failNextStart{false};

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

std::string trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t a = 0, b = text.size();
    while (a < b && isSpace(text[a])) ++a;
    while (b > a && isSpace(text[b - 1])) --b;
    return std::string(text.substr(a, b - a));
}

// Empty pieces are kept: "a  b" split by " " gives "a", "", "b", and verdict filters them out.
std::vector<std::string_view> split(std::string_view text, std::string_view by) {
    std::vector<std::string_view> out;
    size_t from = 0;
    for (;;) {
        const auto at = text.find(by, from);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(from));
            return out;
        }
        out.push_back(text.substr(from, at - from));
        from = at + by.size();
    }
}

// Invalid UTF-8 becomes U+FFFD, as a head decoded with replacement reads.
std::string utf8Replaced(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives
        // 3, 11110xxx gives 4, and anything else gives 0 and is replaced. 0xC0 and 0xC1 are
        // rejected as overlong two-byte forms.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && i + len <= bytes.size() && !(len == 2 && c < 0xC2);
        for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (ok && len == 3) {
            const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
            // Rejects overlong three-byte forms (E0 followed by a byte below A0) and surrogates
            // (ED followed by A0 or above).
            ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
        }
        if (ok && len == 4) {
            const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
            // Rejects overlong four-byte forms, code points above U+10FFFF, and lead bytes above
            // F4.
            ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90) && c <= 0xF4;
        }
        if (ok) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only the bad byte is consumed and the next one is examined again, so C3 41 gives
            // U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<NorvaneLoopbackReturn> NorvaneLoopbackReturn::make(std::string state, std::string appName,
                                                                   double lifetime, OnCode onCode, Answer answer) {
    // Built through make so that shared_from_this, used by start, close and respond, has an owning
    // shared_ptr.
    return std::shared_ptr<NorvaneLoopbackReturn>(new NorvaneLoopbackReturn(
        std::move(state), std::move(appName), lifetime, std::move(onCode), std::move(answer)));
}

NorvaneLoopbackReturn::NorvaneLoopbackReturn(std::string state, std::string appName, double lifetime, OnCode onCode,
                                             Answer answer)
    : state_(std::move(state)),
      appName_(std::move(appName)),
      lifetime_(lifetime),
      onCode_(std::move(onCode)),
      answer_(std::move(answer)) {}

NorvaneLoopbackReturn::~NorvaneLoopbackReturn() {
    // A listener that was never closed (never started, or dropped by everyone) lets its sockets go.
    if (listener_) PollThread::shared().cancel(listener_);
    for (const auto& [id, bytes] : connections_) PollThread::shared().cancel(id);
}

// Every ending passes through this gate. Only the first caller gets true, so answer_ runs at most
// once per listener and a code is handed on at most once.
bool NorvaneLoopbackReturn::markDone() {
    std::lock_guard<std::mutex> hold(doneLock_);
    if (done_) return false;
    done_ = true;
    return true;
}

bool NorvaneLoopbackReturn::isDone() const {
    std::lock_guard<std::mutex> hold(doneLock_);
    return done_;
}

// True only while this listener is the registered one and has not ended.
bool NorvaneLoopbackReturn::isCurrent() const {
    auto& c = current();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.listener.get() == this && !isDone();
}

void NorvaneLoopbackReturn::start(Ready ready) {
    auto self = shared_from_this();
    // The swap happens under the lock, but the old listener is ended outside it, because close
    // takes the same lock.
    std::shared_ptr<NorvaneLoopbackReturn> previous;
    {
        auto& c = current();
        std::lock_guard<std::mutex> hold(c.lock);
        previous = std::move(c.listener);
        c.listener = self;
    }
    // Replacing a live listener ends it with neither token nor error. Starting the same listener
    // twice does not end it.
    if (previous && previous != self && previous->markDone()) {
        previous->close();
        if (previous->answer_) previous->answer_(std::nullopt, std::nullopt);
    }
    // Socket setup runs on the queue; start returns at once, and ready is called from the queue
    // later.
    queue().async([self, ready = std::move(ready)]() mutable {
        self->ready_ = std::move(ready);
        // notReady sets reported_, so a later listenerReady or listenerFailed does not report a
        // second time.
        const auto notReady = [&] {
            self->reported_ = true;
            if (auto r = std::move(self->ready_)) r(std::nullopt);
            self->ready_ = nullptr;
        };
        // A listener that ended before its turn on the queue never opens a socket.
        if (self->isDone() || failNextStart.exchange(false)) return notReady();
        // Only the loopback address, never any other: the return carries a one-time code.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return notReady();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Port 0 lets the system pick a free port, which getsockname reads back below.
        address.sin_port = 0;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 32) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ::close(fd);
            return notReady();
        }
        // The poll callbacks hold only a weak reference, so a listener dropped by everyone is
        // freed; a connection that arrives after that is cancelled.
        std::weak_ptr<NorvaneLoopbackReturn> weak = self;
        self->listener_ = PollThread::shared().addListener(
            fd,
            [weak](uint64_t connection) {
                queue().async([weak, connection] {
                    if (auto s = weak.lock())
                        s->serve(connection);
                    else
                        PollThread::shared().cancel(connection);
                });
            },
            [weak] {
                queue().async([weak] {
                    if (auto s = weak.lock()) s->listenerFailed();
                });
            });
        // If nothing has ended the listener within lifetime_ seconds, it ends with neither token
        // nor error. A listener that is already done ignores this.
        queue().asyncAfter(self->lifetime_, [weak] {
            auto s = weak.lock();
            if (!s || !s->markDone()) return;
            s->close();
            if (s->answer_) s->answer_(std::nullopt, std::nullopt);
        });
        self->listenerReady(ntohs(address.sin_port));
    });
}

void NorvaneLoopbackReturn::listenerReady(uint16_t port) {
    // reported_ makes ready fire once, whichever of notReady, listenerReady or listenerFailed
    // comes first.
    if (reported_) return;
    reported_ = true;
    auto ready = std::move(ready_);
    ready_ = nullptr;
    // If the listener ended meanwhile or no port was found, the listening socket is given up and
    // ready gets nothing.
    if (isDone() || !listener_ || port == 0) {
        if (listener_) PollThread::shared().cancel(listener_);
        listener_ = 0;
        if (ready) ready(std::nullopt);
        return;
    }
    host_ = "127.0.0.1:" + std::to_string(port);
    port_ = port;
    if (ready) ready("http://" + host_ + path);
}

void NorvaneLoopbackReturn::listenerFailed() {
    // Before ready is reported, a failure only means not ready. After that, it ends the sign-in
    // with stoppedListeningText.
    if (!reported_) {
        reported_ = true;
        if (auto ready = std::move(ready_)) ready(std::nullopt);
        ready_ = nullptr;
        return;
    }
    if (!markDone()) return;
    close();
    if (answer_) answer_(std::nullopt, std::string(stoppedListeningText));
}

void NorvaneLoopbackReturn::abandon() {
    // Ends without calling answer_.
    if (markDone()) close();
}

void NorvaneLoopbackReturn::finish(std::optional<std::string> token, std::optional<std::string> error) {
    if (!markDone()) return;
    close();
    if (answer_) answer_(std::move(token), std::move(error));
}

void NorvaneLoopbackReturn::retireCurrent() {
    // Ends whichever listener is current, if any, with neither token nor error, and leaves no
    // listener current.
    std::shared_ptr<NorvaneLoopbackReturn> previous;
    {
        auto& c = current();
        std::lock_guard<std::mutex> hold(c.lock);
        previous = std::move(c.listener);
        c.listener = nullptr;
    }
    if (previous && previous->markDone()) {
        previous->close();
        if (previous->answer_) previous->answer_(std::nullopt, std::nullopt);
    }
}

void NorvaneLoopbackReturn::close() {
    auto self = shared_from_this();
    std::shared_ptr<NorvaneLoopbackReturn> released;  // let go of outside the lock
    {
        auto& c = current();
        std::lock_guard<std::mutex> hold(c.lock);
        // The listener is unregistered only if it is still current, so a newer one stays
        // registered.
        if (c.listener == self) released = std::move(c.listener);
    }
    const auto shut = [self] {
        if (self->listener_) PollThread::shared().cancel(self->listener_);
        self->listener_ = 0;
        for (auto it = self->connections_.begin(); it != self->connections_.end();) {
            // held_ is the connection still owed its page; it keeps its socket until send hands it
            // to the poll thread.
            if (self->held_ && *self->held_ == it->first) {
                ++it;
                continue;
            }
            PollThread::shared().cancel(it->first);
            it = self->connections_.erase(it);
        }
    };
    // Always after what the queue already holds: a request read before the close is still answered.
    queue().async(shut);
}

void NorvaneLoopbackReturn::serve(uint64_t connection) {
    // After close, listener_ is 0, so a connection that arrives late is refused; maxConnections
    // caps how many are open at once.
    if (!listener_ || connections_.size() >= maxConnections) {
        PollThread::shared().cancel(connection);
        return;
    }
    connections_.emplace(connection, std::string());
    std::weak_ptr<NorvaneLoopbackReturn> weak = weak_from_this();
    // Idle timer: a connection still unanswered after idleSeconds is cut off. An answered one was
    // already removed by send, so erase returns 0 and nothing is cancelled.
    queue().asyncAfter(idleSeconds, [weak, connection] {
        auto s = weak.lock();
        if (!s) return PollThread::shared().cancel(connection);
        // The connection whose page is still being prepared is never cut off.
        if (s->held_ && *s->held_ == connection) return;
        if (s->connections_.erase(connection)) PollThread::shared().cancel(connection);
    });
    receive(connection);
}

void NorvaneLoopbackReturn::receive(uint64_t connection) {
    std::weak_ptr<NorvaneLoopbackReturn> weak = weak_from_this();
    PollThread::shared().receive(connection, [weak, connection](std::string bytes, bool ended) {
        // The bytes move from the poll thread to the queue by value, and the listener is looked up
        // again there.
        queue().async([weak, connection, bytes = std::move(bytes), ended] {
            if (auto s = weak.lock())
                s->read(connection, bytes, ended);
            else
                PollThread::shared().cancel(connection);
        });
    });
}

void NorvaneLoopbackReturn::read(uint64_t connection, const std::string& bytes, bool ended) {
    const auto it = connections_.find(connection);
    if (it == connections_.end()) return;  // cut off meanwhile
    std::string& buffer = it->second;
    // Reads pile up until the blank line that ends the head, so a head split over several packets
    // is joined here.
    buffer += bytes;
    const auto blank = buffer.find("\r\n\r\n");
    if (blank == std::string::npos) {
        // With no blank line yet, a peer that ended or a buffer past maxHeadBytes drops the
        // connection without a reply; otherwise one more read is armed.
        if (ended || buffer.size() > maxHeadBytes) {
            connections_.erase(it);
            PollThread::shared().cancel(connection);
            return;
        }
        receive(connection);
        return;
    }
    // A body after the head is never looked at.
    const std::string head = utf8Replaced(std::string_view(buffer).substr(0, blank));
    buffer.clear();
    respond(connection, head);
}

void NorvaneLoopbackReturn::respond(uint64_t connection, const std::string& head) {
    // The decision rests only on the head, state_ and host_.
    const Request request = verdict(head, state_, host_);
    switch (request.kind) {
    case Request::Kind::code: {
        // A code that arrives after the listener ended gets 410 and the not-this-window page; only
        // the first code reaches onCode_.
        if (!markDone()) {
            send(connection, 410, page(Page::notThisWindow, appName_));
            return;
        }
        // held_ is set before close, so close keeps this socket open while onCode_ works; the page
        // goes out when reply is called.
        held_ = connection;
        close();
        auto self = shared_from_this();
        // replied makes reply one-shot whichever thread calls it, so a second call is ignored.
        // Without onCode_, the browser gets the failed page.
        auto replied = std::make_shared<std::atomic<bool>>(false);
        Reply reply = [self, connection, replied](bool ok) {
            if (replied->exchange(true)) return;
            queue().async([self, connection, ok] {
                self->send(connection, ok ? 200 : 400, page(ok ? Page::signedIn : Page::failed, self->appName_));
            });
        };
        if (onCode_)
            onCode_(request.text, std::move(reply));
        else
            reply(false);
        return;
    }
    case Request::Kind::hubError:
        // The page is sent before close, and the caller gets the hub's text as the error.
        held_ = connection;
        send(connection, 400, page(Page::failed, appName_));
        if (markDone()) {
            close();
            if (answer_) answer_(std::nullopt, request.text);
        }
        return;
    case Request::Kind::wrongState:
        // Someone else's return: the sign-in keeps waiting for its own.
        send(connection, 400, page(Page::notThisWindow, appName_));
        return;
    case Request::Kind::other:
        // Anything else, including a wrong path or host, gets an empty 404, and the sign-in keeps
        // waiting.
        send(connection, 404, "");
        return;
    }
}

void NorvaneLoopbackReturn::send(uint64_t connection, int status, const std::string& body) {
    // An answered connection is no longer cut off by its idle timer or the close: its page goes out whole.
    connections_.erase(connection);
    std::weak_ptr<NorvaneLoopbackReturn> weak = weak_from_this();
    // Once the page is out, onSent clears held_, so it no longer names a finished connection.
    PollThread::shared().sendThenClose(connection, response(status, body), [weak, connection] {
        queue().async([weak, connection] {
            auto s = weak.lock();
            if (!s) return;
            if (s->held_ && *s->held_ == connection) s->held_.reset();
        });
    });
}

NorvaneLoopbackReturn::Request NorvaneLoopbackReturn::verdict(std::string_view requestHead,
                                                              const std::string& expectedState,
                                                              const std::string& host) {
    const auto lines = split(requestHead, "\r\n");
    std::vector<std::string_view> pieces;
    for (const auto piece : split(lines.empty() ? std::string_view() : lines[0], " "))
        if (!piece.empty()) pieces.push_back(piece);
    // The request line must be exactly three non-empty pieces: GET, a target and an HTTP/1.x
    // version. For example, "GET /x HTTP/2" reads as other.
    if (pieces.size() != 3 || pieces[0] != "GET" || pieces[2].substr(0, 7) != "HTTP/1.") return Request::other();

    std::string target;
    for (const char ch : pieces[1]) {
        // '+' becomes %20 before parsing, so form-encoded spaces in query values decode as spaces.
        if (ch == '+')
            target += "%20";
        else
            target += ch;
    }
    // The target is parsed behind a fixed origin, and only its query items are used from the
    // result.
    const auto parts = platform::URLComponents::parse("http://127.0.0.1" + target);
    if (!parts) return Request::other();
    // The path is what the request line names before its query: an absolute target or one that names
    // a user or another host never reads as ours.
    const auto rawPath = std::string_view(target).substr(0, target.find_first_of("?#"));
    const auto decodedPath = platform::percentDecode(rawPath);
    if (!decodedPath || *decodedPath != path) return Request::other();

    std::optional<std::string> hostValue;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lower(lines[i]).rfind("host:", 0) == 0) {
            hostValue = lower(trimmed(lines[i].substr(5)));
            break;
        }
    }
    if (!hostValue || *hostValue != lower(host)) return Request::other();

    const auto first = [&](std::string_view name) -> const platform::URLQueryItem* {
        return parts->queryItems ? parts->first(name) : nullptr;
    };
    const auto* state = first("state");
    // The state is checked first, so a missing or different state is wrongState even when a code
    // is present.
    if (!state || !state->value || *state->value != expectedState) return Request::wrongState();
    // A non-empty code wins over any error fields.
    if (const auto* code = first("code"); code && code->value && !code->value->empty())
        return Request::code(*code->value);
    std::string message;
    // error_description wins over error, even when it is empty. If the chosen text is empty, the
    // request reads as other.
    if (const auto* description = first("error_description"); description && description->value)
        message = *description->value;
    else if (const auto* error = first("error"); error && error->value)
        message = *error->value;
    if (!message.empty()) return Request::hubError(message);
    return Request::other();
}

// Replaces the five HTML-special characters, so appName is shown as text inside the page's markup.
std::string NorvaneLoopbackReturn::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch;
        }
    }
    return out;
}

std::string NorvaneLoopbackReturn::page(Page which, const std::string& appName) {
    // appName is escaped once here and reused in the title and the paragraph.
    const std::string name = escape(appName);
    std::string title, paragraph, bodyClass, mark;
    switch (which) {
    case Page::signedIn:
        title = "You\u2019re signed in to " + name;
        paragraph = "You can close this tab and go back to " + name + ".";
        bodyClass = "ok";
        mark = "M14 23.5l6 6 11-13";
        break;
    case Page::failed:
        title = "Sign-in didn\u2019t finish";
        paragraph = "Go back to " + name + " and choose Continue with Norvane again.";
        bodyClass = "warn";
        mark = "M16 16l13 13M29 16L16 29";
        break;
    case Page::notThisWindow:
        title = "This link isn\u2019t for this sign-in";
        paragraph = "Go back to " + name + " and start the sign-in there.";
        bodyClass = "warn";
        mark = "M22.5 14v10M22.5 30v.5";
        break;
    }
    std::string html;
    html += "<!doctype html>\n<html lang=\"en\">\n<head>\n";
    html += "<meta charset=\"utf-8\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += "<meta name=\"color-scheme\" content=\"light dark\">\n";
    html += "<meta name=\"referrer\" content=\"no-referrer\">\n";
    html += "<title>" + title + "</title>\n";
    html += "<style>\n"
            ":root{--bg:#F6F4EF;--card:#FFFFFF;--ink:#1D1B18;--muted:#5C5750;--mark:#2F6F62;--line:#E4E0D8}\n"
            ".warn{--mark:#8A5A1F}\n"
            "@media (prefers-color-scheme: dark){:root{--bg:#141413;--card:#1E1E1C;--ink:#F2EFE8;--muted:#B3ADA3;"
            "--mark:#7CC4B2;--line:#2E2D2A}.warn{--mark:#E0B072}}\n"
            "*{box-sizing:border-box}\n"
            "body{margin:0;min-height:100vh;display:grid;place-items:center;padding:24px;background:var(--bg);"
            "color:var(--ink);font:16px/1.5 -apple-system,BlinkMacSystemFont,system-ui,sans-serif}\n"
            "main{background:var(--card);border:1px solid var(--line);border-radius:18px;padding:40px 44px 32px;"
            "max-width:440px;width:100%;text-align:center}\n"
            "svg{display:block;width:46px;height:46px;margin:0 auto 18px}\n"
            "svg circle{fill:var(--mark)}\n"
            "svg path{fill:none;stroke:var(--card);stroke-width:3.2;stroke-linecap:round;stroke-linejoin:round}\n"
            "h1{font-family:ui-serif,\"New York\",Georgia,serif;font-weight:600;font-size:22px;line-height:1.3;"
            "margin:0 0 8px;text-wrap:balance}\n"
            "p{margin:0;color:var(--muted);text-wrap:balance}\n"
            "footer{margin-top:26px;font-size:11px;letter-spacing:.16em;text-transform:uppercase;color:var(--muted)}\n"
            "</style>\n</head>\n";
    html += "<body class=\"" + bodyClass + "\">\n<main>\n";
    html += "<svg viewBox=\"0 0 45 45\" aria-hidden=\"true\"><circle cx=\"22.5\" cy=\"22.5\" r=\"22.5\"/>"
            "<path d=\"" + mark + "\"/></svg>\n";
    html += "<h1>" + title + "</h1>\n";
    html += "<p>" + paragraph + "</p>\n";
    html += "<footer>Norvane account</footer>\n</main>\n";
    // The state and the code leave the address bar and the history as soon as the page shows.
    html += "<script>history.replaceState(null, \"\", \"/norvane-auth\");</script>\n";
    html += "</body>\n</html>\n";
    return html;
}

std::string NorvaneLoopbackReturn::response(int status, const std::string& body) {
    // Only 400, 404 and 410 get their own reason phrase; every other status, 200 included, reads
    // OK.
    const char* reason = "OK";
    switch (status) {
    case 400: reason = "Bad Request"; break;
    case 404: reason = "Not Found"; break;
    case 410: reason = "Gone"; break;
    default: break;
    }
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    out += "Content-Type: text/html; charset=utf-8\r\n";
    // Content-Length is the body's byte count, and "Connection: close" matches the poll thread
    // closing the socket after the write.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "Referrer-Policy: no-referrer\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    // Only inline styles and inline script are allowed, which is what the page's style block and
    // its history.replaceState call use.
    out += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'\r\n";
    out += "Connection: close\r\n";
    out += "\r\n";
    return out + body;
}

int NorvaneLoopbackReturn::port() const { return port_.load(); }

size_t NorvaneLoopbackReturn::openConnections() const {
    size_t n = 0;
    // connections_ is changed on the queue, so it is read there with sync.
    queue().sync([&] { n = connections_.size(); });
    return n;
}

void NorvaneLoopbackReturn::failNextStartForTests() { failNextStart = true; }

void NorvaneLoopbackReturn::failListeningForTests() {
    auto self = shared_from_this();
    // The fail request is made from the queue, where listener_ is set.
    queue().async([self] {
        if (self->listener_) PollThread::shared().fail(self->listener_);
    });
}

void NorvaneLoopbackReturn::settleForTests() { queue().flush(); }

}  // namespace murmelo
