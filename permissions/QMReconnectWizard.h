#pragma once
// The reconnect wizard's controller. For now it holds the one hook through which the window reports
// what the person did; the application installs none, so in the app the events go nowhere.
#include <functional>
#include <optional>
#include <string>

namespace murmelo {

class QMReconnectWizard {
public:
    // Receives each event name ("reconnect_item_tapped", "reconnect_item_fixed", ...), when set.
    static std::optional<std::function<void(const std::string&)>> onEvent;
    static void emit(const std::string& event);
};

}  // namespace murmelo
