#pragma once
// Files on the real file system, with the few disciplines the product relies on: whole-file state is
// replaced atomically, logs are appended with one checked write, files holding the person's words are
// owner-only. Every fallible call can be told to fail (tests run as root, so chmod cannot refuse).
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::Files {

enum class Op { open, read, write, rename, chmod, mkdir, lock, remove };

std::optional<std::string> read(const std::string& path);  // nullopt when it cannot be read
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
std::optional<off_t> size(const std::string& path);

// Write `data` to a temporary file in the same folder created exclusively with its final mode, fsync,
// then rename over `path`. False (and nothing changed) on any failure.
bool atomicWrite(const std::string& path, std::string_view data, mode_t mode = 0600);
// Append with O_APPEND in one write; false unless every byte was written. Creates with `mode`.
bool append(const std::string& path, std::string_view data, mode_t mode = 0600);
// Write every byte to an open descriptor, retrying interrupted and short writes.
bool writeAll(int fd, std::string_view data);

bool makeDirs(const std::string& path, mode_t mode = 0700);
// Create the folder 0700, or tighten an existing one to 0700.
bool ensureOwnerOnlyDir(const std::string& path);
bool setMode(const std::string& path, mode_t mode);
std::optional<mode_t> mode(const std::string& path);  // permission bits only

std::optional<double> modificationTime(const std::string& path);  // seconds since 1970
bool setModificationTime(const std::string& path, double secondsSince1970);

bool remove(const std::string& path);      // a file or an empty folder
bool removeTree(const std::string& path);
bool rename(const std::string& from, const std::string& to);
bool copyFile(const std::string& from, const std::string& to, mode_t mode = 0600);
std::vector<std::string> list(const std::string& folder);  // names, sorted; empty when unlistable

// Copy an unreadable state file aside as path + infix + "yyyyMMdd-HHmmss" (local time of `when`),
// then "-2", "-3"... when taken. The original is left in place. Returns the new path.
std::optional<std::string> copyAside(const std::string& path, std::string_view infix, double when);

// ---- failure injection (tests) ----
// The next `count` calls of `op` on paths beginning with `prefix` fail with `err`.
void injectFailure(const std::string& prefix, Op op, int err, int count = 1);
void clearInjectedFailures();
// True (and errno set) when an injected failure applies; used by the other file stand-ins too.
bool shouldFail(const std::string& path, Op op);

}  // namespace platform::Files
