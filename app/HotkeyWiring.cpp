// What a key press reaches through the callbacks the launch hands out: the latch notice, Tighten's
// still-current check, and the menu actions that go to the delegate.
#include "app/AppDelegate.h"

#include "core/Prefs.h"
#include "input/HoldKey.h"
#include "platform/Workspace.h"
#include "session/SessionDisplayHooks.h"
#include "session/SessionHooks.h"

namespace murmelo {

void AppDelegate::latchChanged(bool on) {
    // Only a latch turning on gives a notice; turning it off shows nothing here.
    if (!on) return;
    // In hold mode the notice says the press latched; in any other mode it names the hold key by
    // its title.
    const std::string text = Prefs::triggerMode() == TriggerMode::hold
                                 ? "Latched. Press again to finish"
                                 : "Listening. Press " + title(Prefs::holdKey()) + " again to finish";
    // The compact pill shows no text: the notice is dropped, not queued.
    if (SessionDisplayHooks::compact && SessionDisplayHooks::compact()) return;
    // With the hook unset no notice is shown.
    if (SessionHooks::hudUpdate) SessionHooks::hudUpdate(text);
}

bool AppDelegate::tightenStillCurrent(int generation, const std::optional<std::string>& bundleID) const {
    // An unset hook or a chip generation that has moved on makes the Tighten result stale.
    if (!SessionHooks::polishChipGeneration || SessionHooks::polishChipGeneration() != generation) return false;
    // Without a bundle ID, the generation alone decides.
    if (!bundleID) return true;
    const auto front = platform::Workspace::frontmostApplication();
    // The frontmost app must still be the named one; a front app without a bundle identifier never
    // matches.
    return front && front->bundleIdentifier && *front->bundleIdentifier == *bundleID;
}

namespace {
// Holds the delegate weakly, so menu items do not keep it alive; once it is gone, each action
// reports itself as not handled.
class WeakDelegateTarget : public platform::MenuTarget {
public:
    explicit WeakDelegateTarget(std::weak_ptr<AppDelegate> d) : delegate_(std::move(d)) {}
    bool perform(const std::string& action, platform::MenuItem& sender) override {
        auto d = delegate_.lock();
        return d && d->perform(action, sender);
    }
    bool performFromView(const std::string& action, QWidget* sender) override {
        auto d = delegate_.lock();
        return d && d->performFromView(action, sender);
    }

private:
    std::weak_ptr<AppDelegate> delegate_;
};
}  // namespace

std::shared_ptr<platform::MenuTarget> AppDelegate::menuTarget() {
    return std::make_shared<WeakDelegateTarget>(weak_from_this());
}

bool AppDelegate::perform(const std::string& action, platform::MenuItem& sender) {
    // These four actions are handled here and reported as handled; any other goes to
    // `runMenuAction`, and its answer is returned.
    if (action == "toggleZidorKey") toggleZidorKey();
    else if (action == "showSetting:") showSetting(sender);
    else if (action == "installUpdate") installUpdate();
    else if (action == "importZidor") importZidor();
    else return runMenuAction(action, &sender);
    return true;
}

}  // namespace murmelo
