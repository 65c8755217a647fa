/*
 * Keeps one optional event hook and forwards each emitted event name to it when one is set.
 */
#include "permissions/QMReconnectWizard.h"

namespace murmelo {

std::optional<std::function<void(const std::string&)>> QMReconnectWizard::onEvent;

void QMReconnectWizard::emit(const std::string& event) {
    if (onEvent && *onEvent) (*onEvent)(event);
}

}  // namespace murmelo
