/*
 * Maps Mac path text onto this disk, then reads files and folders there and reports failures as
 * Cocoa-style errors. onDisk decides whether a path is already real (home, account-record home,
 * resolved home, temporary folder) or belongs under the mapped system root, and every other
 * function goes through it first. resolvingLinks turns a resolved mapped path back into Mac
 * spelling. errorFor turns an errno into the code and message that the readers return.
 */
#include "platform/MacFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/UserAccount.h"

namespace platform::MacFiles {
bool isInside(const std::string& path, const std::string& folder) {
    // Without the "/" exclusion every absolute path would count as inside the root. The boundary
    // check makes "/home/u" contain "/home/u/x" but not "/home/ux".
    if (folder.empty() || folder == "/") return false;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::string onDisk(const std::string& macPath) {
    const std::string home = Paths::home();
    if (isInside(macPath, home) || isInside(macPath, Paths::temporaryDirectory())) return macPath;
    if (auto record = UserAccount::recordHome(); record && isInside(macPath, *record)) return macPath;
    // A home reached through a symbolic link is also compared in its resolved form, so a path
    // spelled with the real location stays unmapped.
    if (char* real = ::realpath(home.c_str(), nullptr)) {
        std::string r(real);
        std::free(real);
        if (isInside(macPath, r)) return macPath;
    }
    // The mapped machine always has its /Applications folder.
    Files::makeDirs(Paths::system("/Applications"), 0755);
    // Every remaining path is handed to Paths::system, which places it under the mapped root.
    return Paths::system(macPath);
}

std::optional<Identity> identity(const std::string& macPath) {
    struct stat st {};
    if (::stat(onDisk(macPath).c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

bool exists(const std::string& macPath) {
    struct stat st {};
    return ::stat(onDisk(macPath).c_str(), &st) == 0;
}

std::string resolvingLinks(const std::string& macPath) {
    const std::string disk = onDisk(macPath);
    char* real = ::realpath(disk.c_str(), nullptr);
    if (!real) return macPath;
    std::string r(real);
    std::free(real);
    // An unmapped path returns its fully resolved real form as is.
    if (disk == macPath) return r;
    // A mapped path keeps its Mac spelling; resolve within the mapped root.
    const std::string root = Paths::system("/");
    char* realRoot = ::realpath(root.c_str(), nullptr);
    std::string rr = realRoot ? std::string(realRoot) : root;
    std::free(realRoot);
    // A resolved path under the resolved root has that root stripped, so it reads as a Mac path
    // again; the root itself becomes "/".
    if (r.compare(0, rr.size(), rr) == 0) {
        std::string mac = r.substr(rr.size());
        return mac.empty() ? "/" : mac;
    }
    return macPath;
}

Error errorFor(int err, const std::string& macPath, bool folder) {
    Error e;
    e.posixCode = err;
    std::string name = Paths::lastComponent(macPath);
    // Both permission errnos give 257. For example, ENOENT on "/a/b.txt" gives 260 and "The file
    // “b.txt” couldn’t be opened because there is no such file."
    if (err == EACCES || err == EPERM) {
        e.code = 257;
        e.description = "The " + std::string(folder ? "folder" : "file") + " \u201c" + name +
                        "\u201d couldn\u2019t be opened because you don\u2019t have permission to view it.";
    } else if (err == ENOENT) {
        e.code = 260;
        e.description = "The " + std::string(folder ? "folder" : "file") + " \u201c" + name +
                        "\u201d couldn\u2019t be opened because there is no such file.";
    } else {
        e.code = 256;
        e.description = "The " + std::string(folder ? "folder" : "file") + " \u201c" + name +
                        "\u201d couldn\u2019t be opened (" + std::strerror(err) + ").";
    }
    return e;
}

std::variant<std::string, Error> readContents(const std::string& macPath) {
    const std::string disk = onDisk(macPath);
    if (Files::shouldFail(disk, Files::Op::read)) return errorFor(errno, macPath);
    int fd = ::open(disk.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errorFor(errno, macPath);
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // An interrupted read is retried rather than reported.
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return errorFor(err, macPath);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::variant<std::vector<std::string>, Error> listFolder(const std::string& macPath) {
    const std::string disk = onDisk(macPath);
    if (Files::shouldFail(disk, Files::Op::open)) return errorFor(errno, macPath, true);
    DIR* d = ::opendir(disk.c_str());
    if (!d) return errorFor(errno, macPath, true);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    // Sorting makes the order independent of the directory's own order; "." and ".." are left out.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace platform::MacFiles
