#include "platform/ImageCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace platform::ImageCodec {

namespace {

QByteArray view(std::string_view bytes) { return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())); }

}  // namespace

std::optional<Info> info(std::string_view bytes) {
    QByteArray data = view(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead()) return std::nullopt;
    Info out;
    out.format = reader.format().toStdString();
    const QSize size = reader.size();
    if (size.isValid()) {
        out.width = size.width();
        out.height = size.height();
    }
    return out;
}

std::optional<std::string> encodeJPEG(const QImage& image, double quality) {
    if (image.isNull()) return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(static_cast<int>(std::lround(quality * 100)), 0, 100));
    // JPEG has no transparency: flatten onto white as the Mac's encoder does for a snapshot.
    QImage flat = image;
    if (image.hasAlphaChannel()) {
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < flat.height(); ++y) {
            auto* d = reinterpret_cast<QRgb*>(flat.scanLine(y));
            const auto* s = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            for (int x = 0; x < flat.width(); ++x) {
                const int a = qAlpha(s[x]);
                d[x] = qRgb(qRed(s[x]) + (255 - a), qGreen(s[x]) + (255 - a), qBlue(s[x]) + (255 - a));
            }
        }
    }
    if (!writer.write(flat)) return std::nullopt;
    return std::string(out.constData(), static_cast<size_t>(out.size()));
}

std::optional<std::string> thumbnailJPEG(std::string_view bytes, int maxLongEdge, double quality) {
    QByteArray data = view(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Ask the reader for the picture at the bound: a JPEG is then decoded at a fraction of its size
    // (from its full data, not an embedded thumbnail), so a picture too big to decode whole under
    // the allocation limit is still made small. Other formats decode whole and are scaled below.
    const QSize full = reader.size();
    if (maxLongEdge > 0 && full.isValid() && std::max(full.width(), full.height()) > maxLongEdge)
        reader.setScaledSize(full.scaled(maxLongEdge, maxLongEdge, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    const int longest = std::max(image.width(), image.height());
    if (longest > maxLongEdge && maxLongEdge > 0) {
        image = image.scaled(maxLongEdge, maxLongEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return encodeJPEG(image, quality);
}

}  // namespace platform::ImageCodec
