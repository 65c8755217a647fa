#pragma once
// An exclusive advisory lock on a lock file (flock), shared with other processes that use the same
// file: the command line, the MCP server, the app and the maker's other apps.
#include <optional>
#include <string>

namespace platform {

class FileLock {
public:
    // Block until the lock is held; nullopt when the lock file cannot be opened or locked.
    static std::optional<FileLock> acquire(const std::string& lockPath);
    // Try `attempts` times, `interval` seconds apart on the Clock; nullopt when still refused.
    static std::optional<FileLock> tryAcquire(const std::string& lockPath, int attempts = 1, double interval = 0);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    void release();
    const std::string& path() const { return path_; }

private:
    FileLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

}  // namespace platform
