#pragma once
// The services the launch starts whose areas are not in this build yet: one hook per neighbour, named
// after it, each doing nothing (or answering its quiet value) until that area lands and sets it. The
// launch calls every one in its place, so an area that arrives only fills its hook in.
#include "format/FormatterConfig.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

// What one Zidor Flow import pass came to.
struct ZidorPassOutcome {
    enum class Kind { merged, waitingForAccount, unreadable };
    Kind kind = Kind::unreadable;
    // merged: puts what the pass found into a configuration. It is applied to the file as it is at the
    // moment of saving (inside the locked load-change-save), so an edit made during the harvest is kept.
    std::function<void(FormatterConfig&)> merge{};
    int added = 0;           // corrections added
    int kept = 0;            // entries kept as the person had set them
    int vocab = 0;           // words added
    int removed = 0;         // entries removed because they were deleted in Zidor Flow
};

// A check report of one pass (when, what it added, whether the store could be read).
struct ZidorCheckReport {
    double at = 0;
    int words = 0, corrections = 0, removed = 0;
    bool readable = false;
    std::optional<bool> waitingForAccount;
};

struct LaunchNeighbours {
    // The feedback hub: configure (app key, ingest key when the build has one, account token hook,
    // success tracking) and start its records; then the screenshot watch.
    static std::function<void(const std::optional<std::string>& ingestKey)> feedbackStart;
    static std::function<void()> feedbackReporterActivate;
    // The re-hearing queue's three hooks.
    using RehearFormat = std::function<std::string(const std::string& text, const std::string& bundleID,
                                                   const std::optional<std::string>& host)>;
    static std::function<void(std::function<std::vector<std::string>()> vocabulary, RehearFormat format,
                              std::function<bool()> idle)>
        rehearHooks;
    static std::function<void()> retryPendingForget;          // the hearing server's pending forget
    static std::function<void()> permissionSetupConfigure;     // drag helper and app setup, stale recheck poll
    static std::function<void()> updaterStart;                 // the self-updater, with its dialogs
    static std::function<void()> installPendingUpdate;         // the staged update's swap and relaunch
    static std::function<void()> automationEnsureKey;          // the per-Mac automation key
    static std::function<void(std::function<void(const std::string& name, const std::string& id)> onFire)>
        transformHotkeys;
    static std::function<void()> transformHotkeysStop;         // at quit: the keys and their watch end
    static std::function<void()> nameCheckStart;               // after the engine's warm-up
    static std::function<bool()> zidorStoreExists;             // Zidor Flow's dictionary database
    // One import pass; `done` gets its outcome on the main loop. Unset: the store cannot be read here.
    static std::function<void(std::function<void(ZidorPassOutcome)> done)> zidorPass;
    static std::function<void(const ZidorCheckReport&)> zidorRecord;
    static std::function<bool()> pelloraLibraryExists;         // the snippet app's library
    static std::function<std::optional<std::vector<PelloraSnippet>>()> pelloraRead;  // any thread
    static std::function<void()> accountSyncSoon;              // schedule one account dictionary round
    static std::function<void()> accountSyncRun;               // run one now
    static std::function<void()> aiPlansRefresh;               // the AI-plans link
    static std::function<void()> typeAssistMigrate;            // the two once-only migrations
    static std::function<void()> improveServiceInstall;        // the Services provider
    static std::function<void()> improveHotkeyStart;
    static std::function<void()> typeAssistStart;
    static std::function<void()> orbStart;                     // the orb with its four hooks
    static std::function<void(const std::string& title, const std::string& detail, const std::string& action,
                              std::function<void()> run)>
        orbNotice;
    static std::function<void()> reconnectConfigure;
    static std::function<bool()> reconnectPresentIfMoved;      // true: the reconnect window opened
    static std::function<void(double settle)> permissionWizardPresentIfNeeded;
    static std::function<bool()> meetingRunning;               // a meeting-notes session runs
    static std::function<void(const std::string& pane)> mainWindowShow;
    static std::function<bool()> mainWindowKeyAndNotEditing;
    static std::function<void(bool)> styleCleanupTab;
    static std::function<std::optional<std::string>()> signedInToken;
    // The updater's pending-update hook, which the status item chains once.
    static std::function<void(const std::string& version)> onPendingUpdate;

    // Every required permission reads granted: the permission wizard's answer once it holds a
    // configured list; before that, microphone, accessibility and input monitoring.
    static bool allGranted();
};

}  // namespace murmelo
