// The network half of the updater: the feed, the download and the checks that stage a build only when
// its digest, signature, signer, notarisation and identity all hold. Nothing here touches the
// installed bundle.
#include "update/QMUpdate.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/FileOps.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/JsonText.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Tools.h"
#include "platform/URLComponents.h"
#include "platform/Bundle.h"

extern char** environ;

namespace murmelo {

namespace {

// A URL whose scheme is exactly "https" (as written) and that has a host.
bool isHttpsURL(const std::string& text) {
    if (text.rfind("https://", 0) != 0) return false;
    const auto parts = platform::URLComponents::parse(text);
    return parts && parts->scheme == "https" && parts->host && !parts->host->empty();
}

// Digits separated by single dots: "1", "1.4.2".
bool isDottedNumbers(const std::string& text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    char previous = '.';
    for (const char c : text) {
        if (c == '.' && previous == '.') return false;
        if (c != '.' && !std::isdigit(static_cast<unsigned char>(c))) return false;
        previous = c;
    }
    return true;
}

// "yyyy-MM-ddTHH:mm:ss" then "Z" or "+HH:MM"/"-HH:MM", nothing more: seconds since 1970.
std::optional<double> internetDate(const std::string& s) {
    const auto digitsAt = [&s](size_t at, size_t count) -> std::optional<int> {
        if (at + count > s.size()) return std::nullopt;
        int v = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    const auto year = digitsAt(0, 4), month = digitsAt(5, 2), day = digitsAt(8, 2);
    const auto hour = digitsAt(11, 2), minute = digitsAt(14, 2), second = digitsAt(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    int offset = 0;
    if (s.size() == 20 && s[19] == 'Z') {
        offset = 0;
    } else if (s.size() == 25 && (s[19] == '+' || s[19] == '-') && s[22] == ':') {
        const auto oh = digitsAt(20, 2), om = digitsAt(23, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        offset = (s[19] == '-' ? -1 : 1) * (*oh * 3600 + *om * 60);
    } else {
        return std::nullopt;
    }
    struct tm t {};
    t.tm_year = *year - 1900;
    t.tm_mon = *month - 1;
    t.tm_mday = *day;
    t.tm_hour = *hour;
    t.tm_min = *minute;
    t.tm_sec = *second;
    const time_t utc = ::timegm(&t);
    // A day the month does not have (February 31) comes back normalised: refuse it.
    struct tm back {};
    if (!::gmtime_r(&utc, &back) || back.tm_mday != *day || back.tm_mon != *month - 1) return std::nullopt;
    return static_cast<double>(utc) - offset;
}

std::optional<int64_t> decimalDigits(const std::string& s) {
    if (s.empty() || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (const char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::string lastPathComponent(const std::string& url) {
    std::string path = url;
    if (const auto q = path.find_first_of("?#"); q != std::string::npos) path.erase(q);
    while (!path.empty() && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return last;
}

bool validUTF8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::optional<std::string> bundleIdentifierAt(const std::string& bundle) {
    const auto bytes = platform::Files::read(bundle + "/Contents/Info.plist");
    const auto info = bytes ? platform::PropertyList::parse(*bytes) : std::nullopt;
    if (!info || !info->is_object()) return std::nullopt;
    const auto it = info->find("CFBundleIdentifier");
    if (it == info->end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
}

// Where a link's text leads, taken step by step from its folder (a real folder inside `root`): out as
// soon as a step stands outside the bundle, even on a way back in (a link that climbs out and in again
// by the staging folder's name resolves here but dangles once the bundle is installed under another
// folder). A link met on the way counts at its resolved place; it is checked on its own as well.
enum class Leads { inside, outside, nowhere };
Leads follow(const std::filesystem::path& folder, const std::filesystem::path& text, const std::string& root) {
    namespace fs = std::filesystem;
    if (text.empty() || text.is_absolute()) return Leads::outside;
    fs::path at = folder;
    std::error_code ec;
    for (const auto& part : text) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            at = at.parent_path();
        } else {
            at /= part;
            if (fs::is_symlink(fs::symlink_status(at, ec))) {
                at = fs::canonical(at, ec);
                if (ec) return Leads::nowhere;
            }
        }
        if (!platform::MacFiles::isInside(at.string(), root)) return Leads::outside;
    }
    if (!fs::exists(fs::symlink_status(at, ec))) return Leads::nowhere;
    return Leads::inside;
}

}  // namespace

platform::DomainError QMUpdate::err(const std::string& message) { return platform::DomainError("QMUpdate", 1, message); }

std::optional<QMUpdate::Appcast> QMUpdate::parseAppcast(std::string_view body) {
    const nlohmann::json feed = platform::JsonText::parse(body);
    if (feed.is_discarded() || !feed.is_object()) return std::nullopt;
    const auto text = [&feed](const char* key) -> std::optional<std::string> {
        const auto it = feed.find(key);
        if (it == feed.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    Appcast entry;
    // The version names a folder on disk: digits and single dots only.
    const auto version = text("version");
    if (!version || !isDottedNumbers(*version)) return std::nullopt;
    entry.version = *version;
    const auto url = text("url");
    if (!url || !isHttpsURL(*url)) return std::nullopt;
    entry.url = *url;
    auto sha = text("sha256");
    if (!sha) return std::nullopt;
    std::transform(sha->begin(), sha->end(), sha->begin(), [](unsigned char c) { return std::tolower(c); });
    if (sha->size() != 64) return std::nullopt;
    entry.sha256 = *sha;
    if (const auto it = feed.find("build"); it != feed.end()) {
        if (it->is_number_integer() && (!it->is_number_unsigned() || it->get<uint64_t>() <= uint64_t(INT64_MAX)))
            entry.build = it->get<int64_t>();
        else if (it->is_string())
            entry.build = decimalDigits(it->get<std::string>()).value_or(0);
    }
    if (const auto notes = text("notes"); notes && !notes->empty()) entry.notes = notes;
    if (const auto notesURL = text("notes_url"); notesURL && isHttpsURL(*notesURL)) entry.notesURL = notesURL;
    entry.minMacOS = text("min_macos");
    if (const auto it = feed.find("critical"); it != feed.end() && it->is_boolean()) entry.critical = it->get<bool>();
    if (const auto pubdate = text("pubdate")) entry.published = internetDate(*pubdate);
    return entry;
}

std::optional<std::string> QMUpdate::syncFetch(const std::string& url, double timeout, size_t maxAnswerBytes) {
    // A file URL is read through the files stand-in, no network involved.
    if (url.rfind("file://", 0) == 0) return platform::Files::read(url.substr(7));

    struct Shared {
        FetchBox box;
        std::condition_variable signalled;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    platform::HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    request.maxAnswerBytes = maxAnswerBytes;
    auto task = platform::HttpSession::shared().send(request, [shared](platform::HttpResult result) {
        std::lock_guard<std::mutex> held(shared->box.lock);
        if (!shared->box.closed && result.answered() && result.response.status == 200)
            shared->box.data = std::move(result.response.body);
        shared->done = true;
        shared->signalled.notify_all();
    });
    const double wait = std::max(timeout, 1.0) + platform::HttpSession::kWaitSlack;
    std::unique_lock<std::mutex> held(shared->box.lock);
    const bool answered = platform::Clock::waitUntil(held, shared->signalled, platform::Clock::monotonic() + wait,
                                                     [&shared] { return shared->done; });
    shared->box.closed = true;
    if (!answered) {
        held.unlock();
        task.cancel();
        const std::string last = lastPathComponent(url);
        trace("gave up on " + (last.empty() ? std::string("a request") : last) + " after " +
              std::to_string(static_cast<long long>(timeout + 2)) + " s; the request was cancelled");
        return std::nullopt;
    }
    return std::move(shared->box.data);
}

std::optional<QMUpdate::Appcast> QMUpdate::fetchAppcast() {
    const std::string base = feedBase(), key = appKey();
    if (base.empty() || key.empty()) return std::nullopt;
    const auto body = syncFetch(base + "/" + key + "/appcast.json", 20, platform::HttpRequest::kDefaultMaxAnswerBytes);
    if (!body) return std::nullopt;
    return parseAppcast(*body);
}

QMUpdate::RunResult QMUpdate::run(const std::string& path, const std::vector<std::string>& args) {
    // A Mac tool runs as this system's counterpart; any other path runs as it is (a tool that is not
    // there fails to start like one that is not installed).
    const auto mapped = platform::Tools::command(path, args);
    const auto command = mapped ? mapped : std::optional<platform::Tools::Command>(platform::Tools::Command{path, args});
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<std::string> argvText{command->path};
    argvText.insert(argvText.end(), command->args.begin(), command->args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, command->path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return {};
    }
    // Read while the tool runs: a chatty tool would otherwise block on a full pipe.
    std::string output;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n > 0) {
            output.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {ok, validUTF8(output) ? output : std::string()};
}

std::string QMUpdate::stagingFolder(const Appcast& entry) {
    return platform::Paths::temporaryDirectory() + "/QMUpdate-" + appKey() + "-" + entry.version + "-" +
           std::to_string(entry.build);
}

std::optional<std::string> QMUpdate::unsafeBundle(const std::string& bundle) {
    namespace fs = std::filesystem;
    const std::string name = platform::Paths::lastComponent(bundle);
    struct stat top {};
    if (::lstat(bundle.c_str(), &top) != 0) return name + " is missing from the archive";
    if (S_ISLNK(top.st_mode)) return name + " in the archive is a link, not a folder";
    if (!S_ISDIR(top.st_mode)) return name + " in the archive is not a folder";
    std::error_code ec;
    const std::string root = fs::canonical(bundle, ec).string();
    if (ec) return name + " in the archive cannot be read";
    // Links are looked at, never followed: the walk stays inside the folder as unpacked.
    fs::recursive_directory_iterator it(bundle, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string shown = name + "/" + path.lexically_relative(bundle).string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return shown + " in the archive cannot be read";
        if (S_ISLNK(st.st_mode)) {
            std::error_code readText, readFolder;
            const fs::path text = fs::read_symlink(path, readText);
            const fs::path folder = fs::canonical(path.parent_path(), readFolder);
            if (readText || readFolder) return shown + " in the archive cannot be read";
            const Leads leads = follow(folder, text, root);
            if (leads == Leads::outside) return shown + " in the archive is a link that leads outside the bundle";
            // A loop shows only when the whole chain is resolved.
            std::error_code resolved;
            (void)fs::canonical(path, resolved);
            if (leads == Leads::nowhere || resolved)
                return shown + " in the archive is a link that leads nowhere (a loop or a missing target)";
        } else if (S_ISREG(st.st_mode)) {
            // Another name of the same data may lie anywhere: writing there would change the app.
            if (st.st_nlink > 1) return shown + " in the archive is a hard link: its data has another name elsewhere";
        } else if (!S_ISDIR(st.st_mode)) {
            return shown + " in the archive is not a file, a folder or a link";
        }
    }
    if (ec) return name + " in the archive cannot be read";
    return std::nullopt;
}

std::string QMUpdate::downloadAndVerify(const Appcast& entry) {
    // The version names the staging folder: it must not lead anywhere else.
    if (entry.version.find('/') != std::string::npos || entry.version.find("..") != std::string::npos)
        throw err("unusable version in the feed ('" + entry.version + "'); nothing downloaded");

    // 1. A folder of this download's own beside the staging folder. A build staged earlier under the
    // staging folder's name (the one held for install, perhaps) is never written into: the new build
    // takes that name only once every check below has passed, and a refusal leaves it as it was.
    const std::string folder = stagingFolder(entry);
    const std::string work = makeWorkFolder(folder);
    struct Scratch {
        std::string path;
        ~Scratch() {
            if (!path.empty()) platform::Files::removeTree(path);
        }
    } scratch{work};

    // 2. The download.
    const auto body = syncFetch(entry.url, 300, kMaxArchiveBytes);
    if (!body) throw err("download failed");
    trace("downloaded " + std::to_string(body->size()) + " bytes from " + lastPathComponent(entry.url));

    // 3. The digest.
    std::string manifest = entry.sha256;
    std::transform(manifest.begin(), manifest.end(), manifest.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string got = platform::Crypto::sha256Hex(*body);
    if (got != manifest)
        throw err("sha256 mismatch (got " + got.substr(0, 12) + "\u2026, manifest " + manifest.substr(0, 12) + "\u2026)");
    trace("sha256 matches the manifest");

    // 4. The archive on disk.
    const std::string archive = work + "/update.zip";
    if (!platform::Files::atomicWrite(archive, *body, 0600)) {
        const auto e = platform::MacFiles::errorFor(errno, archive);
        throw platform::DomainError(e.domain, e.code, e.description);
    }

    // 5. Unpacked.
    if (!run(platform::Tools::kDitto, {"-x", "-k", archive, work}).ok) throw err("unzip failed");
    trace("unzipped into " + work);

    // 6. The first bundle in name order.
    const auto names = platform::FileOps::listChecked(work);
    std::optional<std::string> bundle;
    if (names)
        for (const auto& name : *names)
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) {
                bundle = work + "/" + name;
                break;
            }
    if (!bundle) throw err("no .app in the archive");
    // The bundle must be a folder of its own before any tool reads it: a link staged in its place
    // would be installed as a link (the installed app then breaks when its target goes), and a link
    // inside would let the checks and the install read a file the archive does not hold.
    if (const auto why = unsafeBundle(*bundle)) throw err(*why + "; nothing staged");

    // 7. The signature holds over every file.
    if (!run(platform::Tools::kCodesign, {"--verify", "--deep", "--strict", *bundle}).ok)
        throw err("code signature invalid");

    // 8. The signer: the whole value of the line that begins "TeamIdentifier=", never a substring of
    // the output (which also shows paths from the archive).
    const std::string team = teamID();
    const auto shown = run(platform::Tools::kCodesign, {"-dv", "--verbose=2", *bundle});
    bool signer = false;
    std::istringstream lines(shown.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("TeamIdentifier=", 0) == 0 && line.substr(15) == team) signer = true;
    }
    if (!signer) throw err("wrong signer (TeamIdentifier != " + team + ")");

    // 9. Gatekeeper.
    if (!run(platform::Tools::kSpctl, {"-a", *bundle}).ok)
        throw err("Gatekeeper rejected the update (unnotarized or non-Developer-ID build)");

    // 10. The same app as the one installed.
    const auto staged = bundleIdentifierAt(*bundle);
    const std::string installedPath = platform::MacFiles::onDisk(targetBundlePath().value_or(platform::Bundle::bundlePath()));
    std::optional<std::string> installed = bundleIdentifierAt(installedPath);
    if (!installed && !targetBundlePath()) installed = platform::Bundle::bundleIdentifier();
    if (!staged || !installed || *staged != *installed)
        throw err("different app in the feed (" + staged.value_or("no id") + " is not " + installed.value_or("this app") +
                  "); keeping this one");

    // 11. Out of quarantine; a failure here does not stop the update.
    (void)run(platform::Tools::kXattr, {"-dr", "com.apple.quarantine", *bundle});

    // 12. Staged: the checked folder takes the staging folder's name in one step.
    // What stood under the name before, if anything, is left in the work folder and goes with it.
    publishStaging(work, folder);
    const std::string stagedBundle = folder + "/" + platform::Paths::lastComponent(*bundle);
    trace("verified (codesign strict, TeamIdentifier " + team + ", spctl) and staged at " + stagedBundle);
    return stagedBundle;
}

std::string QMUpdate::makeWorkFolder(const std::string& folder) {
    std::string pattern = folder + ".download-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        const auto e = platform::MacFiles::errorFor(errno, folder, true);
        throw platform::DomainError(e.domain, e.code, e.description);
    }
    return pattern;
}

void QMUpdate::publishStaging(const std::string& work, const std::string& folder) {
    // Nothing under the name: a plain rename. Something there (an earlier copy of the same build,
    // whole or not): the two names trade places in one step, so the name never stands empty, and the
    // old contents end up in the work folder, which the caller clears.
    if (::rename(work.c_str(), folder.c_str()) == 0) return;
    int why = errno;
    if (why == ENOTEMPTY || why == EEXIST || why == ENOTDIR) {
        if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) return;
        why = errno;
        // A file system without the exchange: the old folder steps aside first.
        if (why == EINVAL || why == ENOSYS) {
            std::string aside = folder + ".old-XXXXXX";
            if (::mkdtemp(aside.data()) && ::rename(folder.c_str(), (aside + "/staged").c_str()) == 0) {
                if (::rename(work.c_str(), folder.c_str()) == 0) {
                    platform::Files::removeTree(aside);
                    return;
                }
                why = errno;
                (void)::rename((aside + "/staged").c_str(), folder.c_str());
            } else {
                why = errno;
            }
            platform::Files::removeTree(aside);
        }
    }
    const auto e = platform::MacFiles::errorFor(why, folder, true);
    throw platform::DomainError(e.domain, e.code, e.description);
}

}  // namespace murmelo
