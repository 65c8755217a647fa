#pragma once
// The permission wizard kit's brand value: colour roles, each a function of dark appearance, and a
// mark. Roles left empty take the kit's own defaults (decided by the kit, not here).
#include <functional>
#include <optional>
#include <string>

namespace murmelo {

struct BrandColor;

// A drawn mark given as a named symbol (the views draw it from their symbol set).
struct QMWizardMark {
    std::string symbol;        // e.g. "waveform"
    double pointSize = 22;
    std::string weight;        // "semibold", "regular", ...
    double r = 0, g = 0, b = 0, a = 1;
};

struct QMWizardBrand {
    using Role = std::function<BrandColor(bool dark)>;
    Role accent;
    Role ink;
    Role inkMuted;
    std::optional<Role> ground;
    Role onAccent;
    Role accentText;
    std::function<QMWizardMark(bool dark)> mark;
    std::optional<Role> panel;
    std::optional<Role> panelRaised;
    std::optional<Role> inkFaint;
    std::optional<Role> line;
    std::optional<Role> groundTop;
};

}  // namespace murmelo
