/*
 * Builds permission descriptions whose wording follows the system's name for the Accessibility
 * pane, and chooses which settings pane to open. The constructor passes every text field through
 * paneWord against the settings URL, and replacingProbe copies the already-adapted fields through
 * the constructor again. routesToInputMonitoring sends the Accessibility permission to the Input
 * Monitoring pane when event listening is denied but accessibility is trusted.
 */
#include "permissions/QMPermission.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace murmelo {

QMPermission::QMPermission(std::string id_, std::string title_, std::string benefit_, std::vector<std::string> bullets_,
                           std::string boundary_, std::string settingsURL_, Probe probe_,
                           std::optional<Probe> checkboxProbe_, std::optional<Request> request_, bool isOptional_,
                           std::optional<std::string> costOfSkipping_, std::vector<std::string> rowsToTick_,
                           std::optional<std::string> rowNote_, bool rowsAreAllRequired_,
                           std::optional<std::string> dialogImageName_, std::optional<Hero> hero_,
                           bool requiresManualDrag_, bool restartsOnStaleGrant_)
    : id(std::move(id_)),
      title(paneWord(title_, settingsURL_)),
      benefit(paneWord(benefit_, settingsURL_)),
      boundary(paneWord(boundary_, settingsURL_)),
      settingsURL(std::move(settingsURL_)),
      probe(std::move(probe_)),
      checkboxProbe(std::move(checkboxProbe_)),
      request(std::move(request_)),
      isOptional(isOptional_),
      rowsToTick(std::move(rowsToTick_)),
      dialogImageName(std::move(dialogImageName_)),
      hero(std::move(hero_)),
      requiresManualDrag(requiresManualDrag_),
      rowsAreAllRequired(rowsAreAllRequired_),
      restartsOnStaleGrant(restartsOnStaleGrant_) {
    bullets.reserve(bullets_.size());
    // Uses the member settingsURL, because the parameter has been moved into it by this point.
    for (const auto& b : bullets_) bullets.push_back(paneWord(b, settingsURL));
    if (costOfSkipping_) costOfSkipping = paneWord(*costOfSkipping_, settingsURL);
    if (rowNote_) rowNote = paneWord(*rowNote_, settingsURL);
}

// All three must hold: the Accessibility pane, event listening denied, and accessibility trusted.
bool QMPermission::routesToInputMonitoring() const {
    return settingsURL == QMPermissionProbes::Pane::accessibility() && QMPermissionProbes::listenEventDenied() &&
           QMPermissionProbes::accessibilityTrusted();
}

std::string QMPermission::paneTitle() const {
    // Follows the same routing as openURL, so the pane named is the pane opened.
    if (routesToInputMonitoring()) return "Input Monitoring";
    if (settingsURL == QMPermissionProbes::Pane::accessibility()) return QMPermissionProbes::accessibilityPaneName();
    return title;
}

std::string QMPermission::openURL() const {
    return routesToInputMonitoring() ? QMPermissionProbes::Pane::inputMonitoring() : settingsURL;
}

QMPermission QMPermission::replacingProbe(Probe newProbe) const {
    return QMPermission(id, title, benefit, bullets, boundary, settingsURL, std::move(newProbe), checkboxProbe, request,
                        isOptional, costOfSkipping, rowsToTick, rowNote, rowsAreAllRequired, dialogImageName, hero,
                        requiresManualDrag, restartsOnStaleGrant);
}

std::string QMPermission::paneWord(const std::string& text, const std::string& pane) {
    return paneWord(text, pane, QMPermissionProbes::accessibilityPaneName());
}

std::string QMPermission::paneWord(const std::string& text, const std::string& pane, const std::string& name) {
    // Only Accessibility-pane text is rewritten, and only when the system's name differs from
    // "Accessibility".
    if (pane != QMPermissionProbes::Pane::accessibility()) return text;
    if (name == "Accessibility") return text;
    UErrorCode status = U_ZERO_ERROR;
    // Compiled once and shared by all calls; the \b anchors match whole words only. If compilation
    // fails, the pointer stays null and every call returns its text unchanged.
    static const std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("\\bAccessibility\\b"), 0, status));
    if (!pattern) return text;
    status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return text;
    // The name is literal replacement text: "$" and "\" in it must not be read as group references.
    const icu::UnicodeString given = icu::UnicodeString::fromUTF8(name);
    icu::UnicodeString literal;
    // e.g. a name "A$1" becomes "A\$1", so replaceAll inserts it literally.
    for (int32_t i = 0; i < given.length(); ++i) {
        const char16_t c = given.charAt(i);
        if (c == u'$' || c == u'\\') literal.append(u'\\');
        literal.append(c);
    }
    const icu::UnicodeString replaced = matcher->replaceAll(literal, status);
    // Any ICU failure returns the original text rather than a partial result.
    if (U_FAILURE(status)) return text;
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

std::optional<std::string> QMPermission::resolveDialogImage(const std::string& name, bool dark) {
    // Tries the "-dark" or "-light" variant first, then the plain name; e.g. "drag" in dark mode
    // tries "drag-dark", then "drag".
    if (auto variant = platform::Bundle::imageResource(name + (dark ? "-dark" : "-light"))) return variant;
    return platform::Bundle::imageResource(name);
}

}  // namespace murmelo
