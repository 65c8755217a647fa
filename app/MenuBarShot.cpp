/*
 * Builds each sample menu from the real row, label and strip factories with fixed texts, then
 * paints it offscreen into a PNG. sample() chooses the rows by state name, render() stacks their
 * preferred heights on a rounded panel, and write() runs both appearances over every state. Each
 * view is borrowed by reparenting it onto a temporary content widget for its paint and handed back
 * afterwards.
 */
#include "app/MenuBarShot.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVariant>

#include <cmath>
#include <filesystem>

#include "app/MenuInk.h"
#include "app/MenuRows.h"
#include "app/MenuStripView.h"
#include "core/PresenceRules.h"

namespace murmelo::MenuBarShot {

std::vector<std::shared_ptr<QWidget>> sample(const std::string& state) {
    using namespace MenuBarMenu;
    // Any other name, "rest" included, gives the resting menu.
    const bool trouble = state == "trouble-empty", hover = state == "hover", update = state == "update";
    std::vector<std::shared_ptr<QWidget>> v;
    v.push_back(header(trouble ? "Needs Accessibility to hear your key" : "Hold Right Option (⌥) to talk, let go to type"));
    if (trouble) v.push_back(troubleRow("Allow Accessibility", "Murmelo listens for your key once it is allowed"));
    auto dictate = actionRow("Dictate now", "⌘D", std::nullopt, true);
    // In hover, the first row, the undelivered dictation, the menu-bar choice and the gear are all
    // highlighted, so one image shows every hover style.
    dictate->previewHighlight = hover;
    v.push_back(dictate);
    v.push_back(actionRow("Start meeting notes", "⌘M"));
    v.push_back(actionRow("Open Murmelo", "⌘O", std::string("History, dictionary and settings")));
    v.push_back(actionRow("Sign in to your Norvane account…"));
    if (trouble) {
        v.push_back(sectionLabel("Recent"));
        v.push_back(emptyInvite("Nothing yet. Allow Accessibility first."));
    } else {
        v.push_back(sectionLabel("Recent", "482 kept"));
        v.push_back(dictationRow(
            "4:12 PM", "TEST: The quarterly numbers are in the shared folder, and I will send the summary tonight.", true));
        auto undelivered = dictationRow("3:58 PM", "TEST: Sample dictation that had nowhere to go.", false);
        undelivered->previewHighlight = hover;
        v.push_back(undelivered);
        v.push_back(dictationRow("11:03 AM", "TEST: Sample note three.", true));
        v.push_back(actionRow("Search history…"));
    }
    v.push_back(actionRow("Meeting notes folder…"));
    v.push_back(sectionLabel("Show in"));
    // One choice row per presence case, with the menu-bar case shown as picked.
    for (const PresenceChoice c : kPresenceChoices) {
        auto choice = choiceRow(title(c), c == PresenceChoice::menuBar);
        choice->previewHighlight = hover && c == PresenceChoice::menuBar;
        v.push_back(choice);
    }
    // Every command carries the "noop" action, since nothing is clicked in a render. The update
    // state renames the second verb to Install and adds the ready caption.
    auto strip = commandStrip({{"Permissions", "", "noop"}, {update ? "Install" : "Updates", "", "noop"}, {"Quit", "", "noop"}},
                              {"Settings", "noop"}, {}, update ? std::optional<std::string>("0.4.2 ready") : std::nullopt);
    if (hover) strip->previewHoverGear();
    if (update) strip->previewHover("Install");
    v.push_back(strip);
    return v;
}

bool render(const std::vector<std::shared_ptr<QWidget>>& views, bool dark, const std::string& path) {
    // The image is 25 points taller than the views. The panel starts 10 down and ends 10 above the
    // bottom, leaving 5 points of panel under the last view. Views of 40 and 60 give H 125, a 640
    // × 250 pixel image.
    double H = 25;
    for (const auto& v : views) H += v->sizeHint().height();
    const double scale = 2;
    QImage img(QSize(int(320 * scale), int(std::ceil(H * scale))), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return false;
    img.setDevicePixelRatio(scale);
    // A plain grey ground around the panel, dark or light to match the appearance.
    const double grey = dark ? 0.10 : 0.86;
    img.fill(QColor::fromRgbF(float(grey), float(grey), float(grey)));
    // The views take the render's appearance from the content view they sit in.
    QWidget content;
    content.setProperty("menuDark", dark);
    content.resize(320, int(H));
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF panel(10, 10, 300, H - 20);
        QPainterPath clip;
        clip.addRoundedRect(panel, 10, 10);
        p.fillPath(clip, (dark ? MenuInk::darkGround() : MenuInk::lightGround()).qcolor());
        double top = 10;
        for (const auto& v : views) {
            const int h = v->sizeHint().height();
            // The former parent is restored after painting. Without that, the content widget would
            // delete the views when it is destroyed on return, while shared pointers still own
            // them.
            QWidget* old = v->parentWidget();
            v->setParent(&content);
            v->setGeometry(10, int(top), 300, h);
            // Painted at the same offset the geometry was given.
            v->render(&p, QPoint(10, int(top)), QRegion(), QWidget::DrawChildren);
            v->setParent(old);
            top += h;
        }
    }
    // Saved only after the painter's block has closed it. A failed save, for example into a
    // missing folder, gives false.
    return img.save(QString::fromStdString(path), "PNG");
}

std::vector<std::string> write(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows as failed writes below
    std::vector<std::string> written;
    // Light first, then dark, each over the states in list order: menubar-rest-light.png is
    // written first and menubar-update-dark.png last.
    for (const bool dark : {false, true})
        for (const char* state : states) {
            const std::string path =
                (std::filesystem::path(folder) / (std::string("menubar-") + state + "-" + (dark ? "dark" : "light") + ".png"))
                    .string();
            if (render(sample(state), dark, path)) written.push_back(path);
        }
    return written;
}

}  // namespace murmelo::MenuBarShot
