// The wizard's root view: its steps, screens and footer, the actions it hands the screens, and a
// checklist row's round trip through System Settings. Its refresh is in QMPermissionWizardRefresh.cpp.
#include "permscreens/QMPermissionWizardView.h"

#include "permscreens/QMChecklistFlight.h"
#include "permscreens/QMDragCompanion.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "permissions/QMWizardConfiguration.h"
#include "permscreens/QMWizardHost.h"
#include "permissions/QMSystemSettingsRefresh.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/URLOpener.h"

#include <algorithm>

namespace murmelo {

using W = QMWizardConfiguration;

// alive_ starts as a new shared pointer to this view, and the view holds the only strong
// reference. Every screen action holds it weakly, so those actions stop working once disappear
// replaces it or the view is destroyed.
QMPermissionWizardView::QMPermissionWizardView(QMWizardBrand brand, QMWizardProduct product,
                                               std::vector<QMPermission> permissions, std::function<void()> onClose,
                                               std::optional<int> initialStep,
                                               std::optional<std::map<std::string, bool>> forcedGrants, bool forcedDidAsk,
                                               std::optional<std::set<std::string>> forcedTickedDead,
                                               bool forcedRelaunched, bool forcedLegacyNotice, bool flattenForCapture,
                                               QMWizardStyle style, std::optional<std::string> forcedInSettings)
    : brand(std::move(brand)),
      product(std::move(product)),
      permissions(std::move(permissions)),
      onClose(std::move(onClose)),
      initialStep(initialStep),
      forcedGrants(std::move(forcedGrants)),
      forcedDidAsk(forcedDidAsk),
      forcedTickedDead(std::move(forcedTickedDead)),
      forcedRelaunched(forcedRelaunched),
      forcedLegacyNotice(forcedLegacyNotice),
      flattenForCapture(flattenForCapture),
      style(style),
      forcedInSettings(std::move(forcedInSettings)),
      alive_(std::make_shared<QMPermissionWizardView*>(this)) {}

// disappear cancels the timers and observers, whose closures capture the raw this, before the
// members go away.
QMPermissionWizardView::~QMPermissionWizardView() { disappear(); }

void QMPermissionWizardView::changed(Change how) {
    // With no onChange set, changes are made but reported to no one.
    if (onChange) onChange(how);
}

// ---- lifecycle ----

void QMPermissionWizardView::appear() {
    // Makes a second appear a no-op, so the ticker and observers are never added twice.
    if (appeared_) return;
    appeared_ = true;
    // Set directly: the window was sized for the step it opens on, so no refit.
    if (initialStep) step_ = *initialStep;
    // Set before the first refresh so the forced row is drawn from the start. refresh never brings
    // a forced row home.
    if (forcedInSettings) inSettingsID_ = forcedInSettings;
    // The first reading happens at once. restartFastPoll comes after appeared_ is set, because it
    // returns early on a view that has not appeared.
    refresh();
    auto& loop = platform::RunLoop::main();
    // The ticker captures the raw this; stopTimers cancels it before the view can die.
    ticker_ = loop.addTimer(tickInterval, true, [this] { refresh(); });
    restartFastPoll();
    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(platform::Application::didBecomeActiveNotification,
                                            [this](const platform::Notification&) { becameActive(); }));
    // The notification's object text names a permission id. It is ignored outside the checklist
    // style, and also when the text is missing or names no permission in this list.
    observers_.push_back(center.addObserver(checklistActNotification, [this](const platform::Notification& n) {
        if (style != QMWizardStyle::checklist) return;
        const auto id = n.objectText();
        if (!id) return;
        if (const QMPermission* p = permissionWithID(*id)) checklistAct(*p);
    }));
    // The widget builds its first content from the state set above.
    changed(Change::immediate);
}

// Each timer is cancelled before its id is dropped. The pending became-active checks go too, since
// their closures capture the raw this.
void QMPermissionWizardView::stopTimers() {
    auto& loop = platform::RunLoop::main();
    if (ticker_) loop.cancel(*ticker_);
    if (fastPoll_) loop.cancel(*fastPoll_);
    ticker_.reset();
    fastPoll_.reset();
    for (auto id : pendingChecks_) loop.cancel(id);
    pendingChecks_.clear();
}

// step_ and the readings are kept. Only a later appear resubscribes, and it resets the step only
// when initialStep is given.
void QMPermissionWizardView::disappear() {
    stopTimers();
    auto& center = platform::NotificationCenter::defaultCenter();
    for (auto token : observers_) center.removeObserver(token);
    observers_.clear();
    appeared_ = false;
    // Continuations still on their way find nothing to act on.
    alive_ = std::make_shared<QMPermissionWizardView*>(this);
}

