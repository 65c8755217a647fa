/*
 * Carries a bare name between processes over Unix datagram sockets in one private folder. observe
 * binds a socket whose file name begins with a hash prefix of the name and starts a thread that
 * waits on it and on a wake pipe; each accepted datagram posts onMessage to the main loop. post
 * lists the folder's files with that prefix and sends the name to each, removing files that no
 * socket is bound to any more. The Observation's destructor clears a shared flag, wakes and joins
 * the thread, then closes and unlinks, so callbacks already posted find the flag cleared and do
 * nothing.
 */
#include "platform/LocalMessages.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/Crypto.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

namespace platform::LocalMessages {

namespace {

// Ours only when a real folder (not a link), owned by us and closed to others; made so when missing.
bool ownFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0700);
    struct stat st {};
    // lstat does not follow links, so a symlink at the path fails the directory test.
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Every observer of one name shares this prefix; the rest of a socket's name tells observers apart.
std::string prefixFor(const std::string& name) { return Crypto::sha256Hex(name).substr(0, 16) + "-"; }

std::optional<sockaddr_un> addressOf(const std::string& path) {
    sockaddr_un addr{};
    // sun_path must hold the path plus its terminating NUL; a longer path gives none, and callers
    // skip it.
    if (path.size() >= sizeof(addr.sun_path)) return std::nullopt;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

}  // namespace

std::string folder() { return Paths::join(Paths::temporaryDirectory(), "murmelo-messages"); }

struct Observation::Impl {
    int fd = -1;
    // A pipe whose read end the thread also polls; the destructor writes one byte to end the wait.
    int wake[2] = {-1, -1};
    std::string path;
    std::thread thread;
    // Shared with every closure posted to the main loop, so it outlives the Impl.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    void serve(const std::string& name, const std::function<void()>& onMessage) {
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            // An interrupted poll is retried; any other error ends the thread.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // A readable wake pipe means stop, checked before any datagram is read.
            if (fds[1].revents) return;
            // One byte over the limit: a longer datagram is flagged MSG_TRUNC, or is too long to
            // equal a name within the limit.
            char buf[maxNameBytes + 1];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
            iovec iov{buf, sizeof buf};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            // Does not block when nothing is left to read; a failed read goes back to poll.
            const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
            if (n < 0) continue;
            // The sender must be this user, as the kernel reports it; a message cut short is not a name.
            bool sameUser = false;
            // Credentials come because observe set SO_PASSCRED; a datagram without them leaves
            // sameUser false and is dropped.
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) continue;
                ucred cred{};
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                sameUser = cred.uid == ::geteuid();
            }
            // Exact comparison also rejects another name whose hash shares the 16-character
            // prefix.
            if (!sameUser || (msg.msg_flags & MSG_TRUNC) || std::string(buf, static_cast<size_t>(n)) != name) continue;
            // The closure copies the flag pointer and the handler, so it stays valid after the
            // Observation is gone.
            RunLoop::main().post([alive = alive, onMessage] {
                if (*alive) onMessage();
            });
        }
    }
};

Observation::Observation(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Observation::~Observation() {
    *impl_->alive = false;
    if (impl_->wake[1] >= 0) (void)!::write(impl_->wake[1], "x", 1);
    // After the join the thread no longer uses the raw Impl pointer, so closing and freeing are
    // safe to follow.
    if (impl_->thread.joinable()) impl_->thread.join();
    for (const int fd : {impl_->fd, impl_->wake[0], impl_->wake[1]})
        if (fd >= 0) ::close(fd);
    ::unlink(impl_->path.c_str());
}

std::unique_ptr<Observation> observe(const std::string& name, std::function<void()> onMessage) {
    // The folder is made and checked on every call.
    if (name.empty() || name.size() > maxNameBytes || !ownFolder(folder())) return nullptr;
    // Process id plus this counter give each observation its own file, as "<prefix>-4321-3".
    static std::atomic<int> serial{0};
    auto impl = std::make_unique<Observation::Impl>();
    impl->path = Paths::join(folder(), prefixFor(name) + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    const auto addr = addressOf(impl->path);
    if (!addr) return nullptr;
    impl->fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (impl->fd < 0) return nullptr;
    const int on = 1;
    ::unlink(impl->path.c_str());
    // SO_PASSCRED is set before bind so every datagram received carries the sender's credentials.
    if (::setsockopt(impl->fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(impl->fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
        ::pipe2(impl->wake, O_CLOEXEC) != 0) {
        ::close(impl->fd);
        return nullptr;
    }
    ::chmod(impl->path.c_str(), 0600);
    // The thread may use this raw pointer because the destructor joins it before the Impl is
    // freed.
    Observation::Impl* raw = impl.get();
    impl->thread = std::thread([raw, name, onMessage = std::move(onMessage)] { raw->serve(name, onMessage); });
    return std::make_unique<Observation>(std::move(impl));
}

size_t post(const std::string& name) {
    // The same checks as observe, so a name observe would refuse reaches no one.
    if (name.empty() || name.size() > maxNameBytes || !ownFolder(folder())) return 0;
    const std::string prefix = prefixFor(name);
    DIR* dir = ::opendir(folder().c_str());
    if (!dir) return 0;
    std::vector<std::string> sockets;
    // Matches the prefix only; the receiver checks the exact name. This process's own observers
    // are included.
    while (const dirent* entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) sockets.push_back(entry->d_name);
    ::closedir(dir);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    size_t reached = 0;
    for (const auto& file : sockets) {
        const std::string path = Paths::join(folder(), file);
        const auto addr = addressOf(path);
        if (!addr) continue;
        // Counted only when the whole name went out; with MSG_DONTWAIT a full queue fails instead
        // of blocking, and that file is kept.
        if (::sendto(fd, name.data(), name.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&*addr),
                     sizeof(*addr)) == static_cast<ssize_t>(name.size())) {
            ++reached;
        } else if (errno == ECONNREFUSED) {
            ::unlink(path.c_str());  // its observer ended without removing it
        }
    }
    ::close(fd);
    return reached;
}

}  // namespace platform::LocalMessages
