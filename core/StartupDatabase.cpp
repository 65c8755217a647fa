// Reading the system's background task database: this user's files of the newest version, their
// "$objects" tables, and the registrations that name this app's bundle.
#include <cctype>
#include <mutex>

#include "core/Startup.h"
#include "platform/PropertyList.h"
#include "platform/UserAccount.h"

namespace murmelo {
namespace {

// File names of the database take the form: the prefix, a run of digits giving the version, then
// "." or "-" followed by the rest of the name, ending in the suffix.
const std::string kPrefix = "BackgroundItems-v";
const std::string kSuffix = ".btm";

// version is the digit run as a number. split is true when a '-' follows the digits, which marks a
// file with a further part in its name.
struct Parsed {
    long long version;
    bool split;
};

// Example: "BackgroundItems-v9.btm" gives {9, false} and "BackgroundItems-v9-ABC.btm" gives {9,
// true}. "BackgroundItems-v.btm" has no digits and "BackgroundItems-v9.txt" has the wrong suffix,
// so both give none.
std::optional<Parsed> parseName(const std::string& name) {
    if (name.size() < kPrefix.size() + kSuffix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return std::nullopt;
    size_t i = kPrefix.size();
    size_t start = i;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    if (i == start || i >= name.size() || (name[i] != '.' && name[i] != '-')) return std::nullopt;
    // More than 18 digits could overflow long long, and std::stoll would then throw, so such names
    // are skipped instead.
    if (i - start > 18) return std::nullopt;  // does not read as an integer
    return Parsed{std::stoll(name.substr(start, i - start)), name[i] == '-'};
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Gives the value of one hex digit in either case, or -1 so the caller rejects the escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a "file://" URL with percent escapes decoded; none when the text is not a file URL.
std::optional<std::string> fileURLPath(const std::string& text) {
    const std::string scheme = "file://";
    if (text.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    std::string rest = text.substr(scheme.size());
    size_t slash = rest.find('/');
    std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    std::string raw = slash == std::string::npos ? "" : rest.substr(slash);
    // The query and fragment are cut before decoding, so an escaped "%3F" survives as a literal
    // '?' in the path.
    if (size_t cut = raw.find_first_of("?#"); cut != std::string::npos) raw.resize(cut);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            // An escape needs two more characters, so "%4" at the end gives none rather than
            // reading past the text.
            if (i + 2 >= raw.size()) return std::nullopt;
            int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (static_cast<unsigned char>(c) <= 0x20) {
            return std::nullopt;  // not a valid URL
        } else {
            out += c;
        }
    }
    return out;
}

// Gives the last path component, ignoring trailing slashes. "/a/b/" gives "b", "abc" gives "abc",
// and both "/" and "" give "".
std::string lastComponent(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return "";
    size_t start = path.rfind('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

// Names that don't parse are ignored. best starts at -1, so with no matching name the result is
// empty. Only the files of the highest version are kept, sorted so the result doesn't depend on
// listing order.
std::vector<std::string> Startup::newestDatabaseFiles(const std::vector<std::string>& names) {
    long long best = -1;
    std::vector<std::pair<std::string, long long>> counted;
    for (const std::string& n : names)
        if (auto p = parseName(n)) {
            counted.emplace_back(n, p->version);
            best = std::max(best, p->version);
        }
    std::vector<std::string> out;
    for (const auto& [n, v] : counted)
        if (v == best) out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
}

// With no split file among the newest, every newest file is returned. Otherwise the first split
// file whose uppercased name contains uuid is returned alone; uuid is compared as given, so it
// must already be uppercase, as userUUID supplies it. With no uuid or no match, only the '.' files
// are returned, which may be none.
std::vector<std::string> Startup::databaseFiles(const std::vector<std::string>& names,
                                                const std::optional<std::string>& uuid) {
    std::vector<std::string> newest = newestDatabaseFiles(names);
    std::vector<std::string> split, index;
    for (const std::string& n : newest) (parseName(n)->split ? split : index).push_back(n);
    if (split.empty()) return newest;
    if (uuid && !uuid->empty())
        for (const std::string& n : split)
            if (upper(n).find(*uuid) != std::string::npos) return {n};
    return index;
}

// Only these codes give text: code 257, or POSIX code 1 or 13 when a POSIX code is present. Any
// other error gives none.
std::optional<std::string> Startup::denialText(const platform::MacFiles::Error& e, const std::string& path) {
    bool denial;
    if (e.posixCode)
        denial = e.code == 257 || *e.posixCode == 1 || *e.posixCode == 13;
    else
        denial = e.code == 257;
    if (!denial) return std::nullopt;
    std::string text = path + ": " + e.description + " (" + e.domain + " " + std::to_string(e.code);
    if (e.posixCode) text += ", POSIX " + std::to_string(*e.posixCode);
    return text + ")";
}

// The account GUID is fetched and uppercased once per process under call_once. If it is missing
// then, none is returned for the rest of the run.
std::optional<std::string> Startup::userUUID() {
    static std::once_flag once;
    static std::optional<std::string> value;
    std::call_once(once, [] {
        if (auto g = platform::UserAccount::guid()) value = upper(*g);
    });
    return value;
}

// A failed folder listing ends the read at once, with its denial. For each chosen file, a read
// failure keeps only the first denial and moves on, and a plist without an "$objects" array is
// skipped. objects stays unset unless at least one file gave an array, so an unreadable database
// differs from empty tables. Arrays from several files are joined in sorted name order.
Startup::DatabaseRead Startup::readDatabase() {
    DatabaseRead result;
    auto listing = platform::MacFiles::listFolder(databaseDir);
    if (auto* err = std::get_if<platform::MacFiles::Error>(&listing)) {
        result.denial = denialText(*err, databaseDir);
        return result;
    }
    const auto& names = std::get<std::vector<std::string>>(listing);
    std::vector<std::string> chosen = databaseFiles(names, userUUID());
    std::vector<nlohmann::json> objects;
    bool took = false;
    for (const std::string& name : chosen) {
        auto content = platform::MacFiles::readContents(databaseDir + "/" + name);
        if (auto* err = std::get_if<platform::MacFiles::Error>(&content)) {
            if (!result.denial) result.denial = denialText(*err, name);
            continue;
        }
        auto plist = platform::PropertyList::parse(std::get<std::string>(content));
        if (!plist || !plist->is_object() || !plist->contains("$objects") || !(*plist)["$objects"].is_array()) continue;
        for (const auto& o : (*plist)["$objects"]) objects.push_back(o);
        took = true;
    }
    if (took) result.objects = std::move(objects);
    return result;
}

std::optional<std::vector<nlohmann::json>> Startup::liveDatabaseObjects() { return readDatabase().objects; }

std::vector<std::string> Startup::registrationPaths(const std::vector<nlohmann::json>& objects,
                                                    const std::string& installedPath) {
    const std::string wanted = lastComponent(installedPath);
    std::vector<std::string> out;
    for (const auto& o : objects) {
        if (!o.is_string()) continue;
        auto path = fileURLPath(o.get<std::string>());
        if (!path) continue;
        size_t b = path->find_first_not_of('/');
        size_t e = path->find_last_not_of('/');
        std::string trimmed = b == std::string::npos ? "" : path->substr(b, e - b + 1);
        std::string p = "/" + trimmed;
        if (lastComponent(p) == wanted) out.push_back(p);
    }
    return out;
}

// Gives the first matching registration path, in object order, for which exists returns false.
std::optional<std::string> Startup::danglingPath(const std::vector<nlohmann::json>& objects,
                                                 const std::string& installedPath,
                                                 const std::function<bool(const std::string&)>& exists) {
    for (const std::string& p : registrationPaths(objects, installedPath))
        if (!exists(p)) return p;
    return std::nullopt;
}

// Gives none both when the database could not be read and when every registration exists.
std::optional<std::string> Startup::danglingRegistration() {
    auto objects = readDatabase().objects;
    if (!objects) return std::nullopt;
    return danglingPath(*objects, Product::installedPath);
}

}  // namespace murmelo
