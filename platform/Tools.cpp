#include "platform/Tools.h"

#include <mutex>

#include "platform/Paths.h"

namespace platform::Tools {
namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& unzipOverride() {
    static std::optional<std::string> path;
    return path;
}

}  // namespace

std::string unzipPath() {
    std::lock_guard<std::mutex> held(lock());
    return unzipOverride().value_or("/usr/bin/unzip");
}

void setUnzipPath(std::optional<std::string> path) {
    std::lock_guard<std::mutex> held(lock());
    unzipOverride() = std::move(path);
}

std::string mappedPath(const std::string& macPath) { return Paths::system(macPath); }

std::optional<Command> command(const std::string& macPath, const std::vector<std::string>& args) {
    if (macPath == kDitto) {
        // Only the extract form the product uses; unzip never overwrites by asking (-o) and speaks
        // only of trouble (-q).
        if (args.size() != 4 || args[0] != "-x" || args[1] != "-k") return std::nullopt;
        return Command{unzipPath(), {"-q", "-o", args[2], "-d", args[3]}};
    }
    if (macPath == kXattr || macPath == kCodesign || macPath == kSpctl) return Command{Paths::system(macPath), args};
    return std::nullopt;
}

}  // namespace platform::Tools
