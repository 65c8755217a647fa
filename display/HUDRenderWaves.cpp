// The voice-look renders: the pill in every voice look lying flat and standing on a side edge, under
// the pointer and after a cancel, each written as a picture, the upright ones checked to stand upright
// and the canceled words to clear Undo, and all of them laid out on one contact sheet.
#include "display/HUDRender.h"

#include "core/Prefs.h"
#include "display/CompactHUDView.h"
#include "display/HUDWave.h"

#include <QFont>
#include <QPainter>

#include <cmath>
#include <iostream>

namespace murmelo::HUDRender {

namespace {
void say(const std::string& line) { std::cout << line << std::endl; }

// One captioned picture for the contact sheet; the label is drawn above the picture.
struct Entry {
    std::string label;
    QImage picture;
};

// Rounds the preferred size up, so the widget never comes out smaller than it asked for. For
// example, 380.2 by 61.5 becomes 381 by 62.
void sizeToPreferred(CompactHUDView& pill) {
    const Size s = pill.preferredSize();
    pill.resize(static_cast<int>(std::ceil(s.width)), static_cast<int>(std::ceil(s.height)));
}

// Writes a picture; false when it could not be encoded or written.
bool keep(const std::string& folder, const std::string& name, const QImage& picture) {
    const auto data = png(picture);
    return data && write(folder, name, *data);
}

// Lays the pictures out two to a row, in a sheet 716 wide. Each row is the tallest picture plus 48
// for its label and gap, or 168 when there are no entries, and 56 is added for the margins. For
// example, 10 entries with a tallest picture of 60 give rows of 108, 5 rows, a height of 596, and
// a bitmap of 1432 by 1192 at the doubled pixel ratio.
QImage sheetOf(const std::vector<Entry>& entries) {
    double tallest = 0;
    for (const Entry& e : entries) tallest = std::max(tallest, e.picture.deviceIndependentSize().height());
    const double rowHeight = entries.empty() ? 168 : tallest + 48;
    const int rows = static_cast<int>((entries.size() + 1) / 2);
    const double width = 716, height = rowHeight * rows + 56;
    QImage sheet(static_cast<int>(width * 2), static_cast<int>(std::ceil(height * 2)), QImage::Format_ARGB32_Premultiplied);
    // A bitmap that could not be allocated comes back null, and the caller reports it as a missing
    // PNG.
    if (sheet.isNull()) return sheet;
    sheet.setDevicePixelRatio(2);
    sheet.fill(QColor::fromRgbF(0.95f, 0.95f, 0.95f, 1));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(QColor::fromRgbF(0.33f, 0.33f, 0.33f, 1));
    for (size_t i = 0; i < entries.size(); ++i) {
        // Even entries go in the left column at x 28 and odd ones in the right column at x 358.
        // Each label gets a 20-point box, and its picture starts 24 below the label's top.
        const double x = 28 + 330.0 * double(i % 2), y = 28 + rowHeight * double(i / 2);
        p.drawText(QRectF(x, y, 330, 20), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(entries[i].label));
        p.drawImage(QPointF(x, y + 24), entries[i].picture);
    }
    return sheet;
}
}  // namespace

bool renderWaves(const std::string& folder) {
    bool ok = true;
    std::vector<Entry> entries;
    // Four looks, each lying flat and standing upright, make eight pills, and each is checked and
    // written on its own.
    for (HUDWave look : {HUDWave::bars, HUDWave::wave, HUDWave::beads, HUDWave::aurora}) {
        for (const bool upright : {false, true}) {
            const std::string name = "wave-" + rawValue(look) + "-" + (upright ? "vertical" : "flat");
            // Upright pills use the small size, and flat ones use the medium size.
            CompactHUDView pill(HUDStyle::ribbon, upright ? HUDSize::small : HUDSize::medium, upright, look);
            sizeToPreferred(pill);
            for (float level : speech()) {
                pill.push(level);
                pill.advance(1.0 / 30);
            }
            // Six extra steps of 1/60 second let the animation settle after the last level, so the
            // picture is not taken mid-transition.
            for (int i = 0; i < 6; ++i) pill.advance(1.0 / 60);
            const auto picture = photograph(&pill);
            if (!picture) {
                say("FAIL hud-render/" + name + ": no bitmap");
                ok = false;
                // Without a bitmap there is nothing to write or show, so the sheet gets no entry
                // for this look.
                continue;
            }
            // A pill that fails the upright check is still written and still placed on the sheet,
            // so its picture can be inspected.
            if (upright && !(pill.height() > pill.width())) {
                say("FAIL hud-render/" + name + ": the edge pill is not standing upright");
                ok = false;
            }
            if (!keep(folder, name, *picture)) {
                say("FAIL hud-render/" + name + ": no PNG");
                ok = false;
                continue;
            }
            entries.push_back({title(look) + (upright ? ", on a side edge" : ""), *picture});
            say("PASS hud-render/" + name + ": " + std::to_string(pill.width()) + "x" + std::to_string(pill.height()));
        }
    }

    {
        // The hover and cancel pills use the stored wave look, not each look in turn.
        CompactHUDView pill(HUDStyle::ribbon, HUDSize::medium, false, Prefs::hudWave());
        sizeToPreferred(pill);
        for (float level : speech()) {
            pill.push(level);
            pill.advance(1.0 / 30);
        }
        pill.setHoveringForTest(true);
        // A failed photo or write here leaves `ok` unchanged; the entry is simply left off the
        // sheet.
        if (const auto picture = photograph(&pill); picture && keep(folder, "wave-hover-expand", *picture))
            entries.push_back({"Pointer over it: click to expand", *picture});
    }
    {
        CompactHUDView pill(HUDStyle::ribbon, HUDSize::medium, false, Prefs::hudWave());
        pill.setUndoAction([] {});
        pill.set(CompactHUDView::Mode::message("Dictation canceled"));
        sizeToPreferred(pill);
        // The fit is checked after sizing, because the message and the Undo control share the
        // width that `preferredSize` gives.
        if (!pill.contentFits()) {
            say("FAIL hud-render/wave-canceled: the words run into Undo");
            ok = false;
        }
        if (const auto picture = photograph(&pill); picture && keep(folder, "wave-canceled", *picture))
            entries.push_back({"After a cancel, with Undo", *picture});
    }

    const QImage sheet = sheetOf(entries);
    // A null sheet and a failed write are reported the same way.
    if (sheet.isNull() || !keep(folder, "waves-sheet", sheet)) {
        say("FAIL hud-render/waves-sheet: no PNG");
        ok = false;
    } else {
        say("PASS hud-render/waves-sheet: " + std::to_string(entries.size()) + " looks side by side");
    }
    return ok;
}

}  // namespace murmelo::HUDRender
