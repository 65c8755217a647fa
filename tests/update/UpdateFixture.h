#pragma once
// What the updater's suites share: an app bundle's information list written into a scratch bundle,
// a look into the captured console, and a swap seam that records each hand-over (and fails on cue).
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "update/QMUpdate.h"

namespace murmelo::test {

inline nlohmann::json murmeloInfo(const std::string& version, const std::string& build) {
    return {{"CFBundleExecutable", "Murmelo"},
            {"CFBundleIdentifier", "com.norvane.murmelo"},
            {"CFBundleName", "Murmelo"},
            {"CFBundleShortVersionString", version},
            {"CFBundleVersion", build}};
}

inline void writeInfo(const std::string& bundle, const nlohmann::json& info) {
    platform::Files::makeDirs(bundle + "/Contents/MacOS");
    platform::Files::atomicWrite(bundle + "/Contents/Info.plist", platform::PropertyList::serialize(info, false), 0644);
}

// Whether a captured console line holds `text`.
inline bool logged(const std::string& text) {
    for (const auto& l : platform::Log::captured())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Every swap an install path handed over, and what the next one does.
struct SwapRecorder {
    struct Call {
        std::string staged;
        bool relaunch;
        bool foreground;
        std::optional<std::string> mark;
    };
    std::vector<Call> calls;
    std::deque<bool> failures;  // true: that start fails
    void install() {
        QMUpdate::startSwap.set([this](const std::string& staged, bool relaunch, bool foreground,
                                       const std::optional<std::string>& mark) {
            calls.push_back({staged, relaunch, foreground, mark});
            const bool fail = !failures.empty() && failures.front();
            if (!failures.empty()) failures.pop_front();
            if (fail) throw QMUpdate::err("the shim could not start");
        });
    }
};

}  // namespace murmelo::test
