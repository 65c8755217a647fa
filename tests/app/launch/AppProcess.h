#pragma once
// The application as a process: `murmelo` with no verb, offscreen, in the test's scratch HOME, watched
// from outside through its console (standard output and error in one file) and its exit status.
#include "tests/support/TestHome.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace murmelo::test {

class AppProcess {
public:
    // `executable`: another copy of the app (one installed in a bundle) instead of this build's.
    explicit AppProcess(const std::string& name, std::vector<std::string> env = {},
                        const std::string& executable = MURMELO_EXECUTABLE) {
        out_ = test::home() + "/" + name + ".out";
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            for (auto& e : env) putenv(e.data());
            execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~AppProcess() {
        if (!ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    std::string output() const {
        std::ifstream in(out_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits for the line to appear (the process writes it when the step has run). A process that has
    // ended writes nothing more, so the wait ends with it; `seconds` (counted in looks 50 ms apart)
    // only bound a step that never comes.
    bool waitFor(const std::string& text, double seconds = 60) const {
        for (double t = 0; t < seconds; t += 0.05) {
            if (output().find(text) != std::string::npos) return true;
            if (reaped()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return output().find(text) != std::string::npos;
    }
    // The exit status once the process has ended by itself (-1: killed by a signal; -2: still running).
    int waitExit(double seconds = 60) {
        for (double t = 0; t < seconds && !reaped(); t += 0.05)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!reaped()) return -2;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    int terminate() {
        if (!reaped()) kill(pid_, SIGTERM);
        return waitExit();
    }
    int count(const std::string& text) const {
        const std::string all = output();
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

private:
    // Whether the process has ended, collecting its status the first time.
    bool reaped() const {
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return ended_;
    }

    pid_t pid_ = -1;
    std::string out_;
    mutable bool ended_ = false;
    mutable int status_ = 0;
};

}  // namespace murmelo::test
