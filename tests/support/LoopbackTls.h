#pragma once
// An https face for a loopback server: a test CA and a certificate for 127.0.0.1 made at construction
// (libcrypto, nothing kept in the tree), a TLS listener on 127.0.0.1 that relays each connection to
// the plain server, so every answer the server is scripted with also comes over https. The client
// trusts the CA through HttpConfig::setCAFile(caFile()).
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace murmelo::test {

class LoopbackTls {
public:
    explicit LoopbackTls(int plainPort);
    ~LoopbackTls();
    LoopbackTls(const LoopbackTls&) = delete;
    LoopbackTls& operator=(const LoopbackTls&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = {}) const;
    // The test CA as a PEM file.
    const std::string& caFile() const { return caFile_; }

private:
    void acceptLoop();
    void relay(int client);

    int plainPort_;
    int port_ = 0;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    SSL_CTX* ctx_ = nullptr;
    std::string caFile_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::thread> relays_;
    std::vector<int> fds_;
    std::thread acceptThread_;
};

}  // namespace murmelo::test
