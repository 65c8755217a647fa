#pragma once
// Undo learning: per place key, the last five polishes offered there, each kept ("0") or undone
// ("1"), kept in user defaults. A place where three of the last five were undone is suggested for
// Every word. Each operation reads, changes and writes the whole map; callers stay on the main thread.
#include "format/PolishPlan.h"
#include "polish/PolishPlace.h"

#include "platform/Defaults.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

struct PolishLearn {
    static constexpr const char* key = "polishUndoRecent";
    static constexpr size_t window = 5;  // offers remembered per key
    static constexpr int enough = 3;     // undos among them that suggest Every word

    // The stored records; empty when missing or not a map of texts.
    static std::map<std::string, std::string> recent(const platform::Defaults& suite = platform::Defaults::standard());
    // One polish offered at the place (nothing for no key).
    static void offered(const std::optional<std::string>& place, platform::Defaults& suite = platform::Defaults::standard());
    // The last offer at the place was undone; an undo with no offer recorded writes nothing.
    static void undone(const std::optional<std::string>& place, platform::Defaults& suite = platform::Defaults::standard());
    static void forget(const std::string& place, platform::Defaults& suite = platform::Defaults::standard());
    // Whether a record asks for Every word: at least `enough` undos among its last `window` offers.
    static bool suggests(std::string_view record);
    // The keys to suggest, ascending, each with its place (everywhere else when no table knows it); a
    // key already at Every word under the plan is left out.
    static std::vector<std::pair<std::string, PolishPlace>> suggestions(
        const PolishPlan& plan, const platform::Defaults& suite = platform::Defaults::standard());
};

}  // namespace murmelo
