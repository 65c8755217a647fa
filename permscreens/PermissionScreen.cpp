/*
 * Implements the screen's choices from its inputs plus the shared ViewState, its primary action
 * and its timed reactions. primaryAction sets didAsk; the one-second ticker then calls waitTick,
 * which counts seconds and, every third second, may run the fresh-process hook off the main
 * thread, whose answer returns on the main run loop to freshAnswer and may start a restart through
 * the host. Late callbacks hold only a weak_ptr to the ViewState and rebuild a value from
 * state->latest, so they read the newest inputs and do nothing once the state is gone. Each state
 * change ends by calling changed so the view redraws.
 */
#include "permscreens/PermissionScreen.h"

#include "permissions/QMBundleTwins.h"
#include "permscreens/QMDragCompanion.h"
#include "permissions/QMLegacyIdentityRepair.h"
#include "permissions/QMPermissionProbes.h"
#include "permissions/QMSystemSettingsRefresh.h"
#include "platform/Bundle.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace murmelo {

namespace {

// Casting through unsigned char keeps bytes above 127 valid arguments to std::tolower; used to
// compare app names without regard to case in waitLine.
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

const std::string stillOpenLine =
    "System Settings is still open from before, so it points at the old copy. Opening it quits it in the background "
    "and reopens it at this list; nothing else on your screen is touched.";

}  // namespace

// Matched exactly in handleLink, which relaunches instead of opening it.
const std::string PermissionScreen::quitAndReopenURL = "qm-wizard://quit-and-reopen";

// Destroying the last value's state cancels its ticker; the ticker's callback holds only a
// weak_ptr, so it never keeps the state alive.
PermissionScreen::ViewState::~ViewState() {
    if (waitTicker) platform::RunLoop::main().cancel(*waitTicker);
}

PermissionScreen::PermissionScreen(QMResolvedBrand brand, bool isDark, QMWizardProduct product, QMPermission permission,
                                   long long index, long long total, bool isGranted, bool isTickedDead,
                                   bool forcedDidAsk, bool forcedRelaunched, bool forcedLegacyNotice,
                                   bool flattenForCapture, std::function<void()> onSkip,
                                   std::function<void()> onContinue)
    : PermissionScreenInputs{std::move(brand), isDark, std::move(product), std::move(permission), index, total,
                             isGranted, isTickedDead, forcedDidAsk, forcedRelaunched, forcedLegacyNotice,
                             flattenForCapture, std::move(onSkip), std::move(onContinue)},
      state(std::make_shared<ViewState>()) {
    // Records these inputs so the ticker and late answers rebuild a value that sees them.
    state->latest = static_cast<const PermissionScreenInputs&>(*this);
}

// Rebuilds a value from the newest recorded inputs; latest is set by both the public constructor
// and carryStateFrom.
PermissionScreen::PermissionScreen(std::shared_ptr<ViewState> s) : PermissionScreenInputs(*s->latest), state(std::move(s)) {}

// Adopting the earlier state keeps didAsk, the seconds waited and the running ticker; latest is
// overwritten so later ticks read this refresh's inputs. This value's own fresh state is released,
// and its destructor cancels any ticker it had.
void PermissionScreen::carryStateFrom(const PermissionScreen& earlier) {
    if (earlier.state == state) return;
    state = earlier.state;
    state->latest = static_cast<const PermissionScreenInputs&>(*this);
}

// ---- blocks ----

std::string PermissionScreen::stepText() const {
    // index is zero-based: index 1, total 4 gives "Step 2 of 4".
    return "Step " + std::to_string(index + 1) + " of " + std::to_string(total);
}

PermissionScreen::Badge PermissionScreen::badge() const {
    // Granted wins over optional.
    if (isGranted) return Badge::granted;
    return permission.isOptional ? Badge::optional : Badge::none;
}

