// How the render check draws a view into a bitmap and writes it: twice the point scale, PNG, files
// owner-only (the drawer's pictures can show the person's history).
#include "display/HUDRender.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <QBuffer>
#include <QLayout>
#include <QPainter>
#include <QWidget>

namespace murmelo::HUDRender {

// One static Faults shared by every render; fields set by a test stay set until changed.
Faults& faults() {
    static Faults f;
    return f;
}

// A missing view or one with zero or negative width or height gives a null image. The layout is
// activated first so child geometry is current.
QImage snapshot(QWidget* view) {
    if (!view || view->width() <= 0 || view->height() <= 0) return {};
    if (view->layout()) view->layout()->activate();
    QImage image(view->width() * 2, view->height() * 2, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    // With ratio 2, the painter draws in points onto twice as many pixels: a 300x80 view gives a
    // 600x160 image.
    image.setDevicePixelRatio(2);
    // Premultiplied pixels start transparent, so parts the view does not paint stay see-through in
    // the PNG.
    image.fill(Qt::transparent);
    QPainter p(&image);
    view->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

std::optional<QImage> photograph(QWidget* view) {
    QImage image = snapshot(view);
    if (image.isNull()) return std::nullopt;
    return image;
}

// Encodes into an in-memory buffer; a failed save or an empty result answers none.
std::optional<std::string> png(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.isEmpty()) return std::nullopt;
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

StoredSettings::StoredSettings(const std::vector<std::string>& keys) {
    auto& d = platform::Defaults::standard();
    // object(k) is empty for an absent key, which restore() turns into a removal.
    for (const auto& k : keys) saved_.emplace_back(k, d.object(k));
}

void StoredSettings::restore() const {
    auto& d = platform::Defaults::standard();
    for (const auto& [k, v] : saved_) {
        if (v) d.set(k, *v);
        else d.remove(k);
    }
}

bool write(const std::string& folder, const std::string& name, const std::string& data) {
    // The name gets the "hud-" prefix and ".png" suffix here, so callers pass e.g.
    // "compact-orb-small-listening". The file is written with mode 0600.
    return platform::Files::atomicWrite(platform::Paths::join(folder, "hud-" + name + ".png"), data, 0600);
}

std::optional<std::string> prepareFolder(const std::string& folder, unsigned mode) {
    if (folder.empty()) return "no folder named";
    if (platform::Files::exists(folder) && !platform::Files::isDirectory(folder)) return "it is a file, not a folder";
    // The result of makeDirs is not checked; the directory test after it decides.
    if (!platform::Files::isDirectory(folder)) platform::Files::makeDirs(folder, static_cast<mode_t>(mode));
    if (!platform::Files::isDirectory(folder)) return "it could not be made";
    // A folder that lists but refuses new files fails here, before any picture is drawn.
    const std::string probe = platform::Paths::join(folder, ".murmelo-write-probe");
    // The probe is an empty file written the same way the pictures are, then removed.
    if (!platform::Files::atomicWrite(probe, "", 0600)) return "files cannot be written into it";
    platform::Files::remove(probe);
    return std::nullopt;
}

}  // namespace murmelo::HUDRender
