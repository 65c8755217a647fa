// The private temporary folder's fallback, taken when someone else's folder (or a link) sits at the
// usual name: made once however many threads ask at once, and a failure reported, never "".
// Each case runs in a child with a /tmp of its own (a private mount), so the real /tmp is untouched.
#include <gtest/gtest.h>

#include "platform/Paths.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kNoPrivateTmp = 77;

// Runs `body` in a child whose /tmp is a fresh private one holding a link at the usual folder's
// name; `readOnly` then makes that /tmp unwritable. The child's exit status comes back.
int inPrivateTmp(bool readOnly, const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
            _exit(kNoPrivateTmp);
        const std::string usual = "/tmp/murmelo-" + std::to_string(getuid());
        if (symlink("/nowhere", usual.c_str()) != 0) _exit(kNoPrivateTmp);
        if (readOnly && mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(kNoPrivateTmp);
        unsetenv("TMPDIR");
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(TempFallback, ThreadsTakingItTogetherShareOneFolder) {
    const int rc = inPrivateTmp(false, [] {
        std::atomic<bool> go{false};
        std::vector<std::string> got(8);
        std::vector<std::thread> threads;
        for (auto& slot : got)
            threads.emplace_back([&go, &slot] {
                while (!go) std::this_thread::yield();
                slot = platform::Paths::temporaryDirectory();
            });
        go = true;
        for (auto& t : threads) t.join();
        for (const auto& g : got)
            if (g.empty() || g != got.front() || g.rfind("/tmp/murmelo-", 0) != 0) return 1;
        return 0;
    });
    if (rc == kNoPrivateTmp) GTEST_SKIP() << "no private mount for /tmp here";
    EXPECT_EQ(rc, 0);
}

TEST(TempFallback, AFolderThatCannotBeMadeIsReportedNotEmpty) {
    const int rc = inPrivateTmp(true, [] {
        try {
            const std::string d = platform::Paths::temporaryDirectory();
            return d.empty() ? 2 : 3;
        } catch (const std::runtime_error& e) {
            return std::string(e.what()).find("/tmp") != std::string::npos ? 0 : 4;
        }
    });
    if (rc == kNoPrivateTmp) GTEST_SKIP() << "no private mount for /tmp here";
    EXPECT_EQ(rc, 0);
}

}  // namespace
