/*
 * On a test VM, polls for a JSON request file, carries out each permission action it names and
 * writes a JSON receipt of the outcomes. startIfTestMac starts a main-loop timer that calls poll.
 * poll checks and parses the request, deletes it, applies the allow rule, finds the fixture app
 * and sends each id to an action. Each action answers with a result, a reason and, for refusals,
 * who refused. The timer and the keys heard by the listen tap live in one process-wide State,
 * which test cases reset.
 */
#include "permissions/QMActHook.h"

#include "core/IsoJson.h"
#include "permissions/QMForcedWindowSwitch.h"
#include "permissions/QMWizardConfiguration.h"
#include "permissions/QMSurvivalCore.h"
#include "platform/AXTree.h"
#include "platform/Bundle.h"
#include "platform/CaseReset.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/MacFiles.h"
#include "platform/Privacy.h"
#include "platform/ProcessTable.h"
#include "platform/PropertyList.h"
#include "platform/RunningApps.h"
#include "platform/WindowList.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <variant>

namespace murmelo::QMActHook {

using nlohmann::json;

namespace {
// The poll timer, present once started, and the key codes the listen tap saw during the current
// listen.
struct State {
    std::optional<platform::RunLoop::TimerId> timer;
    std::vector<int64_t> keysSeen;
};
// The CaseReset hook is registered once, on the first use of the state.
State& st() {
    static State s;
    // The poll runs for the whole process once started; test cases sharing a process each start
    // from one in which it never started.
    static const bool resetBetweenCases = [] {
        platform::CaseReset::add([] { resetForTests(); });
        return true;
    }();
    (void)resetBetweenCases;
    return s;
}
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
std::string text(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

std::optional<platform::RunLoop::TimerId>& timer() { return st().timer; }
std::vector<int64_t>& keysSeen() { return st().keysSeen; }
std::string requestURL() { return QMForcedWindowSwitch::dir() + "/permission-act.json"; }
std::string receiptURL() { return QMForcedWindowSwitch::dir() + "/permission-act-receipt.json"; }

void startIfTestMac() {
    // Starts only on a VM, only while no timer exists, and never when the process is answering a
    // command-line question.
    if (!QMForcedWindowSwitch::isVM() || timer() || QMWizardConfiguration::isCLIQuestion()) return;
    timer() = platform::RunLoop::main().addTimer(pollInterval, true, [] { poll(); });
}

// A field of the wrong type keeps its default instead of failing the parse; only bytes that do not
// decode to an object give nullopt. A single non-string in ids leaves that list empty.
std::optional<Request> parseRequest(const std::string& bytes) {
    const auto parsed = IsoJson::decode(bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& o = *parsed;
    Request r;
    if (const auto it = o.find("nonce"); it != o.end() && it->is_string()) r.nonce = it->get<std::string>();
    r.marker = text(o, "marker");
    r.fixture = text(o, "fixture");
    if (const auto it = o.find("expires"); it != o.end() && it->is_number()) r.expires = it->get<double>();
    if (const auto it = o.find("ids"); it != o.end() && it->is_array() &&
                                       std::all_of(it->begin(), it->end(), [](const json& v) { return v.is_string(); }))
        for (const auto& v : *it) r.ids.push_back(v.get<std::string>());
    // Whole key codes only: a fraction, or a number past a signed 64-bit value, makes the list void.
    if (const auto it = o.find("expect_keycodes"); it != o.end() && it->is_array()) {
        // For example, [65, 1.5] and [9223372036854775808] both leave the list empty, while [-3,
        // 12] is kept.
        const bool whole = std::all_of(it->begin(), it->end(), [](const json& v) {
            return v.is_number_integer() &&
                   !(v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()));
        });
        if (whole)
            for (const auto& v : *it) r.expectKeycodes.push_back(v.get<int64_t>());
    }
    return r;
}

void poll() {
    const std::string path = requestURL();
    // 1: only a regular file of this user; a link or a stranger's file is neither read nor deleted.
    if (!QMForcedWindowSwitch::trusted(path)) return;
    // 2: a file that does not read or parse stays for the next poll.
    const auto bytes = platform::Files::read(path);
    if (!bytes) return;
    const auto request = parseRequest(*bytes);
    if (!request) return;
    // 3: from here a request is used once, whatever follows.
    platform::Files::remove(path);
    // 5
    if (!QMSurvivalCore::actHookAllowed(QMForcedWindowSwitch::hwModel(), request->fixture, request->nonce, path,
                                        platform::Bundle::bundlePath(), request->expires, platform::Clock::now()))
        return;
    // 6
    std::optional<platform::RunningApplication> fixture;
    // The first running app whose bundle identifier equals the fixture is the target; with none,
    // no receipt is written, and the request is already deleted.
    for (const auto& app : platform::RunningApps::list())
        if (app.bundleIdentifier == request->fixture) {
            fixture = app;
            break;
        }
    if (!fixture) return;
    // 7
    json results = json::object();
    // Each id gets its own answer, and several spellings lead to one action. An unknown id is
    // recorded as not-measured rather than dropped; a repeated id runs again and overwrites its
    // earlier answer.
    for (const std::string& id : request->ids) {
        Answer a;
        if (id == "accessibility")
            a = readFixtureSecret(*fixture, id);
        else if (id == "screen" || id == "screen-recording" || id == "screenRecording")
            a = readTitle(*fixture, request->marker, id);
        else if (id == "input" || id == "input-monitoring" || id == "inputMonitoring")
            a = listenForKeys(request->expectKeycodes, id);
        else if (id == "findersync" || id == "finder-extension")
            a = finderExtensionRunning(id);
        else
            a = result("not-measured", "no action defined for " + id);
        results[id] = std::move(a);
    }
    // 8: the receipt's keys sorted (nlohmann's objects are), compact.
    const json receipt = {{"at", IsoJson::formatDate(platform::Clock::now())},
                          {"marker", request->marker},
                          {"nonce", *request->nonce},
                          {"pid", static_cast<int64_t>(::getpid())},
                          {"results", results}};
    // The receipt replaces any earlier one as a whole; invalid UTF-8 in any text is replaced
    // rather than failing the dump.
    platform::Files::atomicWrite(receiptURL(), receipt.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The by field appears only when given; the shown callers pass "macos" or "gate".
Answer result(const std::string& result, const std::string& why, const std::optional<std::string>& by) {
    Answer a = {{"result", result}, {"why", why}};
    if (by) a["by"] = *by;
    return a;
}

// Refuses, by macos, when the system check reads false; otherwise refuses, by gate, when
// QMForcedWindowSwitch::reading gives false for the id. nullopt lets the action go on.
std::optional<Answer> refusal(const std::string& id, bool real, const std::string& api) {
    if (!real) return result("refused", api + " false", "macos");
    if (!QMForcedWindowSwitch::reading(true, id)) return result("refused", "the gate reads " + id + " off", "gate");
    return std::nullopt;
}

Answer readFixtureSecret(const platform::RunningApplication& app, const std::string& id) {
    // Reads the fixture's focused element, then the first non-empty text among its placeholder and
    // its description becomes the answer's read field.
    if (auto r = refusal(id, platform::AX::isProcessTrusted(), "AXIsProcessTrusted")) return *r;
    namespace AX = platform::AX;
    AX::AttributeValue focused;
    const int err = AX::copyAttributeValue(AX::applicationElement(app.pid), "AXFocusedUIElement", focused);
    // A disabled API is reported as a refusal by macos; any other failure, or a focused value that
    // is not an element, is an error carrying the code.
    if (err == AX::errAPIDisabled) return result("refused", "AX reports the API disabled for this process", "macos");
    if (err != AX::errSuccess || focused.kind != AX::AttributeValue::Kind::element)
        return result("error", "no focused element (" + std::to_string(err) + ")");
    for (const char* attribute : {"AXPlaceholderValue", "AXDescription"}) {
        AX::AttributeValue v;
        if (AX::copyAttributeValue(focused.element, attribute, v) == AX::errSuccess &&
            v.kind == AX::AttributeValue::Kind::text && !v.text.empty()) {
            Answer a = result("acted", "read the fixture's field through Accessibility");
            a["read"] = v.text;
            return a;
        }
    }
    return result("error", "the fixture's field showed no placeholder to read");
}

Answer readTitle(const platform::RunningApplication& app, const std::string& marker, const std::string& id) {
    if (auto r = refusal(id, platform::Privacy::screenCapturePreflight(), "CGPreflightScreenCaptureAccess")) return *r;
    const auto windows = platform::WindowList::serverList();
    if (!windows) return result("error", "no window list");
    bool any = false;
    // Only windows of the fixture's pid count. An empty marker matches any non-empty title, since
    // find("") returns 0.
    for (const auto& w : *windows) {
        if (w.ownerPID != app.pid) continue;
        any = true;
        if (w.name && !w.name->empty() && w.name->find(marker) != std::string::npos)
            return result("acted", "the title carries the marker");
    }
    if (!any) return result("error", "the fixture has no window on screen");
    // The fixture has windows, but none shows the marker in its title: the title is treated as
    // hidden from this process.
    return result("refused", "the fixture's window title is hidden from this process", "macos");
}

// Looks for expect as one unbroken run: [1, 2, 3, 4] contains [2, 3] but not [1, 3]. An empty
// expectation always counts as found.
bool containsRun(const std::vector<int64_t>& seen, const std::vector<int64_t>& expect) {
    if (expect.empty()) return true;
    return std::search(seen.begin(), seen.end(), expect.begin(), expect.end()) != seen.end();
}

Answer listenForKeys(const std::vector<int64_t>& expect, const std::string& id) {
    if (auto r = refusal(id, platform::Privacy::listenEventAccess(), "CGPreflightListenEventAccess")) return *r;
    if (expect.empty()) return result("not-measured", "no expected key sequence in the request");
    // Cleared before the tap starts, so only keys pressed during this listen count.
    keysSeen().clear();
    auto tap = platform::EventTap::create(platform::EventTap::Options::listenOnly,
                                          platform::eventMaskBit(platform::EventType::keyDown),
                                          [](platform::EventType type, const platform::KeyEvent& e) {
                                              if (type == platform::EventType::keyDown) keysSeen().push_back(e.keyCode);
                                              return true;
                                          });
    if (!tap) return result("refused", "the listen tap was not created", "macos");
    tap->addToMainRunLoop();
    tap->enable(true);
    // The app keeps handling its events and timers meanwhile, later polls included.
    platform::RunLoop::main().runFor(listenSeconds);
    tap->enable(false);
    tap->removeFromMainRunLoop();
    tap->invalidate();
    // The seen keys are cleared again after the check, so the next listen starts from none.
    const bool arrived = containsRun(keysSeen(), expect);
    keysSeen().clear();
    return arrived ? result("acted", "the expected key sequence arrived")
                   : result("error", "the expected key sequence did not arrive");
}

Answer finderExtensionRunning(const std::string& id) {
    const std::string bundlePath = platform::Bundle::bundlePath();
    std::map<std::string, QMSurvivalCore::CodeHash> own;
    // Each appex name is paired with its code hash, the form findServingExtension compares running
    // processes against.
    for (auto& [name, hash] : ownExtensionHashes(bundlePath)) own[name] = hash;
    const auto pids = QMSurvivalCore::livePIDs();
    if (!pids) return result("error", "the process list could not be read");
    const auto found = QMSurvivalCore::findServingExtension(bundlePath, own, *pids);
    // Finding no serving extension is the refusal by macos; when one is found, the gate is still
    // checked.
    if (auto r = refusal(id, found.has_value(), "a running extension from this build")) return *r;
    const std::string pid = std::to_string(found->first);
    // A match by "path" means Finder runs the extension from this bundle; any other match means
    // the same code hash was found in a copy elsewhere.
    if (found->second == "path") return result("acted", "Finder runs this build's extension (pid " + pid + ")");
    return result("acted", "Finder runs this build's extension code from a copy moved aside (pid " + pid +
                               ", same code hash)");
}

std::map<std::string, std::vector<uint8_t>> ownExtensionHashes(const std::string& bundlePath) {
    std::map<std::string, std::vector<uint8_t>> out;
    const std::string plugIns = bundlePath + "/Contents/PlugIns";
    const auto listed = platform::MacFiles::listFolder(plugIns);
    if (!std::holds_alternative<std::vector<std::string>>(listed)) return out;
    for (const std::string& name : std::get<std::vector<std::string>>(listed)) {
        if (!endsWith(name, ".appex")) continue;
        const std::string appex = plugIns + "/" + name;
        const auto info = platform::MacFiles::readContents(appex + "/Contents/Info.plist");
        if (!std::holds_alternative<std::string>(info)) continue;
        const auto plist = platform::PropertyList::parse(std::get<std::string>(info));
        if (!plist || !plist->is_object()) continue;
        const std::string executable = text(*plist, "CFBundleExecutable");
        // A name with a slash is skipped, so the path stays inside the appex's Contents/MacOS.
        if (executable.empty() || executable.find('/') != std::string::npos) continue;
        const auto hash = platform::ProcessTable::codeHashOfFile(appex + "/Contents/MacOS/" + executable);
        if (!hash) continue;
        out[name] = std::vector<uint8_t>(hash->begin(), hash->end());
    }
    return out;
}

// Cancels the poll timer and empties the state, so startIfTestMac can start it again.
void resetForTests() {
    if (st().timer) platform::RunLoop::main().cancel(*st().timer);
    st() = State{};
}

}  // namespace murmelo::QMActHook
