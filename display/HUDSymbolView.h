#pragma once
// An image view holding one system symbol, tinted: the caption's waveform mark.
#include <QColor>
#include <QWidget>

#include <string>

namespace murmelo {

class HUDSymbolView : public QWidget {
public:
    HUDSymbolView(std::string symbol, std::string accessibilityDescription, QWidget* parent = nullptr);
    const std::string& symbol() const { return symbol_; }
    const std::string& accessibilityDescription() const { return description_; }
    QColor tint;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string symbol_;
    std::string description_;
};

}  // namespace murmelo
