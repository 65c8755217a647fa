/*
 * Starts a tool with posix_spawn and waits for it, filling a Result. run builds the child's
 * environment from ours with extraEnv overriding, sends standard error to the null device, and
 * either captures or discards standard output. runMerged sends both streams into one pipe, puts
 * the child in its own process group, and has a watcher thread signal that group if the time limit
 * passes. Both read their pipe to the end of the data before reaping, and reap records the exit
 * status or the signal.
 */
#include "platform/Process.h"

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Clock.h"

extern char** environ;

namespace platform::Process {

namespace {
// Waits for the child and records how it ended: its exit status, or the signal that ended it.
void reap(pid_t pid, Result& r) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        r.normalExit = true;
        r.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.status = WTERMSIG(status);
    }
}
}  // namespace

bool isExecutable(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Result run(const std::string& path, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& extraEnv, bool captureOutput) {
    Result r;
    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        // An inherited variable that extraEnv also names is dropped here and appended afterwards,
        // so extraEnv wins. For example, a PATH in extraEnv replaces our PATH rather than adding a
        // second one.
        if (eq != std::string::npos && extraEnv.count(kv.substr(0, eq))) continue;
        envStore.push_back(kv);
    }
    for (auto& [k, v] : extraEnv) envStore.push_back(k + "=" + v);
    std::vector<char*> envp;
    // envp and argv point into the stored strings, so those vectors must stay unchanged until
    // posix_spawn returns.
    for (auto& s : envStore) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStore{path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);

    int pipefd[2] = {-1, -1};
    // Close-on-exec keeps the pipe out of the child, except for the write end duplicated onto its
    // standard output, which dup2 leaves open.
    if (captureOutput && ::pipe2(pipefd, O_CLOEXEC) != 0) {
        r.error = std::strerror(errno);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (captureOutput) posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end must be closed, or the read loop below would never see the end of the
    // data after the child exits.
    if (captureOutput) ::close(pipefd[1]);
    if (rc != 0) {
        if (captureOutput) ::close(pipefd[0]);
        r.error = std::strerror(rc);
        return r;
    }
    // From here on the child exists, so every later path reaps it.
    r.started = true;
    if (captureOutput) {
        char buf[8192];
        for (;;) {
            ssize_t n = ::read(pipefd[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            r.output.append(buf, static_cast<size_t>(n));
        }
        ::close(pipefd[0]);
    }
    reap(pid, r);
    return r;
}

Result runMerged(const std::string& path, const std::vector<std::string>& args, double timeoutSeconds) {
    Result r;
    std::vector<std::string> argStore{path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);

    int pipefd[2] = {-1, -1};
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        r.error = std::strerror(errno);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
    // A group of its own, so the time limit reaches whatever the child started and the pipe closes.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(pipefd[1]);
    if (rc != 0) {
        ::close(pipefd[0]);
        r.error = std::strerror(rc);
        r.errorCode = rc;
        return r;
    }
    r.started = true;

    std::mutex m;
    std::condition_variable cv;
    bool exited = false;
    bool timedOut = false;
    std::thread watcher([&] {
        std::unique_lock<std::mutex> held(m);
        // A negative limit counts as zero, so the group is signalled at once.
        const double deadline = Clock::monotonic() + std::max(0.0, timeoutSeconds);
        if (Clock::waitUntil(held, cv, deadline, [&] { return exited; })) return;
        timedOut = true;
        ::kill(-pid, SIGTERM);
        if (Clock::waitUntil(held, cv, Clock::monotonic() + 5, [&] { return exited; })) return;
        ::kill(-pid, SIGKILL);
    });

    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a read error counts as the end of the data
        r.output.append(buf, static_cast<size_t>(n));
    }
    ::close(pipefd[0]);
    // Wait without reaping first: the process id stays ours until the watcher knows it is gone.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> held(m);
        exited = true;
    }
    cv.notify_all();
    watcher.join();
    // Reaped only after the watcher has joined, so it can no longer signal a process id the system
    // might reuse. timedOut is read once the watcher can no longer write it.
    reap(pid, r);
    r.timedOut = timedOut;
    return r;
}

}  // namespace platform::Process
