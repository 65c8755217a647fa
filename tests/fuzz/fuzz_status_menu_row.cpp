// A history row as the status menu shows it: the line decoded, its time read and written, its text
// put on one line and shortened to the row, and the whole menu built around it.
#include "app/MenuRows.h"
#include "app/StatusMenu.h"
#include "core/TranscriptEntry.h"
#include "platform/QtApp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool qt = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::QtApp::ensure(true);
        return true;
    }();
    (void)qt;
    auto e = murmelo::TranscriptEntry::decodeLine(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!e) return 0;
    (void)murmelo::StatusMenu::timeText(e->t);
    const std::string cut = murmelo::MenuBarMenu::fit(e->text, 180, 12.5);
    // A shortened text always ends in the ellipsis, never in a space before it.
    if (cut != e->text && (cut.size() < 3 || cut.compare(cut.size() - 3, 3, "\u2026") != 0 ||
                           (cut.size() > 3 && cut[cut.size() - 4] == ' ')))
        __builtin_trap();
    murmelo::StatusMenuState s;
    s.recent = {*e};
    s.historyCount = 1;
    (void)murmelo::StatusMenu::build(s, nullptr)->dump();
    return 0;
}
