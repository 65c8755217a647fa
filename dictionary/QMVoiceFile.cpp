/*
 * Carries out the voice files' atomic replace, line append and lock acquisition with POSIX calls.
 * Each one first creates the target's missing parent folders owner-only. A replace writes a fresh
 * temporary file beside the target, syncs it and renames it over the target, so readers see either
 * the old bytes or the new ones.
 */
#include "dictionary/QMVoiceFile.h"

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {

namespace fs = std::filesystem;

fs::path QMVoiceFile::folder() { return fs::path(platform::Paths::home()) / ".murmelo" / "voice"; }

// Recurses up to the first existing ancestor and creates folders on the way back down, so each
// parent exists before its child; an empty path ends the recursion.
void QMVoiceFile::makeFolder(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    makeFolder(folder.parent_path());
    ::mkdir(folder.c_str(), 0700);  // an existing folder keeps its permissions
}

namespace {
// A write may take fewer bytes than asked, so the loop resumes at the new offset; an interrupted
// call is retried and any other error gives false.
bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
}  // namespace

bool QMVoiceFile::write(std::string_view bytes, const fs::path& target) {
    makeFolder(target.parent_path());
    // The temporary name is hidden, unique per call and in the target's own folder, so the rename
    // stays within that folder and O_EXCL never meets another writer's file.
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + "." + platform::Crypto::uuidString() + ".tmp");
    if (platform::Files::shouldFail(temp.string(), platform::Files::Op::open)) return false;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);  // whatever the umask says
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // A failed write, sync or close removes the temporary file and leaves the target as it was.
    if (::close(fd) != 0 || !ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (!platform::Files::rename(temp.string(), target.string())) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Every failure here is silent: a refused or failed open simply writes nothing.
void QMVoiceFile::append(std::string_view bytes, const fs::path& target) {
    makeFolder(target.parent_path());
    if (platform::Files::shouldFail(target.string(), platform::Files::Op::open)) return;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string line(bytes);
    line.push_back('\n');
    (void)writeAll(fd, line);  // one write of the whole line; partial writes are not detected
    ::close(fd);
}

std::optional<platform::FileLock> QMVoiceFile::acquire(const fs::path& target) {
    makeFolder(target.parent_path());
    return platform::FileLock::tryAcquire(target.string() + ".lock", lockAttempts, lockRetryInterval);
}

}  // namespace murmelo
