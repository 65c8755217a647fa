#pragma once
// A long-lived child process spoken to over pipes (the Mac's Process with Pipe objects, a readability
// handler and a termination handler). Argv only, never a shell; standard input and output are
// close-on-exec pipes, standard error the null device. A reader thread hands every chunk of output to
// the owner and a waiter thread reports the end, always after the last chunk was handed over.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class HelperProcess {
public:
    struct Handlers {
        std::function<void(std::string bytes)> output;  // reader thread; never empty bytes
        std::function<void()> outputEnded;              // reader thread, once, at end of file
        std::function<void(int status)> terminated;     // waiter thread, once, after outputEnded
    };

    // Starts `path` with `args`; nullptr with `error` set (plain words) when it cannot be started.
    static std::shared_ptr<HelperProcess> launch(const std::string& path, const std::vector<std::string>& args,
                                                 Handlers handlers, std::string& error);
    // The owner dropping the last reference ends a child still running (SIGKILL); it never blocks, so
    // it may happen on any thread, a handler's own included.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Every byte to the child's input; false when the input is closed or the child has gone (EPIPE).
    bool write(const std::string& bytes);
    void closeInput();
    // SIGTERM, unless the child has already been reaped (its pid may be someone else's by then).
    void terminate();
    bool isRunning() const;
    pid_t pid() const { return pid_; }

    // Writing to a pipe whose reader has gone raises SIGPIPE, which ends a process by default: the
    // owner of a helper asks once to have it ignored so the write fails with EPIPE instead.
    static void ignoreBrokenPipeOnce();

    // ---- failure injection (tests) ----
    struct Script {
        static void failNextLaunches(int count, std::string error = "injected launch failure");
        static void reset();
        static int launches();  // launch() calls that started a child since the last reset
    };

    // What the reader and waiter threads share with the owner. The threads hold it too, so dropping
    // the process never waits for them: they end by themselves once the child has gone.
    struct Core;

private:
    HelperProcess() = default;
    std::shared_ptr<Core> core_;
    pid_t pid_ = -1;
};

}  // namespace platform
