#pragma once
// The permission wizard's controller: it configures the model for this process, decides at launch
// whether the wizard opens and how, owns the one window and its place beside System Settings, asks a
// fresh copy of the app about grants this process cannot see and restarts quietly for them, and
// answers the wizard's command-line questions. Everything runs on the main thread.
#include "core/QMWizardBrand.h"
#include "permissions/QMWizardConfiguration.h"
#include "permscreens/QMChecklistModel.h"
#include "permissions/QMWizardStyle.h"
#include "permscreens/QMDragCompanion.h"
#include "platform/NotificationCenter.h"
#include "platform/Window.h"

#include <QImage>

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {
class AppWindow;
}
class QWidget;

namespace murmelo {

class QMPermissionWizard : public QMWizardConfiguration {
public:
    static double contentHeight;  // 700: the stepper window's preferred content height
    static bool quietMode;        // the last decision run was a quiet check
    static constexpr const char* midSetupRelaunchKey = "QMPermWizard.midSetupRelaunchAt";
    // The wizard window and its observers (the launch decision and the window own them).
    static platform::AppWindow* window;
    static std::optional<platform::NotificationCenter::Token> closeObserver;
    static std::optional<platform::NotificationCenter::Token> broughtForwardToken;
    // The last pause sentence written, so a repeat is not written again (the quiet restart owns it).
    static std::optional<std::string> lastPauseLine;

    // Configures the kit for this process: product, brand and the routed permissions; the copy rules'
    // findings to standard error; the prior record read; the installed launch marked; and, when
    // `writeState` and the run is no command-line question, the record written. Called again, it
    // replaces product, brand and list. It also connects the model's hand-offs to the wizard.
    static void configure(QMWizardProduct product, QMWizardBrand brand, std::vector<QMPermission> permissions,
                          bool writeState);
    // The loss notice's click opens the wizard's window (unless a test put its own opener there).
    static void connectModel();
    // What the root view and the screens ask of the controller (`QMWizardHost`): relaunch, restart or
    // present, the window's fit, place and pictures, and bringing the window forward.
    static void connectScreens();
    // The window closed: the record written once, the close observer removed.
    static void windowDidClose();
    // Back to the state before configure (tests).
    static void resetConfiguration();

    // ---- the launch decision (QMWizardLaunchDecision.cpp; main loop) ----
    static constexpr double defaultSettle = 1.5;          // before a launch decision runs
    static constexpr double broughtForwardSettle = 0.3;   // after the app comes forward
    static constexpr double midSetupMarkLifetime = 300;   // seconds a relaunch mark stays fresh
    // The launch entry: decide(settle, false).
    static void presentIfNeeded(double settle = defaultSettle);
    // A check that never opens the window: losses become the loss notice, whose click handler is
    // installed first.
    static void checkQuietly(double settle = defaultSettle);
    // A copy the system did not launch as an app stops at once with its one line; otherwise one
    // decision pass runs `settle` seconds later on the main loop.
    static void decide(double settle, bool quiet);
    // Quiet: the loss notice. Otherwise the window now (the app active, or relaunched mid-setup) or
    // at the next bring-forward. The mid-setup mark is used up either way.
    static void presentOrSurface(const std::vector<std::string>& outstanding);
    // At most one pending observation; when the app next becomes active a new decision runs 0.3 s later.
    static void presentWhenBroughtForward();
    // Stores now (seconds since 1970) as the mid-setup relaunch mark.
    static void markMidSetupRelaunch();
    // Reads and removes the mark; true when it is a number above 0, not after `now` and under 300 s old.
    static bool takeMidSetupRelaunchMark(double now);

