#pragma once
// Reading and changing the polish plan inside the formatting configuration: the older single cleanup
// setting read as a plan, a place's level and an app's or site's own level written, a typed web site
// turned into a host, and a site key told from an app key. These change only the value given; the
// caller saves the configuration.
#include "format/CleanupLevel.h"
#include "format/FormatterConfig.h"
#include "polish/PolishLevel.h"
#include "polish/PolishPlace.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace murmelo {

struct PolishPrefs {
    // First labels that mark a dotted key of three or more labels as an app bundle id, not a web host.
    static constexpr std::array<std::string_view, 15> hostTestLabels = {
        "com", "net", "org", "io", "ai", "us", "co", "dev", "ru", "app", "md", "me", "tv", "de", "uk"};

    // The cleanup level a take gets. Enhanced: Every word none, Light polished, Full medium. Not
    // enhanced: Every word none, Light and Full light.
    static CleanupLevel cleanup(PolishLevel level, bool enhanced = true);

    // True when the older setting switched cleanup off ("none") and no place choice was ever written.
    static bool keepsNone(const FormatterConfig& config, const std::optional<std::string>& legacy);
    // The configuration's plan; under keepsNone every place reads Every word (nothing is stored).
    static PolishPlan plan(const FormatterConfig& config, const std::optional<std::string>& legacy);
    static PolishPlan plan(const FormatterConfig& config);  // with the settings store's legacy word
    // Sets a place's level in the plan `plan` gives and writes that whole plan back, so the first place
    // choice after the older "none" stores all five places.
    static void set(PolishLevel level, PolishPlace place, FormatterConfig& config, const std::optional<std::string>& legacy);
    static void set(PolishLevel level, PolishPlace place, FormatterConfig& config);
    // Sets or (nothing) removes an app's or site's own level in the stored plan; places stay untouched.
    static void set(std::optional<PolishLevel> level, const std::string& key, FormatterConfig& config);

    // The bare lower-case web host in what the person typed or pasted, or nothing when it is no
    // usable host (a bare word, a space inside, empty text, a single label).
    static std::optional<std::string> host(std::string_view typed);
    // Whether a plan or record key is a web host rather than an app bundle id.
    static bool isHost(std::string_view key);
};

}  // namespace murmelo
