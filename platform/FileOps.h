#pragma once
// File operations beyond platform::Files that the history and the data move need: an append that
// is all or nothing, a bounded read of a file's start, a listing that tells "cannot list" from
// "empty", and tree copies, moves and symbolic links. Each honours Files' failure injection.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::FileOps {

// Append `data` to the file (created with `mode` when missing). When the file's last byte is not a
// line feed, one is written first so `data` starts a line of its own. Either every byte lands or
// the file is cut back to its earlier length; false then.
bool appendWhole(const std::string& path, std::string_view data, mode_t mode = 0600);

struct Prefix {
    bool opened = false;               // false: the file could not be opened (e.g. it does not exist)
    std::optional<std::string> bytes;  // nothing when the read failed
};
// Read at most `maxBytes` from the start of the file.
Prefix readPrefix(const std::string& path, size_t maxBytes);

// The names in a folder (sorted), or nothing when it cannot be listed.
std::optional<std::vector<std::string>> listChecked(const std::string& folder);
// True for a real folder at the path itself (a symbolic link to a folder is not one).
bool isRealDirectory(const std::string& path);
// Copy a file or a whole folder tree to `to`, which must not exist yet. False on any failure (what
// was copied so far is removed again).
bool copyTree(const std::string& from, const std::string& to);
// Rename `from` to `to`.
bool move(const std::string& from, const std::string& to);
// A symbolic link at `linkPath` pointing to `target`.
bool symlink(const std::string& target, const std::string& linkPath);

}  // namespace platform::FileOps
