/*
 * Opens the lock file (created with mode 0600 when missing) and takes an exclusive flock on that
 * descriptor. The FileLock owns the descriptor: release unlocks and closes it and sets fd_ to -1,
 * so a second release does nothing. A move hands the descriptor over and leaves -1 in the source,
 * so only one object ever releases it.
 */
#include "platform/FileLock.h"

#include "platform/Clock.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {
int openLockFile(const std::string& path) {
    if (Files::shouldFail(path, Files::Op::open)) return -1;
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}
}  // namespace

std::optional<FileLock> FileLock::acquire(const std::string& lockPath) {
    int fd = openLockFile(lockPath);
    if (fd < 0) return std::nullopt;
    if (Files::shouldFail(lockPath, Files::Op::lock)) {
        ::close(fd);
        return std::nullopt;
    }
    // The blocking flock starts again when a signal interrupts it; any other error closes the
    // descriptor and fails.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    return FileLock(fd, lockPath);
}

std::optional<FileLock> FileLock::tryAcquire(const std::string& lockPath, int attempts, double interval) {
    int fd = openLockFile(lockPath);
    if (fd < 0) return std::nullopt;
    // At least one try is made even when `attempts` is 0 or less. The sleep comes between tries,
    // never before the first, and an injected lock failure counts as a refused try.
    for (int i = 0; i < std::max(1, attempts); ++i) {
        if (i > 0) Clock::sleep(interval);
        if (Files::shouldFail(lockPath, Files::Op::lock)) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd, lockPath);
    }
    ::close(fd);
    return std::nullopt;
}

FileLock::FileLock(FileLock&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& o) noexcept {
    if (this != &o) {
        // The lock this object already holds is dropped before it takes over the other's.
        release();
        fd_ = o.fd_;
        path_ = std::move(o.path_);
        o.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace platform
