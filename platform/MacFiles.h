#pragma once
// Mac path text on this disk. Paths under the home folder (of $HOME or of the account record) or the
// temporary folder are real paths;
// every other Mac location ("/Applications", "/private/var/db/...") lives under the mapped root
// (Paths::system), which always holds the Mac's standard "/Applications" folder.
#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::MacFiles {

std::string onDisk(const std::string& macPath);
// Whether `path` is `folder` or lies below it, at a component boundary ("/home/u2" is not inside
// "/home/u"); nothing is inside an empty folder or "/".
bool isInside(const std::string& path, const std::string& folder);

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};
// The (device, inode) of the folder or file, following symbolic links; none when it cannot be read.
std::optional<Identity> identity(const std::string& macPath);
bool exists(const std::string& macPath);
// Symbolic links resolved when the path exists; the text unchanged otherwise.
std::string resolvingLinks(const std::string& macPath);

// A failed read as the Mac reports it: a Cocoa file error (257 no permission, 260 no such file,
// 256 other) with the POSIX error underneath.
struct Error {
    std::string domain = "NSCocoaErrorDomain";
    int code = 0;
    std::string description;
    std::optional<int> posixCode;  // the underlying error of the POSIX domain, when there is one
};
std::variant<std::string, Error> readContents(const std::string& macPath);
std::variant<std::vector<std::string>, Error> listFolder(const std::string& macPath);
// The error the Mac gives for an errno of a read (tests build denial values from it).
Error errorFor(int err, const std::string& macPath, bool folder = false);

}  // namespace platform::MacFiles
