/*
 * Resolves a name to a path in the same folder as the formatting configuration file.
 */
#include "speech/MurmeloGroup.h"

#include "format/Formatter.h"
#include "platform/Paths.h"

namespace murmelo {

std::string MurmeloGroup::url(const std::string& name) {
    return platform::Paths::join(platform::Paths::parent(Formatter::configURL()), name);
}

}  // namespace murmelo
