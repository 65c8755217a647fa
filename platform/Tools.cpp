/*
 * Turns Mac tool invocations into commands for this host and scripts those tools for tests. Three
 * forms of ditto become unzip, zip run through /bin/sh, or cp; a fixed set of other tools keep
 * their arguments and run at Paths::system of their Mac path; anything else gets no command.
 * provideSystemTools links each listed tool's mapped path to one helper program. Tests describe
 * each tool's answer in a JSON file in the script folder and read back the calls logged there as
 * JSON lines.
 */
#include "platform/Tools.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Paths.h"

namespace platform::Tools {
namespace {

// One mutex guards both the unzip and the zip overrides.
std::mutex& lock() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& unzipOverride() {
    static std::optional<std::string> path;
    return path;
}
std::optional<std::string>& zipOverride() {
    static std::optional<std::string> path;
    return path;
}

// A relative path is joined to the current directory; when getcwd fails, for instance on a
// directory longer than the buffer, the path comes back unchanged.
std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[4096];
    if (!::getcwd(here, sizeof here)) return path;
    return Paths::join(here, path);
}

std::string scriptFolder() { return Paths::system("/private/var/mactools"); }
std::string behaviourPath(const std::string& tool) { return Paths::join(scriptFolder(), tool + ".json"); }
std::string callLogPath() { return Paths::join(scriptFolder(), "calls.jsonl"); }

}  // namespace

// An override wins over /usr/bin/unzip; setting nothing returns to that default.
std::string unzipPath() {
    std::lock_guard<std::mutex> held(lock());
    return unzipOverride().value_or("/usr/bin/unzip");
}

void setUnzipPath(std::optional<std::string> path) {
    std::lock_guard<std::mutex> held(lock());
    unzipOverride() = std::move(path);
}

std::string zipPath() {
    std::lock_guard<std::mutex> held(lock());
    return zipOverride().value_or("/usr/bin/zip");
}

void setZipPath(std::optional<std::string> path) {
    std::lock_guard<std::mutex> held(lock());
    zipOverride() = std::move(path);
}

std::string mappedPath(const std::string& macPath) { return Paths::system(macPath); }

const std::vector<std::string>& systemTools() {
    static const std::vector<std::string> tools{kCodesign, kSpctl, kXattr, kPlistBuddy, kDefaults};
    return tools;
}

// Looks first for an executable regular file named murmelo-mactools beside the running program,
// then at the build-time path; nullopt when neither qualifies.
std::optional<std::string> standInProgram() {
    const auto runnable = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    char exe[4096];
    // readlink does not end the buffer with a zero, so the string is built from the returned
    // length n.
    if (const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1); n > 0) {
        const std::string beside = Paths::join(Paths::parent(std::string(exe, static_cast<size_t>(n))), "murmelo-mactools");
        if (runnable(beside)) return beside;
    }
#ifdef MURMELO_MACTOOLS_BUILT
    if (runnable(MURMELO_MACTOOLS_BUILT)) return std::string(MURMELO_MACTOOLS_BUILT);
#endif
    return std::nullopt;
}

bool provideSystemTools() {
    const auto program = standInProgram();
    if (!program) return false;
    bool all = true;
    for (const auto& tool : systemTools()) {
        const std::string at = mappedPath(tool);
        struct stat st {};
        // lstat does not follow links, so anything already there, even a dangling link, is left
        // alone and counts as provided.
        if (::lstat(at.c_str(), &st) == 0) continue;
        Files::makeDirs(Paths::parent(at), 0755);
        // A link that appeared meanwhile (EEXIST) still counts; any other failure makes the result
        // false while the remaining tools are still tried.
        if (::symlink(program->c_str(), at.c_str()) != 0 && errno != EEXIST) all = false;
    }
    return all;
}

