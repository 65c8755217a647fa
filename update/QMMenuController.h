#pragma once
// The one target of every update menu item: the Help menu's links, "Check for Updates…", the
// "Software Update" switches, and the status line it keeps current as the updater reports progress.
// Created on first use and kept for the process; everything here runs on the main thread.
#include <memory>
#include <optional>
#include <string>

#include "platform/Menu.h"

namespace murmelo {

class QMMenuController : public platform::MenuTarget, public std::enable_shared_from_this<QMMenuController> {
public:
    // The first call creates the controller and chains it into `QMUpdate::onStatus`.
    static std::shared_ptr<QMMenuController> shared();

    std::optional<std::string> websiteURL;
    std::optional<std::string> releaseNotesURL;
    std::optional<std::string> supportEmail;
    std::string appName;  // empty until a Help menu with a support address is built
    // The status line most recently appended; held weakly so a discarded menu leaves nothing behind.
    std::weak_ptr<platform::MenuItem> statusMenuItem;

    // "Update v<v> ready: choose Check for Updates to install" while an update is staged, else
    // "Updates: automatic" or "Updates: manual (auto-check off)".
    static std::string statusLine();

    // ---- actions ----
    void checkNow();
    void updToggleMaster();
    void updToggleCheck();
    void updToggleDownload();
    void updToggleInstall();
    void updToggleSilent();
    void openHelp();
    void openReleaseNotes();
    void openWebsite();
    void contactSupport();
    // The mail address "Contact Support…" opens: "mailto:" + address + "?subject=" + the encoded
    // subject; none without a support address.
    std::optional<std::string> supportMailURL() const;

    bool perform(const std::string& action, platform::MenuItem& sender) override;
    bool respondsToMenuNeedsUpdate() const override { return true; }
    // Sets the check marks of a menu titled exactly "Software Update" from the current settings.
    void menuNeedsUpdate(platform::Menu& menu) override;

    // Tests: the next `shared()` chains into `onStatus` again, after whatever hook is set then.
    static void resetForTesting();

private:
    QMMenuController() = default;
    static bool chained_;
};

}  // namespace murmelo
