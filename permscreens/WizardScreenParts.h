#pragma once
// The small drawn pieces the stepper's screens share: a text label in a colour role, a named symbol at
// a point size, the app's mark at a height, a box with a rounded continuous outline (fill and/or a
// 1-point inner border) that holds a layout, and a capsule tag.
#include "core/Brand.h"
#include "core/QMWizardBrand.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <optional>
#include <string>

namespace murmelo::WizardScreenParts {

// A label in `colour`; wrapping unless told otherwise.
QLabel* text(const std::string& words, const QFont& font, const QColor& colour, QWidget* parent = nullptr,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop, bool wrap = true);

class SymbolView : public QWidget {
public:
    SymbolView(std::string name, double pointSize, QColor colour, QWidget* parent = nullptr);
    const std::string& name() const { return name_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string name_;
    double pointSize_;
    QColor colour_;
};

class MarkView : public QWidget {
public:
    MarkView(QMWizardMark mark, double height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QMWizardMark mark_;
};

// A rounded box: radius < 0 makes a capsule.
class Box : public QWidget {
public:
    Box(std::optional<QColor> fill, std::optional<QColor> border, double radius, QWidget* parent = nullptr);
    std::optional<QColor> fill() const { return fill_; }
    std::optional<QColor> border() const { return border_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QColor> fill_, border_;
    double radius_;
};

// Words on a capsule, padded.
Box* capsule(const std::string& words, const QFont& font, const QColor& ink, const QColor& fill, double padX,
             double padY, QWidget* parent = nullptr, const std::optional<std::string>& symbol = std::nullopt,
             double symbolGap = 0);

}  // namespace murmelo::WizardScreenParts
