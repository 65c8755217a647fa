#pragma once
// Facts of this process: its identifier and the arguments it was started with.
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::ProcessInfo {

pid_t processIdentifier();
// The arguments of this process, the program path first (read once from the kernel's record).
std::vector<std::string> arguments();

}  // namespace platform::ProcessInfo
