#pragma once
// The HTTP client (the Mac's URL session) over libcurl. A session runs its transfers on one worker
// thread with a multi handle and hands each outcome to its own named serial queue. Time limits are
// kept on platform::Clock, so a virtual-clock test ends a stalled transfer by advancing the clock.
// No proxy is ever used, TLS is always verified (a CA file may come from HttpConfig), and while the
// network path is unsatisfied a request fails at once with notConnectedToInternet.
#include "platform/HttpError.h"
#include "platform/HttpMessage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A request in flight; cancelling it ends it with `cancelled` (unless it already ended).
class HttpTask {
public:
    struct State;
    HttpTask() = default;
    explicit HttpTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void cancel();
    bool finished() const;
    uint64_t id() const;

private:
    std::shared_ptr<State> state_;
};

struct HttpSessionConfig {
    std::string queueLabel;       // completions run on a serial queue of this name
    bool ephemeral = true;        // no cookies kept; nothing of it is ever written to disk
    bool followRedirects = true;  // false: a 3xx answer is handed back as it came
};

// An in-process stand-in for the network: it answers a request (an answer, or a URL error) without any
// socket, or declines it (nothing) so that it goes out as usual.
using HttpTransport = std::function<std::optional<HttpResult>(const HttpRequest&)>;

class HttpSession {
public:
    using Completion = std::function<void(HttpResult)>;
    static constexpr int kMaxConnectionsPerHost = 2;
    // Longest a synchronous wait runs beyond the request's own time limit.
    static constexpr double kWaitSlack = 2.0;

    explicit HttpSession(HttpSessionConfig config);
    ~HttpSession();  // cancels what is in flight; their completions still run
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // The process's shared session: keeps connections and cookies (in memory) between requests,
    // follows redirects; completions on "murmelo.http.shared".
    static HttpSession& shared();

    // Sends and returns at once; `done` runs once on the session's queue with the outcome.
    HttpTask send(HttpRequest request, Completion done);
    // Sends and waits for the outcome, at most the request's time limit plus kWaitSlack on the clock
    // (command-line code). A wait that runs out cancels the request and reports timedOut; the request's
    // metrics observer is not called after that.
    HttpResult sendAndWait(HttpRequest request);

    const HttpSessionConfig& config() const;

    // Puts an in-process transport in front of this session's network (empty: none). It sees every
    // request that passes the request check, before the offline switch and injected failures, and runs
    // on a serial queue of its own, one request at a time; time limits do not apply to it. Its answers
    // feed the request's metrics observer like any other: one network-load transaction from the moment
    // it was asked to the moment it answered.
    void setTransport(HttpTransport transport);

    struct Engine;

private:
    std::shared_ptr<Engine> engine_;
};

// Script and observation face of every session together.
struct Http {
    struct LogEntry {
        uint64_t id = 0;
        std::string session;  // the session's queue label
        std::string method;
        std::string url;
        std::string headers;  // as sent by the caller, secrets redacted; never a body
        int status = 0;
        std::string error;  // the URL error's name, or "" for an answer
        double seconds = 0;
        bool connectionReused = false;
        std::string line() const;
    };
    static std::vector<LogEntry> log();
    static std::vector<std::string> logLines();
    static void clearLog();
    // The next `count` requests of any session fail with `code` without connecting.
    static void failNext(int count, URLError code);
    // Requests of any session for `host`:`port` connect to `toHost`:`toPort` instead, the URL, its Host
    // header and its route unchanged (so a test can answer an address of another network on loopback).
    static void connectTo(const std::string& host, int port, const std::string& toHost, int toPort);
    // Drops injected failures, the connection map and the log (test set-up).
    static void reset();
};

}  // namespace platform
