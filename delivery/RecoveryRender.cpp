/*
 * Runs the recovery card's render check. Each of the four states is shown in light and then dark
 * on a fresh RecoveryPanel, its content view is painted into a 2x image and encoded as PNG, and
 * the file is written atomically. For each state the Copy, title and body checks then run in that
 * order, and only the first failure is reported. The appearance in effect beforehand is restored
 * before two controls run on a decoy card; the first proves the Copy check can fail, the second
 * proves the title check can.
 */
#include "delivery/RecoveryRender.h"

#include "delivery/RecoveryPanel.h"
#include "format/UnicodeText.h"
#include "platform/Files.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <filesystem>
#include <iostream>

namespace murmelo::RecoveryRender {

// The order here is the render order, and the names become part of each PNG file name.
const std::vector<std::pair<std::string, std::string>>& states() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"01-short", "Move the board memo to Thursday."},
        {"02-typical", "Ask Dana at Harlow & Finch to send Vela Pro pricing to Quintex today before the board memo goes out."},
        {"03-long",
         "Following up on the note conversion, I want to confirm the discount audit finding before the board memo "
         "goes out. Please advise whether the section 382 limitation applies to the accumulated losses, and flag any "
         "election window we might be inside of right now."},
        {"04-unicode", "Caf\u00e9 \u00b7 Zo\u00eb \u00b7 na\u00efve \U0001F389 sales up 12% \"as agreed\" & <draft> noted."},
    };
    return list;
}

namespace {
// Counts grapheme clusters, not bytes, for the PASS line.
int characters(const std::string& s) { return unicode_text::graphemeCount(unicode_text::u16(s)); }
}  // namespace

bool run(const std::string& folder) {
    platform::QtApp::ensure(true);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows as each file's write failure
    bool ok = true;
    // Marks the whole run failed and prints one FAIL line; later checks keep running.
    auto fail = [&](const std::string& line) {
        ok = false;
        std::cout << "FAIL recovery-render/" << line << std::endl;
    };
    // Restored after both appearances have been rendered.
    const bool darkBefore = platform::System::darkAppearance();
    for (const std::string appearance : {"light", "dark"}) {
        platform::System::setDarkAppearance(appearance == "dark");
        for (const auto& [state, text] : states()) {
            const std::string where = appearance + "/" + state;
            // A fresh card for every state, destroyed at the end of the iteration.
            RecoveryPanel card;
            card.show(text);
            QWidget* view = card.renderableView();
            if (!view) {
                fail(where + ": no content view");
                continue;
            }
            // Gives the main run loop a quarter second to handle pending events before drawing.
            platform::RunLoop::main().runFor(0.25);
            // Twice the view's size in pixels; with a device pixel ratio of 2, the painter works
            // in points. A 460 by 144 card becomes 920 by 288.
            QImage image(view->width() * 2, view->height() * 2, QImage::Format_ARGB32_Premultiplied);
            if (image.isNull()) {
                fail(where + ": no bitmap");
                card.hide();
                continue;
            }
            image.setDevicePixelRatio(2);
            // A transparent start keeps the rounded corners clear in the PNG.
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                view->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
            }
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG") || png.isEmpty()) {
                fail(where + ": no PNG");
                card.hide();
                continue;
            }
            const std::string name = "recovery-" + appearance + "-" + state + ".png";
            const std::string path = (std::filesystem::path(folder) / name).string();
            // Files are written with mode 0644; checks run only after a successful write.
            if (!platform::Files::atomicWrite(path, std::string_view(png.constData(), static_cast<size_t>(png.size())), 0644)) {
                fail(where + ": could not write " + path);
            } else if (!card.copyButtonIsUsable()) {
                fail(where + ": the Copy button is missing or disabled, so the transcript cannot actually be recovered");
            } else if (card.titleIsTruncated()) {
                fail(where + ": the title runs past the card's edge (0.5.34 shipped \"...paste where you lik\").");
            } else if (card.bodyIsTruncated()) {
                fail(where +
                     ": the transcript is cut off. This panel exists to show the words that were not typed; showing a "
                     "fragment of them is the original failure wearing a nicer card.");
            } else {
                std::cout << "PASS recovery-render/" << where << ": " << image.width() << "x" << image.height() << ", "
                          << characters(text) << " chars, copyable -> " << name << std::endl;
            }
            card.hide();
        }
    }
    platform::System::setDarkAppearance(darkBefore);

    // A disabled Copy must read as unusable; otherwise every Copy PASS above proves nothing.
    RecoveryPanel decoy;
    decoy.show("decoy");
    decoy.disableCopyForSelftest();
    if (decoy.copyButtonIsUsable()) {
        ok = false;
        std::cout << "FAIL recovery-render/negative-control: a disabled Copy button read as usable, so every PASS above "
                     "is meaningless"
                  << std::endl;
    } else {
        std::cout << "PASS recovery-render/negative-control: disabled Copy correctly detected" << std::endl;
    }
    const QLabel* title = decoy.titleFieldForSelftest();
    // Without a title label, the font falls back to the 13-point medium that build() uses.
    QFont font = title ? title->font() : QFont();
    if (!title) {
        font.setPixelSize(13);
        font.setWeight(QFont::Medium);
    }
    const int w = title ? title->width() : static_cast<int>(RecoveryPanel::titleWidthForSelftest);
    // Both titles get the same font and width, so only their length decides the result.
    QLabel old(QStringLiteral("Your words are here. Copy them and paste where you like."));
    QLabel current(QString::fromUtf8(RecoveryPanel::titleText));
    for (QLabel* l : {&old, &current}) {
        l->setFont(font);
        l->setGeometry(0, 0, w, 18);
    }
    decoy.hide();
    // Fails when the longer title fits or the current one overflows.
    if (!RecoveryPanel::titleOverflows(&old) || RecoveryPanel::titleOverflows(&current)) {
        ok = false;
        std::cout << "FAIL recovery-render/title-control: the 0.5.34 title did not read as overflowing, or the current "
                     "one did"
                  << std::endl;
    } else {
        std::cout << "PASS recovery-render/title-control: the 0.5.34 title overflows, the current one fits" << std::endl;
    }
    return ok;
}

}  // namespace murmelo::RecoveryRender
