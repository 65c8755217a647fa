/*
 * Wraps POSIX calls and std::filesystem for the history and data-move code. Each operation first
 * asks Files::shouldFail with its path and kind, so an injected failure returns the same false or
 * nothing as a real one. appendWhole restores the file to its earlier length on a failed write,
 * and copyTree removes what it copied when the copy fails.
 */
#include "platform/FileOps.h"

#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::FileOps {
using Files::writeAll;

bool appendWhole(const std::string& path, std::string_view data, mode_t mode) {
    if (Files::shouldFail(path, Files::Op::open)) return false;
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    const off_t before = st.st_size;
    std::string bytes;
    if (before > 0) {
        // The byte starts as a line feed, so when the pread fails no extra newline is written.
        // Example: a file holding "a" with data "b\n" gets "\nb\n".
        char last = '\n';
        if (::pread(fd, &last, 1, before - 1) == 1 && last != '\n') bytes.push_back('\n');
    }
    bytes.append(data);
    bool ok = !Files::shouldFail(path, Files::Op::write) && writeAll(fd, bytes);
    if (!ok) {
        // errno is saved around ftruncate so the caller sees the write's error and not one from
        // the truncation.
        const int saved = errno;
        // Leave no half row behind: the file goes back to what it held.
        if (::ftruncate(fd, before) != 0) { /* nothing more can be done */ }
        errno = saved;
    }
    ::close(fd);
    return ok;
}

Prefix readPrefix(const std::string& path, size_t maxBytes) {
    Prefix out;
    if (Files::shouldFail(path, Files::Op::open)) return out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    out.opened = true;
    if (Files::shouldFail(path, Files::Op::read)) {
        ::close(fd);
        return out;
    }
    // The buffer is sized to maxBytes and cut to the bytes read. The loop stops at end of file or
    // at maxBytes and retries after EINTR; on a read error `opened` stays true while `bytes` stays
    // empty.
    std::string buf(maxBytes, '\0');
    size_t got = 0;
    while (got < maxBytes) {
        ssize_t n = ::read(fd, buf.data() + got, maxBytes - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return out;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    buf.resize(got);
    out.bytes = std::move(buf);
    return out;
}

std::optional<std::vector<std::string>> listChecked(const std::string& folder) {
    if (Files::shouldFail(folder, Files::Op::read)) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        // An error in the middle of the listing gives nothing rather than a partial list.
        if (ec) return std::nullopt;
        out.push_back(it->path().filename().string());
    }
    if (ec) return std::nullopt;
    std::sort(out.begin(), out.end());
    return out;
}

bool isRealDirectory(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool copyTree(const std::string& from, const std::string& to) {
    if (Files::shouldFail(to, Files::Op::write)) return false;
    std::error_code ec;
    // symlink_status does not follow a link, so even a dangling link at `to` counts as taken.
    // copy_symlinks copies links as links.
    if (fs::exists(fs::symlink_status(to, ec))) return false;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        // The failed copy's partial tree at `to` is removed.
        fs::remove_all(to, ignored);
        return false;
    }
    return true;
}

bool move(const std::string& from, const std::string& to) {
    if (Files::shouldFail(from, Files::Op::rename)) return false;
    // POSIX rename replaces an existing file at `to`.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool symlink(const std::string& target, const std::string& linkPath) {
    if (Files::shouldFail(linkPath, Files::Op::write)) return false;
    return ::symlink(target.c_str(), linkPath.c_str()) == 0;
}

}  // namespace platform::FileOps
