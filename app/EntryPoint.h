#pragma once
#include <string>
#include <vector>

namespace murmelo::EntryPoint {

// Decide, in one fixed order of tests, whether this run is a command-line verb or the application,
// and run it. Returns only for the application (its run loop's code).
int run(int argc, char** argv);

// The arguments without the program path, captured once during start-up.
const std::vector<std::string>& args();
// True when some argument after the program path begins with "--".
bool isCommandLineMode(const std::vector<std::string>& fullArguments);

}  // namespace murmelo::EntryPoint
