#include "speech/Bridge.h"

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <unistd.h>

namespace murmelo {

namespace Files = platform::Files;
namespace Paths = platform::Paths;

void Bridge::write(const nlohmann::json& value, const std::string& path) {
    std::string bytes;
    try {
        bytes = value.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // text that is not UTF-8: the file keeps what it held
    }
    const std::string folder = Paths::parent(path);
    Files::makeDirs(folder);
    // A fresh hidden name beside the destination, so the rename replaces it within one folder.
    const std::string temp = Paths::join(folder, "." + Paths::lastComponent(path) + "." + platform::Crypto::uuidString());
    if (Files::shouldFail(temp, Files::Op::open)) return;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written = !Files::shouldFail(temp, Files::Op::write) && Files::writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || !Files::rename(temp, path)) Files::remove(temp);
}

std::optional<nlohmann::json> Bridge::read(const std::string& path) {
    auto bytes = Files::read(path);
    if (!bytes) return std::nullopt;
    auto json = platform::JsonText::parse(*bytes);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

}  // namespace murmelo
