// A local message as any process of this user may send it: any bytes reach the observer, and only
// the exact name it observes runs its handler (once per message).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>

#include "platform/LocalMessages.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "tests/fuzz/FuzzHome.h"

namespace {

void sendToEveryObserver(const std::string& bytes) {
    const std::string folder = platform::LocalMessages::folder();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) std::abort();
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = platform::Paths::join(folder, entry->d_name);
        sockaddr_un addr{};
        if (path.size() >= sizeof addr.sun_path) continue;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    }
    ::close(fd);
    ::closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("local-messages");
    static const std::string name = "qmupdate.murmelo.checkForUpdates";
    static int heard = 0;
    static const auto observation = platform::LocalMessages::observe(name, [] { ++heard; });
    if (!observation) std::abort();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const int before = heard;
    sendToEveryObserver(bytes);
    // The real name after it: once that is heard, the input before it has been judged too.
    sendToEveryObserver(name);
    if (!platform::RunLoop::main().runUntil([&] { return heard > before; }, 10)) std::abort();
    platform::RunLoop::main().drainPosted();
    if (heard != before + (bytes == name ? 2 : 1)) std::abort();
    return 0;
}
