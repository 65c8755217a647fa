/*
 * Checks permission catalogue entries against rules for their copy, links and pictures, and
 * carries a self-test of those rules. Checking live entries first turns each one into a spec
 * holding only the fields the rules read, then checks the specs against the bundle's images;
 * checking specs runs eight numbered rules per entry, each able to add findings tagged with the
 * entry's id and the rule's name. One rule name at a time can be switched off through
 * Seams::disableRule, kept in a function-local static that every check reads. The self-test runs a
 * control that must pass, a decoy that must fail and an empty list, and reports to the given
 * streams.
 */
#include "permissions/QMPermissionSpecLint.h"

#include "permissions/QMPermissionProbes.h"
#include "permissions/QMWizardProduct.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <iostream>
#include <set>

namespace murmelo {

// Only the fields the lint reads are copied; probes, request, hero and row notes are left out, and
// the last spec field is left empty.
QMPermissionSpec QMPermissionSpec::from(const QMPermission& p) {
    return QMPermissionSpec{p.id,         p.title,           p.benefit,    p.bullets,
                            p.boundary,   p.settingsURL,     p.isOptional, p.costOfSkipping,
                            p.rowsToTick, p.requiresManualDrag, p.dialogImageName, std::nullopt};
}

// Example: "[control.screen] deep-link: settingsURL is not …".
std::string QMPermissionLintFinding::description() const { return "[" + permissionID + "] " + rule + ": " + detail; }

namespace QMPermissionSpecLint {
namespace {

// Holds one rule name at most: setting another replaces it, and nothing turns every rule back on.
std::optional<std::string>& disabledRule() {
    static std::optional<std::string> rule;
    return rule;
}

// Lowering uses ICU's root locale, so the result does not depend on the user's locale rules.
std::string lowered(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The URL's scheme: the text before the first ":", when that is a valid scheme (a letter, then
// letters, digits, "+", "-" or "."); nothing otherwise.
std::optional<std::string> scheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    const std::string s = url.substr(0, colon);
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(s[0])) return std::nullopt;
    for (char c : s)
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    return s;
}

}  // namespace

namespace Seams {
void disableRule(std::optional<std::string> rule) { disabledRule() = std::move(rule); }
}  // namespace Seams

// These are matched as substrings of the lower-cased boundary, so each must itself be written in
// lower case.
const std::vector<std::string>& vagueBoundaryTells() {
    static const std::vector<std::string> tells = {
        "we take your privacy seriously", "industry-standard", "bank-level",       "your privacy matters",
        "we value your privacy",          "secure and private", "we respect your privacy"};
    return tells;
}

// The bare-name fallback of resolveDialogImage counts, so a single picture satisfies both
// appearances.
bool bundleImageExists(const std::string& name, bool dark) {
    return QMPermission::resolveDialogImage(name, dark).has_value();
}

std::vector<QMPermissionLintFinding> check(const std::vector<QMPermission>& permissions) {
    std::vector<QMPermissionSpec> specs;
    specs.reserve(permissions.size());
    for (const auto& p : permissions) specs.push_back(QMPermissionSpec::from(p));
    return check(specs, bundleImageExists);
}

// Findings come out in entry order and, within one entry, in rule order; an empty list gives none.
std::vector<QMPermissionLintFinding> check(const std::vector<QMPermissionSpec>& specs, const ResolveImage& resolveImage) {
    std::vector<QMPermissionLintFinding> findings;
    std::set<std::string> seen;
    for (const auto& spec : specs) {
        // The disabled rule is tested at each finding, so switching one off silences only that
        // rule's findings.
        auto add = [&](const std::string& rule, std::string detail) {
            if (disabledRule() && *disabledRule() == rule) return;
            findings.push_back({spec.id, rule, std::move(detail)});
        };
        // 1: every later holder of an id is flagged, never the first.
        if (!seen.insert(spec.id).second) add("duplicate-id", "two permissions share the id '" + spec.id + "'");
        // 2: three concrete bullets, none blank.
        if (spec.bullets.size() != 3)
            add("three-bullets", "needs exactly 3 concrete bullets, has " + std::to_string(spec.bullets.size()) +
                                     ". One benefit line is not enough; three specifics is what converts.");
        // Blank bullets add one finding per entry however many there are, and that can come on top
        // of the wrong-count finding under the same rule name.
        for (const auto& bullet : spec.bullets)
            if (qmTrimmed(bullet).empty()) {
                add("three-bullets", "a bullet is blank");
                break;
            }
        // 3: a boundary that states a limit and is no marketing line.
        const std::string boundary = qmTrimmed(spec.boundary);
        if (boundary.empty()) {
            add("privacy-boundary",
                "no boundary sentence. This is the highest-value element in the flow: say what the app will NOT do.");
        } else {
            const std::string low = lowered(boundary);
            // The limit words are searched in the lower-cased text; "no" counts only when a space
            // follows it.
            if (!contains(low, "never") && !contains(low, "only") && !contains(low, "does not") && !contains(low, "no "))
                add("privacy-boundary",
                    "boundary does not state a limit. A boundary names what is NOT done ('only…, never…'), it does not "
                    "describe the feature.");
            // A marketing line adds at most one finding, which may come alongside the
            // missing-limit finding.
            for (const auto& tell : vagueBoundaryTells())
                if (contains(low, tell)) {
                    add("privacy-boundary", "boundary is marketing, not a checkable commitment: '" + boundary + "'");
                    break;
                }
        }
        // 4: a benefit.
        if (qmTrimmed(spec.benefit).empty()) add("benefit", "no one-line benefit tied to the outcome");
        // 5: what declining an optional permission costs.
        if (spec.isOptional && (!spec.costOfSkipping || qmTrimmed(*spec.costOfSkipping).empty()))
            add("cost-of-skipping",
                "optional permission does not say what declining costs. A flow that lets someone say no, and says what "
                "no costs, earns trust.");
        // 6: a System Settings link.
        if (scheme(spec.settingsURL) != std::optional<std::string>("x-apple.systempreferences"))
            add("deep-link", "settingsURL is not an x-apple.systempreferences: pane link ('" + spec.settingsURL +
                                 "'). 'Open Settings and find it' is the failure this replaces.");
        // 7: a drag-in list names its rows.
        if (spec.requiresManualDrag && spec.rowsToTick.empty())
            add("rows-to-tick",
                "a drag-in permission must name the exact row(s) to add, or the animation teaches a gesture with no "
                "target.");
        // 8: a dialog picture for both appearances.
        if (spec.dialogImageName) {
            const std::string& name = *spec.dialogImageName;
            // An all-whitespace name counts as empty and is not looked up.
            if (qmTrimmed(name).empty()) {
                add("dialog-image", "dialogImageName is set but empty.");
            } else if (!resolveImage(name, true) || !resolveImage(name, false)) {
                add("dialog-image", "dialogImageName '" + name +
                                        "' does not resolve for both themes in this bundle, so the wizard will silently "
                                        "show no dialog picture in at least one appearance. Ship '" +
                                        name + "-dark' and '" + name + "-light', or a single '" + name +
                                        "' that suits both.");
            }
        }
    }
    return findings;
}

bool selftest() { return selftest(std::cout, std::cerr); }

bool selftest(std::ostream& out, std::ostream& err) {
    bool ok = true;
    // The control must pass every rule with the real bundle lookup; having no dialog picture, it
    // leaves rule 8 unexercised.
    const QMPermissionSpec control{"control.screen",
                                   "Screen Recording",
                                   "So it can see the window you are pointing at.",
                                   {"Read the frontmost window", "Capture a region you select",
                                    "Skip anything you have not opened"},
                                   "Only captures when you actively use these features, never in the background.",
                                   QMPermissionProbes::Pane::screenRecording(),
                                   false,
                                   std::nullopt,
                                   {},
                                   false,
                                   std::nullopt,
                                   std::nullopt};
    const auto controlFindings = check(std::vector<QMPermissionSpec>{control}, bundleImageExists);
    if (!controlFindings.empty()) {
        err << "SELFTEST FAIL: control produced findings: [";
        for (size_t i = 0; i < controlFindings.size(); ++i)
            err << (i ? ", " : "") << controlFindings[i].description();
        err << "]\n";
        ok = false;
    }

    // The decoy has one bullet, a marketing boundary with no limit word, a web link, an optional
    // flag with no cost, and a picture the resolver below always refuses; its benefit and unique
    // id mean it does not exercise the duplicate-id, benefit and rows-to-tick rules.
    const QMPermissionSpec decoy{"decoy.screen",
                                 "Screen Recording",
                                 "So it can see your screen.",
                                 {"It works better"},
                                 "We take your privacy seriously.",
                                 "https://example.com/privacy",
                                 true,
                                 std::nullopt,
                                 {},
                                 false,
                                 "qm-permission-wizard-decoy-not-a-real-resource",
                                 std::nullopt};
    const auto decoyFindings =
        check(std::vector<QMPermissionSpec>{decoy}, [](const std::string&, bool) { return false; });
    std::set<std::string> caught;
    for (const auto& f : decoyFindings) caught.insert(f.rule);
    // Each expected rule only needs to appear once, and extra findings do not fail; a rule
    // switched off through the seam makes this test fail.
    for (const char* rule : {"three-bullets", "privacy-boundary", "deep-link", "cost-of-skipping", "dialog-image"})
        if (!caught.count(rule)) {
            err << "SELFTEST FAIL: decoy was not caught by rule '" << rule << "'\n";
            ok = false;
        }

    // An empty list must give no findings.
    if (!check(std::vector<QMPermissionSpec>{}, bundleImageExists).empty()) {
        err << "SELFTEST FAIL: empty spec produced findings\n";
        ok = false;
    }

    // The counts in the success line are fixed text, not counted from the runs.
    out << (ok ? "permission-lint selftest OK (1 control clean, decoy caught by 5 rules)" : "permission-lint selftest FAILED")
        << "\n";
    err.flush();
    out.flush();
    return ok;
}

}  // namespace QMPermissionSpecLint
}  // namespace murmelo