bool PermissionScreen::legacyCleared() const {
    const auto service = QMLegacyIdentityRepair::tccService(permission.settingsURL);
    // A pane without a privacy service never shows the notice, even when staged with
    // forcedLegacyNotice.
    if (!service) return false;
    return forcedLegacyNotice || QMLegacyIdentityRepair::Status::shared().clearedServices().count(*service) > 0;
}

std::vector<PermissionScreen::Block> PermissionScreen::middleBlocks() const {
    // Order: the legacy notice, then either the repair callout or the guidance (both only while
    // not granted), then the stale row hint as showsStaleRowHint decides.
    std::vector<Block> out;
    if (!isGranted) {
        if (legacyCleared()) out.push_back(Block::legacyNotice);
        out.push_back(isTickedDead ? Block::repairCallout : Block::guidance);
    }
    if (showsStaleRowHint(isWaiting(), forcedDidAsk, isTickedDead, restarting(), waited()))
        out.push_back(Block::staleRowHint);
    return out;
}

std::string PermissionScreen::legacyNoticeText() const {
    std::string text = "Old copies of " + product.name + " were holding this permission; they are cleared. Turn on " +
                       product.bundleDisplayName() + " once more.";
    // The plus line and the restart line are appended only when present.
    if (const auto plus = QMWizardConfiguration::plusLine(permission, platform::Bundle::bundlePath())) text += " " + *plus;
    if (const auto line = settingsRestartLine()) text += " " + *line;
    return text;
}

std::optional<std::string> PermissionScreen::settingsRestartLine() const {
    // Staged, or not asked yet while opening would quit a stale System Settings: the warning.
    // After asking, with a recorded restart: the past-tense report. Otherwise no line.
    if (forcedLegacyNotice) return stillOpenLine;
    if (!asked() && QMSystemSettingsRefresh::wouldQuitNow(product)) return stillOpenLine;
    if (asked() && QMSystemSettingsRefresh::Status::shared().restartedAt())
        return std::string("System Settings was restarted in the background so it lists this copy; nothing else on "
                           "your screen was touched.");
    return std::nullopt;
}

// While the legacy notice shows, its text already carries the restart line, so guidance does not
// repeat it.
bool PermissionScreen::showsGuidanceRestartLine() const { return !legacyCleared() && settingsRestartLine().has_value(); }

std::optional<std::string> PermissionScreen::rowNote() const {
    // The legacy notice replaces the row note.
    if (legacyCleared()) return std::nullopt;
    return permission.rowNote;
}

bool PermissionScreen::showsRowList() const {
    const auto& rows = permission.rowsToTick;
    // A single row equal to the product's name adds nothing to what the guidance says, so the list
    // hides; two or more rows always show.
    return !rows.empty() && !(rows.size() == 1 && rows[0] == product.name);
}

bool PermissionScreen::showsRowsPart() const { return rowNote().has_value() || showsRowList(); }

std::string PermissionScreen::rowsHeading() const {
    const auto n = permission.rowsToTick.size();
    // Required rows: two gives "both", three gives "all 3"; optional rows get the per-app wording.
    if (n == 1) return "Turn on this entry:";
    if (permission.rowsAreAllRequired) {
        const bool two = n == 2;
        return "Turn on " + (two ? std::string("both") : "all " + std::to_string(n)) +
               " of these entries. macOS treats them as separate apps, and " + product.name + " only works when " +
               (two ? "both" : "all of them") + " are on:";
    }
    return "Turn on each one you want. macOS asks per app, so turning on one does not turn on the others:";
}

double PermissionScreen::dialogWidth(double imageWidth, double imageHeight) {
    // !(h > 0) also catches NaN; zero, negative or non-finite sizes get the fixed fallback.
    // Example: 400 by 200 gives 400 * 138 / 200 = 276.
    if (!(imageHeight > 0) || !std::isfinite(imageHeight) || !std::isfinite(imageWidth)) return 298.08;
    return imageWidth * dialogHeight / imageHeight;
}

bool PermissionScreen::relaunchTried() const {
    return forcedRelaunched || QMWizardConfiguration::relaunchAttempted(permission.id);
}

