// The command line's side of the live check: its arguments, the desktop set-up a run may name, the
// printed lines and the report file.
#include "delivery/InstantText.h"

#include "platform/Application.h"
#include "platform/DesktopSetup.h"
#include "platform/Files.h"

#include <iostream>

namespace murmelo::InstantText {

namespace {
// The argument after the first `flag`; none when the flag is missing, last, or followed by another flag.
std::optional<std::string> valueAfter(const std::vector<std::string>& args, const std::string& flag, bool& dangling) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != flag) continue;
        if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) return args[i + 1];
        dangling = true;
        return std::nullopt;
    }
    return std::nullopt;
}
}  // namespace

int liveCLI(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
    std::string problem;
    if (!platform::DesktopSetup::loadFromEnvironment(problem)) {
        err << "murmelo: " << problem << std::endl;
        return 2;
    }
    bool noBundle = false, noPath = false;
    const auto expect = valueAfter(args, "--expect-bundle", noBundle);
    const auto path = valueAfter(args, "--out", noPath);
    if (noBundle) err << "murmelo: --expect-bundle needs a bundle identifier; measuring whatever app is in front" << std::endl;
    if (noPath) err << "murmelo: --out needs a file name; no report file is written" << std::endl;
    std::string report;
    const int code = liveTest(expect, [&](const std::string& line) {
        out << line << std::endl;
        report += line + "\n";
    });
    if (path) {
        report += "exit " + std::to_string(code) + "\n";
        if (!platform::Files::atomicWrite(*path, report, 0644))
            err << "murmelo: could not write the report to " << *path << std::endl;
    }
    return code;
}

}  // namespace murmelo::InstantText
