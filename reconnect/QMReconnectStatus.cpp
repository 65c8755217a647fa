/*
 * Builds each status kind through the private constructor; a connected status always holds a
 * label, which may be empty.
 */
#include "reconnect/QMReconnectStatus.h"

namespace murmelo {

QMReconnectStatus QMReconnectStatus::connected(std::string label) { return {Kind::connected, std::move(label)}; }

QMReconnectStatus QMReconnectStatus::needsAction(std::optional<std::string> label) {
    return {Kind::needsAction, std::move(label)};
}

QMReconnectStatus QMReconnectStatus::checking() { return {Kind::checking, std::nullopt}; }

}  // namespace murmelo