// ---- what the body shows ----

QMPermissionWizardView::Content QMPermissionWizardView::content() const {
    // Order matters: a negative step is the checklist overview in the checklist style and the
    // summary otherwise. A step at or past the count is the done screen. With 3 permissions, step
    // 3 shows done in either style.
    if (style == QMWizardStyle::checklist && step_ < 0) return Content::checklist;
    if (step_ < 0) return Content::summary;
    if (step_ >= int(permissions.size())) return Content::done;
    return Content::permission;
}

const QMPermission* QMPermissionWizardView::currentPermission() const {
    // The index is in range because content() returns permission only for 0 <= step_ < count.
    return content() == Content::permission ? &permissions[size_t(step_)] : nullptr;
}

QMPermissionWizardView::Footer QMPermissionWizardView::footer() const {
    const int count = int(permissions.size());
    Footer f;
    if (style == QMWizardStyle::checklist) {
        f.shown = step_ >= 0 && step_ < count;
        f.dividerOpacity = 0.5;
    } else {
        // Stepper example: with 1 permission, step 0 has no footer and step 1 (done) has one. With
        // 3 permissions, step 0 shows the footer with no divider.
        f.shown = step_ >= 0 && (step_ > 0 || count >= 2);
        f.dividerOpacity = step_ == 0 ? 0 : 0.5;
    }
    // A hidden footer never shows its divider.
    if (!f.shown) f.dividerOpacity = 0;
    // Back is live only on a shown footer that also passes showsBack.
    f.backLive = f.shown && showsBack();
    return f;
}

// The stepper allows Back on steps 1 through count, the done screen included. The checklist allows
// it on any permission screen, and Back returns to the overview.
bool QMPermissionWizardView::showsBack() const {
    const int count = int(permissions.size());
    if (style == QMWizardStyle::checklist) return step_ >= 0 && step_ < count;
    return step_ > 0 && step_ <= count;
}

double QMPermissionWizardView::minimumWidth() const {
    // Only the checklist overview uses the narrower width; every permission screen uses the
    // stepper's.
    return style == QMWizardStyle::checklist && step_ < 0 ? checklistWidth : stepperMinWidth;
}

double QMPermissionWizardView::minimumHeight() const {
    // Only the checklist overview's height depends on content; every other screen uses the fixed
    // minimum.
    if (!(style == QMWizardStyle::checklist && step_ < 0)) return minHeight;
    const auto& steps = W::checklistSteps();
    // The subtitle is built from the total permission count, the optional count and whether steps
    // exist, so its wrapped height can change the window.
    const long long optional =
        std::count_if(permissions.begin(), permissions.end(), [](const QMPermission& p) { return p.isOptional; });
    const std::string subtitle =
        ChecklistScreen::subtitleText(product, (long long)permissions.size(), optional, !steps.empty());
    std::vector<std::string> benefits;
    for (const auto& p : permissions) benefits.push_back(p.benefit);
    for (const auto& s : steps) benefits.push_back(s.benefit);
    // The rows are the permissions plus the steps, and each benefit adds the height it needs
    // beyond two lines.
    return checklistHeight((long long)(permissions.size() + steps.size()), subtitle, benefits);
}

ChecklistScreen QMPermissionWizardView::checklistScreen(bool dark) const {
    // The actions reach this view only while it lives: a screen may outlast it inside a widget.
    std::weak_ptr<QMPermissionWizardView*> alive = alive_;
    // inSettingsID_ is passed so the screen can draw the row that is out in System Settings.
    return ChecklistScreen(
        QMResolvedBrand(brand, dark), product, permissions, W::checklistSteps(), granted_, tickedDead_, inSettingsID_,
        [alive](const std::string& id) {
            if (auto self = alive.lock()) (*self)->act(id);
        },
        [alive] {
            if (auto self = alive.lock()) (*self)->notNow();
        },
        [alive] {
            if (auto self = alive.lock()) (*self)->finish();
        });
}

bool QMPermissionWizardView::isGranted(const std::string& id) const {
    // An id missing from the map reads as not granted.
    const auto it = granted_.find(id);
    return it != granted_.end() && it->second;
}

bool QMPermissionWizardView::isTickedDead(const std::string& id) const {
    const auto it = tickedDead_.find(id);
    return it != tickedDead_.end() && it->second;
}

// ---- steps and actions ----

