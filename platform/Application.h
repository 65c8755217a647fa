#pragma once
// Our own application object: activation policy, being active, activation requests, termination
// through a delegate that may refuse, and the launch notices. Activation goes through replaceable
// implementations so a guard can intercept it before anything becomes active.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class ActivationPolicy { regular, accessory, prohibited };

class Application;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    // URLs of the app's scheme opened for it (application(_:open:)), several at once, in order.
    virtual void application(Application& /*app*/, const std::vector<std::string>& /*urls*/) {}
    // False keeps the application running.
    virtual bool applicationShouldTerminate() { return true; }
    // The application was opened again while running (a Dock-icon click); true lets the framework
    // do its own handling.
    virtual bool applicationShouldHandleReopen(bool /*hasVisibleWindows*/) { return true; }
    virtual void applicationWillTerminate() {}
};

class Application {
public:
    // Notification names (object: the Application*).
    static constexpr const char* willBecomeActiveNotification = "NSApplicationWillBecomeActiveNotification";
    static constexpr const char* didBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
    static constexpr const char* didResignActiveNotification = "NSApplicationDidResignActiveNotification";
    static constexpr const char* willTerminateNotification = "NSApplicationWillTerminateNotification";
    static constexpr const char* didFinishLaunchingNotification = "NSApplicationDidFinishLaunchingNotification";

    // The shared object, created on first use.
    static Application& shared();
    static bool exists();

    void setActivationPolicy(ActivationPolicy p) { policy_ = p; }
    ActivationPolicy activationPolicy() const { return policy_; }
    bool isActive() const { return active_; }

    // The platform's activation calls. An application whose policy is prohibited never becomes active.
    void activate(bool ignoringOtherApps);
    void activate();
    // Another app taking the front (tests).
    void resignActive();

    // Replaceable implementations of the two activation calls. Exchanging swaps the stored
    // implementation with the one given, so exchanging twice restores the original.
    using ActivateIgnoringImpl = std::function<void(Application&, bool)>;
    using ActivateImpl = std::function<void(Application&)>;
    void exchangeActivateIgnoring(ActivateIgnoringImpl& other) { std::swap(activateIgnoringImpl_, other); }
    void exchangeActivate(ActivateImpl& other) { std::swap(activateImpl_, other); }
    // What the untouched implementation does: become active and post the notices.
    void becomeActive();

    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
    ApplicationDelegate* delegate() const { return delegate_.get(); }

    // Send the launch notices to the delegate, then turn the main loop until terminate() succeeds.
    int run();
    // Ask the delegate; when it agrees, post will-terminate and stop the main loop.
    bool terminate();
    // Links of the app's scheme handed to this running copy: given to the delegate (main thread).
    void open(const std::vector<std::string>& urls);
    // The application opened again while it runs: the delegate's answer (true without a delegate).
    bool reopen(bool hasVisibleWindows);

private:
    Application();
    ActivationPolicy policy_ = ActivationPolicy::regular;
    bool active_ = false;
    ActivateIgnoringImpl activateIgnoringImpl_;
    ActivateImpl activateImpl_;
    std::shared_ptr<ApplicationDelegate> delegate_;
};

}  // namespace platform
