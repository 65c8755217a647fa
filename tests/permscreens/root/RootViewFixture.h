#pragma once
// The wizard's root view on the virtual clock and desktop: scripted permissions whose readings,
// ticked rows, probe calls and prompts a test sets and counts; the record written to a file of the
// test's own; the relaunch through the real successor path with a shell that starts at once and a
// terminate request that is only counted.
#include "permscreens/QMChecklistFlight.h"
#include "permscreens/QMDragCompanion.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "permissions/QMPermissionProbes.h"
#include "permissions/QMPermissionState.h"
#include "permwizard/QMPermissionWizard.h"
#include "permscreens/QMPermissionWizardView.h"
#include "permwizard/QMRestartBookkeeping.h"
#include "permissions/QMSystemSettingsRefresh.h"

#include "core/Brand.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Screens.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace murmelo::test {

namespace Pane = QMPermissionProbes::Pane;
using W = QMPermissionWizard;
using View = QMPermissionWizardView;
using RS = QMPermissionWizard::RestartSurvival;

// What the scripted permissions read, and what was asked of them.
struct Machine {
    std::map<std::string, bool> grants;
    std::map<std::string, bool> ticks;
    std::map<std::string, int> probes;
    std::map<std::string, int> requests;
    int totalProbes() const {
        int n = 0;
        for (const auto& [id, count] : probes) n += count;
        return n;
    }
};

class RootViewTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Privacy::Script::reset();
        platform::URLOpener::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        platform::WindowList::Script::reset();
        platform::Screens::set({{"Built-in", {0, 0, 1728, 1080}, {0, 0, 1728, 1080}, 2}});
        W::resetConfiguration();
        QMPermissionState::resetProcessState();
        QMSystemSettingsRefresh::resetForTesting();
        QMDragCompanion::shared().hide();
        QMDragCompanion::shared().reset();
        record = platform::Paths::home() + "/permissions.json";
        QMPermissionState::fileURLOverride() = record;
        W::successorShell = "/bin/true";
        W::terminateApp = [this] { ++terminations; };
        W::liveWorkHold = nullptr;
    }
    void TearDown() override {
        view.reset();
        QMDragCompanion::shared().hide();
        QMDragCompanion::shared().reset();
        for (int id : QMChecklistFlight::liveIDs()) QMChecklistFlight::land(id);
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QMPermissionState::fileURLOverride().reset();
        W::successorShell = "/bin/sh";
        W::terminateApp = [] {};
        W::liveWorkHold = nullptr;
        W::resetConfiguration();
        QMSystemSettingsRefresh::resetForTesting();
        platform::WindowList::Script::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        platform::Privacy::Script::reset();
        platform::URLOpener::reset();
        platform::Screens::reset();
        platform::Clock::useReal();
    }

    // A permission read from `machine`, its row tick read from there too, its prompt counted.
    QMPermission perm(const std::string& id, const std::string& url = Pane::screenRecording(), bool optional = false,
                      bool manualDrag = false, bool restarts = true) {
        Machine* m = &machine;
        return QMPermission(
            id, "Title " + id, "Benefit of " + id + ".", {"It hears you.", "It types for you.", "It stays on this Mac."},
            "It never reads anything else.", url,
            [m, id] {
                ++m->probes[id];
                return m->grants[id];
            },
            QMPermission::Probe([m, id] { return m->ticks[id]; }), QMPermission::Request([m, id] { ++m->requests[id]; }),
            optional, optional ? std::optional<std::string>("Without it, nothing of " + id + ".") : std::nullopt, {},
            std::nullopt, true, std::nullopt, std::nullopt, manualDrag, restarts);
    }

    // The kit configured with `list` (so skips and the record use it) and a root view over it.
    View& make(std::vector<QMPermission> list, QMWizardStyle style = QMWizardStyle::checklist,
               std::optional<int> initialStep = std::nullopt,
               std::optional<std::map<std::string, bool>> forcedGrants = std::nullopt,
               std::optional<std::set<std::string>> forcedDead = std::nullopt,
               std::optional<std::string> forcedInSettings = std::nullopt) {
        W::configure({"App", "app"}, Brand::wizard(), list, false);
        view = std::make_unique<View>(Brand::wizard(), QMWizardProduct("App", "app"), std::move(list),
                                      [this] { ++closes; }, initialStep, std::move(forcedGrants), false,
                                      std::move(forcedDead), false, false, false, style, std::move(forcedInSettings));
        return *view;
    }

    // Virtual time in steps of 10 ms, the main loop's posted work run after each.
    static void advance(double seconds) {
        const int steps = int(seconds / 0.01 + 0.5);
        for (int i = 0; i < steps; ++i) {
            platform::Clock::advance(0.01);
            platform::RunLoop::main().drainPosted();
        }
    }

    bool recordWritten() const { return platform::Files::exists(record); }
    void forgetRecord() const { std::remove(record.c_str()); }

    // System Settings running with its main window at `frame`.
    static void settingsComesUp(platform::Rect frame = {400, 300, 715, 640}) {
        platform::RunningApps::Launch how;
        how.bundleIdentifier = QMPermissionDragHelper::settingsBundleID;
        how.localizedName = "System Settings";
        const pid_t pid = platform::RunningApps::launch(how);
        platform::WindowList::Entry e;
        e.ownerPID = pid;
        e.ownerName = "System Settings";
        e.bundleIdentifier = QMPermissionDragHelper::settingsBundleID;
        e.frame = frame;
        platform::WindowList::Script::add(e);
        platform::Workspace::Script::setFront(pid);
    }

    Machine machine;
    std::unique_ptr<View> view;
    std::string record;
    int terminations = 0;
    int closes = 0;
};

}  // namespace murmelo::test
