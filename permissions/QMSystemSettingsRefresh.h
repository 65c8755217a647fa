#pragma once
// Opening System Settings at a pane so that it really shows that pane: a System Settings that started
// before the app's identity changed shows the earlier identity's rows, and one already open on another
// pane does not move when a link arrives. In both cases it is quit in the background first (politely,
// then by force) and the pane opened a moment later.
#include "permissions/QMWizardProduct.h"

#include <functional>
#include <optional>
#include <string>

namespace murmelo {

class QMSystemSettingsRefresh {
public:
    static constexpr const char* bundleID = "com.apple.systempreferences";

    enum class QuitResult { notRunning, quit, forced, failed };
    static std::string rawText(QuitResult result);
    static std::optional<QuitResult> quitResult(const std::string& raw);

    // When System Settings was last quit in the background because it predated the identity change
    // (main thread only); a change posts `changedNotification`.
    class Status {
    public:
        static Status& shared();
        std::optional<double> restartedAt() const { return restartedAt_; }
        void setRestartedAt(double at);
        static constexpr const char* changedNotification = "QMSystemSettingsRefreshStatusChanged";

    private:
        friend class QMSystemSettingsRefresh;
        std::optional<double> restartedAt_;
    };

    // The pane this process last asked System Settings to show (process-wide, main thread).
    static std::optional<std::string> lastOpenedPane;

    // The identity epoch, kept under "QMSystemSettingsRefresh.identityEpoch." + slug: it only moves
    // forward.
    static std::string epochKey(const std::string& slug);
    static void recordIdentityChange(const std::string& slug, double at);
    static std::optional<double> epoch(const std::string& slug);

    // The identity rule: earlier identifiers declared, an epoch recorded, System Settings running and
    // started before the epoch (an unknown start counts as before).
    static bool shouldQuit(bool legacyDeclared, std::optional<double> epoch, bool settingsRunning,
                           std::optional<double> settingsLaunchedAt);
    static bool settingsRunning();
    static bool wouldQuitNow(const QMWizardProduct& product);
    // The pane rule: running, and not the pane this process opened last.
    static bool shouldRelaunchForPane(bool settingsRunning, const std::optional<std::string>& lastOpened,
                                      const std::string& target);

    // Quits the instances of `bundleID` launched before `launchedBefore` (all when none): the polite
    // request, up to `grace` seconds, the forced one, up to `grace` again. Blocks; never on the main
    // thread.
    static QuitResult quit(const std::string& bundleID, std::optional<double> launchedBefore, double grace = 2.5);

    // Opens `url` in System Settings, quitting it first in the background when either rule asks, then
    // runs `then` on the main loop.
    static void open(const std::string& url, const QMWizardProduct& product, std::function<void()> then);

    // Back to process start (tests): no last pane, no restart time.
    static void resetForTesting();
};

}  // namespace murmelo
