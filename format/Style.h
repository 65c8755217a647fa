#pragma once
// Tone by kind of app: apps are sorted into four surfaces, and each surface gets the punctuation and
// letter case of the tone the person chose for it. Formal, the default, changes nothing.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/RawText.h"
#include "format/FormatterConfig.h"

namespace murmelo {

enum class StyleSurface : int { personal, work, email, other };
template <>
struct RawWords<StyleSurface> {
    static constexpr std::pair<StyleSurface, std::string_view> table[] = {
        {StyleSurface::personal, "personal"},
        {StyleSurface::work, "work"},
        {StyleSurface::email, "email"},
        {StyleSurface::other, "other"},
    };
};
inline std::optional<StyleSurface> styleSurfaceFromRaw(std::string_view w) { return enumFromRaw<StyleSurface>(w); }

enum class StyleTone : int { formal, casual, veryCasual, excited };
template <>
struct RawWords<StyleTone> {
    static constexpr std::pair<StyleTone, std::string_view> table[] = {
        {StyleTone::formal, "formal"},
        {StyleTone::casual, "casual"},
        {StyleTone::veryCasual, "veryCasual"},
        {StyleTone::excited, "excited"},
    };
};
inline std::optional<StyleTone> styleToneFromRaw(std::string_view w) { return enumFromRaw<StyleTone>(w); }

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
// Prints "FAIL style/..." for each failed case and the summary line; true when all passed.
bool selftest();
}  // namespace Style

}  // namespace murmelo
