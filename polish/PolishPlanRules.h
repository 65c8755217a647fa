#pragma once
// What the polish plan (the two maps kept in the formatting configuration) answers and how it is
// changed: the level of a place, the level of an app and an optional web page, and the writes of a
// place's level and of an app's or site's own level.
#include "format/PolishPlan.h"
#include "polish/PolishLevel.h"
#include "polish/PolishPlace.h"

#include <optional>
#include <string>
#include <vector>

namespace murmelo {

struct PolishPlanRules {
    // The place's stored level; a missing entry or a word this build does not know gives the default:
    // Every word for AI chats, Light everywhere else.
    static PolishLevel level(const PolishPlan& plan, PolishPlace place);
    // The level of an app showing an optional web page. First rule that answers wins: the site's own
    // choice (the host or a parent domain of it), the known site's place, the app's own choice, the
    // app's place (an unknown or missing app counts as everywhere else). An empty host is no host.
    static PolishLevel level(const PolishPlan& plan, const std::optional<std::string>& bundleID,
                             const std::optional<std::string>& host);
    static void set(PolishPlan& plan, PolishLevel level, PolishPlace place);
    // The own level of an app bundle id or web host, stored lower-cased; nothing removes it.
    static void set(PolishPlan& plan, std::optional<PolishLevel> level, const std::string& key);

    // The names of the failed cases; empty when all pass.
    static std::vector<std::string> selftest();
};

}  // namespace murmelo
