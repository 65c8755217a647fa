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
    int errorCode = 0;          // the errno of that, when runMerged knows it
    int status = -1;            // exit status when it exited, else the signal number
    bool normalExit = false;    // ended by exiting rather than by a signal
    std::string output;         // standard output, when captured
    bool timedOut = false;      // terminated for outliving its time limit
};

// Run `path` with `args`; the environment is ours plus `extraEnv`. Standard error goes to the null
// device; standard output is captured when asked, else discarded.
Result run(const std::string& path, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& extraEnv = {}, bool captureOutput = false);

// Run `path` with `args` (no shell), its standard output and standard error into one pipe that is read
// to its end while the child runs, so a chatty child never blocks on a full pipe. Once `timeoutSeconds`
// pass on the Clock the child and anything it started are terminated (SIGTERM, then SIGKILL 5 s later
// when still there) and the output so far is kept. When it cannot start, `error` says why.
Result runMerged(const std::string& path, const std::vector<std::string>& args, double timeoutSeconds);

bool isExecutable(const std::string& path);

}  // namespace platform::Process
