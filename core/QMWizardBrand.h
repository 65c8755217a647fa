#pragma once
// The permission wizard kit's brand value: colour roles, each a function of dark appearance, and a
// mark. Roles left empty take the kit's own defaults (decided by the kit, not here).
#include <functional>
#include <optional>
#include <string>

namespace murmelo {

struct BrandColor;

// The app's mark: a named symbol (the views draw it from their symbol set), or an icon image drawn
// `imageSize` points square, stretched with high interpolation.
struct QMWizardMark {
    std::string symbol;        // e.g. "waveform"
    double pointSize = 22;
    std::string weight;        // "semibold", "regular", ...
    double r = 0, g = 0, b = 0, a = 1;

    bool isImage = false;
    std::string imagePNG;         // the running app's icon; empty when it has none
    bool genericAppIcon = false;  // no icon of its own: the system's application icon (nothing when that is missing too)
    double imageSize = 0;
};

struct QMWizardBrand {
    using Role = std::function<BrandColor(bool dark)>;
    using Mark = std::function<QMWizardMark(bool dark)>;

    QMWizardBrand() = default;
    // In the kit's order; an empty `accentText` is the `accent` function itself.
    QMWizardBrand(Role accent, Role ink, Role inkMuted, std::optional<Role> ground, Role onAccent, Role accentText,
                  Mark mark, std::optional<Role> panel = std::nullopt, std::optional<Role> panelRaised = std::nullopt,
                  std::optional<Role> inkFaint = std::nullopt, std::optional<Role> line = std::nullopt,
                  std::optional<Role> groundTop = std::nullopt);

    Role accent;
    Role ink;
    Role inkMuted;
    std::optional<Role> ground;
    Role onAccent;
    Role accentText;  // empty: the accent
    Mark mark;
    std::optional<Role> panel;
    std::optional<Role> panelRaised;
    std::optional<Role> inkFaint;
    std::optional<Role> line;
    std::optional<Role> groundTop;

    // A ready mark for apps without a drawn one: the running app's icon (else the system's
    // application icon), `size` points square, the same in both appearances.
    static Mark appIconMark(double size = 26);
};

}  // namespace murmelo
