#pragma once
// The wizard window's root view as a model: the current step, the latest reading of every permission,
// the dead ticks, the checklist row that is out in System Settings and the row frames; which screen
// the step shows, the footer and its Back button, the actions the screens are handed, a checklist
// row's round trip through System Settings, and the refresh that re-reads every permission on a 1 s
// ticker (four times a second while a row is out in System Settings). No Qt here: the widget that
// draws it is QMPermissionWizardViewWidget. Main thread only.
#include "core/QMWizardBrand.h"
#include "permscreens/ChecklistScreen.h"
#include "permscreens/DoneScreen.h"
#include "permscreens/PermissionScreen.h"
#include "permscreens/QMChecklistModel.h"
#include "permissions/QMPermission.h"
#include "permissions/QMWizardProduct.h"
#include "permissions/QMWizardStyle.h"
#include "permscreens/SummaryScreen.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo {

class QMPermissionWizardView {
public:
    static constexpr double minHeight = 560;
    static constexpr double checklistWidth = 580;
    // The stepper's screens and a permission's own screen.
    static constexpr double stepperMinWidth = 620;
    static constexpr double tickInterval = 1.0;
    static constexpr double fastPollInterval = 0.25;
    static constexpr double becameActiveDelay = 0.3;
    static constexpr int stepAsideTries = 12;

    // Which screen the step shows; a permission's screen is for the permission at `step`.
    enum class Content { checklist, summary, done, permission };
    // Whether a state change moves with the checklist's spring or at once.
    enum class Change { immediate, spring };
    struct Footer {
        bool shown = false;
        double dividerOpacity = 0;
        // Back stays in place but is transparent, ignores clicks and is hidden from accessibility.
        bool backLive = false;
    };

    // Stores every argument unchanged. The live wizard passes the configured brand, product and list,
    // its close action, no initial step, nothing forced and the style in force.
    QMPermissionWizardView(QMWizardBrand brand, QMWizardProduct product, std::vector<QMPermission> permissions,
                           std::function<void()> onClose, std::optional<int> initialStep = std::nullopt,
                           std::optional<std::map<std::string, bool>> forcedGrants = std::nullopt,
                           bool forcedDidAsk = false, std::optional<std::set<std::string>> forcedTickedDead = std::nullopt,
                           bool forcedRelaunched = false, bool forcedLegacyNotice = false, bool flattenForCapture = false,
                           QMWizardStyle style = QMWizardStyles::current(),
                           std::optional<std::string> forcedInSettings = std::nullopt);
    // Stops the ticker, the fast poll and the pending checks: nothing of this view runs afterwards.
    ~QMPermissionWizardView();
    QMPermissionWizardView(const QMPermissionWizardView&) = delete;
    QMPermissionWizardView& operator=(const QMPermissionWizardView&) = delete;

    // ---- inputs, stored unchanged ----
    const QMWizardBrand brand;
    const QMWizardProduct product;
    const std::vector<QMPermission> permissions;
    const std::function<void()> onClose;
    const std::optional<int> initialStep;
    const std::optional<std::map<std::string, bool>> forcedGrants;
    const bool forcedDidAsk;
    const std::optional<std::set<std::string>> forcedTickedDead;
    const bool forcedRelaunched;
    const bool forcedLegacyNotice;
    const bool flattenForCapture;
    const QMWizardStyle style;
    const std::optional<std::string> forcedInSettings;

    // ---- view state ----
    int step() const { return step_; }
    const std::map<std::string, bool>& granted() const { return granted_; }
    const std::map<std::string, bool>& tickedDead() const { return tickedDead_; }
    const std::optional<std::string>& inSettingsID() const { return inSettingsID_; }
    const QMChecklistRowFrames::Value& rowFrames() const { return rowFrames_; }
    bool sawListenDeny() const { return sawListenDeny_; }
    bool appeared() const { return appeared_; }

    // Told after every change of the state above (the widget rebuilds its content).
    std::function<void(Change)> onChange;

    // ---- lifecycle ----
    // The view appears: the initial step, the forced in-Settings row, a refresh, then the 1 s ticker,
    // the became-active and demo subscriptions. A second call does nothing.
    void appear();
    // The view goes away: ticker, fast poll, subscriptions and pending checks stop.
    void disappear();

