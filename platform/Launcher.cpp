/*
 * Picks the tool that opens bundles, letting the environment override it, and starts detached
 * processes with posix_spawn, passing this process's environment.
 */
#include "platform/Launcher.h"

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace platform::Launcher {

std::string openTool() {
    // A variable that is set but empty is ignored.
    if (const char* t = std::getenv("MURMELO_OPEN_TOOL"); t && *t) return t;
    return "/usr/bin/open";
}

bool spawnDetached(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    // Descriptor 0 is opened read-only and 1 and 2 write-only on /dev/null.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The child is never waited for; only whether the spawn succeeded is reported.
    return rc == 0;
}

}  // namespace platform::Launcher
