// The root view's refresh: every permission read again, the dead ticks, the checklist steps, the
// row out in System Settings brought home once its grant reads on, the record written when a grant
// changed, and the one quiet relaunch when Accessibility was switched on but this process cannot see it.
#include "permscreens/QMPermissionWizardView.h"

#include "permscreens/QMChecklistFlight.h"
#include "permissions/QMPermissionProbes.h"
#include "permissions/QMWizardConfiguration.h"
#include "permscreens/QMWizardHost.h"
#include "platform/Clock.h"

namespace murmelo {

using W = QMWizardConfiguration;

void QMPermissionWizardView::refresh() {
    std::map<std::string, bool> grants;
    std::map<std::string, bool> dead;
    // Present but empty, the forced map forces no reading, yet still turns the live checks off.
    const bool readForced = forcedGrants && !forcedGrants->empty();
    for (const auto& p : permissions) {
        bool reading = false;
        if (readForced && forcedGrants->count(p.id)) reading = forcedGrants->at(p.id);
        else reading = p.probe ? p.probe() : false;
        grants[p.id] = reading;
        bool asGranted = reading;

        if (!forcedGrants && p.settingsURL == QMPermissionProbes::Pane::accessibility()) {
            const bool denyNow = QMPermissionProbes::listenEventDenied();
            if (denyNow) sawListenDeny_ = true;
            const bool blocked = p.restartsOnStaleGrant && QMWizardHost::restartBlocked && QMWizardHost::restartBlocked(p.id);
            if (p.restartsOnStaleGrant && !blocked &&
                W::shouldAutoRelaunch(sawListenDeny_, denyNow, reading, W::relaunchAttempted(p.id))) {
                // Listening was denied earlier and is allowed now, yet Accessibility still reads off:
                // this process keeps a stale reading that only a new process loses.
                W::markRelaunchAttempted(p.id);
                if (QMWizardHost::relaunchApp && QMWizardHost::relaunchApp(true)) return;
                // Declined (live work holds the app, or no successor started): not counted as tried,
                // so a later tick tries again; until then the permission reads as it is.
                W::clearRelaunchAttempted(p.id);
            }
        }

        if (asGranted) {
            dead[p.id] = false;
            W::clearRelaunchAttempted(p.id);
        } else if (forcedTickedDead) {
            dead[p.id] = forcedTickedDead->count(p.id) > 0;
        } else {
            dead[p.id] = p.checkboxProbe && *p.checkboxProbe ? (*p.checkboxProbe)() : false;
        }
    }
    bool anyChange = dead != tickedDead_;
    tickedDead_ = std::move(dead);

    if (style == QMWizardStyle::checklist) {
        for (const auto& s : W::checklistSteps()) {
            if (readForced && forcedGrants->count(s.id)) grants[s.id] = forcedGrants->at(s.id);
            else grants[s.id] = s.isDone ? s.isDone() : false;
        }
    }

    if (!forcedInSettings && inSettingsID_) {
        const auto it = grants.find(*inSettingsID_);
        if (it != grants.end() && it->second) {
            const std::string id = *inSettingsID_;
            if (indexOf(id)) {
                std::optional<platform::Rect> home;
                if (step_ < 0) {
                    if (const auto frame = rowFrames_.find(id); frame != rowFrames_.end())
                        home = QMWizardHost::screenRect ? QMWizardHost::screenRect(frame->second) : std::nullopt;
                }
                QMChecklistFlight::returnHome(home, id);
            }
            inSettingsID_.reset();
            restartFastPoll();
            anyChange = true;
        }
    }

    if (grants != granted_) {
        grantUpdate(std::move(grants));
        // The configured list, not this view's: a staged view never narrows the record.
        W::recordStateChanged();
    } else if (anyChange) {
        changed(style == QMWizardStyle::checklist ? Change::spring : Change::immediate);
    }
}

}  // namespace murmelo
