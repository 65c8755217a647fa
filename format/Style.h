#pragma once
// Tone by kind of app: apps are sorted into four surfaces, and each surface gets the punctuation and
// letter case of the tone the person chose for it. Formal, the default, changes nothing.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "format/FormatterConfig.h"

namespace murmelo {

enum class StyleSurface : int { personal, work, email, other };
enum class StyleTone : int { formal, casual, veryCasual, excited };

inline constexpr std::array<StyleSurface, 4> allStyleSurfaces{StyleSurface::personal, StyleSurface::work,
                                                              StyleSurface::email, StyleSurface::other};
inline constexpr std::array<StyleTone, 4> allStyleTones{StyleTone::formal, StyleTone::casual, StyleTone::veryCasual,
                                                        StyleTone::excited};

std::string_view rawValue(StyleSurface surface);
std::string_view rawValue(StyleTone tone);
std::optional<StyleSurface> styleSurfaceFromRaw(std::string_view word);
std::optional<StyleTone> styleToneFromRaw(std::string_view word);

namespace StyleSurfaces {
std::string_view title(StyleSurface s);
std::string_view banner(StyleSurface s);
std::string_view blurb(StyleSurface s);
const std::vector<std::string>& faces(StyleSurface s);
std::vector<StyleTone> tones(StyleSurface s);
// The built-in table of apps and their surfaces; anything unknown is `other`.
StyleSurface defaultSurface(std::string_view bundleID);
}  // namespace StyleSurfaces

namespace StyleTones {
std::string_view title(StyleTone t);
std::string_view rule(StyleTone t);
const std::unordered_set<std::string>& interjections();
std::string formalExample(StyleSurface s);
std::string example(StyleTone t, StyleSurface s);
std::string applied(StyleTone t, std::string_view text, const std::vector<std::string>& vocabulary);
std::string lessPunctuation(std::string_view text);
std::string dropLeadingInterjectionComma(std::string_view text);
std::string dropFinalFullStop(std::string_view text);
std::string lowercased(std::string_view text, const std::vector<std::string>& keeping);
std::string moreExclamations(std::string_view text);
}  // namespace StyleTones

namespace Style {
// The text in the tone chosen for the surface of `bundleID`.
std::string apply(std::string_view text, const FormatterConfig& config, const std::optional<std::string>& bundleID);
}  // namespace Style

}  // namespace murmelo
