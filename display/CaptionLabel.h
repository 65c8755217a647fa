#pragma once
// The caption's words: a label whose lines break at words, and inside a word too long for a line, as
// the Mac's text does, so what the fit measured is what shows. Line breaks in the words start new
// lines. Without wrapping it draws one line.
#include <QLabel>
#include <QString>

namespace murmelo {

class CaptionLabel : public QLabel {
public:
    explicit CaptionLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {}
    // The height of `text` laid out in `font` at `width` with these line breaks.
    static double measure(const QFont& font, double width, const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace murmelo
