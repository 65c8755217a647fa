#pragma once
// The reconnect wizard's controller: at launch it asks whether the app's data came from another Mac
// and, unless every connection already works here, opens the reconnect window (in front only when
// the app is active); on request it opens the same window for this Mac. It keeps the device record
// current (each item's last connected label, when the app last ran, this Mac's fingerprint), so a
// move is acknowledged once the window closes or everything was connected at launch. It also renders
// the window from the command line. Static members only; everything runs on the main thread.
#include "reconnect/QMDeviceMove.h"
#include "reconnect/QMReconnectItem.h"
#include "reconnect/QMReconnectModel.h"
#include "reconnect/QMReconnectProduct.h"
#include "reconnect/QMReconnectView.h"
#include "platform/AppWindow.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class QMReconnectViewWidget;

class QMReconnectWizard {
public:
    // Receives each event name ("reconnect_shown", "reconnect_all_clear", "reconnect_item_tapped",
    // "reconnect_item_fixed", "reconnect_done_all_clear", "reconnect_done_pending"), when set.
    static std::optional<std::function<void(const std::string&)>> onEvent;
// Qt may define "emit" as a keyword macro where this header is read after its headers.
#pragma push_macro("emit")
#undef emit
    static void emit(const std::string& event);
#pragma pop_macro("emit")

    static QMReconnectProduct product;  // "App"/"app" until configured
    static QMReconnectView::Accent accent;  // the system accent until configured
    static std::vector<QMReconnectItem> items;
    static QMDeviceMove::Result pendingMove;  // sameDevice until configured
    static std::optional<std::string> currentFingerprint;
    static platform::AppWindow* window;
    static std::optional<platform::RunLoop::TimerId> poll;
    static std::optional<platform::NotificationCenter::Token> activeObserver;
    static std::shared_ptr<QMReconnectModel> model;
    static bool launchCameUpQuiet;

    // Stores the three values and runs the move check; a first run writes the record at once.
    static void configure(QMReconnectProduct product, QMReconnectView::Accent accent, std::vector<QMReconnectItem> items);
    // True after a move: the window opens once the first check is in, unless everything is connected.
    static bool presentIfMoved();
    // The window for this Mac, on request (the app menu's "Check Connections…").
    static void present(bool fromPersonClick = true);
    // An existing window only comes forward; otherwise the window is built around `model`.
    // `activate` absent: whether the app is active now.
    static void show(std::shared_ptr<QMReconnectModel> model, bool front = true,
                     std::optional<bool> activate = std::nullopt);
    // Checks every item without a window and records the labels.
    static void touch();
    // Merges `lastConnected` into the record and rewrites it for this Mac; nothing without a fingerprint.
    static void record(const std::map<std::string, std::string>& lastConnected);
    // The Done action: the done event, close, teardown.
    static void finish();
    // Records the labels and forgets window, poll, observer and model; a second call changes nothing.
    static void teardown();

    static bool shouldFrontOnLaunch(bool cameUpQuiet, bool appIsActive) { return appIsActive && !cameUpQuiet; }
    static bool activatesOnPresent(bool fromPersonClick, bool appIsActive) { return fromPersonClick || appIsActive; }

    // The window's content widget while the window exists (tests press its buttons).
    static QMReconnectViewWidget* contentWidget();

    // Renders the window in light and dark into outDir ("reconnect-light.png", "reconnect-dark.png"),
    // one line per outcome on `out`; 0 when every check passed, else 1. No items: the sample rows.
    static int runWindowshotCLI(const std::string& outDir, std::optional<std::vector<QMReconnectItem>> items = std::nullopt,
                                std::optional<std::string> movedFrom = std::string(sampleMacName));
    static int runWindowshotCLI(const std::string& outDir, std::optional<std::vector<QMReconnectItem>> items,
                                std::optional<std::string> movedFrom, std::ostream& out);
    static constexpr const char* sampleMacName = "Ilse's MacBook Pro";
    static constexpr const char* sampleAccount = "ilse@example.com";
    static std::vector<QMReconnectItem> sampleItems();
    // Renders draw every button themselves; a check of the placeholder measure turns it off.
    static bool windowshotDrawnButtons;

    // Tests: back to the state before configure (closes nothing; the window must be gone).
    static void resetForTests();
};

}  // namespace murmelo