void QMPermissionWizardView::setStep(int next) {
    // The same step causes no refit and no change notification.
    if (next == step_) return;
    step_ = next;
    // The refit happens only in the checklist style after appear. Its argument is true when
    // returning to the overview. The initial step bypasses this by being set directly in appear.
    if (style == QMWizardStyle::checklist && appeared_ && QMWizardHost::fitWindow) QMWizardHost::fitWindow(next < 0);
    changed(Change::immediate);
}

void QMPermissionWizardView::advance() {
    const int count = int(permissions.size());
    // In the checklist style every advance returns to the overview. The stepper stops at the done
    // screen: with count 3, step 2 goes to 3, and 3 stays 3 (a no-op in setStep).
    if (style == QMWizardStyle::checklist) setStep(-1);
    else setStep(step_ + 1 < count ? step_ + 1 : count);
}

// This returns the count when everything is granted, and 0 for an empty list; either way start
// lands on the done screen.
int QMPermissionWizardView::firstOutstanding() const {
    for (size_t i = 0; i < permissions.size(); ++i)
        if (!isGranted(permissions[i].id)) return int(i);
    return int(permissions.size());
}

void QMPermissionWizardView::start() { setStep(firstOutstanding()); }

void QMPermissionWizardView::notNow() {
    // The current readings go to the configuration before the window closes.
    W::skipOutstanding(granted_);
    if (onClose) onClose();
}

void QMPermissionWizardView::skip() {
    // Offered only on a permission's screen; a step outside the list names no permission to skip.
    const QMPermission* p = currentPermission();
    if (!p) return;
    // The skip is recorded before the step moves on.
    W::markSkipped(p->id);
    advance();
}

void QMPermissionWizardView::continueOn() { advance(); }

void QMPermissionWizardView::back() {
    if (!showsBack()) return;
    // Checklist Back returns to the overview; stepper Back goes one step earlier.
    setStep(style == QMWizardStyle::checklist ? -1 : step_ - 1);
}

void QMPermissionWizardView::finish() {
    if (onClose) onClose();
}

// Duplicate ids resolve to the first match, as in indexOf.
const QMPermission* QMPermissionWizardView::permissionWithID(const std::string& id) const {
    for (const auto& p : permissions)
        if (p.id == id) return &p;
    return nullptr;
}

std::optional<int> QMPermissionWizardView::indexOf(const std::string& id) const {
    for (size_t i = 0; i < permissions.size(); ++i)
        if (permissions[i].id == id) return int(i);
    return std::nullopt;
}

void QMPermissionWizardView::setInSettings(std::optional<std::string> id, Change how) {
    // Setting the same row again restarts nothing and reports nothing. Otherwise the fast poll
    // starts for a row that is out and stops when none is.
    if (id == inSettingsID_) return;
    inSettingsID_ = std::move(id);
    restartFastPoll();
    changed(how);
}

// No change is reported. The frames are read later for the row's snapshot, its flight and its way
// home.
void QMPermissionWizardView::setRowFrames(QMChecklistRowFrames::Value frames) { rowFrames_ = std::move(frames); }

void QMPermissionWizardView::act(const std::string& id) {
    if (const QMPermission* p = permissionWithID(id)) {
        // A copy: the act may outlive a rebuilt list only through what it captured.
        const QMPermission permission = *p;
        checklistAct(permission);
        return;
    }
    // An id that is no permission may be a checklist step. The step is marked out in System
    // Settings before its start runs, and an unknown id does nothing.
    for (const auto& s : W::checklistSteps()) {
        if (s.id != id) continue;
        setInSettings(s.id, Change::spring);
        if (s.start) s.start();
        return;
    }
}

