#pragma once
// The kinds of place a person dictates into, each with its own polish level, and the fixed tables
// that say which app and which web site belongs to which place.
#include "core/RawText.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo {

enum class PolishPlace { ai, personal, work, email, other };
template <>
struct RawWords<PolishPlace> {
    static constexpr std::pair<PolishPlace, std::string_view> table[] = {
        {PolishPlace::ai, "ai"},         {PolishPlace::personal, "personal"}, {PolishPlace::work, "work"},
        {PolishPlace::email, "email"},   {PolishPlace::other, "other"},
    };
};

struct PolishPlaces {
    static std::string_view title(PolishPlace place);
    // The subtitle naming typical apps of the place.
    static std::string_view who(PolishPlace place);
    // The apps whose icons the settings card shows in the place's row, in their own letter case.
    static const std::vector<std::string>& faces(PolishPlace place);
    // Lower-case app bundle id -> its place (31 apps). Apps not listed have no place of their own.
    static const std::map<std::string, PolishPlace>& apps();
    // Bare lower-case web hosts of 24 web apps, in lookup order.
    static const std::vector<std::pair<std::string, PolishPlace>>& hosts();

    // The place of an app; nothing for no id or an app the table does not know. Any letter case.
    static std::optional<PolishPlace> forApp(const std::optional<std::string>& bundleID);
    // The place of a web host: the first table entry that equals it or of which it is a dot-subdomain.
    // Nothing for no host, an empty one, or a host no entry covers (look-alikes included). Any letter case.
    static std::optional<PolishPlace> forHost(const std::optional<std::string>& host);
};

}  // namespace murmelo
