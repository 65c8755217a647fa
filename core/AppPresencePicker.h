#pragma once
// The "Show in" card: a heading, a two-segment control ("Menu bar" | "Dock only") and a caption
// that says what the current choice means. It reads and changes the shared AppPresence and redraws
// whenever that changes, so the card, the "Show In" submenus and the status menu always agree.
#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

#include "core/PresenceRules.h"

namespace murmelo {

class AppPresencePicker : public QWidget {
public:
    struct Style {
        QColor accent = QColor::fromRgbF(0.0f, 0.478f, 1.0f);   // the system accent colour
        QColor ground = QColor::fromRgbF(0, 0, 0, 0.06f);       // the primary label colour at 6 %
        QString label = "Show in";
        std::optional<QColor> selectedLabel;                    // none: PresenceContrast::labelOn(accent)
        QColor captionColor = QColor::fromRgbF(0, 0, 0, 0.75f); // the primary label colour at 75 %
        bool showsCaption = true;
    };

    AppPresencePicker();
    explicit AppPresencePicker(Style style, QWidget* parent = nullptr);
    ~AppPresencePicker() override;

    const Style& style() const { return style_; }
    // Where things are drawn for a given width (top-left origin, points).
    struct Layout {
        QRectF heading, track, caption;
        QRectF segments[2];
    };
    Layout layout(double width) const;
    QString caption() const;
    // The text colour of the selected segment.
    QColor selectedTextColor() const;
    bool isSelected(int segment) const;
    // Left Arrow (-1) or Right Arrow (+1), wrapping at both ends.
    void step(int by);
    // Draw at `scale` into a transparent image (offscreen renders).
    QImage render(double width, double scale) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void draw(QPainter& p, double width) const;
    double captionHeight(double width) const;
    Style style_;
    uint64_t observer_ = 0;
};

}  // namespace murmelo
