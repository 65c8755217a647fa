/*
 * Decides whether the running copy is an installed one and lets only such a copy reach the
 * login-item service. mayAsk looks at each folder that holds a ".app" bundle on the path and
 * compares it with the install roots. It compares them as lowercased text and, for the real
 * running copy, also by on-disk identity. status, registerItem, unregisterItem and readAtLaunch
 * each ask mayAsk first and build a service through makeService only when it allows them; the
 * first three log a refusal once per operation and item through skip. The static test hooks
 * redirect the judged path and can trap service creation, which selftestCLI uses to prove that
 * refused copies never reach the service.
 */
#include "core/LoginItemGate.h"

#include <unicode/unistr.h>

#include <iostream>
#include <mutex>
#include <set>

#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/LoginItems.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"
#include "platform/UserAccount.h"

namespace murmelo {

// When set, mayAsk judges this path by the text rule alone, and the skip log reports it.
std::optional<std::string> LoginItemGate::testPath;
// While true, makeService counts each request in trapped and returns null instead of creating a
// service.
bool LoginItemGate::trap = false;
int LoginItemGate::trapped = 0;

namespace {

// A function-local static, so it exists before first use from any thread; it guards the set of
// operations already logged.
std::mutex& noteLock() {
    static std::mutex m;
    return m;
}
std::set<std::string>& noted() {
    static std::set<std::string> s;
    return s;
}

// ICU lowercases the whole Unicode text, so ".APP" and "/applications" match their lowercase
// spellings.
std::string lower(const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).toLower().toUTF8String(out);
    return out;
}

// Counts UTF-8 code points by skipping continuation bytes. Requiring at least 5 means a name needs
// at least one character before ".app".
size_t characterCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The platform's split of a path: "/" first for an absolute path, then each non-empty name.
std::vector<std::string> components(const std::string& path) {
    // "/Applications//My App.app" gives {"/", "Applications", "My App.app"}; doubled and trailing
    // slashes produce no empty names.
    std::vector<std::string> out;
    if (!path.empty() && path.front() == '/') out.push_back("/");
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Rebuilds a path from the first `count` parts. A "/" part resets the result to the root, so the
// first name is not given a second slash.
std::string joinComponents(const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (parts[i] == "/") {
            out = "/";
            continue;
        }
        if (!out.empty() && out.back() != '/') out += "/";
        out += parts[i];
    }
    return out;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Callers treat a null service as no answer, or as false for register and unregister.
std::unique_ptr<platform::LoginItems::Service> makeService(const LoginItemGate::Item& item) {
    if (LoginItemGate::trap) {
        ++LoginItemGate::trapped;
        return nullptr;
    }
    using K = LoginItemGate::Item::Kind;
    switch (item.kind) {
        case K::agent: return platform::LoginItems::agentService(item.name);
        case K::daemon: return platform::LoginItems::daemonService(item.name);
        case K::loginItem: return platform::LoginItems::loginItemService(item.name);
        case K::mainApp: return platform::LoginItems::mainAppService();
    }
    return nullptr;
}

// Used only for the text of the skip log.
std::string judgedPath() { return LoginItemGate::testPath ? *LoginItemGate::testPath : LoginItemGate::runningPath(); }

}  // namespace

std::string LoginItemGate::Item::description() const {
    switch (kind) {
        case Kind::agent: return "agent " + name;
        case Kind::daemon: return "daemon " + name;
        case Kind::loginItem: return "loginItem " + name;
        case Kind::mainApp: return "mainApp";
    }
    return "mainApp";
}

// Resolved the same way as accountHome, so the two are compared in one spelling.
std::string LoginItemGate::runningPath() { return platform::MacFiles::resolvingLinks(platform::Bundle::bundlePath()); }

// The account record's home is preferred; Paths::home is used only when the record gives none.
std::string LoginItemGate::accountHome() {
    std::optional<std::string> home = platform::UserAccount::recordHome();
    if (!home) home = platform::Paths::home();
    return platform::MacFiles::resolvingLinks(*home);
}

// For home "/Users/x" this gives "/Applications", "/Users/x/Applications",
// "/System/Volumes/Data/Applications" and "/System/Volumes/Data/Users/x/Applications".
std::vector<std::string> LoginItemGate::roots(const std::string& home) {
    std::string homeApps = platform::Paths::join(home, "Applications");
    return {"/Applications", homeApps, "/System/Volumes/Data/Applications", "/System/Volumes/Data" + homeApps};
}

// Returns the folder that holds each ".app" component, not the bundle itself. A helper path inside
// "/Applications/My App.app/Contents/..." yields "/Applications" among its results.
std::vector<std::string> LoginItemGate::appParents(const std::string& path) {
    std::vector<std::string> parts = components(path);
    std::vector<std::string> out;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& c = parts[i];
        // The loop starts past the first part, so the root marker is never judged as a bundle
        // name.
        if (characterCount(c) < 5 || !endsWith(lower(c), ".app")) continue;
        // A ".app" folder counts only as the last part or when followed by "Contents".
        // "/Applications/Archive.app/My App.app" therefore yields only
        // "/Applications/Archive.app", which is not a root.
        if (i + 1 < parts.size() && parts[i + 1] != "Contents") continue;
        out.push_back(joinComponents(parts, i));
    }
    return out;
}

