/*
 * Reads the selection in the front app's focused field through a Desk of function hooks, which is
 * the platform's or a scripted one set by ScopedDesk under a mutex. spot() checks trust, finds the
 * front process and its focused element, retrying once per process after asking it for its
 * accessibility tree, then reads the selected text and rejects blanks. replace() first tries
 * writing the selected text through accessibility and otherwise hands the text to typing or
 * pasting. The set of processes asked has its own lock.
 */
#include "delivery/Selection.h"

#include "core/Prefs.h"
#include "delivery/Injector.h"
#include "format/UnicodeText.h"
#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"

#include <unicode/normalizer2.h>

#include <mutex>

namespace murmelo::Selection {

namespace {

std::mutex& askedMutex() {
    static std::mutex m;
    return m;
}
std::set<int32_t>& askedSet() {
    static std::set<int32_t> s;
    return s;
}

// Any ICU failure returns the input as it is, so the comparison falls back to exact bytes.
std::string nfc(const std::string& s) {
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(st);
    if (U_FAILURE(st) || !n) return s;
    const icu::UnicodeString out = n->normalize(icu::UnicodeString::fromUTF8(s), st);
    return U_FAILURE(st) ? s : unicode_text::u8(out);
}

std::mutex& deskMutex() {
    static std::mutex m;
    return m;
}
std::optional<Desk>& scripted() {
    static std::optional<Desk> d;
    return d;
}
// Takes a copy under the lock so the hooks run without holding it; a ScopedDesk change affects
// only later calls.
Desk current() {
    std::lock_guard<std::mutex> g(deskMutex());
    return scripted() ? *scripted() : platformDesk();
}

}  // namespace

// A copy, so callers can read it without holding the lock.
std::set<int32_t> asked() {
    std::lock_guard<std::mutex> g(askedMutex());
    return askedSet();
}

Desk platformDesk() {
    Desk d;
    d.trusted = [] { return platform::AX::isProcessTrusted(); };
    d.frontPid = []() -> std::optional<int32_t> {
        const auto pid = platform::Workspace::frontPid();
        if (!pid) return std::nullopt;
        return static_cast<int32_t>(*pid);
    };
    d.focused = [](int32_t pid, double timeout) { return platform::AX::focusedElement(static_cast<pid_t>(pid), timeout); };
    d.askForTree = [](int32_t pid) { platform::AX::setManualAccessibility(static_cast<pid_t>(pid), true); };
    d.wait = [](double seconds) { platform::Clock::sleep(seconds); };
    d.selectedText = [](const platform::AX::Element& e, double timeout) { return platform::AX::selectedText(e, timeout); };
    d.writeSelected = [](const platform::AX::Element& e, const std::string& text, double timeout) {
        return platform::AX::setSelectedText(e, unicode_text::units(text), timeout) == platform::AX::errSuccess;
    };
    // Only an undelivered notice posted while insert runs counts, because the observer exists just
    // for that call.
    d.deliver = [](const std::string& text) {
        bool undelivered = false;
        auto& center = platform::NotificationCenter::defaultCenter();
        const auto token =
            center.addObserver(Injector::undelivered, [&](const platform::Notification&) { undelivered = true; });
        Injector::insert(text, Injector::route(text, Prefs::injection()));
        center.removeObserver(token);
        return !undelivered;
    };
    return d;
}

ScopedDesk::ScopedDesk(Desk desk) {
    std::lock_guard<std::mutex> g(deskMutex());
    scripted() = std::move(desk);
}
ScopedDesk::~ScopedDesk() {
    std::lock_guard<std::mutex> g(deskMutex());
    scripted().reset();
}

std::optional<Spot> spot() {
    const Desk desk = current();
    if (!desk.trusted()) return std::nullopt;
    const auto pid = desk.frontPid();
    if (!pid) return std::nullopt;
    auto element = desk.focused(*pid, appTimeout);
    if (!element) {
        {
            // One request and one retry per process for the life of the app.
            std::lock_guard<std::mutex> g(askedMutex());
            // insert fails on a process already asked, so each process is asked once for the life
            // of the app even when the retry also fails.
            if (!askedSet().insert(*pid).second) return std::nullopt;
        }
        desk.askForTree(*pid);
        desk.wait(retryWait);
        element = desk.focused(*pid, appTimeout);
        if (!element) return std::nullopt;
    }
    // The selected text is read with the default messaging timeout, not appTimeout.
    const auto units = desk.selectedText(*element, platform::AX::defaultMessagingTimeout);
    if (!units) return std::nullopt;
    const std::string text = unicode_text::utf8(*units);
    if (unicode_text::trimWhitespace(text).empty()) return std::nullopt;  // blanks are nothing selected
    return Spot{*pid, *element, text};
}

std::optional<std::string> read() {
    auto s = spot();
    if (!s) return std::nullopt;
    return std::move(s->text);
}

bool unchanged(const Spot& from, const std::optional<Spot>& to) {
    if (!to || to->pid != from.pid || !(to->field == from.field)) return false;
    // Exact bytes first, then NFC, so a precomposed and a decomposed accented letter compare
    // equal.
    return from.text == to->text || nfc(from.text) == nfc(to->text);
}

bool replace(const std::string& text) {
    const Desk desk = current();
    const auto pid = desk.frontPid();
    // Falls through to delivery when untrusted, when no element is focused, or when the element
    // refuses the write.
    if (desk.trusted() && pid) {
        if (const auto element = desk.focused(*pid, appTimeout))
            if (desk.writeSelected(*element, text, appTimeout)) return true;
    }
    // Nothing to write into: saying the text was applied would be untrue.
    if (!pid) return false;
    // Used even without accessibility trust, as long as there is a front app.
    return desk.deliver(text);
}

}  // namespace murmelo::Selection
