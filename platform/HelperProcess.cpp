/*
 * Starts a child with posix_spawn wired to two close-on-exec pipes and tracks it through a shared
 * Core that the owner and two detached threads all hold. The reader thread forwards each chunk
 * from the child's output, then calls outputEnded and sets outputDone; the waiter waits for the
 * exit without reaping, reaps under `mu`, then waits for outputDone before calling terminated.
 * `reaped` is set and read only under `mu`, so the signals sent by terminate() and the destructor
 * cannot race the reap. A process-wide record lets tests make launches fail and counts real
 * launches.
 */
#include "platform/HelperProcess.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {
struct Injected {
    std::mutex m;
    int failures = 0;
    std::string error;
    int launches = 0;
};
Injected& injected() {
    static Injected s;
    return s;
}
// Resets to -1 so closing the same descriptor twice, as closeInput then ~Core do, is harmless.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}
}  // namespace

void HelperProcess::ignoreBrokenPipeOnce() {
    static std::once_flag once;
    // Process-wide; call_once keeps concurrent first callers from racing.
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

struct HelperProcess::Core {
    pid_t pid = -1;
    int inFd = -1;   // write end of the child's standard input
    int outFd = -1;  // read end of the child's standard output
    Handlers handlers;
    std::mutex mu;
    // Separate from `mu` so a write blocked on a full pipe does not hold up isRunning() or
    // terminate().
    std::mutex writeMu;
    std::condition_variable cv;
    bool reaped = false;
    bool outputDone = false;
    // Runs when the last holder, owner or thread, drops the Core.
    ~Core() {
        closeFd(inFd);
        closeFd(outFd);
    }
};

namespace {
void readLoop(const std::shared_ptr<HelperProcess::Core>& c);
void waitLoop(const std::shared_ptr<HelperProcess::Core>& c);
}  // namespace

std::shared_ptr<HelperProcess> HelperProcess::launch(const std::string& path, const std::vector<std::string>& args,
                                                     Handlers handlers, std::string& error) {
    {
        std::lock_guard<std::mutex> g(injected().m);
        // Each call consumes one injected failure: after failNextLaunches(2) the next two launches
        // answer nullptr with the stored text and the third really spawns.
        if (injected().failures > 0) {
            --injected().failures;
            error = injected().error;
            return nullptr;
        }
    }
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // If the second pipe fails only the first pair is open; the failed call leaves `out` at -1.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        closeFd(in[0]), closeFd(in[1]);
        return nullptr;
    }
    // argv[0] is the path; the strings live in argStore so the char pointers stay valid through
    // posix_spawn.
    std::vector<std::string> argStore{path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);  // dup2 clears close-on-exec on the copy
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors another thread opened without close-on-exec stay ours too.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's ends so the reader sees end of file once the child's copy
    // closes, and writes fail once the child has gone.
    closeFd(in[0]);
    closeFd(out[1]);
    if (rc != 0) {
        closeFd(in[1]);
        closeFd(out[0]);
        // posix_spawn answers its error number instead of setting errno.
        error = std::strerror(rc);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(injected().m);
        ++injected().launches;
    }
    auto core = std::make_shared<Core>();
    core->pid = pid;
    core->inFd = in[1];
    core->outFd = out[0];
    core->handlers = std::move(handlers);
    // Both threads are detached and each holds the Core, so neither the owner nor the destructor
    // ever joins them.
    std::thread([core] { readLoop(core); }).detach();
    std::thread([core] { waitLoop(core); }).detach();
    std::shared_ptr<HelperProcess> p(new HelperProcess());
    p->core_ = core;
    p->pid_ = pid;
    return p;
}

namespace {
// Reads until end of file or an error; EINTR retries the read.
void readLoop(const std::shared_ptr<HelperProcess::Core>& c) {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(c->outFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (c->handlers.output) c->handlers.output(std::string(buf, static_cast<size_t>(n)));
    }
    // Called before outputDone is set, so terminated always comes after it.
    if (c->handlers.outputEnded) c->handlers.outputEnded();
    std::lock_guard<std::mutex> g(c->mu);
    c->outputDone = true;
    c->cv.notify_all();
}

void waitLoop(const std::shared_ptr<HelperProcess::Core>& c) {
    // Wait without reaping, so terminate() never signals a pid the system has handed to someone else.
    siginfo_t info{};
    // Retries on EINTR; with WNOWAIT the child stays a zombie, keeping its pid reserved until the
    // reap below.
    while (::waitid(P_PID, static_cast<id_t>(c->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    int status = 0;
    {
        // Reaping and setting `reaped` in one locked step means terminate() either signals the
        // unreaped zombie or skips the kill.
        std::lock_guard<std::mutex> g(c->mu);
        while (::waitpid(c->pid, &status, 0) < 0 && errno == EINTR) {
        }
        c->reaped = true;
    }
    // The end is reported after the last output, so a reply written just before exiting is not lost.
    {
        std::unique_lock<std::mutex> g(c->mu);
        // Holds terminated back until the reader has delivered every chunk and outputEnded.
        c->cv.wait(g, [&] { return c->outputDone; });
    }
    // `status` is the raw waitpid status word.
    if (c->handlers.terminated) c->handlers.terminated(status);
}
}  // namespace

HelperProcess::~HelperProcess() {
    closeInput();
    std::lock_guard<std::mutex> g(core_->mu);
    // Never joins or waits; the detached threads finish on their own once the child has gone.
    if (!core_->reaped) ::kill(pid_, SIGKILL);
}

// Loops over partial writes; writeMu keeps two callers' bytes from interleaving and keeps
// closeInput from closing the descriptor mid-write.
bool HelperProcess::write(const std::string& bytes) {
    std::lock_guard<std::mutex> g(core_->writeMu);
    if (core_->inFd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(core_->inFd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void HelperProcess::closeInput() {
    std::lock_guard<std::mutex> g(core_->writeMu);
    closeFd(core_->inFd);
}

void HelperProcess::terminate() {
    std::lock_guard<std::mutex> g(core_->mu);
    if (!core_->reaped) ::kill(pid_, SIGTERM);
}

bool HelperProcess::isRunning() const {
    std::lock_guard<std::mutex> g(core_->mu);
    return !core_->reaped;
}

void HelperProcess::Script::failNextLaunches(int count, std::string error) {
    std::lock_guard<std::mutex> g(injected().m);
    injected().failures = count;
    injected().error = std::move(error);
}
// Clears the pending failures and the launch count; the stored error text stays.
void HelperProcess::Script::reset() {
    std::lock_guard<std::mutex> g(injected().m);
    injected().failures = 0;
    injected().launches = 0;
}
int HelperProcess::Script::launches() {
    std::lock_guard<std::mutex> g(injected().m);
    return injected().launches;
}

}  // namespace platform