// An exact match of a parent with a root is needed. A bundle in "/Applications/Old" has the parent
// "/Applications/Old" and is refused.
bool LoginItemGate::installed(const std::string& path, const std::string& home) {
    std::set<std::string> rootSet;
    for (const std::string& r : roots(home)) rootSet.insert(lower(r));
    for (const std::string& parent : appParents(path))
        if (rootSet.count(lower(parent))) return true;
    return false;
}

// Catches another spelling of the two plain roots by comparing file identities. Roots or parents
// that cannot be identified, for example because they do not exist, are skipped.
bool LoginItemGate::installedOnDisk(const std::string& path, const std::string& home) {
    std::vector<std::string> r = roots(home);
    std::vector<platform::MacFiles::Identity> kept;
    // Only the first two roots, "/Applications" and the home Applications folder, are looked up on
    // disk.
    for (size_t i = 0; i < 2 && i < r.size(); ++i)
        if (auto id = platform::MacFiles::identity(r[i])) kept.push_back(*id);
    for (const std::string& parent : appParents(path)) {
        auto id = platform::MacFiles::identity(parent);
        if (!id) continue;
        for (const auto& k : kept)
            if (k == *id) return true;
    }
    return false;
}

bool LoginItemGate::mayAsk() {
    std::string home = accountHome();
    // A test path is judged by text only, so the self-test does not depend on what exists on disk.
    if (testPath) return installed(*testPath, home);
    std::string running = runningPath();
    return installed(running, home) || installedOnDisk(running, home);
}

// Each distinct operation and item pair is logged at most once per process. The insert under the
// lock decides which call logs, and the log line is written after the lock is released.
void LoginItemGate::skip(const std::string& op, const Item& item) {
    std::string key = op + " " + item.description();
    bool first;
    {
        std::lock_guard<std::mutex> g(noteLock());
        first = noted().insert(key).second;
    }
    if (first)
        platform::Log::line("[login-gate] skipped " + op + " " + item.description() + ": not an installed copy (" +
                            judgedPath() + ")");
}

std::optional<int> LoginItemGate::status(const Item& item) {
    if (!mayAsk()) {
        skip("status", item);
        return std::nullopt;
    }
    auto service = makeService(item);
    // When the service is trapped, or none could be made, the result is nothing, the same as a
    // refusal.
    if (!service) return std::nullopt;
    return service->status();
}

bool LoginItemGate::registerItem(const Item& item) {
    if (!mayAsk()) {
        skip("register", item);
        return false;
    }
    auto service = makeService(item);
    if (!service) return false;
    try {
        service->registerService();
    } catch (const platform::LoginItems::Error& e) {
        // The platform error is rethrown as ServiceError with the same message, so callers catch
        // one type.
        throw ServiceError(e.what());
    }
    return true;
}

bool LoginItemGate::unregisterItem(const Item& item) {
    if (!mayAsk()) {
        skip("unregister", item);
        return false;
    }
    auto service = makeService(item);
    if (!service) return false;
    try {
        service->unregisterService();
    } catch (const platform::LoginItems::Error& e) {
        throw ServiceError(e.what());
    }
    return true;
}

// Nothing means the gate refused or no service was made. Numbers other than the four known values
// read "unknown".
std::string LoginItemGate::label(std::optional<int> s) {
    if (!s) return "not asked (not an installed copy)";
    switch (*s) {
        case notRegistered: return "notRegistered";
        case enabled: return "enabled";
        case requiresApproval: return "requiresApproval";
        case notFound: return "notFound";
        default: return "unknown";
    }
}

// One gate check covers the whole list, and an empty list means the main app. The result reads,
// for example, "mainApp=enabled loginItem x=notRegistered".
std::optional<std::string> LoginItemGate::readAtLaunch(std::vector<Item> items) {
    if (!mayAsk()) return std::nullopt;
    if (items.empty()) items = {Item::mainApp()};
    std::string out;
    for (const Item& item : items) {
        std::optional<int> s;
        if (auto service = makeService(item)) s = service->status();
        if (!out.empty()) out += " ";
        out += item.description() + "=" + label(s);
    }
    return out;
}

void LoginItemGate::readAtLaunchInBackground(std::vector<Item> items) {
    // The task owns its moved copy of the list. Nothing is logged when the copy is refused.
    platform::Task::detached([items = std::move(items)] {
        if (auto entries = readAtLaunch(items))
            platform::Log::line("[login-gate] read at launch from the installed copy: " + *entries);
    });
}