std::string PermissionScreen::repairParagraph() const {
    const std::string& name = product.name;
    // Two stages: before a relaunch the paragraph asks for one; after it, the paragraph leads into
    // repairSteps.
    if (!relaunchTried())
        return "System Settings already lists " + name +
               " as on, yet macOS is not honoring that grant for this copy of the app. A grant takes effect at the "
               "app's next launch, so start with a relaunch. " +
               name + " comes straight back, and this window reopens if there is anything left to do.";
    return "A relaunch did not fix it, so the row that is on almost certainly belongs to an older copy of " + name +
           ". macOS ties each grant to the exact app that asked, and a moved or updated copy inherits nothing. Repair "
           "it in the pane:";
}

std::vector<std::string> PermissionScreen::repairSteps() const {
    // Empty before a relaunch, so the callout then shows only the paragraph.
    if (!relaunchTried()) return {};
    const std::string& name = product.name;
    return {"Turn the " + name + " row off, and remove it with the minus button if one is shown.",
            "Back here, click Enable " + permission.title + ": macOS adds this copy to the list.",
            "Turn the new row on, then relaunch " + name + " once more."};
}

std::string PermissionScreen::staleHintParagraph() const {
    return "If " + product.name +
           " already shows as on in that list, the switch belongs to an earlier copy of the app, and macOS honors it "
           "only for that copy. Adding it again takes a few seconds:";
}

std::vector<std::string> PermissionScreen::staleHintSteps() const {
    const std::string& name = product.name;
    return {"In System Settings, turn " + name + " off, select it, and click the minus button under the list.",
            "Back here, click Waiting for macOS. It reopens the list and macOS adds this copy.",
            "Switch the new " + name + " row on. This screen moves on by itself."};
}

// ---- actions ----

bool PermissionScreen::isWaiting() const {
    // Before a relaunch is tried, a ticked-dead permission is not waiting: the primary button
    // relaunches instead.
    return asked() && !isGranted && (!isTickedDead || relaunchTried());
}

std::string PermissionScreen::openLabel() const { return "Open " + permission.paneTitle() + " Settings"; }

std::string PermissionScreen::primaryLabel() const {
    // Priority: granted, relaunch pending, asked, then the first open.
    if (isGranted) return "Continue";
    if (isTickedDead && !relaunchTried()) return "Relaunch " + product.name;
    if (asked()) return "Waiting for macOS";
    return openLabel();
}

// The relaunch label is left out; primaryButtonWidth covers it through the measured content.
std::vector<std::string> PermissionScreen::sizingLabels() const { return {openLabel(), "Waiting for macOS", "Continue"}; }

double PermissionScreen::labelMinimumWidth(const Measure& measure) const {
    double widest = 0;
    for (const auto& label : sizingLabels()) widest = std::max(widest, measure(label));
    // Example: widest label 141.3 gives 142 + 26 = 168.
    return std::ceil(widest) + 26;
}

double PermissionScreen::primaryButtonWidth(const Measure& measure) const {
    // While waiting, 13 for the arc plus arcGap. Example: label 120, W 168, waiting: max(168, 141)
    // + 44 = 212, raised to 230.
    const double content = measure(primaryLabel()) + (isWaiting() ? 13 + arcGap : 0);
    return std::max(minButtonWidth, std::max(labelMinimumWidth(measure), content) + 2 * labelPadX);
}

std::string PermissionScreen::primaryAccessibilityLabel() const {
    if (isWaiting())
        return "Waiting for macOS to switch on " + permission.title + ". Press to open System Settings again.";
    return primaryLabel();
}

