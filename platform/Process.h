#pragma once
// Running a system tool as a child process and waiting for it.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::Process {

struct Result {
    bool started = false;       // false: the executable could not be started
    std::string error;          // why it could not be started (plain words)
    int status = -1;            // exit status when it exited, else the signal number
    bool normalExit = false;    // ended by exiting rather than by a signal
    std::string output;         // standard output, when captured
};

// Run `path` with `args`; the environment is ours plus `extraEnv`. Standard error goes to the null
// device; standard output is captured when asked, else discarded.
Result run(const std::string& path, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& extraEnv = {}, bool captureOutput = false);

bool isExecutable(const std::string& path);

}  // namespace platform::Process
