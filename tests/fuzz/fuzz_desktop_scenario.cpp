// A desktop scenario file handed to the running application: any text is refused with one line or read
// into a scenario whose schedule keeps its promises.
#include "platform/DesktopScenario.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto s = platform::DesktopScenario::parse(text, "/base");
        if (!(s.schedule.release > s.schedule.press) || s.pressMoves.empty() || s.releaseMoves.empty()) std::abort();
        if (s.speech.scripted && s.speech.take.steps.empty()) std::abort();
    } catch (const platform::DesktopScenario::Error& e) {
        if (std::string_view(e.what()).find('\n') != std::string_view::npos) std::abort();
    }
    return 0;
}