void PermissionScreen::primaryAction() const {
    if (isGranted) {
        if (onContinue) onContinue();
        return;
    }
    // The same test as relaunchTried, so a second press goes on to open System Settings.
    if (isTickedDead && !forcedRelaunched && !QMWizardConfiguration::relaunchAttempted(permission.id)) {
        // A grant takes effect at the next launch: relaunching comes before sending the person anywhere.
        QMWizardConfiguration::markRelaunchAttempted(permission.id);
        if (QMWizardHost::relaunchApp) QMWizardHost::relaunchApp(false);
        return;
    }
    // Set before opening, so pressing again while waiting reopens System Settings.
    state->didAsk = true;
    // A permission routed to Input Monitoring skips its own request and opens that pane instead.
    const bool routed = permission.routesToInputMonitoring();
    if (!routed && permission.request && *permission.request) (*permission.request)();
    const std::string target = routed ? QMPermissionProbes::Pane::inputMonitoring() : permission.settingsURL;
    // A copy is captured because the callback can run after this value is gone.
    const QMPermission p = permission;
    QMSystemSettingsRefresh::open(target, product, [p] {
        // After System Settings opens: the drag companion when it can help, else a file viewer
        // showing the app bundle when a manual drag is required.
        if (QMDragCompanion::isDragCapable(p))
            QMDragCompanion::showConfigured(p, QMDragCompanion::Mode::manualAdd, std::nullopt);
        else if (p.requiresManualDrag)
            platform::URLOpener::revealInFileViewer({platform::Bundle::bundlePath()});
    });
}

std::optional<std::string> PermissionScreen::skipLabel() const {
    if (isGranted) return std::nullopt;
    // Optional permissions read "Skip", required ones "Skip for now".
    return std::string(permission.isOptional ? "Skip" : "Skip for now");
}

PermissionScreen::Status PermissionScreen::statusKind() const {
    if (isGranted) return Status::granted;
    // Ticked-dead counts as waiting even before any ask.
    if (asked() || isTickedDead) return Status::waiting;
    if (permission.costOfSkipping) return Status::costOfSkipping;
    return Status::hint;
}

std::string PermissionScreen::statusText() const {
    switch (statusKind()) {
        case Status::granted: return permission.title + " is on.";
        case Status::waiting: return waitLine();
        // statusKind returns costOfSkipping only when the text is present.
        case Status::costOfSkipping: return *permission.costOfSkipping;
        case Status::hint: break;
    }
    return "Opens System Settings at the " + permission.title + " list.";
}

std::string PermissionScreen::waitLine() const {
    const std::string& name = product.name;
    // Restarting wins, then ticked-dead, then the wording for a product with twin names.
    if (restarting()) return "macOS has switched it on. Restarting " + name + " so it can see that.";
    if (isTickedDead)
        return "The repair above is the path here. This screen keeps checking, and the moment the grant really works "
               "it turns green.";
    const auto plus = QMWizardConfiguration::plusLine(permission, platform::Bundle::bundlePath());
    // Only the first twin name is used; listedSo decides between "shows it as" and "may be listed
    // as".
    const auto twins = QMBundleTwins::names(name);
    if (!twins.empty()) {
        const std::string& t = twins.front();
        const auto listed = QMBundleTwins::listedNames(platform::Bundle::bundlePath());
        const bool listedSo = std::any_of(listed.begin(), listed.end(),
                                          [&](const std::string& n) { return lowered(n) == lowered(t); });
        std::string line = "Switch on " + name + " in the list that just opened. " +
                           (listedSo ? "Some lists show it as \u201C" + t + "\u201D."
                                     : "It may be listed as \u201C" + t +
                                           "\u201D, the name of another copy of this app on this Mac. Look for that row too.");
        if (plus) line += " " + *plus;
        // After 25 seconds the line ends with a colon, leading into the quit-and-reopen link.
        if (waited() >= 25) line += " Already on? macOS is reporting it only to a newly launched copy:";
        return line;
    }
    // Ends with a question that the link answers when waitingStatus shows it.
    return "Switch on " + name + " in the list that just opened. " + (plus ? *plus + " " : std::string()) +
           "This screen moves on by itself. Still waiting after a minute?";
}

