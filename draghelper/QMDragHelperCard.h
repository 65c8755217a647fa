#pragma once
// The card skin of the drag helper: a rounded card with a round back button on the left and, on the
// right, a headline row (a bobbing up-arrow and the request) above the tile the person drags into the
// list. Everything the card shows (texts, colours, sizes, states, motion) is worked out here without
// Qt; `QMDragHelperCardWidget` draws it. Main thread only.
#include "draghelper/QMDragHelperModel.h"
#include "platform/Color.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class QMDragHelperCard {
public:
    static constexpr double tileHeight = 48;
    static constexpr double iconSize = 36;
    static constexpr double tileInset = 12;
    static constexpr double arrowColumn = 36;
    static constexpr double cornerRadius = 22;
    static constexpr double bobLift = 4;
    static constexpr double bobSeconds = 0.9;
    static constexpr double hoverSeconds = 0.15;
    static constexpr double hoverScale = 1.015;
    static constexpr const char* tooltip = "Drag up into the list, or use the + button below it";

    QMDragHelperCard(std::shared_ptr<QMDragHelperModel> model, std::function<void()> onBack);

    std::shared_ptr<QMDragHelperModel> model;
    std::function<void()> onBack;
    bool hovering = false;
    bool bob = false;
    bool reduceMotion = false;  // from where the card is hosted
    bool dark = false;          // the panel's appearance

    // Shown: one main-loop turn later `bob` turns on, unless reduce motion is on now. Never reset.
    void shown();

    // Colours for the card's appearance.
    platform::Color ground() const;
    platform::Color hairline() const;
    platform::Color strongInk() const;
    platform::Color mutedInk() const;
    platform::Color tileFill() const;
    platform::Color backDisc() const;
    platform::Color grantedGreen() const;
    // The model's accent for this appearance, blended until it reaches 3:1 on the card ground.
    platform::Color accent() const;

    struct Arrow {
        std::string symbol;  // "arrow.up", or "checkmark.circle.fill" once granted
        double pointSize;
        platform::Color ink;
        double lift;         // points up now
        bool repeats;        // the bob runs
    };
    // `sinceBob`: seconds since `bob` turned on (the bob is a function of elapsed time).
    Arrow arrow(double sinceBob = 0) const;

    struct Run {
        std::string text;
        bool strong;  // strong ink, semibold
    };
    // The headline with the last occurrence of the app name, then of the pane title, emphasised.
    std::vector<Run> attributedHeadline() const;

    struct TileBorder {
        platform::Color ink;
        double width;
    };
    TileBorder tileBorder() const;
    bool showsGrip() const;
    // The tile's scale `sinceHover` seconds after `hovering` last changed (ease-out 0.15 s).
    double tileScale(double sinceHover = hoverSeconds) const;

    std::string backLabel() const;          // tooltip and spoken label of the back button
    std::string showInFinderTitle() const;  // the tile's context menu
    std::string tileSpokenLabel() const;
    std::string tileSpokenHint() const;
    // The tile's context menu: reveals the model's item in Finder.
    void showInFinder() const;

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
