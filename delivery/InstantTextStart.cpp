/*
 * Decides whether an instant-text session may begin in the focused field of the frontmost app and,
 * if so, captures that field's element, pid, bundle, value and selection as an InstantStart. begin
 * refuses on preferences, a swap in progress, missing accessibility trust, secure input, this
 * process in front, skipped or repeatedly missed apps, remote viewers, secure text fields,
 * over-long values and out-of-range selections. A process-wide atomic flag marks a swap in
 * progress, and a mutex-guarded set remembers which web-like processes were already asked to
 * expose their accessibility tree.
 */
#include "delivery/InstantText.h"

#include "core/Prefs.h"
#include "delivery/LiveWords.h"
#include "delivery/TypeAssistApps.h"
#include "delivery/TypeAssistField.h"
#include "input/RemoteSeat.h"
#include "platform/Events.h"
#include "platform/MacFiles.h"
#include "platform/Workspace.h"

#include <atomic>
#include <mutex>

namespace murmelo::InstantText {

namespace {
std::atomic<bool>& swappingFlag() {
    static std::atomic<bool> f{false};
    return f;
}
std::mutex& askedLock() {
    static std::mutex m;
    return m;
}
std::set<int32_t>& asked() {
    static std::set<int32_t> s;
    return s;
}
}  // namespace

bool swapping() { return swappingFlag().load(); }
void setSwapping(bool on) { swappingFlag() = on; }

std::set<int32_t> treeAsked() {
    std::lock_guard<std::mutex> g(askedLock());
    return asked();
}

bool webLike(const std::optional<std::string>& bundlePath, const std::string& bundle) {
    if (TypeAssistApps::webPages().count(bundle)) return true;
    if (!bundlePath || bundlePath->empty()) return false;
    return platform::MacFiles::exists(*bundlePath + "/Contents/Frameworks/Electron Framework.framework");
}

std::optional<InstantStart> begin(bool forUndo) {
    forgetOnNewBuild();
    // An undo skips the preference and live-words test but still passes every guard below.
    if (!forUndo && !(Prefs::instantText() && LiveWords::now())) return std::nullopt;
    if (swapping() || !platform::AX::isProcessTrusted() || platform::Events::isSecureInputEnabled()) return std::nullopt;

    const auto app = platform::Workspace::frontmostApplication();
    if (!app || !app->bundleIdentifier || app->isThisProcess) return std::nullopt;
    const std::string bundle = *app->bundleIdentifier;
    const auto counts = misses();
    const auto count = counts.find(bundle);
    // An app with two or more recorded misses is refused; a single miss still lets it run.
    if (skip().count(bundle) || (count != counts.end() && count->second > 1) || RemoteSeat::isRemoteViewer(bundle))
        return std::nullopt;

    const int32_t pid = static_cast<int32_t>(app->pid);
    const bool web = webLike(app->bundlePath, bundle);
    if (web) {
        bool fresh = false;
        {
            std::lock_guard<std::mutex> g(askedLock());
            // insert reports true only the first time this pid enters the set, so each process is
            // asked once.
            fresh = asked().insert(pid).second;
        }
        // Some apps expose their tree only after this; whether it takes is theirs to say.
        if (fresh) (void)platform::AX::setManualAccessibility(static_cast<pid_t>(pid), true);
    }

    const auto element = TypeAssistField::focused(pid);
    if (!element) return std::nullopt;
    if (platform::AX::subrole(*element, TypeAssistField::timeout) == std::optional<std::string>("AXSecureTextField"))
        return std::nullopt;
    const auto value = platform::AX::valueUnits(*element, TypeAssistField::timeout);
    if (!value || static_cast<int64_t>(value->size()) > maxLength) return std::nullopt;
    const auto selection = TypeAssistField::range(*element);
    // The selection must end inside the value: location 3 with length 5 needs at least 8 units.
    if (!selection || selection->location + selection->length > static_cast<int64_t>(value->size())) return std::nullopt;

    InstantStart start;
    start.element = *element;
    start.pid = pid;
    start.bundle = bundle;
    start.value = *value;
    start.selection = *selection;
    // Web-like fields are marked typed.
    start.typed = web;
    return start;
}

}  // namespace murmelo::InstantText
