#pragma once
// A real HTTP/1.1 peer on 127.0.0.1 for tests: binds port 0, records every request byte for byte and
// answers from a script (per path, else in order). It runs on its own threads with the real clock and
// never touches product state. Waits it offers are bounded real-time waits for its threads.
#include "platform/HttpMessage.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace murmelo::test {

class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string target;  // path and query as sent
        std::string path;    // without the query
        platform::HttpHeaders headers;
        std::string body;  // raw bytes (de-chunked when sent chunked)
        int connection = 0;  // 1 for the first accepted connection, 2 for the next, ...
    };

    struct Answer {
        enum class Kind {
            normal,         // status, headers, body; the connection stays open
            raw,            // `raw` bytes as they are, then the connection closes
            drip,           // a head announcing `size` bytes, then one byte per `intervalMs`
            resetAfterBody, // read `size` bytes of the request body, then reset the connection
            huge,           // a head announcing `size` bytes, then that many zero bytes
            silent,         // accept, read the request, never answer
        };
        Kind kind = Kind::normal;
        int status = 200;
        platform::HttpHeaders headers;
        std::string body;
        std::string raw;
        uint64_t size = 0;
        int intervalMs = 0;
        bool held = false;  // wait for release() before answering

        static Answer ok(std::string body = {}, platform::HttpHeaders headers = {});
        static Answer withStatus(int status, std::string body = {}, platform::HttpHeaders headers = {});
        static Answer rawBytes(std::string bytes);
        static Answer dripping(uint64_t bytes, int intervalMs);
        static Answer resetAfterBody(uint64_t bytes);
        static Answer hugeBody(uint64_t bytes);
        static Answer neverAnswers();
        Answer heldUntilReleased() const;
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = {}) const;

    // Every request for `path` (query ignored) gets `answer`.
    void on(std::string path, Answer answer);
    // Every request for `path` gets the answer `respond` makes from its head (its body is not read yet).
    void onHead(std::string path, std::function<Answer(const Request&)> respond);
    // Requests for paths without their own answer get these in order; then 404.
    void then(Answer answer);
    // Requests for `path` (query ignored) are answered by `respond`, called with the whole request
    // (body included) once it has arrived; it runs on the server's thread, one request at a time. Its
    // resetAfterBody answer resets the connection after the whole body.
    using Responder = std::function<Answer(const Request&)>;
    void respond(std::string path, Responder respond);
    // Lets every held answer go, now and from now on.
    void release();

    std::vector<Request> requests() const;
    // Requests for `path` (query ignored) that carried a body: each is one upload of it.
    int uploads(const std::string& path) const;
    int openConnections() const;
    int maxOpenConnections() const;
    int acceptedConnections() const;
    int heldCount() const;
    // Bounded real-time waits for the server's threads (false when the time ran out).
    bool waitForRequests(size_t count, double seconds = 5) const;
    bool waitForHeld(int count, double seconds = 5) const;
    bool waitForOpenConnections(int count, double seconds = 5) const;

    // A loopback port nothing listens on ("cannot connect").
    static int closedPort();

private:
    void acceptLoop();
    void serve(int fd, int connection);
    Answer pick(const Request& request);
    template <typename Pred>
    bool waitFor(double seconds, Pred pred) const;

    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool stopping_ = false;
    bool released_ = false;
    std::map<std::string, Answer> byPath_;
    std::map<std::string, std::function<Answer(const Request&)>> byHead_;
    std::map<std::string, Responder> responders_;
    std::mutex respondMutex_;
    std::deque<Answer> inOrder_;
    std::vector<Request> requests_;
    std::vector<std::thread> connections_;
    std::vector<int> connectionFds_;
    int open_ = 0;
    int maxOpen_ = 0;
    int accepted_ = 0;
    int held_ = 0;
};

}  // namespace murmelo::test
