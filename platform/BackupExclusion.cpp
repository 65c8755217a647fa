/*
 * Marks a path as excluded with an extended attribute, or with a sidecar file when setxattr fails;
 * clearing removes both marks, and a query accepts either one.
 */
#include "platform/BackupExclusion.h"

#include "platform/Files.h"

#include <sys/xattr.h>

namespace platform::BackupExclusion {
namespace {
constexpr const char* kName = "user.murmelo.exclude-from-backup";
std::string sidecar(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p + ".exclude-from-backup";
}
}  // namespace

bool set(const std::string& path, bool excluded) {
    if (!Files::exists(path)) return false;
    if (excluded) {
        if (::setxattr(path.c_str(), kName, "1", 1, 0) == 0) return true;
        return Files::atomicWrite(sidecar(path), "1", 0600);
    }
    ::removexattr(path.c_str(), kName);
    if (Files::exists(sidecar(path))) Files::remove(sidecar(path));
    return true;
}

bool isExcluded(const std::string& path) {
    char v = 0;
    if (::getxattr(path.c_str(), kName, &v, 1) == 1 && v == '1') return true;
    return Files::exists(sidecar(path));
}

}  // namespace platform::BackupExclusion
