#pragma once
// The glass skin of the drag helper: one translucent strip, the app's icon with a round badge (a
// bobbing up-arrow, or a check once granted), the app's name over one line of instruction, and a
// grip; the whole strip is the drag handle, and going back is in its context menu. Everything it
// shows is worked out here without Qt; `QMDragHelperGlassWidget` draws it. Main thread only.
#include "draghelper/QMDragHelperModel.h"
#include "platform/Color.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

// The translucent material behind the strip, drawn by us: it keeps what it was made with.
struct QMGlassMaterial {
    explicit QMGlassMaterial(bool forceDark) : forceDark(forceDark) {}
    const bool forceDark;
    const char* material = "popover";
    const char* blending = "behindWindow";
    const char* state = "active";
    // The fill standing in for the blur, per the appearance it is drawn in (forced dark wins).
    platform::Color fill(bool darkAppearance) const;
};

class QMDragHelperGlass {
public:
    static constexpr double iconSize = 44;
    static constexpr double badgeSize = 22;
    static constexpr double badgeOffsetX = 7;   // right
    static constexpr double badgeOffsetY = 11;  // up
    static constexpr double topBand = 8;        // clear band above the glass the badge may reach into
    static constexpr double cornerRadius = 20;  // times the skin's corner scale
    static constexpr double groundOpacity = 0.86;
    static constexpr const char* tooltip = "Drag up into the list, or use the + button below it";

    QMDragHelperGlass(std::shared_ptr<QMDragHelperModel> model, std::function<void()> onBack);

    std::shared_ptr<QMDragHelperModel> model;
    std::function<void()> onBack;
    bool hovering = false;
    bool bob = false;
    bool reduceMotion = false;
    bool scheme = false;  // the hosting appearance is dark

    void shown();
    // An always-dark skin or a dark appearance.
    bool dark() const;

    platform::Color ink() const;
    platform::Color inkMuted() const;
    platform::Color edge() const;
    platform::Color granted() const;
    platform::Color accent() const;
    platform::Color badgeGlyph() const;
    struct Ring {
        platform::Color ink;
        double width;
    };
    Ring badgeRing() const;
    // The host's ground under the glass: only for an always-dark skin with a ground colour.
    std::optional<platform::Color> brandGround() const;
    QMGlassMaterial material() const { return QMGlassMaterial(model->skin().alwaysDark); }

    struct Layer {
        platform::Color fill;  // opacity included
    };
    // Back to front: the material, the host ground at 86 %, the accent at 6 % while hovering and waiting.
    std::vector<Layer> background() const;
    struct Border {
        platform::Color ink;
        double width;
    };
    Border border() const;
    double cornerRadiusNow() const { return cornerRadius * model->skin().cornerScale; }

    struct Badge {
        std::string symbol;  // "arrow.up", or "checkmark" once granted
        double pointSize;
        platform::Color glyph;
        platform::Color fill;
        Ring ring;
        double lift;
        bool repeats;
    };
    Badge badge(double sinceBob = 0) const;
    bool showsGrip() const { return !model->granted(); }

    std::vector<std::string> menuTitles() const;  // "Back to <name>", "Show <name> in Finder"
    bool chooseMenu(const std::string& title) const;
    std::string spokenLabel() const { return model->accessibilityHeadline(); }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