void QMPermissionWizardView::checklistAct(const QMPermission& permission) {
    auto& companion = QMDragCompanion::shared();
    const std::string id = permission.id;
    // With no index, no screen is shown, but the trip through System Settings still happens.
    const auto index = indexOf(id);
    // The row out in System Settings comes back: its helper panel goes, and it is no longer out.
    auto leaveSettings = [&] {
        if (!inSettingsID_) return;
        companion.hide(*inSettingsID_);
        setInSettings(std::nullopt, Change::immediate);
    };
    // A row ticked in System Settings whose grant does not take: the repair guidance on its own screen.
    if (isTickedDead(id) && index) {
        leaveSettings();
        setStep(*index);
        return;
    }
    const QMWizardProduct product = this->product;
    // This branch shows the permission's own screen and opens its pane, with no companion and no
    // row flight.
    if (W::checklistNeedsOwnScreen(permission.openURL(), permission.requiresManualDrag)) {
        leaveSettings();
        if (index) setStep(*index);
        // The request is skipped for a permission routed to Input Monitoring.
        if (permission.request && *permission.request && !permission.routesToInputMonitoring()) (*permission.request)();
        QMSystemSettingsRefresh::open(permission.openURL(), product, [] {
            if (QMWizardHost::stepAsideForSettings) QMWizardHost::stepAsideForSettings(stepAsideTries);
        });
        return;
    }
    // Pressing the row that is already out reopens System Settings without asking again.
    const bool alreadyOut = inSettingsID_ == id;
    // Another row that is out loses its helper panel before this row takes its place.
    if (inSettingsID_ && *inSettingsID_ != id) companion.hide(*inSettingsID_);
    std::optional<platform::Rect> rowRect;
    std::optional<QImage> rowPicture;
    // With no reported frame there is no rect and no picture, so the arrival is built from
    // neither.
    if (const auto it = rowFrames_.find(id); it != rowFrames_.end()) {
        rowRect = it->second;
        rowPicture = QMWizardHost::snapshot ? QMWizardHost::snapshot(it->second) : std::nullopt;
    }
    // With the spring; this also starts the fast poll.
    setInSettings(id, Change::spring);
    if (!alreadyOut && permission.request && *permission.request && !permission.routesToInputMonitoring())
        (*permission.request)();
    auto arrival = QMChecklistFlight::arrivalFor(std::move(rowPicture), rowRect);
    // The continuation captures the permission and arrival by value and no view state.
    QMSystemSettingsRefresh::open(permission.openURL(), product, [permission, arrival] {
        if (QMWizardHost::stepAsideForSettings) QMWizardHost::stepAsideForSettings(stepAsideTries);
        // A drag-capable permission gets the companion, a manual-drag one gets Finder, and any
        // other gets only the step aside.
        if (QMDragCompanion::isDragCapable(permission)) {
            QMDragCompanion::showConfigured(permission, QMDragCompanion::Mode::manualAdd, arrival);
        } else if (permission.requiresManualDrag) {
            // No helper serves this list: Finder shows the app so the person drags it in by hand.
            platform::URLOpener::revealInFileViewer({platform::Bundle::bundlePath()});
        }
    });
}

// ---- the app becoming active ----

void QMPermissionWizardView::becameActive() {
    // Only a live checklist with a row out schedules the check; a forced row is never checked.
    if (style == QMWizardStyle::checklist && !forcedInSettings && inSettingsID_) {
        const std::string seen = *inSettingsID_;
        auto& loop = platform::RunLoop::main();
        // The id sits in a shared holder so the closure can erase its own entry from
        // pendingChecks_. It is filled when postAfter returns, before the delay runs out.
        auto holder = std::make_shared<platform::RunLoop::TimerId>(0);
        *holder = loop.postAfter(becameActiveDelay, [this, seen, holder] {
            pendingChecks_.erase(*holder);
            activationCheck(seen);
        });
        pendingChecks_.insert(*holder);
    }
    // The refresh runs at once; the check follows after becameActiveDelay.
    refresh();
}

void QMPermissionWizardView::activationCheck(const std::string& seenID) {
    // A row that changed or came back in the meantime is left alone.
    if (inSettingsID_ != seenID) return;
    // If the companion was last shown for another row, this one stays out.
    if (QMDragCompanion::shared().lastShownID != seenID) return;
    // The helper still up means the person is still busy in System Settings.
    if (QMPermissionDragHelper::shared().isShowing()) return;
    // Clearing the row also stops the fast poll.
    setInSettings(std::nullopt, Change::spring);
}

void QMPermissionWizardView::grantUpdate(std::map<std::string, bool> readings) {
    // Equal readings are not reported, so refresh's else branch decides whether anything changed.
    if (readings == granted_) return;
    granted_ = std::move(readings);
    changed(style == QMWizardStyle::checklist ? Change::spring : Change::immediate);
}

// ---- the fast poll ----

void QMPermissionWizardView::restartFastPoll() {
    auto& loop = platform::RunLoop::main();
    // Cancelling first keeps at most one fast poll running.
    if (fastPoll_) loop.cancel(*fastPoll_);
    fastPoll_.reset();
    // Only a live view polls; a staged render's in-Settings row is drawn, never polled.
    if (!appeared_ || forcedInSettings || !inSettingsID_) return;
    fastPoll_ = loop.addTimer(fastPollInterval, true, [this] {
        // The poll also stops itself once no row is out, even without a setInSettings call.
        if (!inSettingsID_) {
            if (fastPoll_) platform::RunLoop::main().cancel(*fastPoll_);
            fastPoll_.reset();
            return;
        }
        refresh();
    });
}

}  // namespace murmelo
