/*
 * Holds the basic file operations and the failure injection that the other platform file code
 * consults. Tests register injections (path prefix, operation, errno value and count); each
 * guarded operation calls shouldFail first, and a match consumes one count and reports a failure
 * with that errno. atomicWrite writes a temporary file beside the target and renames it into
 * place, and copyFile and copyAside build on read and atomicWrite.
 */
#include "platform/Files.h"

#include "platform/Crypto.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace fs = std::filesystem;

namespace platform::Files {
namespace {

struct Injection {
    std::string prefix;
    Op op;
    int err;
    // How many more matching calls fail; the entry is removed once this reaches zero.
    int count;
};
std::mutex& injMutex() {
    static std::mutex m;
    return m;
}
// Every file read goes through here, from any thread, including one still finishing while the
// process exits: made once and never destroyed.
std::vector<Injection>& injections() {
    static auto* v = new std::vector<Injection>;
    return *v;
}

}  // namespace

// Partial writes continue from where they stopped and EINTR is retried. A write of zero bytes
// counts as failure so the loop cannot spin forever.
bool writeAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void injectFailure(const std::string& prefix, Op op, int err, int count) {
    std::lock_guard<std::mutex> g(injMutex());
    injections().push_back({prefix, op, err, count});
}

void clearInjectedFailures() {
    std::lock_guard<std::mutex> g(injMutex());
    injections().clear();
}

bool shouldFail(const std::string& path, Op op) {
    std::lock_guard<std::mutex> g(injMutex());
    for (auto it = injections().begin(); it != injections().end(); ++it) {
        // The first entry that matches the operation, has a path starting with its prefix and
        // still has count left wins. An injection with count 2 fails two matching calls and then
        // disappears.
        if (it->op == op && path.rfind(it->prefix, 0) == 0 && it->count > 0) {
            errno = it->err;
            if (--it->count == 0) injections().erase(it);
            return true;
        }
    }
    return false;
}

std::optional<std::string> read(const std::string& path) {
    // Because || stops early, a matching open injection is consumed and a read injection is left
    // for a later call.
    if (shouldFail(path, Op::open) || shouldFail(path, Op::read)) return std::nullopt;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    // A directory opens read-only on Linux, so it is rejected here explicitly.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool exists(const std::string& path) {
    struct stat st{};
    // lstat does not follow links, so a dangling link exists here; isDirectory and isRegularFile
    // use stat and follow links.
    return lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<off_t> size(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_size;
}

bool atomicWrite(const std::string& path, std::string_view data, mode_t mode) {
    const std::string dir = Paths::parent(path);
    // The temporary file sits in the same folder, so the rename stays on one filesystem. The uuid
    // and O_EXCL keep it from clobbering another writer's temporary file.
    const std::string tmp = Paths::join(dir, "." + Paths::lastComponent(path) + "." + Crypto::uuidString() + ".tmp");
    if (shouldFail(path, Op::open)) return false;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    ::fchmod(fd, mode);  // the umask must not widen or narrow what the caller asked for
    // fsync runs before the rename so the new name never points at data that is not yet on disk.
    bool ok = !shouldFail(path, Op::write) && writeAll(fd, data) && ::fsync(fd) == 0;
    int saved = errno;
    // A failed close also fails the write.
    ok = (::close(fd) == 0) && ok;
    if (ok && !shouldFail(path, Op::rename) && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
    saved = errno ? errno : saved;
    ::unlink(tmp.c_str());
    errno = saved;
    return false;
}

bool append(const std::string& path, std::string_view data, mode_t mode) {
    if (shouldFail(path, Op::open)) return false;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return false;
    if (shouldFail(path, Op::write)) {
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    // One write call; true only when it wrote every byte, and a short write keeps what it wrote.
    ssize_t n = ::write(fd, data.data(), data.size());
    int e = errno;
    ::close(fd);
    errno = e;
    return n == static_cast<ssize_t>(data.size());
}

bool makeDirs(const std::string& path, mode_t mode) {
    if (shouldFail(path, Op::mkdir)) return false;
    if (isDirectory(path)) return true;
    std::string parentDir = Paths::parent(path);
    // Missing parents are made first, recursively; the parentDir != path test ends the climb at
    // the root.
    if (parentDir != path && !isDirectory(parentDir) && !makeDirs(parentDir, mode)) return false;
    if (::mkdir(path.c_str(), mode) == 0) {
        ::chmod(path.c_str(), mode);
        return true;
    }
    return errno == EEXIST && isDirectory(path);
}

bool ensureOwnerOnlyDir(const std::string& path) {
    if (!makeDirs(path, 0700)) return false;
    return setMode(path, 0700);
}

bool setMode(const std::string& path, mode_t m) {
    if (shouldFail(path, Op::chmod)) return false;
    return ::chmod(path.c_str(), m) == 0;
}

std::optional<mode_t> mode(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    // Only the permission bits and the setuid, setgid and sticky bits are kept.
    return st.st_mode & 07777;
}

std::optional<double> modificationTime(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

bool setModificationTime(const std::string& path, double t) {
    struct timespec ts[2];
    ts[0].tv_sec = static_cast<time_t>(t);
    // The seconds are split into whole seconds and nanoseconds (1.25 gives 1 s and 250000000 ns),
    // and the access time is set to the same value.
    ts[0].tv_nsec = static_cast<long>((t - static_cast<double>(ts[0].tv_sec)) * 1e9);
    ts[1] = ts[0];
    return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

bool remove(const std::string& path) {
    if (shouldFail(path, Op::remove)) return false;
    std::error_code ec;
    // fs::remove returns false when nothing was there, so a missing path gives false.
    return fs::remove(path, ec) && !ec;
}

bool removeTree(const std::string& path) {
    if (shouldFail(path, Op::remove)) return false;
    std::error_code ec;
    // remove_all sets no error for a missing path, so that counts as success.
    fs::remove_all(path, ec);
    return !ec;
}

bool rename(const std::string& from, const std::string& to) {
    if (shouldFail(from, Op::rename)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool copyFile(const std::string& from, const std::string& to, mode_t m) {
    // The whole file is read into memory and then written atomically.
    auto data = read(from);
    if (!data) return false;
    return atomicWrite(to, *data, m);
}

std::vector<std::string> list(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // An error ends the listing quietly, and what was read so far is returned sorted; listChecked
    // tells the two apart.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::string> copyAside(const std::string& path, std::string_view infix, double when) {
    time_t t = static_cast<time_t>(when);
    struct tm tmv{};
    localtime_r(&t, &tmv);
    char stamp[32];
    // The name is the path, the infix and a local-time stamp (year, month and day, a dash, then
    // hours, minutes and seconds). When that name is taken, "-2", "-3" and so on are tried in
    // turn.
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmv);
    const std::string base = path + std::string(infix) + stamp;
    std::string target = base;
    for (int n = 2; exists(target); ++n) target = base + "-" + std::to_string(n);
    // The copy keeps the source's permission bits without the special bits, or uses 0600 when the
    // source cannot be stat'ed.
    auto mo = mode(path).value_or(0600);
    if (!copyFile(path, target, mo & 0777)) return std::nullopt;
    return target;
}

}  // namespace platform::Files
