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
// Start-up step 3, for every run: the account client's product and URL scheme, the browser return,
// and the account hooks the verbs and the app read (the token, the probes' gate opening).
void configureAccount();

}  // namespace murmelo::EntryPoint
