/*
 * Turns the model's state into plain content for one appearance: content gathers the title, the
 * sentence, the sections and their rows, and the Done button. It reads the statuses and acting set
 * through the model and takes each row's second line from the model's subtitle. The colour helpers
 * and placeholderPixels serve the widget's drawing and the checking of offscreen renders.
 */
#include "reconnect/QMReconnectView.h"

#include "reconnect/QMReconnectContrast.h"

#include <QString>

#include <algorithm>
#include <iterator>

namespace murmelo {

using platform::Color;

std::string QMReconnectView::title(const QMReconnectModel& model) {
    // Only the presence of the optional counts, so an empty name still gives "Welcome back".
    return model.movedFrom() ? "Welcome back" : "Connections";
}

std::string QMReconnectView::sentence(const QMReconnectModel& model) {
    const std::string& name = model.product().name;
    // An empty name falls back to the generic sentence even though the title says "Welcome back".
    if (model.movedFrom() && !model.movedFrom()->empty())
        return name + " came over from \u201C" + *model.movedFrom() +
               "\u201D. A few quick steps get it working on this Mac the way you had it.";
    return "Here is everything " + name + " connects to, and a one-click fix for anything that needs it.";
}

// Items keep their order within each group. Example: groups X, none, X give section X with two
// items, then section "" with one.
std::vector<std::pair<std::string, std::vector<QMReconnectItem>>> QMReconnectView::sections(const QMReconnectModel& model) {
    std::vector<std::pair<std::string, std::vector<QMReconnectItem>>> out;
    for (const auto& item : model.items()) {
        const std::string group = item.group.value_or("");
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& s) { return s.first == group; });
        if (it == out.end()) {
            out.push_back({group, {}});
            // The iterator is taken again from end, because push_back may have invalidated the
            // earlier one.
            it = std::prev(out.end());
        }
        it->second.push_back(item);
    }
    return out;
}

QMReconnectView::Trailing QMReconnectView::trailing(const QMReconnectModel& model, const QMReconnectItem& item) {
    // Acting takes precedence over any stored status, so a fix in progress shows a spinner even
    // when its item is connected.
    if (model.acting().count(item.id) > 0) return Trailing::spinner;
    const auto status = model.statuses().find(item.id);
    if (status == model.statuses().end() || status->second.kind() == QMReconnectStatus::Kind::checking)
        return Trailing::spinner;
    return status->second.isConnected() ? Trailing::connected : Trailing::button;
}

std::string QMReconnectView::buttonTitle(const QMReconnectItem& item, const QMReconnectStatus& status) {
    // labelFor is an optional function; it is used only when it is present and callable, otherwise
    // the fixed action label is used.
    if (item.labelFor && *item.labelFor) return (*item.labelFor)(status);
    return item.actionLabel;
}

QMReconnectView::DoneButton QMReconnectView::doneButton(const Color& accent, bool dark, bool drawnButtons) {
    // Only exact equality with the system accent counts as the system's accent.
    const bool systemAccent = accent == Color::controlAccent();
    DoneButton b;
    b.minWidth = 64;
    // Drawn buttons keep the accent as their fill. Otherwise the system accent picks the standard
    // button and any other accent picks a prominent one tinted with it.
    if (drawnButtons) {
        b.rendering = DoneRendering::drawn;
        b.fill = systemAccent ? Color::controlAccent() : accent;
    } else if (systemAccent) {
        b.rendering = DoneRendering::standard;
        b.fill = Color::controlAccent();
    } else {
        b.rendering = DoneRendering::prominent;
        b.fill = accent;
    }
    // The title colour is chosen for contrast against the fill.
    b.label = QMReconnectContrast::label(b.fill, dark);
    return b;
}

QMReconnectView::Content QMReconnectView::content(const QMReconnectModel& model, const Accent& accent, bool dark,
                                                  bool drawnButtons) {
    Content c;
    c.title = title(model);
    c.sentence = sentence(model);
    bool first = true;
    for (const auto& [group, items] : sections(model)) {
        Section s;
        s.title = group;
        // Upper-casing goes through QString, so letters beyond ASCII are converted too.
        s.header = QString::fromStdString(group).toUpper().toStdString();
        s.spaceAbove = first ? 0 : sectionSpacing;
        first = false;
        for (size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            const auto stored = model.statuses().find(item.id);
            // A missing status is treated as checking, which matches what trailing decides.
            const QMReconnectStatus status =
                stored == model.statuses().end() ? QMReconnectStatus::checking() : stored->second;
            Row r;
            r.id = item.id;
            r.title = item.title;
            r.subtitle = model.subtitle(item);
            r.systemImage = item.systemImage;
            r.hasIcon = item.icon.has_value();
            r.trailing = trailing(model, item);
            // Rows with any other trailing element keep an empty button title.
            if (r.trailing == Trailing::button) r.buttonTitle = buttonTitle(item, status);
            // Every row but the last in its section has a divider after it.
            r.dividerAfter = i + 1 < items.size();
            s.rows.push_back(std::move(r));
        }
        c.sections.push_back(std::move(s));
    }
    // Without an accent function, the system accent is used.
    c.done = doneButton(accent ? accent(dark) : Color::controlAccent(), dark, drawnButtons);
    return c;
}

Color QMReconnectView::secondaryGrey(bool dark) { return Color::white(QMReconnectContrast::secondaryWhite(dark)); }
Color QMReconnectView::connectedGreen() { return Color::sRGB(0.2, 0.66, 0.33); }
Color QMReconnectView::sparkleGold() { return Color::sRGB(0.96, 0.74, 0.2); }

Color QMReconnectView::drawnFixFill(bool dark) {
    const auto label = platform::SystemColors::value(Color::Named::label, dark);
    // The system label colour with its alpha scaled down, so the fill follows the appearance.
    return Color::sRGB(label.r, label.g, label.b, label.a * (dark ? 0.16 : 0.07));
}

std::optional<size_t> QMReconnectView::placeholderPixels(const Bitmap& bitmap) {
    // Rejects bitmaps that are not 8 bits per sample, not interleaved, have fewer than 3 samples
    // or no pixel data.
    if (bitmap.bitsPerSample != 8 || bitmap.planar || bitmap.samplesPerPixel < 3 || !bitmap.data) return std::nullopt;
    // A row shorter than its pixels would be read past its end: such a bitmap is not measured.
    if (bitmap.width < 0 || bitmap.height < 0 ||
        bitmap.bytesPerRow < static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.samplesPerPixel))
        return std::nullopt;
    size_t red = 0, yellow = 0;
    for (int y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = bitmap.data + static_cast<size_t>(y) * bitmap.bytesPerRow;
        for (int x = 0; x < bitmap.width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * static_cast<size_t>(bitmap.samplesPerPixel);
            // Only the first three samples are compared; any further sample, such as alpha, is
            // ignored.
            if (p[0] != 255) continue;
            if (p[1] == 56 && p[2] == 60) ++red;
            else if (p[1] == 204 && p[2] == 0) ++yellow;
        }
    }
    // Below either threshold the count is 0, not none: 600 yellow with 50 red gives 0, while 600
    // yellow with 150 red gives 750.
    if (yellow < 500 || red < 100) return 0;
    return red + yellow;
}

}  // namespace murmelo