    // ---- the window (QMWizardWindow.cpp; main loop) ----
    // Opens the wizard window, or brings the one that exists forward; nothing before configure.
    static void present(bool activate);
    // activate: key, front, and the application activated ignoring other apps; else front only.
    static void show(platform::AppWindow& window, bool activate);
    // Closes the window when there is one, then the close upkeep in any case.
    static void close();
    struct ContentSize {
        double width = 0, height = 0;
    };
    // The window's content size for a style: the usable height is the main screen's visible height
    // (none: contentHeight) less the screen margin; the checklist is 580 wide and no taller than its
    // rows need, the stepper 660 wide, capped at contentHeight and never below 560.
    static ContentSize windowContentSize(QMWizardStyle style, std::optional<double> visibleHeight);

    // ---- the fresh-process check (QMFreshProcessCheck.cpp) ----
    static constexpr const char* permissionCheckFlag = "--permission-check";
    // Installs both hooks: a fresh child with a 4 s limit, and the quiet restart.
    static void enableFreshProcessCheck();
    // Starts this program with the single argument "--permission-check" and reads the grants it
    // prints, polling every 50 ms against the deadline; absent for every failure. Blocks its thread.
    static std::optional<std::map<std::string, bool>> askFreshChild(double timeout);
    // The answer in a child's output: the last line beginning "{", an object of booleans only.
    static std::optional<std::map<std::string, bool>> parseFreshAnswer(std::string_view output);
    // The child's side: the configured permissions' readings as one sorted JSON line; 0, or 2.
    static int runPermissionCheckCLI();
    // The executable the fresh child runs (tests); absent: this program's own.
    static std::optional<std::string> freshChildExecutable;
    static std::optional<std::string> accessibilityID();
    static bool canAskFreshForAccessibility();
    static void askFreshAboutAccessibility(std::function<void(std::optional<bool>)> completion);
    enum class AccessibilityAsk { nothing, askFresh, restart, prompt };
    static AccessibilityAsk askDecision(bool silent, std::optional<bool> fresh, bool freshAvailable);

    // ---- quiet restart and relaunch (QMQuietRestart.cpp) ----
    enum class StaleVerdict { restart, present };
    // Restarts quietly when a fresh copy holds every outstanding id and the budget, opt-outs, pauses
    // and the live-work hold allow it (true: this process is about to quit); otherwise writes the
    // pause sentence once, presents the wizard when asked, and answers false.
    static bool restartOrPresent(const std::vector<std::string>& outstanding, const FreshAnswer& fresh,
                                 bool presentOtherwise);
    static StaleVerdict staleVerdict(const std::vector<std::string>& outstandingIDs, const FreshAnswer& fresh,
                                     int recentRestarts, int limit);
    static std::set<std::string> restartOptedOut();
    static bool restartEligible(const std::vector<std::string>& outstandingIDs, const std::set<std::string>& optedOut,
                                const std::set<std::string>& didNotHold);
    // The moment of use: a prompt was due although a fresh copy holds the pane's permission.
    static bool restartForUnseenPane(const std::string& pane);
    static bool restartForUnseenAccessibility();
    static bool restartInBackground();
    static std::string successorScript(pid_t pid, const std::string& bundlePath, bool background);
    // Quits and reopens through the successor script; false when it did not (held, or no successor).
    static bool relaunchApp(bool background);
    // Why the app must not quit now (a dictation captured or typed, a meeting recorded); unset or
    // none: free. The app sets it at launch.
    static std::function<std::optional<std::string>()> liveWorkHold;
    // Opens the wizard window (activate: taking focus): present(activate) unless a test replaces it.
    static std::function<void(bool activate)> presentWizard;
    // The shell the successor runs in, and the application's terminate request (tests replace them).
    static std::string successorShell;
    static std::function<void()> terminateApp;

