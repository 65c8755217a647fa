// The snapshot taker's image work: the judge's thumbnail, text reading, PNG files and the drawn test
// slide. Kept apart from the taker's loop because it is drawing code.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include "meetings/SnapshotTaker.h"
#include "platform/Files.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/TextRecognizer.h"

namespace murmelo {

std::vector<uint8_t> SnapshotTaker::thumbnail(const QImage& image) {
    constexpr int w = SnapshotFrame::thumbWidth, h = SnapshotFrame::thumbHeight;
    std::vector<uint8_t> out(size_t(w) * h, 0);
    if (image.isNull()) return out;
    const QImage grey =
        image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull() || grey.width() != w || grey.height() != h) return out;
    for (int y = 0; y < h; ++y) std::memcpy(out.data() + size_t(y) * w, grey.constScanLine(y), size_t(w));
    return out;
}

std::string SnapshotTaker::readText(const QImage& image) {
    const auto lines = platform::TextRecognizer::recognize(image);
    if (!lines) return {};
    std::string text;
    for (size_t i = 0; i < lines->size(); ++i) {
        if (i) text += '\n';
        text += (*lines)[i];
    }
    return text;
}

void SnapshotTaker::readTextAsync(QImage image, std::function<void(std::string)> done) {
    platform::Task::detached([image = std::move(image), done = std::move(done)]() mutable {
        std::string text = readText(image);
        platform::RunLoop::main().post([done = std::move(done), text = std::move(text)] { done(text); });
    });
}

bool SnapshotTaker::writePNG(const QImage& image, const std::string& path) {
    if (image.isNull()) return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return false;
    // Owner-only from the first byte: the slides hold what the call showed.
    return platform::Files::atomicWrite(path, std::string_view(bytes.constData(), size_t(bytes.size())), 0600);
}

QImage SnapshotTaker::drawSlide(const std::string& title, double hue) {
    // Fonts need the application object; command-line runs draw offscreen.
    if (!platform::QtApp::exists()) platform::QtApp::ensure(true);
    constexpr int width = 640, height = 360;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    // The slide is laid out from its bottom left, y up; this turns a rectangle into the bitmap's rows.
    auto flipped = [](double x, double y, double w, double h) { return QRectF(x, height - y - h, w, h); };
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    double h = std::fmod(0.53 + hue, 1.0);
    if (h < 0) h += 1.0;
    const QColor accent = QColor::fromHsvF(float(h), 0.55f, 0.45f, 1.0f);
    p.fillRect(flipped(0, 0, 640, 36), accent);
    for (double x : {40.0, 240.0, 440.0}) p.fillRect(flipped(x, 150, 160, 40), accent);

    // Text is placed by the bottom left of its line, as the slide's points are.
    auto drawAt = [&](const std::string& text, double x, double y, const QFont& font, const QColor& colour) {
        p.setFont(font);
        p.setPen(colour);
        const QFontMetricsF metrics(font);
        p.drawText(QPointF(x, height - y - metrics.descent()), QString::fromStdString(text));
    };
    QFont bold = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    bold.setPixelSize(26);
    bold.setBold(true);
    drawAt(title, 40, 300, bold, Qt::black);
    QFont plain = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    plain.setPixelSize(16);
    drawAt("Sample row one   Sample row two   Sample row three", 40, 100, plain, QColor::fromRgbF(1.f / 3, 1.f / 3, 1.f / 3));
    p.end();
    return image;
}

}  // namespace murmelo
