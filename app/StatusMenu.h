#pragma once
// The status menu's content: a whole new menu built from a snapshot of the state it shows, never
// edited in place. The builder is pure (it reads only the snapshot), so a rebuild can be asked for
// at any time; StatusMenuSlot keeps the latest menu until the status item exists to take it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/PrefsEnums.h"
#include "core/PresenceRules.h"
#include "core/TranscriptEntry.h"
#include "platform/Menu.h"

namespace murmelo {

// Everything a rebuild reads. The application delegate gathers the live parts (listener, dictation,
// hand-over, meeting, sign-in, staged update); stored() reads the parts kept on disk.
struct StatusMenuState {
    HoldKey holdKey = HoldKey::rightOption;
    TriggerMode triggerMode = TriggerMode::hold;
    bool listenerRunning = false;
    bool dictationRunning = false;
    bool murmeloOwnsShortcut = false;
    std::optional<std::string> handOverNote;
    bool handOverMoving = false;
    bool meetingsSupported = false;
    bool meetingRunning = false;
    bool signedIn = false;
    std::vector<TranscriptEntry> recent;  // at most four, newest first
    int64_t historyCount = 0;
    PresenceChoice presence = PresenceChoice::menuBar;
    std::optional<std::string> pendingUpdate;

    // Hold key and trigger mode from the settings (a word that names nothing reads as Right Option
    // and hold), the shortcut's owner, the last four history rows and the count, the presence, and
    // whether meeting notes run on this system (macOS 26 or later).
    static StatusMenuState stored();
};

namespace StatusMenu {

// The menu for a state; every action goes to `delegate` (held by the items) unless a row says not.
std::shared_ptr<platform::Menu> build(const StatusMenuState& state, std::shared_ptr<platform::MenuTarget> delegate);

// The one-line how-to of the header and the empty history.
std::string instruction(const StatusMenuState& state);
// A history row's time as "h:mm a" in the current locale; empty when `t` is not ISO 8601.
std::string timeText(const std::string& t);
// A count with the current locale's grouping separators.
std::string countText(int64_t n);

}  // namespace StatusMenu

// Holds the latest status menu for the status item. A rebuild before the item exists is kept, not
// lost, and handed over the moment the item attaches.
class StatusMenuSlot {
public:
    using Assign = std::function<void(std::shared_ptr<platform::Menu>)>;
    void rebuilt(std::shared_ptr<platform::Menu> menu);
    void attach(Assign assign);
    const std::shared_ptr<platform::Menu>& latest() const { return latest_; }

private:
    std::shared_ptr<platform::Menu> latest_;
    Assign assign_;
};

}  // namespace murmelo