    // ---- restart bookkeeping (QMRestartBookkeeping.h) ----
    struct StaleRestarts;
    struct RestartSurvival;
    struct StaleRecheck;
    // The sentence that says why a restart the fresh copy asked for does not happen; none when it
    // is no pause.
    static std::optional<std::string> restartPause(const std::vector<std::string>& outstanding, const FreshAnswer& fresh,
                                                   double now);
    // "8:25pm", "9pm", "10am" in the system time zone.
    static std::string pauseTime(double secondsSince1970);
    // The stale-grant machinery's self-test: one summary line; true when every case passed.
    static bool staleSelftest();
    // Removes the self-test's scratch defaults suite; the app sets it (this folder does not link it).
    static std::function<void(const std::string& suite)> discardScratch;
    // ---- the wizard's command line: the lint with the self-tests, the demos ----
    // "--permission-lint" with the whole argument list: "--selftest" runs the wizard's five
    // self-tests, "--checklist-demo" and "--drag-demo [pane]" their demos, anything else lints the
    // configured permissions' copy and checks the record file for another writer. The exit status.
    static int runLintCLI(const std::vector<std::string>& args);
    // A live run of the drag helper on one pane, one JSON line a second; refused unless
    // "QM_DRAG_DEMO" is "1" and nobody touched the Mac for 120 s. Ends through `exitProcess`.
    static int runDragDemo(const std::string& paneName, const std::vector<std::string>& args);
    // The checklist's hands-off run on a test Mac (the arguments are not consulted): 9 off a test Mac,
    // 2 outside the checklist style; otherwise its last step ends the process with 0 through
    // `exitProcess`, and 0 is returned only when the run loop comes back (tests).
    static int runChecklistDemo(const std::vector<std::string>& args);
    // "--permission-windowshot <folder>": every window state of the wizard, forced instead of read,
    // drawn dark then light into PNG files with a fit verdict each, and the drag helper card in its
    // three modes. 0 when every picture was written and every frame fits, 1 otherwise, 2 before
    // configure. Lines on `out`; the unconfigured line on `err`.
    static int runWindowshotCLI(const std::string& outDir);
    static int runWindowshotCLI(const std::string& outDir, std::ostream& out, std::ostream& err);
    // How a demo ends the process once its run is over; tests record the status and stop the loop.
    static std::function<void(int status)> exitProcess;
    // ---- the checklist ----
    // The checklist's self-checks (placement, style, height, steps, names, rows, ask); prints one line
    // and answers true when nothing failed.
    static bool checklistSelftest();

    // ---- the window beside System Settings (main thread; nothing without a window) ----
    static constexpr double checklistWidth = 580;
    static constexpr double stepperWidth = 660;
    static constexpr double stepperMinHeight = 560;
    static constexpr double screenMargin = 24;
    static constexpr double stepAsideRetry = 0.1;
    // Sizes the window for the checklist or one permission's own screen, keeping its top-left corner;
    // animated unless reduce motion is on.
    static void fitWindow(bool checklist);
    // Moves the window beside System Settings when they overlap, waiting (0.1 s a try, on the main
    // loop, finding the window afresh each time) while System Settings has no window yet.
    static void stepAsideForSettings(int tries = 12);
    // The wizard's frame beside System Settings within `visible`, or none (no overlap, or no room).
    static std::optional<platform::Rect> sideBySide(const platform::Rect& wizard, const platform::Rect& settings,
                                                    const platform::Rect& visible, double gap = 16);
    // A rectangle of the root view (top-left coordinates of the window's content) in screen coordinates.
    static std::optional<platform::Rect> screenRect(const platform::Rect& viewRect);
    // A rectangle in a view's own coordinates: y kept when the view is flipped, else measured from the bottom.
    static platform::Rect localRect(const platform::Rect& rect, bool flipped, double boundsHeight);
    static platform::Rect localRect(const platform::Rect& rect, const QWidget& view);
    // A picture of part of the wizard's content (only the part inside it); none without a window or
    // content, or when the part lies wholly outside.
    static std::optional<QImage> snapshot(const platform::Rect& viewRect);
    // The widget hosting the root view in the wizard window, or none.
    static QWidget* contentWidget();

private:
    // One pass of the launch decision; a pass inside the settle window may schedule the next.
    static void decideAndPresent(std::optional<double> settleUntil, double settleStarted);
    // The fresh copy's word on the outstanding grants (when both hooks are set), then presentOrSurface.
    static void presentUnlessStale(const std::vector<std::string>& outstanding);
};

}  // namespace murmelo
