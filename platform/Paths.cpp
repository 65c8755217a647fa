/*
 * Path helpers that work on text alone, plus folders derived from the home folder, none of which
 * are created except the private folder and the temporary one. home falls back to "/" when HOME is
 * unset or empty. temporaryDirectory prefers TMPDIR, then a per-user folder in /tmp it checks for
 * ownership and privacy, then a single random folder shared by the process.
 */
#include "platform/Paths.h"

#include <filesystem>

#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::Paths {

std::string home() {
    const char* h = std::getenv("HOME");
    return (h && *h) ? std::string(h) : std::string("/");
}

std::string join(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    std::string out(a);
    // Exactly one slash joins the parts: "a/" with "/b" and "a" with "b" both give "a/b".
    if (out.back() == '/' && b.front() == '/') out.pop_back();
    else if (out.back() != '/' && b.front() != '/') out.push_back('/');
    out.append(b);
    return out;
}

std::string parent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto pos = path.rfind('/');
    if (pos == std::string_view::npos) return ".";
    if (pos == 0) return "/";
    return std::string(path.substr(0, pos));
}

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto pos = path.rfind('/');
    // "a/b/" gives "b", "name" gives "name", and "/" gives an empty string.
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string expandTilde(std::string_view path) {
    // Only "~" and "~/..." expand; "~name" is returned unchanged.
    if (path == "~") return home();
    if (path.size() >= 2 && path[0] == '~' && path[1] == '/') return join(home(), path.substr(2));
    return std::string(path);
}

std::string standardize(std::string_view path) {
    std::string s = expandTilde(path);
    if (s.empty()) return s;
    // Dot segments are resolved as text without following links; normalizing keeps a trailing
    // slash, which the next loop removes, so "~/a/../b/" becomes the home folder joined with "b".
    s = std::filesystem::path(s).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string murmeloDir() { return join(home(), ".murmelo"); }

std::string ensureMurmeloDir() {
    auto d = murmeloDir();
    Files::ensureOwnerOnlyDir(d);
    return d;
}

std::string library() { return join(home(), "Library"); }
std::string applicationSupport() { return join(library(), "Application Support"); }
std::string caches() { return join(library(), "Caches"); }
std::string logs() { return join(library(), "Logs"); }
std::string preferences() { return join(library(), "Preferences"); }
std::string launchAgents() { return join(library(), "LaunchAgents"); }

std::string temporaryDirectory() {
    if (const char* t = std::getenv("TMPDIR"); t && *t) {
        std::string d(t);
        while (d.size() > 1 && d.back() == '/') d.pop_back();
        // Trailing slashes are stripped first so the returned path matches the folder made.
        Files::makeDirs(d, 0700);
        return d;
    }
    // The user id keeps users apart, e.g. uid 501 gets its own name ending in "-501".
    const std::string mine = "/tmp/murmelo-" + std::to_string(getuid());
    struct stat st{};
    // lstat does not follow a link, so a link at this name fails the directory test below.
    if (lstat(mine.c_str(), &st) != 0) {
        if (mkdir(mine.c_str(), 0700) == 0) return mine;
    } else if (S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0) {
        return mine;
    }
    // Someone else's folder or a link sits at the usual name: take a fresh private one, made once for
    // the process (threads taking this path together share the one folder) and never left empty: a
    // failure is reported to every caller rather than answered as "" (which would mean the current folder).
    struct Made {
        std::string path;
        int error = 0;
    };
    static const Made fresh = [] {
        char tmpl[] = "/tmp/murmelo-XXXXXX";
        if (char* d = mkdtemp(tmpl)) return Made{d, 0};
        // errno is kept so every later caller sees the original failure in the exception.
        return Made{{}, errno};
    }();
    if (fresh.path.empty())
        throw std::runtime_error("cannot make a private temporary folder in /tmp: " + std::string(std::strerror(fresh.error)));
    return fresh.path;
}

std::string system(std::string_view macPath) {
    std::string p(macPath);
    // A relative path gets a leading slash: "etc/hosts" maps to the home folder's
    // ".macroot/etc/hosts".
    if (p.empty() || p.front() != '/') p = "/" + p;
    return join(join(home(), ".macroot"), p);
}

}  // namespace platform::Paths
