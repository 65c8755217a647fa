// One refresh of the wizard's root view over four permissions read through the stand-in probes
// (Accessibility with its listen-event check, screen recording over the window list, full disk access
// through its protected files, the microphone's grant), nothing changed since the last one, so no
// record is written. Reported, not judged: a guide of 1 ms, since it runs four times a second on the
// main thread while a checklist row is out in System Settings.
#include "core/Brand.h"
#include "permissions/QMPermissionProbes.h"
#include "permissions/QMPermissionState.h"
#include "permwizard/QMPermissionWizard.h"
#include "permscreens/QMPermissionWizardView.h"
#include "platform/Clock.h"
#include "platform/Privacy.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using namespace murmelo;
namespace Pane = QMPermissionProbes::Pane;

void rootViewRefresh(benchmark::State& state) {
    // A scratch home: the grant table, the defaults and the record live there.
    char scratch[] = "/tmp/murmelo-rootview-bench-XXXXXX";
    if (!::mkdtemp(scratch)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    ::setenv("HOME", scratch, 1);
    platform::Clock::useVirtual();
    QMPermissionState::fileURLOverride() = std::string(scratch) + "/permissions.json";
    platform::Privacy::Script::set(platform::Privacy::microphone, platform::Privacy::State::granted);
    const std::vector<std::string> bullets = {"One.", "Two.", "Three."};
    const std::vector<QMPermission> four = {
        QMPermission("accessibility", "Accessibility", "So it types.", bullets, "Never reads.", Pane::accessibility(),
                     [] { return QMPermissionProbes::accessibility(); }),
        QMPermission("screen", "Screen", "So it sees.", bullets, "Never records.", Pane::screenRecording(),
                     [] { return QMPermissionProbes::screenRecording(); }),
        QMPermission("disk", "Disk", "So it reads notes.", bullets, "Never uploads.", Pane::fullDisk(),
                     [] { return QMPermissionProbes::fullDiskAccess(); }),
        QMPermission("microphone", "Microphone", "So it hears.", bullets, "Never listens idle.", Pane::microphone(),
                     [] {
                         return platform::Privacy::state(platform::Privacy::microphone) ==
                                platform::Privacy::State::granted;
                     }),
    };
    QMPermissionWizard::setConfigured({"Bench", "bench"}, four);
    QMPermissionWizardView view(Brand::wizard(), {"Bench", "bench"}, four, [] {}, std::nullopt, std::nullopt, false,
                                std::nullopt, false, false, false, QMWizardStyle::checklist);
    view.refresh();  // the first one writes the record; the measured ones change nothing
    for (auto _ : state) {
        view.refresh();
        benchmark::DoNotOptimize(view.granted());
    }
    QMPermissionState::fileURLOverride().reset();
    QMPermissionWizard::resetConfiguration();
    platform::Privacy::Script::reset();
    platform::Clock::useReal();
}

BENCHMARK(rootViewRefresh)->Name("root_view_refresh_four_permissions")->Unit(benchmark::kMicrosecond);

}  // namespace
