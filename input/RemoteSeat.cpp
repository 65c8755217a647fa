#include "input/RemoteSeat.h"

#include <array>
#include <string_view>

namespace murmelo::RemoteSeat {

bool remoteDriven(const platform::KeyEvent& event) {
    if (event.sourcePid == 0) return false;
    static constexpr std::array<int64_t, 3> markers{markerTernwick, markerCohere, markerAgent};
    for (auto m : markers)
        if (event.sourceUserData == m) return true;
    // The system's own screen-sharing processes post what a viewing Mac types.
    static constexpr std::array<std::string_view, 2> sharers{"screensharingd", "ScreensharingAgent"};
    if (auto name = platform::Events::processName(event.sourcePid))
        for (auto s : sharers)
            if (*name == s) return true;
    return false;
}

}  // namespace murmelo::RemoteSeat
