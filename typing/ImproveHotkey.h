#pragma once
// The three improve chords as system-wide hot keys (Control-Option-Command-P, Control-Option-Command-I
// and Control-Option-I), under the signature "mqvr" with ids 1 to 3, and the labels under which the
// person is told about them. One application handler, installed once for the life of the process,
// runs the stored action for any of the three; a press of another signature is passed on. Presses run
// the action later on the main loop, never inside the handler. Main thread only.
//
// The shown labels live here, beside the registrations they read, rather than with the other
// typing-assistance settings in delivery/, which sit below this area.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/HotKeys.h"

namespace murmelo {

class ImproveHotkey {
public:
    static constexpr uint32_t signature = platform::HotKeys::fourCharCode("mqvr");

    static ImproveHotkey& shared();

    // Sets the action (always) and registers the chords unless one already is.
    void start(std::function<void()> fire);

    std::vector<platform::HotKeys::HotKeyRef> refs;
    platform::HotKeys::HandlerRef handler = 0;
    std::function<void()> fire;
    bool registered = false;
    std::vector<std::string> labels;

    // The handler's answer to one hot-key event.
    int32_t handle(const platform::HotKeys::HotKeyEvent& event);
};

namespace TypeAssistPrefs {
// The first registered chord's label, else "⌃⌥⌘P".
std::string shownPolishLabel();
// The registered labels (all chords' when none is registered), as "A", "A or B", "A, B or C".
std::string shownPolishLabels();
// Labels as "A", "A or B", "A, B or C"; the polish key's label when there are none.
std::string joinedLabels(const std::vector<std::string>& labels);
}  // namespace TypeAssistPrefs

}  // namespace murmelo