// Prints one PASS or FAIL line per check and returns 0 only when none failed, otherwise 1.
int LoginItemGate::selftestCLI(const std::vector<std::string>& arguments) {
    int failures = 0;
    auto check = [&](bool ok, const std::string& name) {
        std::cout << (ok ? "PASS" : "FAIL") << "  " << name << "\n";
        if (!ok) ++failures;
    };
    const std::string staging = "/Users/x/Developer/.work/myapp/build.noindex/release-288/My App.app";
    // Applies the text rule only, with "/Users/x" as the default home.
    auto may = [&](const std::string& p, const std::string& home = "/Users/x") { return installed(p, home); };

    check(may("/Applications/My App.app"), "/Applications copy may ask");
    check(may("/Users/x/Applications/My App.app"), "~/Applications copy may ask");
    check(may("/Applications/My App.app/Contents/Library/LoginItems/Helper.app"), "a helper inside the installed app may ask");
    check(may("/Applications/My App.app/Contents/MacOS/myapp"), "the binary inside the installed app may ask");
    check(!may("/Applications/Old/My App.app"), "a copy in a SUBFOLDER of /Applications may NOT ask");
    check(!may(staging), "a staging copy in a release build folder may NOT ask");
    check(!may("/Users/x/Developer/myapp/build.noindex/stage/My App.app/Contents/Library/LoginItems/Helper.app"),
          "a helper inside a staged copy may NOT ask");
    check(!may("/private/tmp/capture/My App.app"), "capture copy in /private/tmp may NOT ask");
    check(!may("/Users/x/Developer/Applications-old/My App.app"), "a folder merely NAMED Applications elsewhere may NOT ask");
    check(!may("/Users/y/Applications/My App.app"), "another account's Applications may NOT ask");
    check(!may("/Users/x/Developer/myapp/.build/debug/myapp"), "a bare binary may NOT ask");
    check(may("/System/Volumes/Data/Applications/My App.app"), "the Data-volume spelling of /Applications may ask");
    check(may("/applications/My App.APP"), "a case variant of the install folder may ask");
    check(!may("/Applications/Archive.app/My App.app"),
          "a copy inside a plain folder that ends in .app in /Applications may NOT ask");
    // Here the home itself ends in ".app". Its part is followed by "Developer", not "Contents", so
    // it is not taken as a bundle.
    check(!may("/Users/x.app/Developer/build.noindex/My App.app", "/Users/x.app"),
          "a folder that merely ENDS in .app above the install folder does not make a copy installed");

    // These checks use the real account and the temporary folder on disk.
    const std::string home = accountHome();
    check(installedOnDisk("/Applications/Probe.app", home), "/Applications is found by identity on disk");
    check(!installedOnDisk(platform::Paths::join(platform::Paths::temporaryDirectory(), "build.noindex/Probe.app"), home),
          "a staging folder is NOT found by identity on disk");
    {
        std::optional<std::string> record = platform::UserAccount::recordHome();
        check(record && home == platform::MacFiles::resolvingLinks(*record), "account home is the account record's home");
    }

    // The two service checks: a refused copy never reaches the service; an installed one once per call.
    trap = true;
    testPath = staging;
    trapped = 0;
    {
        bool ok = !status(Item::mainApp());
        try {
            ok = !registerItem(Item::mainApp()) && ok;
            ok = !unregisterItem(Item::agent("x.plist")) && ok;
        } catch (const ServiceError&) {
            ok = false;
        }
        ok = !readAtLaunch({Item::mainApp(), Item::loginItem("x")}) && ok;
        check(ok && trapped == 0, "a refused copy never calls the service");
    }
    // For an installed path, status, register and unregister each make one service, and
    // readAtLaunch({}) makes one for the main app, which gives 4. The trapped null makes register
    // and unregister return false without throwing.
    testPath = "/Applications/My App.app";
    trapped = 0;
    {
        bool ok = true;
        status(Item::mainApp());
        try {
            registerItem(Item::mainApp());
            unregisterItem(Item::mainApp());
        } catch (const ServiceError&) {
            ok = false;
        }
        readAtLaunch({});
        check(ok && trapped == 4, "an installed copy calls the service once per operation");
    }
    // The hooks are reset so that later calls in this process judge the real copy.
    trap = false;
    testPath.reset();

    auto has = [&](const std::string& flag) {
        for (const std::string& a : arguments)
            if (a == flag) return true;
        return false;
    };
    // "--expect-refused" checks the real running copy, and "--force-fail" adds a check that must
    // fail so that failure reporting itself is shown to work.
    if (has("--expect-refused")) check(!mayAsk(), "this copy (" + runningPath() + ") is refused by the gate");
    if (has("--force-fail")) check(false, "force-fail decoy (must FAIL)");

    if (failures == 0)
        std::cout << "login gate selftest: PASS\n";
    else
        std::cout << "login gate selftest: " << failures << " FAIL\n";
    std::cout.flush();
    return failures == 0 ? 0 : 1;
}

}  // namespace murmelo
