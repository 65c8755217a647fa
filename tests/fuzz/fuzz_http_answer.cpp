// Any bytes a server may send back, read by the HTTP client over a real loopback connection: the
// status line, the head, a body by length, chunked or to the close, cut off anywhere. Every answer
// ends in one outcome whose parts agree: an answer with a status and at most the size cap of body, an
// answer too large with its status and no body, or no answer at all with no status.
#include "platform/Http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr size_t kCap = 4096;

// One listening socket for the whole run; each input is one connection answered with its bytes.
int listener(int& port) {
    static int fd = -1;
    static int bound = 0;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0)
            std::abort();
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        bound = ntohs(addr.sin_port);
    }
    port = bound;
    return fd;
}

void answerOnce(int listenFd, std::string bytes) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
    }
    for (std::string_view rest = bytes; !rest.empty();) {
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed: its worker may still be finishing when the fuzzer exits.
    static auto* session = new platform::HttpSession({"murmelo.fuzz.http", true, false});
    int port = 0;
    const int fd = listener(port);
    std::thread server(answerOnce, fd, std::string(reinterpret_cast<const char*>(data), size));
    platform::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/answer";
    request.timeout = 5;
    request.maxAnswerBytes = kCap;
    const auto r = session->sendAndWait(request);
    server.join();
    if (r.response.body.size() > kCap) std::abort();
    if (!r.error && (r.response.status < 100 || r.response.status > 999)) std::abort();
    if (r.error && r.error->answerTooLarge && (r.response.status < 100 || !r.response.body.empty())) std::abort();
    if (r.error && !r.error->answerTooLarge && r.response.status != 0) std::abort();
    return 0;
}
