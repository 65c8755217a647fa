#include "app/EntryPoint.h"

#include "app/AppDelegate.h"
#include "app/probes/SignedInGate.h"
#include "app/Verbs.h"
#include "app/selftest/SelftestFocusGuard.h"

#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "core/Migration.h"
#include "core/Stats.h"
#include "display/PillInk.h"
#include "speech/NameCheck.h"

#include "platform/Application.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace murmelo::EntryPoint {
namespace {

std::vector<std::string>& capturedArgs() {
    static std::vector<std::string> a;
    return a;
}

// Run the first verb of [from, to] that matches, and end the process with its status.
void dispatch(int from, int to, const std::vector<std::string>& arguments, bool commandLineMode) {
    auto m = matchVerb(verbTable(), from, to, arguments, commandLineMode);
    if (!m) return;
    VerbCall call{arguments, m->position, m->values, m->optionalValue};
    const int status = m->verb->run(call);
    const bool settled = platform::Task::settleForExit();  // the verb's background work ends first
    // A command-line run counts into its own scratch file; it ends with the run.
    Stats::endHarness();
    platform::Task::endProcess(status, settled);
}

void onTerminateSignal(int) { platform::RunLoop::main().requestQuitFromSignal(); }

}  // namespace

const std::vector<std::string>& args() { return capturedArgs(); }

void configureAccount() {
    NorvanePro::configure("murmelo", "murmelo");
    NorvanePro::setBrowserReturnWired(true);
    // Opening the gate runs the keyring launch check: a hand-off when signed out, a renewal when old.
    NorvaneAccountGate::afterOpening = [] { NorvanePro::keyringLaunchCheck(); };
    // The verbs read the account through these too; the gate decides whether it answers.
    NameCheck::setAccountSource([] { return NorvanePro::token(); });
    SignedInGate::openAccountGate = [] { NorvaneAccountGate::openForTheRunningApp(); };
}

bool isCommandLineMode(const std::vector<std::string>& full) {
    for (size_t i = 1; i < full.size(); ++i)
        if (full[i].rfind("--", 0) == 0) return true;
    return false;
}

int run(int argc, char** argv) {
    const std::vector<std::string> full(argv, argv + argc);
    const bool cli = isCommandLineMode(full);
    platform::RunLoop::main();       // this thread is the main thread
    platform::QtApp::ensure(cli);    // the application object exists in every run; offscreen for the command line
    PillInk::installHooks();         // the settings store and the microphone chip take the pill's ink from the display

    // 1. The login-item gate's own self-test, before anything else has run.
    dispatch(1, 1, full, cli);

    // 2. Command-line mode: no Dock icon, no menu bar, never the active app; the focus guard.
    if (cli) {
        platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
        dispatch(2, 2, full, cli);
        SelftestFocusGuard::armIfRequested(full);
        dispatch(3, 3, full, cli);
    }

    // 3. Configure the account client (every run; its gate stays closed for the command line).
    configureAccount();
    // 4. Keep a test run's usage counters apart from the person's.
    Stats::isolateIfHarness(full);

    // 5. Verbs that must run before the data move.
    dispatch(4, 9, full, cli);

    // 6. Move data left under the product's earlier names.
    Migration::run();

    // 7. Capture the arguments without the program path.
    capturedArgs().assign(full.begin() + (full.empty() ? 0 : 1), full.end());
    const auto& a = capturedArgs();

    // 8. "startup" as the first argument.
    dispatch(10, 10, a, cli);

    // 9. The two tidy verbs.
    dispatch(11, 12, a, cli);

    // 10. From here on every printed line reaches a pipe or file at once.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    // 11. The remaining verbs in table order.
    dispatch(13, 51, a, cli);

    // 12. No verb: the application, the one process that may read the person's sign-in.
    NorvaneAccountGate::openForTheRunningApp();
    auto& app = platform::Application::shared();
    app.setDelegate(std::make_shared<AppDelegate>());
    std::signal(SIGTERM, onTerminateSignal);
    return app.run();
}

}  // namespace murmelo::EntryPoint
