/*
 * Registers the improve chords as global hot keys through one application handler, and keeps the
 * labels of the chords that registered. The label helpers read those labels to tell the person
 * which keys work. start() can run again to swap the action without registering anything twice.
 * handle() queues the action onto the main loop and lets other signatures pass through.
 */
#include "typing/ImproveHotkey.h"

#include "delivery/TypeAssistPrefs.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"

namespace murmelo {

ImproveHotkey& ImproveHotkey::shared() {
    static ImproveHotkey* one = new ImproveHotkey();  // the handler holds it for the life of the process
    return *one;
}

void ImproveHotkey::start(std::function<void()> action) {
    fire = std::move(action);
    if (!refs.empty()) return;  // presses now run the new action
    namespace HK = platform::HotKeys;
    // Installed at most once, even if start runs again after every chord was refused.
    if (!handler)
        handler = HK::installApplicationHandler(HK::kEventClassKeyboard, HK::kEventHotKeyPressed,
                                                [this](const HK::HotKeyEvent& e) { return handle(e); });
    uint32_t id = 0;
    for (const auto& chord : TypeAssistPrefs::polishChords) {
        // Ids run 1, 2, 3 in chord order. A refused chord still uses up its id, so each id matches
        // its chord's position.
        ++id;
        HK::HotKeyRef ref = 0;
        const int32_t status = HK::registerHotKey(chord.code, chord.mods, HK::HotKeyID{signature, id}, 0, &ref);
        const bool ok = status == HK::noErr && ref != 0;
        if (ok) {
            refs.push_back(ref);
            labels.emplace_back(chord.label);
        }
        platform::Log::line(std::string("Murmelo: Improve shortcut ") + chord.label + (ok ? " registered" : " REFUSED"));
    }
    // Becomes false when every chord was refused. labels then stays empty and the label helpers
    // fall back to defaults.
    registered = !refs.empty();
}

int32_t ImproveHotkey::handle(const platform::HotKeys::HotKeyEvent& event) {
    if (!event.id || event.id->signature != signature) return platform::HotKeys::eventNotHandledErr;
    platform::RunLoop::main().post([this] {
        if (fire) fire();
    });
    return platform::HotKeys::noErr;
}

namespace TypeAssistPrefs {

std::string shownPolishLabel() {
    const auto& labels = ImproveHotkey::shared().labels;
    return labels.empty() ? std::string(polishKeyLabel) : labels.front();
}

std::string shownPolishLabels() {
    std::vector<std::string> labels = ImproveHotkey::shared().labels;
    if (labels.empty())
        for (const auto& chord : polishChords) labels.emplace_back(chord.label);
    return joinedLabels(labels);
}

std::string joinedLabels(const std::vector<std::string>& labels) {
    if (labels.empty()) return polishKeyLabel;
    if (labels.size() == 1) return labels.front();
    std::string out;
    // For A, B, C: i=0 adds "A", i=1 adds ", B", and the return appends " or C", giving "A, B or
    // C".
    for (size_t i = 0; i + 1 < labels.size(); ++i) out += (i ? ", " : "") + labels[i];
    return out + " or " + labels.back();
}

}  // namespace TypeAssistPrefs

}  // namespace murmelo
