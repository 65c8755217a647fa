/*
 * Lists the running processes from /proc and gives each one's executable as Mac path text. It also
 * hashes executable bytes with SHA-1, either of a running process or of a file named by its Mac
 * path.
 */
#include "platform/ProcessTable.h"

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace platform::ProcessTable {
namespace {
std::optional<std::array<uint8_t, 20>> hashOf(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    const auto h = Crypto::sha1(*bytes);
    // An all-zero digest is treated as no hash.
    if (std::all_of(h.begin(), h.end(), [](uint8_t b) { return b == 0; })) return std::nullopt;
    return h;
}
}  // namespace

std::optional<std::vector<pid_t>> allPIDs() {
    DIR* d = ::opendir("/proc");
    if (!d) return std::nullopt;
    std::vector<pid_t> out;
    while (const dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long v = std::strtol(e->d_name, &end, 10);
        // Only entry names that are entirely decimal digits and positive count, so entries such as
        // "self" are skipped.
        if (end && *end == '\0' && end != e->d_name && v > 0) out.push_back(static_cast<pid_t>(v));
    }
    ::closedir(d);
    // An empty list is reported as none, the same as an unreadable /proc.
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> executablePath(pid_t pid) {
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    std::string path(buf, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() >= deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        return std::nullopt;  // the file is gone
    // A path under the mapped Mac root is given back as the Mac's path text.
    std::string root = Paths::system("/");
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The prefix is compared with its trailing slash, so a sibling whose name merely begins with
    // the root name does not match. With root "/h/.macroot", the path "/h/.macroot/Applications/X"
    // becomes "/Applications/X".
    if (path.compare(0, root.size() + 1, root + "/") == 0) return path.substr(root.size());
    return path;
}

std::optional<std::array<uint8_t, 20>> codeHash(pid_t pid) {
    // /proc/<pid>/exe opens the running file even after it was deleted.
    return hashOf(Files::read("/proc/" + std::to_string(pid) + "/exe"));
}

std::optional<std::array<uint8_t, 20>> codeHashOfFile(const std::string& macPath) {
    return hashOf(Files::read(MacFiles::onDisk(macPath)));
}

}  // namespace platform::ProcessTable
