#pragma once
// A one-shot HTTP listener on 127.0.0.1 that receives the browser's return trip of a sign-in: the hub
// sends the browser to "http://127.0.0.1:<port>/norvane-auth" with the sign-in's state and a code or an
// error. The listener judges each request head, hands the first good code to its owner, reports a hub
// error or its own failure, and answers the browser with a small self-contained page.
//
// Sockets are served by one poll thread of the account client; every decision, timer and reply runs
// on the serial queue "norvane.loopback-return" (timers on platform::Clock, so a virtual-clock test
// steps idle and lifetime limits). Neither thread touches account state: codes and answers go to the
// owner, which moves them to the main loop. At most one listener is current in the process.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace murmelo {

class NorvaneLoopbackReturn : public std::enable_shared_from_this<NorvaneLoopbackReturn> {
public:
    static constexpr const char* path = "/norvane-auth";
    static constexpr size_t maxConnections = 16;
    static constexpr size_t maxHeadBytes = 16384;
    static constexpr double idleSeconds = 10;
    static constexpr const char* stoppedListeningText =
        "The sign-in stopped listening. Choose Continue with Norvane again.";

    // The verdict on one request head.
    struct Request {
        enum class Kind { code, hubError, wrongState, other };
        Kind kind = Kind::other;
        std::string text;  // code: the code; hubError: the hub's words
        static Request code(std::string c) { return {Kind::code, std::move(c)}; }
        static Request hubError(std::string m) { return {Kind::hubError, std::move(m)}; }
        static Request wrongState() { return {Kind::wrongState, {}}; }
        static Request other() { return {Kind::other, {}}; }
        bool operator==(const Request&) const = default;
    };
    enum class Page { signedIn, failed, notThisWindow };

    using Reply = std::function<void(bool signedIn)>;
    using OnCode = std::function<void(const std::string& code, Reply reply)>;
    using Answer = std::function<void(std::optional<std::string> token, std::optional<std::string> error)>;
    using Ready = std::function<void(std::optional<std::string> callbackURL)>;

    // Nothing listens yet.
    static std::shared_ptr<NorvaneLoopbackReturn> make(std::string state, std::string appName, double lifetime,
                                                       OnCode onCode, Answer answer);
    ~NorvaneLoopbackReturn();

    // Makes this listener current (ending the previous one with (none, none)) and starts listening;
    // `ready` runs once on the queue with "http://127.0.0.1:<port>/norvane-auth", or none.
    void start(Ready ready);
    // This listener is current and has not had its outcome.
    bool isCurrent() const;
    // Closes without calling either hook.
    void abandon();
    // Closes and calls `answer(token, error)`, unless the listener already had its outcome.
    void finish(std::optional<std::string> token, std::optional<std::string> error);
    // Ends the current listener, if any, with answer (none, none).
    static void retireCurrent();

    // ---- pure parts ----
    static Request verdict(std::string_view requestHead, const std::string& expectedState, const std::string& host);
    static std::string escape(std::string_view text);
    static std::string page(Page page, const std::string& appName);
    // The whole response the listener writes: the fixed header block, then the body.
    static std::string response(int status, const std::string& body);

    // ---- tests ----
    // The port listened on (0 until ready).
    int port() const;
    // Connections open now (read on the queue).
    size_t openConnections() const;
    // The next start cannot create its listener.
    static void failNextStartForTests();
    // The listening socket reports a failure, as a listener that stops does.
    void failListeningForTests();
    // Waits until the listener's queue has run what it holds (and the poll thread's reports of now).
    static void settleForTests();

    struct Connection;

private:
    NorvaneLoopbackReturn(std::string state, std::string appName, double lifetime, OnCode onCode, Answer answer);
    // Test and set `done`; true when this call set it.
    bool markDone();
    bool isDone() const;
    void close();
    void listenerReady(uint16_t port);
    void listenerFailed();
    void serve(uint64_t connection);
    void receive(uint64_t connection);
    void read(uint64_t connection, const std::string& bytes, bool ended);
    void respond(uint64_t connection, const std::string& head);
    void send(uint64_t connection, int status, const std::string& body);

    const std::string state_;
    const std::string appName_;
    const double lifetime_;
    OnCode onCode_;
    Answer answer_;

    mutable std::mutex doneLock_;
    bool done_ = false;

    // Only on the queue.
    uint64_t listener_ = 0;  // the poll thread's id of the listening socket; 0: none
    std::map<uint64_t, std::string> connections_;  // open connections and the bytes read so far
    std::optional<uint64_t> held_;
    std::string host_;
    bool reported_ = false;
    Ready ready_;
    std::atomic<int> port_{0};
};

}  // namespace murmelo
