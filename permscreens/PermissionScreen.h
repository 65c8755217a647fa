#pragma once
// One permission's screen in the stepper style, as a value: the inputs the root view hands it on every
// refresh, the view state it keeps while it is shown (asked, seconds waited, restarting, a fresh-copy
// question out), every text and block choice from the step row down to the status line, the primary
// button's action, and the screen's reactions (the grant arriving, leaving the window, each second of
// waiting, a fresh copy's answer). Qt-free; PermissionScreenWidget draws it. The view state is shared
// by every value of the same screen: the widget carries it from one refresh's value to the next.
#include "permissions/QMPermission.h"
#include "permissions/QMWizardConfiguration.h"
#include "permscreens/QMWizardHost.h"
#include "permscreens/QMResolvedBrand.h"
#include "permissions/QMWizardProduct.h"
#include "platform/RunLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo {

// The fourteen inputs, in the root view's order.
struct PermissionScreenInputs {
    QMResolvedBrand brand;
    bool isDark = false;
    QMWizardProduct product;
    QMPermission permission;
    long long index = 0;
    long long total = 0;
    bool isGranted = false;
    bool isTickedDead = false;        // ticked in System Settings, not honoured in this process
    bool forcedDidAsk = false;        // staged render: as if asked
    bool forcedRelaunched = false;    // staged render: as if a relaunch was tried
    bool forcedLegacyNotice = false;  // staged render: the legacy notice and the "still open" line
    bool flattenForCapture = false;   // no scroll view: a captured image shows the whole screen
    std::function<void()> onSkip;
    std::function<void()> onContinue;
};

class PermissionScreen : public PermissionScreenInputs {
public:
    // What the screen keeps while it is shown; never reset by the screen itself.
    struct ViewState {
        bool didAsk = false;
        int waitedSeconds = 0;
        bool restarting = false;
        bool freshInFlight = false;
        bool left = false;  // the screen left the window
        std::optional<platform::RunLoop::TimerId> waitTicker;
        std::optional<PermissionScreenInputs> latest;  // the newest value's inputs, for the ticker and late answers
        std::function<void()> changed;  // the view redraws after a tick or an answer changed the state
        ViewState() = default;
        ViewState(const ViewState&) = delete;
        ViewState& operator=(const ViewState&) = delete;
        ~ViewState();  // a ticker still scheduled is cancelled with the state
    };

    PermissionScreen(QMResolvedBrand brand, bool isDark, QMWizardProduct product, QMPermission permission,
                     long long index, long long total, bool isGranted, bool isTickedDead, bool forcedDidAsk,
                     bool forcedRelaunched, bool forcedLegacyNotice, bool flattenForCapture,
                     std::function<void()> onSkip, std::function<void()> onContinue);

    std::shared_ptr<ViewState> state;
    // This value takes over an earlier value's view state (the same screen, rebuilt with new readings).
    void carryStateFrom(const PermissionScreen& earlier);

    // ---- the blocks, top to bottom ----
    enum class Badge { none, granted, optional };
    enum class Block { legacyNotice, repairCallout, guidance, staleRowHint };
    std::string stepText() const;  // "Step 2 of 4"
    bool showsHero() const { return permission.hero.has_value(); }
    bool showsMark() const { return !showsHero(); }  // the hero replaces the mark
    Badge badge() const;
    // The blocks between the boundary callout and the actions area, in order.
    std::vector<Block> middleBlocks() const;
    // The pane's privacy service exists and was cleared of earlier copies' grants (or staged so).
    bool legacyCleared() const;
    std::string legacyNoticeText() const;
    std::optional<std::string> settingsRestartLine() const;
    // Guidance: the restart line as its own row, the dialog picture's name, the rows to tick.
    bool showsGuidanceRestartLine() const;
    std::optional<std::string> rowNote() const;  // absent while the legacy notice shows
    bool showsRowsPart() const;
    bool showsRowList() const;  // the heading and the entries
    std::string rowsHeading() const;
    // A dialog picture 138 high and as wide as its aspect gives; 298.08 when it reports no height.
    static constexpr double dialogHeight = 138;
    static double dialogWidth(double imageWidth, double imageHeight);
    // Repair callout.
    bool relaunchTried() const;
    static constexpr const char* repairTitle = "Turned on in System Settings, but not working";
    std::string repairParagraph() const;
    std::vector<std::string> repairSteps() const;  // empty before a relaunch
    // Stale row hint.
    static constexpr const char* staleHintTitle = "Already switched on? Add it once more";
    std::string staleHintParagraph() const;
    std::vector<std::string> staleHintSteps() const;
    static constexpr double staleRowHintSeconds = 45;
    // The rule on its own (the wizard's self-test checks the same rule the screen draws by).
    static bool showsStaleRowHint(bool isWaiting, bool forcedDidAsk, bool isTickedDead, bool restarting,
                                  double waitedSeconds);

    // ---- the actions area ----
    bool isWaiting() const;
    std::string primaryLabel() const;
    std::string openLabel() const;  // "Open " + pane title + " Settings"
    // The three labels one button width is measured from: open, "Waiting for macOS", "Continue".
    std::vector<std::string> sizingLabels() const;
    static constexpr double primaryFontSize = 13.5, arcGap = 8, labelPadX = 22, minButtonWidth = 230,
                            minButtonHeight = 36, buttonRadius = 9;
    using Measure = std::function<double(const std::string&)>;
    // W: the widest sizing label, rounded up, plus 26.
    double labelMinimumWidth(const Measure& measure) const;
    // The whole button: the label content (arc and gap while waiting) at least W, padded, at least 230.
    double primaryButtonWidth(const Measure& measure) const;
    std::string primaryAccessibilityLabel() const;
    void primaryAction() const;
    std::optional<std::string> skipLabel() const;  // none while granted
    enum class Status { granted, waiting, costOfSkipping, hint };
    Status statusKind() const;
    static constexpr double statusMinHeight = 50;
    // The status line without its link (the waiting status's plain text for `waiting`).
    std::string statusText() const;
    std::string waitLine() const;
    struct WaitingStatus {
        std::string text;  // the wait line
        bool link = false;  // followed by " Quit and Reopen" (a link) and "."
    };
    WaitingStatus waitingStatus() const;
    static constexpr const char* linkWords = "Quit and Reopen";
    static const std::string quitAndReopenURL;
    // The status line's links: the quit-and-reopen link relaunches the app in front; any other goes to
    // the system's opener. True when handled here.
    static bool handleLink(const std::string& url);
    bool showsDragGuide() const;

    // ---- reactions ----
    void grantArrived() const;   // isGranted turned true (not the value the screen started with)
    void leftWindow() const;     // the screen disappeared
    void waitTick() const;       // one fire of the wait ticker
    void checkFreshProcess() const;
    void freshAnswer(const QMWizardConfiguration::FreshAnswer& answer) const;
    // The one-second wait ticker on the main run loop; stopped when the screen leaves.
    void startWaitTicker() const;
    void stopWaitTicker() const;

private:
    explicit PermissionScreen(std::shared_ptr<ViewState> state);
    bool asked() const { return state->didAsk || forcedDidAsk; }
    int waited() const { return state->waitedSeconds; }
    bool restarting() const { return state->restarting; }
};

}  // namespace murmelo
