/*
 * Draws each of the five chip looks off screen and writes each one as a PNG file into a folder,
 * then hands the same folder to the what-changed panel's render. For each look, a hidden host
 * widget is filled with the brand ground colour for that appearance. The chip is parented into the
 * host with a 24-point margin, and the host and its children are painted into a bitmap made by
 * RenderBitmap. A failed file write is reported and the loop moves on, but a missing bitmap ends
 * the render at once.
 */
#include <QBuffer>
#include <QPainter>

#include <iostream>

#include "core/Brand.h"
#include "display/ViewInk.h"
#include <QFile>
#include "polishview/PolishChangesPanel.h"
#include "polishview/PolishChip.h"
#include "polishview/RenderBitmap.h"

namespace murmelo {

namespace {

// One screenshot case: the file-name suffix, whether the ground is the dark one, the chip's line,
// and which buttons the chip gets.
struct Look {
    const char* name;
    bool dark;
    const char* words;
    bool tighten;
    bool actions;  // Undo and See changes
};

// Images are written in this order; with actions false, the chip has only Tighten (when asked for)
// and the close button.
constexpr Look looks[] = {
    {"light", false, PolishChipView::polished, false, true},
    {"dark", true, PolishChipView::polished, false, true},
    {"tighten", false, PolishChipView::polished, true, true},
    {"tighten-ask", false, PolishChipView::tightenAsk, true, false},
    {"tighten-ask-dark", true, PolishChipView::tightenAsk, true, false},
};

// Truncates any earlier file, and succeeds only when every byte is written and the flush succeeds.
bool writeFile(const std::string& path, const QByteArray& data) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size() && f.flush();
}

}  // namespace

bool PolishChip::render(const std::string& folder) {
    bool ok = true;
    for (const Look& look : looks) {
        PolishChipView chip(look.words, look.actions, look.actions, look.tighten);
        const QSizeF size = chip.preferredSize();
        QWidget host;
        host.setAttribute(Qt::WA_DontShowOnScreen);
        // The host is the chip's preferred width and 44-point height plus 48, which leaves 24
        // points on every side; for example, a 300-point chip gets a 348 by 92 host.
        host.resize(static_cast<int>(std::lround(size.width() + 48)), static_cast<int>(PolishChipView::height + 48));
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, ViewInk::toQ(Brand::ground(look.dark)));
        host.setPalette(pal);
        host.setAutoFillBackground(true);
        chip.setParent(&host);
        chip.setGeometry(24, 24, static_cast<int>(std::lround(size.width())), static_cast<int>(PolishChipView::height));
        chip.layout();
        // A null bitmap stops the whole render, including the what-changed panel, unlike a failed
        // write.
        QImage img = RenderBitmap::make(QSizeF(host.size()));
        if (img.isNull()) {
            std::cout << "FAIL hud-render/polish-chip: no bitmap\n";
            chip.setParent(nullptr);
            return false;
        }
        {
            QPainter p(&img);
            host.render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
        // The chip must leave the host before the scope ends, because the host is declared later
        // and so is destroyed first, and it would otherwise delete the stack-owned chip as its
        // child.
        chip.setParent(nullptr);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!img.save(&buffer, "PNG") || png.isEmpty()) return false;
        const std::string name = std::string("hud-polish-chip-") + look.name + ".png";
        // A lost image is a failed render: say which, and go on with the others.
        if (!writeFile(folder + "/" + name, png)) {
            std::cout << "FAIL hud-render/polish-chip: " << name << "\n";
            ok = false;
        }
    }
    // This runs even after a chip image failed, so both sets are attempted, and the result is true
    // only if both succeed.
    const bool panels = PolishChangesPanel::render(folder);
    return ok && panels;
}

}  // namespace murmelo