    // ---- what the body shows ----
    Content content() const;
    // The permission of a permission screen (the one at `step`); none on any other screen.
    const QMPermission* currentPermission() const;
    Footer footer() const;
    bool showsBack() const;
    // The frame's minimum: the checklist's width and the height its rows need on the checklist,
    // else 620 × 560.
    double minimumWidth() const;
    double minimumHeight() const;
    // The checklist screen for the current readings, its actions wired to this view.
    ChecklistScreen checklistScreen(bool dark) const;
    // The stepper's screens for the current readings, their actions wired to this view (their
    // actions do nothing once the view is gone). The permission screen is the one of `step`; none
    // while the step shows no permission.
    SummaryScreen summaryScreen(bool dark) const;
    DoneScreen doneScreen(bool dark) const;
    std::optional<PermissionScreen> permissionScreen(bool dark) const;
    // Each permission's reading, false when absent.
    bool isGranted(const std::string& id) const;
    bool isTickedDead(const std::string& id) const;

    // ---- actions the screens and the footer are handed ----
    void start();          // the summary's "Get Started": the first outstanding permission
    void notNow();         // "Not now", "Skip for now": every permission reading off skipped, then closed
    void skip();           // a permission screen's skip: that permission skipped, then on
    void continueOn();     // a permission screen's continue once granted
    void back();           // the footer's Back (nothing while Back is not live)
    void finish();         // the checklist's and the done screen's "Done"
    void advance();
    int firstOutstanding() const;
    // A checklist row's button by id: a permission's round trip, a step's start, or nothing.
    void act(const std::string& id);
    // A permission's row button: repair on its own screen, a switch-only pane, or the trip through
    // System Settings with the drag companion and the row's flight.
    void checklistAct(const QMPermission& permission);
    // The rows reported where they are (replaces the map).
    void setRowFrames(QMChecklistRowFrames::Value frames);
    // The application became active: the 0.3 s check of the row out in System Settings, then a refresh.
    void becameActive();
    // The check itself, with the row seen out when the app became active: the row comes back when it is
    // still the one out, the drag helper was last shown for it and is gone now.
    void activationCheck(const std::string& seenID);
    // New readings replace the grant map: with the checklist's spring, or at once in the stepper.
    void grantUpdate(std::map<std::string, bool> readings);
    // Re-reads every permission (see the source for the order of its steps).
    void refresh();

    // ---- sizing of the checklist window ----
    // 84 points a row (at least one row) + 262, plus what a subtitle needs beyond one line (system font
    // 13 pt in 508 pt) and, while rows may grow, what each benefit needs beyond two lines (12 pt in 304
    // pt); each extra rounded up and never negative.
    static double checklistHeight(long long rows, const std::optional<std::string>& subtitle,
                                  const std::vector<std::string>& benefits);
    // What the checklist subtitle needs beyond one line of the system font at 13 pt in 508 pt, whole
    // points, never negative.
    static double checklistSubtitleExtra(const std::string& subtitle);
    // What `text` needs beyond `allowance` in the system font of `pointSize` wrapped at `width`,
    // rounded up to whole points and never negative (the subtitle's and the rows' extra heights).
    static double extraHeight(const std::string& text, double pointSize, double width, const std::string& allowance);
    // The measured height of `text` wrapped at `width` in the system font of `pointSize`.
    static double textHeight(const std::string& text, double pointSize, double width);

private:
    void setStep(int next);
    void setInSettings(std::optional<std::string> id, Change how);
    void restartFastPoll();
    void stopTimers();
    void changed(Change how);
    const QMPermission* permissionWithID(const std::string& id) const;
    std::optional<int> indexOf(const std::string& id) const;

    int step_ = -1;
    std::map<std::string, bool> granted_;
    std::map<std::string, bool> tickedDead_;
    std::optional<std::string> inSettingsID_;
    QMChecklistRowFrames::Value rowFrames_;
    bool sawListenDeny_ = false;
    bool appeared_ = false;

    std::optional<platform::RunLoop::TimerId> ticker_;
    std::optional<platform::RunLoop::TimerId> fastPoll_;
    std::set<platform::RunLoop::TimerId> pendingChecks_;
    std::vector<platform::NotificationCenter::Token> observers_;
    // Continuations that may run after the view is gone (System Settings opening) hold this weakly.
    std::shared_ptr<QMPermissionWizardView*> alive_;
};

}  // namespace murmelo
