/*
 * Builds the words the wizard shows for its product. qmTrimmed strips Unicode white space from
 * both ends of UTF-8 text. The constructor keeps a headline only when it has something besides
 * white space. Each of the heading, lead line, reopen place and display name falls back from
 * configured text to a phrase built on the name.
 */
#include "permissions/QMWizardProduct.h"

#include "platform/Bundle.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace murmelo {

// Works in UTF-16 indices but steps by code point with moveIndex32, so a surrogate pair is tested
// as one character; for example "  Hi\n" moves start to 2 and end back to 4, giving "Hi".
std::string qmTrimmed(const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    int32_t start = 0, end = u.length();
    // White space and newlines: every character with the White_Space property.
    while (start < end && u_isUWhiteSpace(u.char32At(start))) start = u.moveIndex32(start, 1);
    // The backward walk stops at start, so text made only of white space yields an empty string
    // and the indices never cross.
    while (end > start) {
        const int32_t prev = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(prev))) break;
        end = prev;
    }
    std::string out;
    u.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

// The headline is tested before it is moved, so a headline of "  " trims to empty and is stored as
// absent, while " Go " is kept untrimmed.
QMWizardProduct::QMWizardProduct(std::string name_, std::string slug_, std::optional<std::string> reopenHint_,
                                 std::optional<std::string> summaryLead_, std::optional<std::string> headline_,
                                 std::vector<std::string> legacyBundleIdentifiers_,
                                 std::vector<QMOwnedBundleFolder> ownedBundleFolders_)
    : name(std::move(name_)),
      slug(std::move(slug_)),
      reopenHint(std::move(reopenHint_)),
      summaryLead(std::move(summaryLead_)),
      headline(headline_ && !qmTrimmed(*headline_).empty() ? std::move(headline_) : std::nullopt),
      legacyBundleIdentifiers(std::move(legacyBundleIdentifiers_)),
      ownedBundleFolders(std::move(ownedBundleFolders_)) {}

std::string QMWizardProduct::setupHeading() const { return headline ? *headline : "Set up " + name; }

// Only the summary lead is trimmed here; a lead of only spaces falls through to the headline test,
// so with no headline the result is absent even though a lead was set.
std::optional<std::string> QMWizardProduct::leadLine() const {
    if (summaryLead) {
        std::string lead = qmTrimmed(*summaryLead);
        if (!lead.empty()) return lead;
    }
    if (!headline) return std::nullopt;
    return "Set up " + name + ".";
}

std::string QMWizardProduct::reopenPlace() const { return reopenHint ? *reopenHint : name + " Settings"; }

// Reads the running bundle's info rather than the configured product, so the result differs from
// name whenever the bundle declares either key as text.
std::string QMWizardProduct::bundleDisplayName() const {
    if (auto display = platform::Bundle::info("CFBundleDisplayName")) return *display;
    if (auto bundleName = platform::Bundle::info("CFBundleName")) return *bundleName;
    return name;
}

}  // namespace murmelo
