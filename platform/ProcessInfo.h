#pragma once
// Facts of this process: its identifier and the arguments it was started with.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::ProcessInfo {

pid_t processIdentifier();
// The arguments of this process, the program path first (read once from the kernel's record).
std::vector<std::string> arguments();
// The file this process runs (what a copy of itself is started from); none when it cannot be read.
std::optional<std::string> executablePath();
// The process that started this one (1 when the system's launcher did).
pid_t parentProcessIdentifier();

namespace Script {
// Arguments (or a parent) the process answers instead of its real ones; nullopt: the real ones again.
void setArguments(std::optional<std::vector<std::string>> args);
void setParentProcessIdentifier(std::optional<pid_t> pid);
}  // namespace Script

}  // namespace platform::ProcessInfo
