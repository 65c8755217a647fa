#pragma once
// The kernel's process table as the permission model's live checks read it: every running process,
// the executable each runs, and the hash of the code it runs. Backed by /proc here.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::ProcessTable {

// The ids of all running processes (positive ids, in the kernel's order); nothing when unreadable.
std::optional<std::vector<pid_t>> allPIDs();
// The executable a process runs, as Mac path text; nothing when its file is gone or unreadable.
std::optional<std::string> executablePath(pid_t pid);
// The code directory hash of the code a process runs: SHA-1 of its executable's bytes as the process
// maps them (so a process whose file was deleted still has one). Nothing when unreadable or all zero.
std::optional<std::array<uint8_t, 20>> codeHash(pid_t pid);
// The same hash of an executable file on disk (what a bundle's extension is signed with).
std::optional<std::array<uint8_t, 20>> codeHashOfFile(const std::string& macPath);

}  // namespace platform::ProcessTable
