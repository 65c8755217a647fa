// The swap script's shell function `running`: whether a copy of the app runs from a bundle, with runs
// of the same executable in a role (the permission check, any role the updater is given) left out.
#include "update/QMUpdate.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/Tools.h"

namespace murmelo {

namespace {

// Letters and digits of any script (marks included, as the platform's alphanumeric set has them),
// "-" and "_": nothing that could leave a single-quoted shell word or split a role in two.
bool usableRole(const std::string& role) {
    if (role.empty()) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(role.data());
    const int32_t length = static_cast<int32_t>(role.size());
    int32_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) return false;
        if (c == '-' || c == '_') continue;
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0) return false;
    }
    return true;
}

// A tool's path as a word of the script: as it stands when it is plain, else single-quoted.
std::string word(const std::string& path) {
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '_' || c == '-' || c == '+';
        if (!plain) return QMUpdate::shellQuote(path);
    }
    return path;
}

// The lines both forms open with: the executable's name from the bundle's Info.plist (none: not
// running), and the bundle folder with its links resolved.
std::string opening() {
    return "running() {\n"
           "  e=$(" + word(platform::Tools::mappedPath(platform::Tools::kPlistBuddy)) +
           " -c 'Print :CFBundleExecutable' \"$1/Contents/Info.plist\" 2>/dev/null) || return 1\n"
           "  [ -n \"$e\" ] || return 1\n"
           "  r=$(cd -- \"$1\" 2>/dev/null && " + word(platform::Tools::kPwd) + " -P) || r=\"$1\"\n";
}

std::string withRoles(const std::string& roleText) {
    return opening() +
           "  # awk is handed the two paths and the roles through its environment: \"-v\" would rewrite\n"
           "  # backslash escapes, so a folder whose name holds a backslash would never match. Lines are\n"
           "  # trimmed at both ends, and a line holding only the path is a plain launch: running.\n"
           "  " + word(platform::Tools::kPs) +
           " -axww -o args= | QMU_A=\"$1/Contents/MacOS/$e\" QMU_B=\"$r/Contents/MacOS/$e\" QMU_ROLES='" + roleText +
           "' " + word(platform::Tools::kAwk) + " '\n"
           "    BEGIN { a = ENVIRON[\"QMU_A\"]; b = ENVIRON[\"QMU_B\"]; roles = ENVIRON[\"QMU_ROLES\"] }\n"
           "    function app(p,   rest, w) {\n"
           "      if ($0 == p) return 1\n"
           "      if (index($0, p \" \") != 1) return 0\n"
           "      rest = substr($0, length(p) + 2); sub(/^ +/, \"\", rest)\n"
           "      if (rest == \"\") return 1\n"
           "      split(rest, w, \" \")\n"
           "      return index(roles, \" \" w[1] \" \") == 0\n"
           "    }\n"
           "    { sub(/^ +/, \"\"); sub(/ +$/, \"\") }\n"
           "    app(a) || app(b) { found = 1; exit }\n"
           "    END { exit (found ? 0 : 1) }'\n"
           "}";
}

// Without roles beyond the permission check. Processes are found by the file they run, since the
// listing's command name is cut to 15 characters here; the first argument tells the permission check.
std::string withoutRoles() {
    const std::string proc = word(platform::Tools::kProcessFolder);
    return opening() +
           "  qmu_a=\"$1/Contents/MacOS/$e\"; qmu_b=\"$r/Contents/MacOS/$e\"\n"
           "  for qmu_d in " + proc + "/[0-9]*; do\n"
           "    [ \"$qmu_d/exe\" -ef \"$qmu_a\" ] || [ \"$qmu_d/exe\" -ef \"$qmu_b\" ] || continue\n"
           "    # Gone between the two reads: not running. Alive with arguments we cannot read: running.\n"
           "    qmu_l=$(" + word(platform::Tools::kTr) + " '\\000' '\\n' 2>/dev/null <\"$qmu_d/cmdline\") || { [ -d \"$qmu_d\" ] && return 0; continue; }\n"
           "    case $(printf '%s\\n' \"$qmu_l\" | " + word(platform::Tools::kSed) + " -n 2p) in --permission-check) ;; *) return 0 ;; esac\n"
           "  done\n"
           "  return 1\n"
           "}";
}

}  // namespace

std::string QMUpdate::shimRunningFunction(const std::vector<std::string>& ignoring) {
    std::string roles;
    for (const auto& role : ignoring)
        if (usableRole(role)) roles += " " + role;
    if (roles.empty()) return withoutRoles();
    return withRoles(roles + " --permission-check ");
}

}  // namespace murmelo
