#pragma once
// Runs a command line through the shell and collects what it printed: for tests of the executable as
// a process (its verbs, with environment values in front of it).
#include <cstdio>
#include <fstream>
#include <sstream>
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

// `command` in a subshell, so its own redirection of the error stream stays with it, with standard
// error kept apart in `errorFile` and read back into `errors`.
inline CommandRun runCommandErrorsApart(const std::string& command, const std::string& errorFile, std::string& errors) {
    const auto run = runCommand("(" + command + " 2>'" + errorFile + "' </dev/null)", false);
    std::ifstream in(errorFile);
    std::stringstream text;
    text << in.rdbuf();
    errors = text.str();
    return run;
}

}  // namespace murmelo::test