std::optional<Command> command(const std::string& macPath, const std::vector<std::string>& args) {
    if (macPath == kDitto) {
        // Only the extract form the product uses; unzip never overwrites by asking (-o) and speaks
        // only of trouble (-q).
        if (args.size() == 4 && args[0] == "-x" && args[1] == "-k")
            return Command{unzipPath(), {"-q", "-o", args[2], "-d", args[3]}};
        // The archive holds the folder under its own name, as "--keepParent" makes it: zip runs in the
        // folder's parent. Paths reach the shell only as its positional arguments.
        if (args.size() == 5 && args[0] == "-c" && args[1] == "-k" && args[2] == "--keepParent") {
            // "ditto" becomes $0, so $1 to $4 are the parent folder, the archive, the folder name
            // and the zip program. The archive is made absolute before the cd, and removed first
            // so zip builds it anew rather than adding to it. Example: "-c -k --keepParent /a/App
            // out.zip" run from /w zips "App" inside /a into /w/out.zip.
            const std::string source = absolute(args[3]);
            return Command{"/bin/sh",
                           {"-c", "cd -- \"$1\" && /bin/rm -f -- \"$2\" && exec \"$4\" -qry \"$2\" \"$3\"", "ditto",
                            Paths::parent(source), absolute(args[4]), Paths::lastComponent(source), zipPath()}};
        }
        // A copy: the source folder's contents merged into the destination, which is made when missing.
        if (args.size() == 2 && !args[0].empty() && args[0][0] != '-')
            return Command{"/bin/cp", {"-a", "--", args[0] + "/.", args[1]}};
        // Any other ditto form, such as a two-argument copy whose source starts with a dash, gets
        // no command.
        return std::nullopt;
    }
    if (macPath == kXattr || macPath == kCodesign || macPath == kSpctl || macPath == kTccutil ||
        macPath == kLsregister || macPath == kLsregisterVersioned)
        return Command{Paths::system(macPath), args};
    return std::nullopt;
}

// Clearing removes the tool's file; otherwise only the fields that are set are written, and a
// pause of zero or less is left out.
void setBehaviour(const std::string& tool, const std::optional<Behaviour>& b) {
    if (!b) {
        Files::remove(behaviourPath(tool));
        return;
    }
    nlohmann::json j = nlohmann::json::object();
    if (b->status) j["status"] = *b->status;
    if (b->line) j["line"] = *b->line;
    if (b->pauseSeconds > 0) j["pause"] = b->pauseSeconds;
    Files::makeDirs(scriptFolder(), 0700);
    Files::atomicWrite(behaviourPath(tool), j.dump(), 0600);
}

std::optional<Behaviour> behaviour(const std::string& tool) {
    // A name that is empty, holds a slash or starts with a dot is refused, so it names a file
    // directly inside the script folder.
    if (tool.empty() || tool.find('/') != std::string::npos || tool[0] == '.') return std::nullopt;
    const auto raw = Files::read(behaviourPath(tool));
    if (!raw) return std::nullopt;
    const auto j = JsonText::parse(*raw);
    if (!j.is_object()) return std::nullopt;
    Behaviour b;
    // Only an integer from 0 to 255 becomes the status; 256 or -1 leaves it unset.
    if (const auto it = j.find("status"); it != j.end() && it->is_number_integer()) {
        const auto v = it->get<long long>();
        if (v >= 0 && v <= 255) b.status = static_cast<int>(v);
    }
    if (const auto it = j.find("line"); it != j.end() && it->is_string()) b.line = it->get<std::string>();
    // A pause must be positive and is capped at 86400 seconds: 100000 reads as 86400.
    if (const auto it = j.find("pause"); it != j.end() && it->is_number() && it->get<double>() > 0)
        b.pauseSeconds = std::min(it->get<double>(), 86400.0);
    return b;
}

void logCall(const Call& call) {
    Files::makeDirs(scriptFolder(), 0700);
    Files::append(callLogPath(), nlohmann::json{{"tool", call.tool}, {"args", call.args}}.dump() + "\n");
}

std::vector<Call> calls() {
    std::vector<Call> out;
    const auto raw = Files::read(callLogPath());
    if (!raw) return out;
    size_t at = 0;
    // Each line is parsed on its own; one that is not an object with a string "tool" and an array
    // "args" is skipped, and non-string arguments are dropped. A final newline ends the loop,
    // since the next start equals the size.
    while (at < raw->size()) {
        size_t end = raw->find('\n', at);
        if (end == std::string::npos) end = raw->size();
        const auto j = JsonText::parse(std::string_view(*raw).substr(at, end - at));
        at = end + 1;
        if (!j.is_object() || !j.contains("tool") || !j["tool"].is_string() || !j.contains("args") || !j["args"].is_array())
            continue;
        Call c{j["tool"].get<std::string>(), {}};
        for (const auto& a : j["args"])
            if (a.is_string()) c.args.push_back(a.get<std::string>());
        out.push_back(std::move(c));
    }
    return out;
}

void clearCalls() { Files::remove(callLogPath()); }

}  // namespace platform::Tools
