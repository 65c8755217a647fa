#pragma once
// Menu bar or Dock: the person's choice and all that follows from it — the activation policy, the
// status item's visibility, the standard main menu when the process has none, the "Show In"
// submenu, whether the main window opens at launch and on a reopen, and "AppPresenceChanged".
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/PresenceRules.h"
#include "platform/Menu.h"

namespace murmelo {

inline constexpr const char* kAppPresenceChanged = "AppPresenceChanged";

class AppPresence {
public:
    static AppPresence& shared();
    // A fresh instance resolved from the store (the shared one is made this way on first use).
    AppPresence();
    ~AppPresence();
    AppPresence(const AppPresence&) = delete;
    AppPresence& operator=(const AppPresence&) = delete;

    std::function<void()> openMainWindow;
    std::function<void()> openSettings;
    std::function<void(bool)> setStatusItemVisible;
    std::string appName;
    bool openWindowOnFirstRun = true;

    PresenceChoice choice() const { return choice_; }
    double launchedAt() const { return launchedAt_; }
    bool watching() const { return watching_; }

    // Views that follow the choice (the picker, menus) observe it here.
    uint64_t observe(std::function<void()> changed);
    void stopObserving(uint64_t token);

    void launch();
    void applyPolicy();
    int visibleWindowCount() const;
    void didFinishLaunching();
    void reopen();
    void showWindowNow();
    void set(PresenceChoice c);
    std::shared_ptr<platform::MenuItem> showInMenuItem();
    std::shared_ptr<platform::MenuItem> openWindowMenuItem();
    void installMainMenu();
    void windowsChanged();

private:
    PresenceChoice choice_ = PresenceChoice::menuBar;
    double launchedAt_ = 0;
    bool watching_ = false;
    std::map<uint64_t, std::function<void()>> observers_;
    uint64_t nextObserver_ = 1;
    std::vector<uint64_t> windowTokens_;
};

// The target of the menu items that need the app's own actions: "pick:", "openWindow:",
// "openSettings:"; the delegate of the "Show In" submenu that marks the current choice.
class PresenceMenuTarget : public platform::MenuTarget {
public:
    static std::shared_ptr<PresenceMenuTarget> shared();
    bool perform(const std::string& action, platform::MenuItem& sender) override;
    bool respondsToMenuNeedsUpdate() const override { return true; }
    void menuNeedsUpdate(platform::Menu& menu) override;
};

}  // namespace murmelo
