#pragma once
// The copy rules every permission's texts are held to: three concrete bullets, a checkable privacy
// boundary, a benefit, the cost of skipping an optional permission, a real System Settings link,
// rows to tick for a drag-in list, and a dialog picture for both appearances. Findings are advice:
// the wizard prints them and carries on.
#include "permissions/QMPermission.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

struct QMPermissionSpec {
    std::string id;
    std::string title;
    std::string benefit;
    std::vector<std::string> bullets;
    std::string boundary;
    std::string settingsURL;
    bool isOptional = false;
    std::optional<std::string> costOfSkipping;
    std::vector<std::string> rowsToTick;
    bool requiresManualDrag = false;
    std::optional<std::string> dialogImageName;
    std::optional<std::function<bool()>> probe;  // never read by the rules

    static QMPermissionSpec from(const QMPermission& permission);
};

struct QMPermissionLintFinding {
    std::string permissionID;
    std::string rule;
    std::string detail;
    // "[id] rule: detail"
    std::string description() const;
    bool operator==(const QMPermissionLintFinding&) const = default;
};

namespace QMPermissionSpecLint {

using ResolveImage = std::function<bool(const std::string& name, bool dark)>;

const std::vector<std::string>& vagueBoundaryTells();

// The bundle's lookup: "<name>-dark" / "<name>-light", else the bare name.
bool bundleImageExists(const std::string& name, bool dark);

std::vector<QMPermissionLintFinding> check(const std::vector<QMPermission>& permissions);
std::vector<QMPermissionLintFinding> check(const std::vector<QMPermissionSpec>& specs, const ResolveImage& resolveImage);

// A control that must stay clean, a decoy each of five rules must catch, and an empty list. Failure
// lines go to `err`, the verdict to `out`.
bool selftest();
bool selftest(std::ostream& out, std::ostream& err);

// The seam the self-test's own test uses: a rule named here is skipped by check().
namespace Seams {
void disableRule(std::optional<std::string> rule);
}

}  // namespace QMPermissionSpecLint

}  // namespace murmelo
