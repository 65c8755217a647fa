#pragma once
// The AppKit colour as the product uses it: a plain sRGB colour, a colour with a light and a dark
// variant, one of the system's named colours (resolved per appearance from one recorded value each,
// since Linux has no system palette to ask), or a pattern colour drawn from an image, which has no
// sRGB form. Conversion and blending answer nothing where AppKit's would answer nil.
#include <memory>
#include <optional>
#include <string>

namespace platform {

// sRGB components and alpha, each within 0...1.
struct SRGB {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const SRGB&) const = default;
};

class Color {
public:
    enum class Kind { srgb, dynamic, named, pattern };
    enum class Named { controlAccent, label };

    // Components below 0 count as 0, above 1 as 1, and a component that is not a number as 0, as
    // the sRGB initialiser treats them.
    static Color sRGB(double r, double g, double b, double a = 1);
    static Color white(double w, double a = 1) { return sRGB(w, w, w, a); }
    // Resolves to `light` or `dark` by the appearance it is drawn in.
    static Color dynamic(const Color& light, const Color& dark);
    static Color controlAccent() { return named(Named::controlAccent); }
    static Color label() { return named(Named::label); }
    static Color named(Named which);
    // A colour that paints an image; `imageName` only tells patterns apart.
    static Color pattern(std::string imageName);

    Kind kind() const { return kind_; }
    // The components in the given appearance (true: dark); nothing for a pattern.
    std::optional<SRGB> srgb(bool dark) const;
    // The colour in its sRGB form for the appearance in force (System::darkAppearance), or nothing.
    std::optional<Color> usingSRGB() const;
    // Each component, alpha included, moved `fraction` of the way toward `toward`, both taken in the
    // appearance in force; nothing when either has no sRGB form. The fraction is held within 0...1.
    std::optional<Color> blended(double fraction, const Color& toward) const;

    // Same kind and same values (a dynamic colour compares both variants).
    bool operator==(const Color& other) const;

private:
    Color() = default;
    Kind kind_ = Kind::srgb;
    SRGB rgb_;
    std::shared_ptr<const Color> light_, dark_;
    Named named_ = Named::controlAccent;
    std::string pattern_;
};

// The recorded values of the named system colours, one per appearance. The control accent is the
// system's blue; the label is black in light and white in dark, each at alpha 0.85.
namespace SystemColors {
SRGB value(Color::Named which, bool dark);
void setValue(Color::Named which, bool dark, SRGB value);  // tests
void reset();
}  // namespace SystemColors

}  // namespace platform
