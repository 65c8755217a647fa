/*
 * Turns a folder path into an absolute, link-resolved, normalized form for comparison. A leading
 * "~" is expanded, and relative paths are prefixed with the working directory. Links are resolved
 * through the deepest existing ancestor, then the result is normalized and its trailing slashes
 * are trimmed.
 */
#include "permissions/QMOwnedBundleFolder.h"

#include <unistd.h>

#include <filesystem>

#include "platform/MacFiles.h"
#include "platform/Paths.h"

namespace murmelo {

namespace {

// lexically_normal removes "." and ".." but can keep a trailing slash, which is trimmed; e.g.
// "/a/b/../c/" becomes "/a/c", while "/" stays "/".
std::string standardized(const std::string& path) {
    std::string s = std::filesystem::path(path).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s.empty() ? "/" : s;
}

// Links resolved through the longest part of the path that exists; the rest is appended as written.
std::string resolvingExisting(const std::string& path, int depth = 0) {
    // Past depth 256 the climb stops and the path comes back unresolved.
    if (path == "/" || path.empty() || depth > 256) return path.empty() ? "/" : path;
    if (platform::MacFiles::exists(path)) return platform::MacFiles::resolvingLinks(path);
    const std::string parent = platform::Paths::parent(path);
    const std::string last = platform::Paths::lastComponent(path);
    if (parent.empty() || parent == path) return path;
    const std::string head = resolvingExisting(parent, depth + 1);
    // Avoids a double slash when the resolved head is the root.
    return head == "/" ? "/" + last : head + "/" + last;
}

}  // namespace

std::string QMOwnedBundleFolder::resolvingLinksStandardized(std::string path) {
    if (!path.empty() && path.front() == '~') path = platform::Paths::expandTilde(path);
    if (path.empty() || path.front() != '/') {
        // If getcwd fails, relative paths are taken from "/".
        char buf[4096];
        const std::string cwd = ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
        path = path.empty() ? cwd : cwd + "/" + path;
    }
    return standardized(resolvingExisting(path));
}

std::string QMOwnedBundleFolder::resolvedPath() const { return resolvingLinksStandardized(path); }

}  // namespace murmelo
