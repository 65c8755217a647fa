#include "platform/LinkHandOff.h"

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform::LinkHandOff {

namespace {
constexpr int ioWaitMs = 10000;  // a peer that stalls longer mid-message is dropped
const char* okReply = "ok\n";

// The folder is ours only when it is a real folder (not a link), owned by us and closed to others.
bool folderIsOurs(const std::string& path) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::optional<sockaddr_un> address() {
    const std::string path = socketPath();
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path)) return std::nullopt;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

int connectToRunningCopy() {
    if (!folderIsOurs(folder())) return -1;
    const auto addr = address();
    if (!addr) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool waitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    int rc;
    do rc = poll(&p, 1, ioWaitMs);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// The peer's whole message (up to end of input), or none when it is too long or stalls.
std::optional<std::string> readAll(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        if (!waitFor(fd, POLLIN)) return std::nullopt;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > maxBytes) return std::nullopt;
    }
}

}  // namespace

std::vector<std::string> splitLinks(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty()) out.push_back(std::move(line));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

std::string folder() { return Paths::join(Paths::temporaryDirectory(), "murmelo-links"); }

std::string socketPath() {
    // One running copy per home folder: the name is kept short for the socket address.
    return Paths::join(folder(), Crypto::sha256Hex(Paths::home()).substr(0, 16) + ".sock");
}

std::optional<std::string> appExecutable() {
    if (const char* p = std::getenv("MURMELO_APP_EXECUTABLE"); p && *p) return std::string(p);
    return std::nullopt;
}

struct Listener::Impl {
    int fd = -1;
    int wake[2] = {-1, -1};
    std::string path;
    ino_t inode = 0;  // of the socket this listener made: a later copy's socket is not removed
    std::thread thread;

    void serve(const OnLinks& onLinks) {
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p[1].revents) return;
            if (!(p[0].revents & POLLIN)) continue;
            const int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            ucred cred{};
            socklen_t len = sizeof cred;
            // Only this user's own programs may hand links over.
            if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid()) {
                if (const auto text = readAll(peer)) {
                    auto urls = splitLinks(*text);
                    if (waitFor(peer, POLLOUT)) (void)!write(peer, okReply, std::strlen(okReply));
                    if (!urls.empty())
                        RunLoop::main().post([onLinks, urls = std::move(urls)]() mutable { onLinks(std::move(urls)); });
                }
            }
            close(peer);
        }
    }

    ~Impl() {
        if (thread.joinable()) {
            (void)!write(wake[1], "x", 1);
            thread.join();
        }
        if (fd >= 0) {
            close(fd);
            struct stat st{};
            if (stat(path.c_str(), &st) == 0 && st.st_ino == inode) unlink(path.c_str());
        }
        for (int w : wake)
            if (w >= 0) close(w);
    }
};

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::~Listener() = default;

std::unique_ptr<Listener> Listener::start(OnLinks onLinks) {
    const std::string dir = folder();
    // A folder that others may enter, or that is not ours, is refused rather than repaired.
    if (!Files::makeDirs(dir, 0700) || !folderIsOurs(dir)) return nullptr;
    if (!address()) return nullptr;
    // The copy that launched last takes the hand-over (it ends any other copy as it launches); a
    // socket left by a copy that ended is replaced.
    auto impl = std::make_unique<Impl>();
    impl->path = socketPath();
    // Made under a name of its own and moved into place once it listens, so a socket found at the
    // path always answers.
    const std::string fresh = impl->path + ".new-" + std::to_string(getpid());
    sockaddr_un freshAddr{};
    if (fresh.size() >= sizeof(freshAddr.sun_path)) return nullptr;
    freshAddr.sun_family = AF_UNIX;
    std::memcpy(freshAddr.sun_path, fresh.c_str(), fresh.size() + 1);
    unlink(fresh.c_str());
    impl->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl->fd < 0) return nullptr;
    if (bind(impl->fd, reinterpret_cast<const sockaddr*>(&freshAddr), sizeof(freshAddr)) != 0 ||
        listen(impl->fd, 16) != 0 || chmod(fresh.c_str(), 0600) != 0 || ::rename(fresh.c_str(), impl->path.c_str()) != 0) {
        close(impl->fd);
        impl->fd = -1;
        unlink(fresh.c_str());
        return nullptr;
    }
    struct stat st{};
    if (stat(impl->path.c_str(), &st) == 0) impl->inode = st.st_ino;
    if (pipe2(impl->wake, O_CLOEXEC) != 0) return nullptr;
    Impl* raw = impl.get();
    impl->thread = std::thread([raw, onLinks = std::move(onLinks)] { raw->serve(onLinks); });
    return std::unique_ptr<Listener>(new Listener(std::move(impl)));
}

bool send(const std::vector<std::string>& urls) {
    std::string text;
    for (const auto& u : urls) {
        // A line end inside a link would split it into two.
        if (u.find('\n') != std::string::npos || u.find('\r') != std::string::npos) return false;
        text += u + "\n";
    }
    if (text.size() > maxBytes) return false;
    const int fd = connectToRunningCopy();
    if (fd < 0) return false;
    bool ok = true;
    for (size_t at = 0; ok && at < text.size();) {
        if (!waitFor(fd, POLLOUT)) ok = false;
        else if (const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL); n > 0)
            at += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR)) ok = false;
    }
    shutdown(fd, SHUT_WR);
    const auto reply = ok ? readAll(fd) : std::nullopt;
    close(fd);
    return reply && *reply == okReply;
}

bool open(const std::vector<std::string>& urls, const std::optional<std::string>& app, double waitSeconds) {
    if (send(urls)) return true;
    if (!app || !Launcher::spawnDetached(*app, {})) return false;
    // The app listens once it has launched; the links go over then.
    for (double waited = 0; waited < waitSeconds; waited += 0.1) {
        Clock::sleep(0.1);
        if (send(urls)) return true;
    }
    return false;
}

}  // namespace platform::LinkHandOff
