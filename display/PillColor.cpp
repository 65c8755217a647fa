/*
 * Gives each PillColor its settings title, and the fixed hex color for the three named navy and
 * graphite choices. Midnight and Custom have no fixed hex here.
 */
#include "display/PillColor.h"

#include "display/PillInk.h"

namespace murmelo {

std::string title(PillColor c) {
    switch (c) {
        case PillColor::midnight: return "Midnight";
        case PillColor::deepNavy: return "Deep navy";
        case PillColor::calvaneNavy: return "Calvane navy";
        case PillColor::graphite: return "Graphite";
        case PillColor::custom: return "Custom";
    }
    return "Midnight";
}

std::optional<std::string> namedHex(PillColor c) {
    switch (c) {
        case PillColor::deepNavy: return PillInk::deepNavy;
        case PillColor::calvaneNavy: return PillInk::calvaneNavy;
        case PillColor::graphite: return PillInk::graphite;
        case PillColor::midnight:
        // These two have no fixed hex, so they fall through to `nullopt`.
        case PillColor::custom: break;
    }
    return std::nullopt;
}

}  // namespace murmelo
