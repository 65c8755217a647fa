// The Style pane's sample mock-ups: the kind of app a surface stands for, showing the sentence the
// card's tone makes of the surface's formal sentence. The decoration is fixed; the sentence always
// comes from the caller, which takes it from the style rules.
#include "polishsettings/CardText.h"
#include "window/StylePane.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace murmelo {

namespace {

// Turns a BrandColor into the QColor that Fill paints with.
QColor ink(const BrandColor& c) { return CardText::ink(c); }

// A filled rounded rectangle behind its children.
class Fill : public QWidget {
public:
    // With circle set, the ellipse fills the whole widget and radius is not used; otherwise the
    // corners are rounded by radius.
    Fill(BrandColor fill, double radius, bool circle = false) : fill_(fill), radius_(radius), circle_(circle) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // No pen, so only the fill is drawn and no outline is added around the shape.
        p.setPen(Qt::NoPen);
        p.setBrush(ink(fill_));
        if (circle_)
            p.drawEllipse(QRectF(rect()));
        else
            p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    BrandColor fill_;
    double radius_;
    bool circle_;
};

// The sentence wraps, and it is named "sentence" so it can be found by object name among a
// mock-up's children.
QLabel* sentenceLabel(const std::string& sentence, bool dark, QWidget* parent) {
    auto* l = CardText::line(sentence, CardText::font(12.5), Brand::ink(dark), true, parent);
    l->setObjectName("sentence");
    return l;
}

}  // namespace

// StyleSurface::other, and any value the switch does not list, falls through to the plain text
// sample.
QWidget* StylePane::sample(StyleSurface surface, const std::string& sentence, bool dark) {
    switch (surface) {
        case StyleSurface::personal: return chatBubble(sentence, dark);
        case StyleSurface::work: return workMessage(sentence, dark);
        case StyleSurface::email: return emailMessage(sentence, dark);
        case StyleSurface::other: break;
    }
    return plainText(sentence, dark);
}

// Zero margins keep the sentence flush with the edges of whatever holds the sample.
QWidget* StylePane::plainText(const std::string& sentence, bool dark) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(sentenceLabel(sentence, dark, w));
    return w;
}

QWidget* StylePane::avatar(double size, bool rounded, bool dark) {
    auto* shape = new Fill(Brand::accent(dark).withAlpha(0.85), 6, !rounded);
    shape->setFixedSize(int(size), int(size));
    auto* h = new QHBoxLayout(shape);
    h->setContentsMargins(0, 0, 0, 0);
    auto* letter = CardText::line("J", CardText::font(size * 0.45, QFont::Medium), Brand::onAccent(dark), false, shape);
    letter->setAlignment(Qt::AlignCenter);
    h->addWidget(letter, 0, Qt::AlignCenter);
    shape->setObjectName("avatar");
    return shape;
}

// The grey bubble holds the sentence inside 11 by 9 margins, and a round avatar sits right-aligned
// 10 below it.
QWidget* StylePane::chatBubble(const std::string& sentence, bool dark) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* bubble = new Fill(Brand::line(dark).withAlpha(0.28), 12);
    auto* inside = new QVBoxLayout(bubble);
    inside->setContentsMargins(11, 9, 11, 9);
    inside->addWidget(sentenceLabel(sentence, dark, bubble));
    bubble->setObjectName("bubble");
    col->addWidget(bubble);
    col->addWidget(avatar(28, false, dark), 0, Qt::AlignRight);
    return w;
}

// A rounded avatar at the left, then the sender and time row, and the sentence under them.
QWidget* StylePane::workMessage(const std::string& sentence, bool dark) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(avatar(30, true, dark), 0, Qt::AlignLeft);
    auto* who = new QHBoxLayout;
    who->setSpacing(6);
    who->addWidget(CardText::line("John Doe", CardText::font(12.5, QFont::DemiBold), Brand::ink(dark), false, w));
    who->addWidget(CardText::line("9:45 AM", CardText::font(11), Brand::inkMuted(dark), false, w));
    // The stretch keeps the name and time packed at the left instead of spread across the row.
    who->addStretch(1);
    col->addLayout(who);
    col->addWidget(sentenceLabel(sentence, dark, w));
    return w;
}

// A recipient line, a hairline, the greeting, the sentence and a sign-off, 9 apart, with 2 more
// before the sign-off.
QWidget* StylePane::emailMessage(const std::string& sentence, bool dark) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(9);
    col->addWidget(CardText::line("To: Alex Doe", CardText::font(12), Brand::inkMuted(dark).withAlpha(0.7), false, w));
    // A zero-radius Fill fixed at 1 pixel high serves as the separator line.
    auto* hairline = new Fill(Brand::line(dark).withAlpha(0.4), 0);
    hairline->setFixedHeight(1);
    col->addWidget(hairline);
    col->addWidget(CardText::line("Hi Alex,", CardText::font(12.5), Brand::ink(dark), false, w));
    col->addWidget(sentenceLabel(sentence, dark, w));
    col->addSpacing(2);
    col->addWidget(CardText::line("Best,\nMary", CardText::font(12.5), Brand::ink(dark), true, w));
    return w;
}

}  // namespace murmelo
