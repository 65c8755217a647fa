#pragma once
// The two dialogs the self-updater asks through. The updater calls these hooks when it lands; the
// application fills them at launch with its own dialogs. Unset, the updater shows nothing and a
// question reads as declined.
#include <functional>
#include <string>

namespace murmelo::UpdaterDialogs {

// title, message
inline std::function<void(const std::string&, const std::string&)>& presentNotice() {
    static std::function<void(const std::string&, const std::string&)> hook;
    return hook;
}
// title, message, confirm label, cancel label -> confirmed
inline std::function<bool(const std::string&, const std::string&, const std::string&, const std::string&)>&
presentConfirm() {
    static std::function<bool(const std::string&, const std::string&, const std::string&, const std::string&)> hook;
    return hook;
}

}  // namespace murmelo::UpdaterDialogs
