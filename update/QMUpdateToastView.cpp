/*
 * Builds the toast's row of items from the view's fields and picks its ground colour per
 * appearance.
 */
#include "update/QMUpdateToastView.h"

#include "update/QMUpdateInk.h"

namespace murmelo {

std::vector<QMUpdateToastView::Item> QMUpdateToastView::items() const {
    std::vector<Item> row;
    auto add = [&row](Item item) {
        // The first item gets none of the shared spacing. Every later item gets `spacing` added to
        // its own `spaceBefore`, so the close button sits 10 + 2 = 12 points after the item before
        // it.
        item.spaceBefore += row.empty() ? 0 : spacing;
        row.push_back(std::move(item));
    };
    if (icon) add({Kind::icon, "", iconSize, false, false, platform::Color::label(), 0});
    add({Kind::text, text(), textSize, true, false, platform::Color::label(), 0});
    if (notesURL) {
        add({Kind::dot, dot, textSize, false, false, QMUpdateInk::secondary(), 0});
        add({Kind::link, linkTitle, linkSize, false, false, platform::Color::controlAccent(), 0});
    }
    add({Kind::close, closeSymbol, closeSize, false, true, QMUpdateInk::secondary(), closeExtraSpace});
    return row;
}

platform::Color QMUpdateToastView::material(bool dark) {
    // Both grounds have alpha 0.88, so what is behind the toast shows through slightly.
    return dark ? platform::Color::sRGB(0.17, 0.17, 0.18, 0.88) : platform::Color::sRGB(0.96, 0.96, 0.96, 0.88);
}

}  // namespace murmelo
