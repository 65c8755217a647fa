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

std::string nfc(const std::string& s) {
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(st);
    if (U_FAILURE(st) || !n) return s;
    const icu::UnicodeString out = n->normalize(icu::UnicodeString::fromUTF8(s), st);
    return U_FAILURE(st) ? s : unicode_text::u8(out);
}

std::optional<platform::AX::Element> focusedOf(pid_t pid) {
    return platform::AX::focusedElement(pid, appTimeout);
}

}  // namespace

std::set<int32_t> asked() {
    std::lock_guard<std::mutex> g(askedMutex());
    return askedSet();
}

std::optional<Spot> spot() {
    if (!platform::AX::isProcessTrusted()) return std::nullopt;
    const auto pid = platform::Workspace::frontPid();
    if (!pid) return std::nullopt;
    auto element = focusedOf(*pid);
    if (!element) {
        {
            // One request and one retry per process for the life of the app.
            std::lock_guard<std::mutex> g(askedMutex());
            if (!askedSet().insert(*pid).second) return std::nullopt;
        }
        platform::AX::setManualAccessibility(*pid, true);
        platform::Clock::sleep(retryWait);
        element = focusedOf(*pid);
        if (!element) return std::nullopt;
    }
    const auto units = platform::AX::selectedText(*element, platform::AX::defaultMessagingTimeout);
    if (!units) return std::nullopt;
    const std::string text = unicode_text::utf8(*units);
    if (unicode_text::trimWhitespace(text).empty()) return std::nullopt;  // blanks are nothing selected
    return Spot{static_cast<int32_t>(*pid), *element, text};
}

std::optional<std::string> read() {
    auto s = spot();
    if (!s) return std::nullopt;
    return std::move(s->text);
}

bool unchanged(const Spot& from, const std::optional<Spot>& to) {
    if (!to || to->pid != from.pid || !(to->field == from.field)) return false;
    return from.text == to->text || nfc(from.text) == nfc(to->text);
}

bool replace(const std::string& text) {
    const auto pid = platform::Workspace::frontPid();
    if (platform::AX::isProcessTrusted() && pid) {
        if (const auto element = focusedOf(*pid))
            if (platform::AX::setSelectedText(*element, unicode_text::units(text), appTimeout) == platform::AX::errSuccess)
                return true;
    }
    // Nothing to write into: saying the text was applied would be untrue.
    if (!pid) return false;
    bool undelivered = false;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(Injector::undelivered, [&](const platform::Notification&) { undelivered = true; });
    Injector::insert(text, Injector::route(text, Prefs::injection()));
    center.removeObserver(token);
    return !undelivered;
}

}  // namespace murmelo::Selection
