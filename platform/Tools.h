#pragma once
// The Mac's command-line tools as this system runs them: each Mac path the product names maps to a
// real Debian tool with the same effect, or to the in-tree stand-in program ("murmelo-mactools",
// acting by its name) placed at the tool's mapped path (Paths::system). A tool with no counterpart
// maps to nothing, and running it fails like a tool that is not installed.
#include <optional>
#include <string>
#include <vector>

namespace platform::Tools {

inline constexpr const char* kDitto = "/usr/bin/ditto";
inline constexpr const char* kXattr = "/usr/bin/xattr";
inline constexpr const char* kCodesign = "/usr/bin/codesign";
inline constexpr const char* kSpctl = "/usr/sbin/spctl";
// The swap script's tools: the two property-list readers are the stand-in program's personalities,
// "launchctl" is the stand-in answering that it is not available here, and the Launch Services tool
// is run only when something is installed at its mapped path.
inline constexpr const char* kPlistBuddy = "/usr/libexec/PlistBuddy";
inline constexpr const char* kDefaults = "/usr/bin/defaults";
inline constexpr const char* kLaunchctl = "/bin/launchctl";
inline constexpr const char* kLsregister =
    "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister";
// Where older systems keep the same tool.
inline constexpr const char* kLsregisterVersioned =
    "/System/Library/Frameworks/CoreServices.framework/Versions/A/Frameworks/LaunchServices.framework/Versions/A/"
    "Support/lsregister";
inline constexpr const char* kTccutil = "/usr/bin/tccutil";
// The system's own tools that the product's shell scripts call by path. They are real here; awk is
// GNU awk, which, like the Mac's, rewrites backslash escapes in "-v" assignments.
inline constexpr const char* kPs = "/bin/ps";
inline constexpr const char* kAwk = "/usr/bin/gawk";
inline constexpr const char* kPwd = "/bin/pwd";
inline constexpr const char* kKill = "/bin/kill";
inline constexpr const char* kTr = "/usr/bin/tr";
inline constexpr const char* kSed = "/usr/bin/sed";
// Where the kernel lists its processes, one folder per id with "exe" and "cmdline".
inline constexpr const char* kProcessFolder = "/proc";

struct Command {
    std::string path;
    std::vector<std::string> args;
};

// "ditto -x -k <zip> <dir>" -> Debian's unzip into <dir> (entries climbing out with ".." stay inside);
// "ditto -c -k --keepParent <folder> <zip>" -> Debian's zip of the folder under its own name, the
// archive replaced; "ditto <folder> <copy>" -> "cp -a", the folder's contents merged into the copy;
// "xattr", "codesign", "spctl" -> the stand-in at the mapped path, arguments unchanged.
std::optional<Command> command(const std::string& macPath, const std::vector<std::string>& args);

// Where a tool that runs by its Mac path (the stand-ins above) lies on this disk.
std::string mappedPath(const std::string& macPath);

// The system's own tools, there the way a Mac simply has them. The tools the stand-in program
// serves under their own names: codesign, spctl, xattr, PlistBuddy, defaults.
const std::vector<std::string>& systemTools();
// The stand-in program ("murmelo-mactools"): beside the running executable, else where this build
// made it; nothing when neither is there.
std::optional<std::string> standInProgram();
// For each system tool, a link at its mapped path to the stand-in program, made where nothing is
// installed yet (a tool a test or a person placed there stays). False when the program is not found
// or a link cannot be made.
bool provideSystemTools();

// Where Debian's unzip is (tests may point it elsewhere, e.g. at a path where nothing is installed).
std::string unzipPath();
void setUnzipPath(std::optional<std::string> path);  // nullopt: "/usr/bin/unzip"
// The same for Debian's zip.
std::string zipPath();
void setZipPath(std::optional<std::string> path);  // nullopt: "/usr/bin/zip"

// ---- the stand-in program's script and log (tests; the program reads and writes them) ----
// A tool run under `tool` (its file name) prints the scripted `line` (when set), then logs its call,
// then pauses `pauseSeconds` of real time (long past any limit: a hang), and exits with `status`
// without acting when one is set. Kept under $HOME until cleared.
struct Behaviour {
    std::optional<int> status;
    std::optional<std::string> line;
    double pauseSeconds = 0;
};
void setBehaviour(const std::string& tool, const std::optional<Behaviour>& behaviour);  // nullopt clears
std::optional<Behaviour> behaviour(const std::string& tool);
struct Call {
    std::string tool;
    std::vector<std::string> args;
    bool operator==(const Call&) const = default;
};
void logCall(const Call& call);
std::vector<Call> calls();  // in order, across processes
void clearCalls();

}  // namespace platform::Tools
