#include "delivery/InsertionContext.h"

#include "input/RemoteSeat.h"
#include "platform/FocusedField.h"
#include "platform/Workspace.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace murmelo::InsertionContext {
namespace {

namespace AX = platform::AX;

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Halves of a pair cut off by a window of units are dropped, never turned into text.
std::string wholeText(std::u16string units) {
    if (!units.empty() && isLow(units.front())) units.erase(0, 1);
    if (!units.empty() && isHigh(units.back())) units.pop_back();
    std::string out;
    icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())).toUTF8String(out);
    return out;
}

}  // namespace

bool hasEditableTarget() {
    if (!AX::isProcessTrusted()) return true;
    const auto front = platform::Workspace::frontmostApplication();
    if (!front) return true;
    if (RemoteSeat::isRemoteViewer(front->bundleIdentifier)) return true;  // the field is on the other machine
    if (AX::focusedElement(front->pid, messagingTimeout)) return true;
    // A busy app (or one past the timeout) may well have a field: only a plain refusal says no.
    return AX::lastError() == AX::errCannotComplete;
}

std::optional<std::string> precedingText() {
    if (!AX::isProcessTrusted()) return std::nullopt;
    const auto front = platform::Workspace::frontmostApplication();
    if (!front) return std::nullopt;
    const auto element = AX::focusedElement(front->pid, messagingTimeout);
    if (!element) return std::nullopt;
    const auto selection = AX::selectedTextRange(*element, messagingTimeout);
    if (!selection) return std::nullopt;
    const int64_t caret = selection->location;
    const int64_t start = std::max<int64_t>(caret - limit, 0);
    if (caret - start < 1) return std::string();
    if (auto text = AX::stringForRange(*element, {start, caret - start}, messagingTimeout)) return wholeText(*text);
    // No string for the range (or a caret past the text): take the same window from the value.
    const auto value = AX::valueUnits(*element, messagingTimeout);
    if (!value) return std::nullopt;
    const int64_t end = std::min<int64_t>(std::max<int64_t>(caret, 0), static_cast<int64_t>(value->size()));
    const int64_t from = std::max<int64_t>(end - limit, 0);
    if (from >= end) return std::string();
    return wholeText(value->substr(static_cast<size_t>(from), static_cast<size_t>(end - from)));
}

}  // namespace murmelo::InsertionContext
