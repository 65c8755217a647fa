#pragma once
// The toast's content after a relaunch into a new version: one row of the app's icon, "<name>
// updated to <version>", a dot and a "See what's new" link when there are release notes, and a close
// button, on a blurred rounded ground. What it shows (texts, sizes, colours, spacing) lives here
// without Qt; `QMUpdateToastWidget` draws it and reports the pointer and the buttons.
#include "platform/Color.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

struct QMUpdateToastView {
    static constexpr double iconSize = 22;
    static constexpr double textSize = 12;       // medium weight
    static constexpr double linkSize = 12;
    static constexpr double closeSize = 9;       // semibold
    static constexpr double closeExtraSpace = 2;  // before the close button
    static constexpr double spacing = 10;         // between items
    static constexpr double paddingX = 14;
    static constexpr double paddingY = 10;
    static constexpr double cornerRadius = 10;
    static constexpr const char* linkTitle = "See what's new";
    static constexpr const char* dot = "\u00B7";
    static constexpr const char* closeSymbol = "xmark";
    static constexpr const char* closeLabel = "Close";

    std::string appName;
    std::string version;
    std::optional<std::string> notesURL;
    std::optional<std::string> icon;  // PNG bytes of the app's icon; none leaves the icon out
    std::function<void(bool inside)> onHover = [](bool) {};
    std::function<void()> onClose = [] {};

    enum class Kind { icon, text, dot, link, close };
    struct Item {
        Kind kind;
        std::string text;     // the words, the symbol name for close
        double size;          // points: the icon's side, else the font size
        bool medium = false;
        bool semibold = false;
        platform::Color ink = platform::Color::label();
        double spaceBefore;   // points before the item (0 for the first)
    };
    // The row, in order: icon (when there is one), text, dot and link (when there is a link), close.
    std::vector<Item> items() const;
    std::string text() const { return appName + " updated to " + version; }
    // The blur material's stand-in: a translucent ground per appearance.
    static platform::Color material(bool dark);
};

}  // namespace murmelo
