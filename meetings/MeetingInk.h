#pragma once
// The small drawn pieces the meeting window is made of: a text label, a symbol, a chip, the link and
// pill buttons and a plain painted box. Each takes its colour from a palette role at every paint, with
// the dark flag of the meeting view that holds it, so a change of appearance redraws in the other
// variant without rebuilding anything.
#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <string>

#include "core/Brand.h"

namespace murmelo {

using MeetingRole = std::function<BrandColor(bool dark)>;

QColor meetingColor(const BrandColor& c);
// The system font stand-in at a point size and weight; the serif design for the title.
QFont meetingFont(double size, QFont::Weight weight, bool serif = false);

class MeetingInkLabel : public QLabel {
public:
    MeetingInkLabel(const std::string& text, double size, QFont::Weight weight, MeetingRole role,
                    QWidget* parent = nullptr);
    void setRole(MeetingRole role) { role_ = std::move(role); update(); }
    std::string text8() const { return text().toStdString(); }
    // The colour this label draws in now.
    QColor ink() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MeetingRole role_;
};

// A named symbol drawn at a point size; a pulsing symbol fades in and out with the clock's time.
class MeetingSymbol : public QWidget {
public:
    MeetingSymbol(std::string name, double size, bool semibold, MeetingRole role, QWidget* parent = nullptr);
    ~MeetingSymbol() override;
    const std::string& name() const { return name_; }
    void setPulsing(bool on);
    bool pulsing() const { return timer_.has_value(); }
    // The opacity drawn now: 1 unless pulsing, else a one-second swing between 0.35 and 1.
    double opacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string name_;
    double size_;
    bool semibold_;
    MeetingRole role_;
    double pulseStart_ = 0;
    std::optional<uint64_t> timer_;
};

// A capsule-outlined row of a symbol and a text (13 pt medium, muted): the header's chips and the
// picker's face.
class MeetingChip : public QWidget {
public:
    MeetingChip(const std::string& symbol, const std::string& text, QWidget* parent = nullptr);
    MeetingInkLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MeetingInkLabel* label_;
};

// A plain button drawn as a link (accent text) or a pill (on-accent text on an accent capsule).
class MeetingButton : public QAbstractButton {
public:
    enum class Kind { link, pill };
    MeetingButton(Kind kind, const std::string& title, std::function<void()> action, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Kind kind_;
};

// A widget drawn by a function of the painter, its bounds and the dark flag.
class MeetingPainted : public QWidget {
public:
    using Paint = std::function<void(QPainter&, const QRectF&, bool dark)>;
    MeetingPainted(Paint paint, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Paint paint_;
};

}  // namespace murmelo
