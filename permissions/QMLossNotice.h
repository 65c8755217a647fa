#pragma once
// The notice of a lost grant: when a permission the app held reads off and the wizard must stay
// quiet, the loss is marked and the person is told once per episode by a notification that opens the
// wizard when clicked. An episode runs from the first notice of a loss until the permission is held
// again. The sets and the episode run on the main thread; the centre's answers and clicks arrive on
// its own thread.
#include "platform/UserNotifications.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo {

class QMLossNotice {
public:
    // The ids whose loss was notified in this episode, in qmStore under surfacedKey(): read afresh on
    // each access (anything but an array of texts reads empty), written sorted.
    static std::set<std::string> surfaced();
    static void setSurfaced(const std::set<std::string>& ids);
    static std::string surfacedKey();  // "QMPermissionWizard.lossSurfaced." + slug
    // Marked lost in this process.
    static std::set<std::string>& lostIDs();
    static std::optional<std::function<void(const std::set<std::string>&)>> onLossMarkChanged;
    static constexpr const char* requestID = "qm-permission-loss";
    static constexpr const char* userInfoKey = "qmPermissionLoss";
    // Opens the wizard (with activation) when the notice is clicked: the wizard's present, connected
    // by `QMPermissionWizard::configure`; unset, a click opens nothing.
    static std::optional<std::function<void(bool activate)>> presentWizard;

    static std::set<std::string> toNotify(const std::set<std::string>& lost, const std::set<std::string>& surfaced);
    static std::set<std::string> afterRecovery(const std::set<std::string>& surfaced, const std::set<std::string>& held);

    // Posts the notice (asking for authorization first when the person has not decided); nothing
    // outside an app bundle or with notifications denied.
    static void post(const std::string& title, const std::string& body, const std::set<std::string>& ids);
    // The bundle's path ends in ".app" and the bundle has an identifier.
    static bool isBundledApp();
    static void installClickHandlerIfNone();
    // True for the loss notice, whose click then opens the wizard on the main loop.
    static bool handle(const platform::UserNotifications::Response& response);

    // Which outstanding permissions a quiet check counts as lost, in the order given: those held last
    // run, and, when another identity wrote the record, every required one. The rest is setup the
    // person has not done yet.
    static std::vector<std::string> quietLossIDs(const std::vector<std::string>& outstanding,
                                                 const std::set<std::string>& optional,
                                                 const std::set<std::string>& priorGranted, bool identityChanged);

    // The nine checks of the episode arithmetic and the quiet-loss rule, each reported by name.
    using Check = std::function<void(const std::string& name, bool passed)>;
    static void selftest(const Check& check);
    // The same, one "PASS "/"FAIL " line per check on standard output; true when all pass.
    static bool selftest();
    struct Seams {
        // toNotify forgets what was surfaced (the self-test's own test proves it catches that).
        static void ignoreSurfaced(bool on);
    };

    // Marks the losses and notifies the ones not yet surfaced in this episode.
    static void surface(const std::vector<std::string>& ids);
    // Ends the episode of permissions held again; the notice goes with the last marked loss.
    static void clear(const std::set<std::string>& heldIDs);

    // Routes clicks on the notice and lets notices show while the app is in front.
    class ClickHandler : public platform::UserNotifications::Delegate {
    public:
        static ClickHandler& shared();
        void didReceive(const platform::UserNotifications::Response& response, std::function<void()> completion) override;
        void willPresent(const platform::UserNotifications::Request& request,
                         std::function<void(unsigned options)> completion) override;
    };

    // A fresh process (tests): no marks, no change hook, no wizard connected to the click.
    static void resetForTests();
};

}  // namespace murmelo
