#pragma once
// What the window renders show: every state of the wizard window a person can meet, as a list of
// frames with the readings forced into the root view, the window size of each, and the verdict on
// whether a frame's content fits. Plain values; the rendering is QMPermissionWizard::runWindowshotCLI.
#include "permscreens/QMChecklistModel.h"
#include "permissions/QMPermission.h"
#include "permissions/QMWizardProduct.h"
#include "permissions/QMWizardStyle.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo::QMWindowshot {

struct Frame {
    std::string name;
    int step = -1;  // -1: the summary or the checklist; a permission's index; the count: the done screen
    std::set<std::string> granted;
    bool asked = false;         // the permission screen shows itself as waiting
    bool legacyNotice = false;  // the notice of grants cleared from earlier identities
    bool operator==(const Frame&) const = default;
};

struct Plan {
    std::vector<Frame> frames;
    std::map<std::string, std::string> inSettings;  // frame name → the id open in System Settings
};

inline constexpr double minimumHeight = 560;
inline constexpr const char* heightVariable = "QM_WINDOWSHOT_HEIGHT";
inline constexpr const char* rowGrowthVariable = "QM_WINDOWSHOT_ROW_GROWTH";

// The frames in order for the style in force.
Plan plan(QMWizardStyle style, const QMWizardProduct& product, const std::vector<QMPermission>& permissions,
          const std::vector<QMChecklistStep>& steps);

// The window height: the variable's value as a finite decimal number, else `fallback`.
double windowHeight(const char* variable, double fallback);
// Rows grow unless the variable is exactly "0".
bool rowGrowth(const char* variable);

struct Size {
    double width = 0, height = 0;
};
// The fixed size of one frame's window.
Size windowSize(const Frame& frame, QMWizardStyle style, double windowHeight, double checklistHeight);
// The checklist's height without the screen limit, as the window would fit it.
double checklistHeight(const QMWizardProduct& product, const std::vector<QMPermission>& permissions,
                       const std::vector<QMChecklistStep>& steps);

// The fit verdict of one frame.
struct Fit {
    std::string status;
    bool failed = false;
};
// `scroll`: the first scroll area's document height and visible height, when there is one with a
// document. `checklistPage`: the checklist style with a frame below step 0.
Fit fit(double windowHeight, std::optional<std::pair<double, double>> scroll, bool checklistPage,
        const std::set<std::string>& cutRows);

// The drag helper pictures' list name: the longest of the permissions' list names by characters,
// the first of equal length; empty for none.
std::string longestTitle(const std::vector<std::string>& titles);

// The closing lines: the count at the window height when every picture was written, else how many
// of the expected were; then, when any frame failed, the fold line naming them.
std::vector<std::string> summary(size_t written, size_t expected, double windowHeight,
                                 const std::vector<std::string>& failures);

}  // namespace murmelo::QMWindowshot
