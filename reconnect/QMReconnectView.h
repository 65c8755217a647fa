#pragma once
// The reconnect window's content, as what it shows: the title and sentence that name the product
// and the earlier Mac, the rows grouped in sections with their second lines and trailing elements,
// and the Done button in the rendering its accent calls for. An offscreen render cannot draw the
// system's native buttons: it draws a placeholder instead (yellow with red marks), so renders may
// ask for drawn buttons, and a render is checked for the placeholder's pixels.
#include "reconnect/QMReconnectItem.h"
#include "reconnect/QMReconnectModel.h"
#include "platform/Color.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

class QMReconnectView {
public:
    using Accent = std::function<platform::Color(bool dark)>;

    // What a row ends with.
    enum class Trailing { spinner, connected, button };
    // How the Done button is drawn: by the view itself, as the standard default button (the accent is
    // the system's), or prominent and tinted with the accent.
    enum class DoneRendering { drawn, standard, prominent };

    struct Row {
        std::string id;
        std::string title;
        std::string subtitle;     // the model's second line
        std::string systemImage;  // drawn when the item has no icon of its own
        bool hasIcon = false;
        Trailing trailing = Trailing::spinner;
        std::string buttonTitle;  // for a button: labelFor of the status, else the action label
        bool dividerAfter = false;  // every row but a section's last, inset 50 points
    };
    struct Section {
        std::string title;   // "" for the items without a group
        std::string header;  // the title in upper case; "" draws no header
        double spaceAbove = 0;  // 0 for the first section, 18 for every later one
        std::vector<Row> rows;
    };
    struct DoneButton {
        DoneRendering rendering = DoneRendering::standard;
        platform::Color fill = platform::Color::controlAccent();
        platform::Color label = platform::Color::white(1);  // the title's colour (drawn and prominent)
        double minWidth = 64;
    };
    struct Content {
        std::string title;
        std::string sentence;
        std::vector<Section> sections;
        DoneButton done;
    };

    static constexpr double width = 540;
    static constexpr double dividerInset = 50;
    static constexpr double sectionSpacing = 18;

    // "Welcome back" whenever the model knows the earlier Mac (even by an empty name), else "Connections".
    static std::string title(const QMReconnectModel& model);
    // Names the earlier Mac in curly quotes when it has a name; else the sentence for the menu's window.
    static std::string sentence(const QMReconnectModel& model);
    // The items grouped by group ("" for none), groups in the order of their first item.
    static std::vector<std::pair<std::string, std::vector<QMReconnectItem>>> sections(const QMReconnectModel& model);
    // Spinner while acting or checking (no stored status counts as checking), the check when
    // connected, else the fix button.
    static Trailing trailing(const QMReconnectModel& model, const QMReconnectItem& item);
    static std::string buttonTitle(const QMReconnectItem& item, const QMReconnectStatus& status);
    // The Done button for the accent of the current appearance.
    static DoneButton doneButton(const platform::Color& accent, bool dark, bool drawnButtons);
    // Everything the window shows for one appearance.
    static Content content(const QMReconnectModel& model, const Accent& accent, bool dark, bool drawnButtons);

    // Colours: the secondary grey (0.62 dark, 0.40 light), the connected green, the sparkle gold, and
    // a drawn fix button's fill (the label colour at 0.16 dark, 0.07 light).
    static platform::Color secondaryGrey(bool dark);
    static platform::Color connectedGreen();
    static platform::Color sparkleGold();
    static platform::Color drawnFixFill(bool dark);

    // A bitmap as an image representation describes it; `data` may be absent.
    struct Bitmap {
        int width = 0;
        int height = 0;
        int bitsPerSample = 8;
        int samplesPerPixel = 4;
        bool planar = false;
        size_t bytesPerRow = 0;
        const uint8_t* data = nullptr;
    };

    // The number of the renderer's placeholder pixels (red 255/56/60 plus yellow 255/204/0, alpha
    // ignored) when there are at least 500 yellow and 100 red, else 0; none for a bitmap that is not
    // 8 bits per sample, meshed, with at least 3 samples per pixel and pixel data.
    static std::optional<size_t> placeholderPixels(const Bitmap& bitmap);
};

}  // namespace murmelo