PermissionScreen::WaitingStatus PermissionScreen::waitingStatus() const {
    // No link while restarting, or while a relaunch is still the primary action.
    return {waitLine(), !restarting() && !(isTickedDead && !relaunchTried())};
}

bool PermissionScreen::handleLink(const std::string& url) {
    // Handled here; every other URL goes to the system's opener and reports false.
    if (url == quitAndReopenURL) {
        if (QMWizardHost::relaunchApp) QMWizardHost::relaunchApp(false);
        return true;
    }
    platform::URLOpener::open(url);
    return false;
}

bool PermissionScreen::showsDragGuide() const {
    // Only when there is no dialog picture to show and the list must be filled by hand.
    return !isGranted && !isTickedDead && !permission.dialogImageName && permission.requiresManualDrag;
}

// ---- reactions ----

void PermissionScreen::grantArrived() const { QMDragCompanion::shared().confirm(permission.id); }

void PermissionScreen::leftWindow() const {
    // Marked first so a fresh answer arriving later is ignored.
    state->left = true;
    stopWaitTicker();
    QMDragCompanion::shared().hide(permission.id);
}

void PermissionScreen::waitTick() const {
    // Seconds count only after asking.
    if (!asked()) return;
    state->waitedSeconds += 1;
    checkFreshProcess();
    if (state->changed) state->changed();
}

void PermissionScreen::checkFreshProcess() const {
    // At most one fresh-copy question at a time, none while staged or already restarting.
    if (forcedDidAsk || restarting() || state->freshInFlight) return;
    // Asks on seconds 3, 6, 9 and so on.
    if (waited() < 3 || waited() % 3 != 0) return;
    // The hook must exist and be callable.
    if (!(QMWizardConfiguration::freshProcessGrants && *QMWizardConfiguration::freshProcessGrants)) return;
    state->freshInFlight = true;
    const auto hook = *QMWizardConfiguration::freshProcessGrants;
    std::weak_ptr<ViewState> weak = state;
    // The hook starts a child copy of the app and waits for it: never on the main thread.
    platform::Task::detached([hook, weak] {
        auto answer = hook();
        // The answer is handed back on the main run loop.
        platform::RunLoop::main().post([weak, answer = std::move(answer)] {
            // Rebuilt from the newest inputs; if the state is gone, the answer is dropped.
            if (const auto s = weak.lock()) PermissionScreen(s).freshAnswer(answer);
        });
    });
}

void PermissionScreen::freshAnswer(const QMWizardConfiguration::FreshAnswer& answer) const {
    // Cleared first, so a later tick may ask again even when this answer is ignored.
    state->freshInFlight = false;
    // A screen that has left, or a grant that has landed, needs no restart.
    if (state->left || isGranted) return;
    if (!answer || answer->empty()) return;
    const auto it = answer->find(permission.id);
    // A restart only when the fresh copy reports this permission granted.
    if (it == answer->end() || !it->second) return;
    // Set before the host call so a redraw shows restarting; reset when the host is absent or
    // declines.
    state->restarting = true;
    if (!(QMWizardHost::restartOrPresent && QMWizardHost::restartOrPresent({permission.id}, answer, false)))
        state->restarting = false;
    if (state->changed) state->changed();
}

void PermissionScreen::startWaitTicker() const {
    // Starting twice keeps one ticker; clearing left lets a returning screen accept answers again.
    if (state->waitTicker) return;
    state->left = false;
    std::weak_ptr<ViewState> weak = state;
    // Repeats every second; holds only a weak_ptr to the state.
    state->waitTicker = platform::RunLoop::main().addTimer(1.0, true, [weak] {
        if (const auto s = weak.lock()) PermissionScreen(s).waitTick();
    });
}

void PermissionScreen::stopWaitTicker() const {
    // Without a ticker there is nothing to cancel, so a second stop does nothing.
    if (!state->waitTicker) return;
    platform::RunLoop::main().cancel(*state->waitTicker);
    state->waitTicker.reset();
}

}  // namespace murmelo
