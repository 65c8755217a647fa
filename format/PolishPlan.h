#pragma once
// The polish level chosen per place and per app or web site, kept in the formatting configuration
// as two maps of stored words (an unknown word survives loading and saving).
#include <map>
#include <string>

namespace murmelo {

struct PolishPlan {
    // Stored word of a place ("ai", "personal", "work", "email", "other") -> stored word of a level.
    std::map<std::string, std::string> places;
    // Bundle identifier or web host -> stored word of a level ("everyWord", "light", "full").
    std::map<std::string, std::string> apps;
    bool operator==(const PolishPlan&) const = default;
};

}  // namespace murmelo
