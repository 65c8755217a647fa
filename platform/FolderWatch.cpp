/*
 * Opens an inotify descriptor on the folder for creations, moves in, deletions and
 * close-after-write, and starts a reader thread that polls it together with the read end of a stop
 * pipe. Each event's name, unless it begins with ".", is posted to the main run loop, where it is
 * recorded and then handed to the handler. The reader and the posted tasks hold only a weak
 * reference to the shared state. The destructor clears `alive`, writes to the stop pipe and joins
 * the reader before closing descriptors, so tasks still queued after destruction do nothing.
 */
#include "platform/FolderWatch.h"

#include "platform/RunLoop.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace platform {

struct FolderWatch::Shared {
    int fd = -1;
    int stopPipe[2] = {-1, -1};
    Handler handler;
    // Cleared by the destructor; a posted task that still locks the state checks it so no handler
    // runs once destruction has begun.
    std::atomic<bool> alive{true};
    mutable std::mutex mutex;
    std::vector<std::string> delivered;
    std::thread reader;
};

std::unique_ptr<FolderWatch> FolderWatch::open(const std::string& folder, Handler handler) {
    auto shared = std::make_shared<Shared>();
    shared->fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (shared->fd < 0) return nullptr;
    // Either failure closes the inotify descriptor and answers none; no thread has been started
    // yet.
    if (::inotify_add_watch(shared->fd, folder.c_str(),
                            IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_CLOSE_WRITE | IN_ONLYDIR) < 0 ||
        ::pipe2(shared->stopPipe, O_CLOEXEC) != 0) {
        ::close(shared->fd);
        return nullptr;
    }
    shared->handler = std::move(handler);
    std::weak_ptr<Shared> weak = shared;
    // The raw descriptors are copied into the thread so it never needs the shared state to reach
    // them.
    const int fd = shared->fd, stop = shared->stopPipe[0];
    shared->reader = std::thread([weak, fd, stop] {
        // Aligned so each record in the buffer can be read through an inotify_event pointer.
        alignas(inotify_event) char buf[8192];
        while (true) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
            // No timeout: the thread sleeps until an event or the stop byte arrives; EINTR polls
            // again, any other error ends the thread.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // A stop byte ends the thread at once, even when events are waiting.
            if (fds[1].revents) return;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // The descriptor is non-blocking, so a read that finds nothing goes back to poll.
            if (n <= 0) continue;
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                // Each record is the fixed header followed by `len` bytes of padded name, so the
                // next record starts that far on.
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                // An event without a name yields an empty string, which is not filtered below and
                // is still posted.
                const std::string name = ev->len ? std::string(ev->name) : std::string();
                if (!name.empty() && name[0] == '.') continue;
                // The task keeps only the weak reference, so tasks queued on the main loop never
                // keep the shared state alive.
                RunLoop::main().post([weak, name] {
                    auto s = weak.lock();
                    if (!s || !s->alive) return;
                    {
                        std::lock_guard<std::mutex> g(s->mutex);
                        s->delivered.push_back(name);
                    }
                    // Called after the mutex is released, so the handler may call delivered()
                    // without deadlocking on the non-recursive mutex.
                    s->handler(name);
                });
            }
        }
    });
    return std::unique_ptr<FolderWatch>(new FolderWatch(folder, shared));
}

FolderWatch::FolderWatch(std::string folder, std::shared_ptr<Shared> shared)
    : folder_(std::move(folder)), shared_(std::move(shared)) {}

FolderWatch::~FolderWatch() {
    shared_->alive = false;
    const char c = 1;
    (void)::write(shared_->stopPipe[1], &c, 1);
    // Joined before the descriptors close, so the reader never polls or reads a closed descriptor.
    if (shared_->reader.joinable()) shared_->reader.join();
    ::close(shared_->stopPipe[0]);
    ::close(shared_->stopPipe[1]);
    ::close(shared_->fd);
}

std::vector<std::string> FolderWatch::delivered() const {
    std::lock_guard<std::mutex> g(shared_->mutex);
    return shared_->delivered;
}

}  // namespace platform
