#pragma once
// Runs a command line through the shell and collects what it printed: for tests of the executable as
// a process (its verbs, with environment values in front of it).
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace murmelo::test {

struct CommandRun {
    int status = -1;  // the exit status; -1 when the command did not exit by itself
    std::string output;
};

// `command` as sh reads it; standard error joins the output unless `withErrors` is false.
inline CommandRun runCommand(const std::string& command, bool withErrors = true) {
    const std::string line = command + (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* p = popen(line.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

}  // namespace murmelo::test
