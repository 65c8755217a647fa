#include "platform/Application.h"

#include "platform/LinkHandOff.h"
#include "platform/RunningApps.h"

#include "platform/DesktopScenarioRun.h"
#include "platform/NotificationCenter.h"
#include "platform/Task.h"
#include "platform/RunLoop.h"

namespace platform {
namespace {
Application*& instance() {
    static Application* a = nullptr;
    return a;
}
}  // namespace

Application& Application::shared() {
    if (!instance()) instance() = new Application();
    return *instance();
}

bool Application::exists() { return instance() != nullptr; }

Application::Application() {
    activateIgnoringImpl_ = [](Application& app, bool) { app.becomeActive(); };
    activateImpl_ = [](Application& app) { app.becomeActive(); };
}

void Application::becomeActive() {
    if (policy_ == ActivationPolicy::prohibited || active_) return;
    auto& nc = NotificationCenter::defaultCenter();
    nc.post(willBecomeActiveNotification, static_cast<Application*>(this));
    active_ = true;
    nc.post(didBecomeActiveNotification, static_cast<Application*>(this));
}

void Application::activate(bool ignoringOtherApps) {
    if (activateIgnoringImpl_) activateIgnoringImpl_(*this, ignoringOtherApps);
}

void Application::activate() {
    if (activateImpl_) activateImpl_(*this);
}

void Application::resignActive() {
    if (!active_) return;
    active_ = false;
    NotificationCenter::defaultCenter().post(didResignActiveNotification, static_cast<Application*>(this));
}

void Application::open(const std::vector<std::string>& urls) {
    if (delegate_ && !urls.empty()) delegate_->application(*this, urls);
}

int Application::run() {
    // A scripted desktop named by the environment is in place before the launch, as the person's Mac
    // is; a bad scenario file ends the run before anything launches.
    if (!DesktopScenarioRun::prepareFromEnvironment()) return 2;
    // From here on the session's other processes see this application running.
    RunningApps::announceThisProcess();
    if (delegate_) delegate_->applicationWillFinishLaunching();
    if (delegate_) delegate_->applicationDidFinishLaunching();
    NotificationCenter::defaultCenter().post(didFinishLaunchingNotification, static_cast<Application*>(this));
    // From here on, links opened anywhere for this user reach this copy.
    auto links = LinkHandOff::Listener::start([this](std::vector<std::string> urls) { open(urls); });
    DesktopScenarioRun::startPrepared();
    auto& loop = RunLoop::main();
    loop.setSliceHook([this, &loop] {
        // A termination signal becomes an orderly terminate on the main thread.
        if (loop.signalQuitRequested() && !loop.quitting()) {
            if (!terminate()) loop.quit(0);
        }
    });
    int code = loop.run();
    loop.setSliceHook(nullptr);
    RunningApps::withdrawThisProcess();
    // Queued saves and running tasks finish before the process's objects begin to go away; work that
    // would not finish ends with the process.
    if (!Task::settleForExit()) Task::endProcess(code, false);
    return code;
}

bool Application::terminate() {
    if (delegate_ && !delegate_->applicationShouldTerminate()) return false;
    if (delegate_) delegate_->applicationWillTerminate();
    NotificationCenter::defaultCenter().post(willTerminateNotification, static_cast<Application*>(this));
    RunLoop::main().quit(0);
    return true;
}

bool Application::reopen(bool hasVisibleWindows) {
    return delegate_ ? delegate_->applicationShouldHandleReopen(hasVisibleWindows) : true;
}

}  // namespace platform
