#pragma once
// A drawn plain button of the checklist (no system bezel): a label on a capsule or rounded
// rectangle with an optional thin border, or an underlined link, or a dashed placeholder. A real Qt
// button: tests and the keyboard press it with click().
#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <optional>
#include <string>

namespace murmelo {

class QMChecklistButton : public QAbstractButton {
public:
    enum class Kind { filled, link, dashed };
    struct Look {
        Kind kind = Kind::filled;
        QColor text, fill;
        std::optional<QColor> border;  // 1 pt inside the shape
        QFont font;
        double radius = -1;            // below 0: a capsule
        double padX = 12, padY = 6, minWidth = 64;
        double letterSpacing = 0;
    };
    QMChecklistButton(const QString& label, Look look, QWidget* parent = nullptr);

    const Look& look() const { return look_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
};

}  // namespace murmelo
