#include "polishsettings/CardText.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

#include "platform/Symbols.h"
#include "polishsettings/PolishSegments.h"

namespace murmelo::CardText {

QFont font(double points, QFont::Weight weight, bool serif, bool italic) {
    QFont f;
    if (serif) f.setFamily("DejaVu Serif");
    // A point of the Mac's layout is one pixel of the 1x layout; fractional sizes keep their fraction.
    if (points == std::round(points))
        f.setPixelSize(static_cast<int>(points));
    else
        f.setPointSizeF(points * 0.75);
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

QColor ink(const BrandColor& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

QLabel* line(const std::string& text, const QFont& f, const BrandColor& color, bool wraps, QWidget* parent) {
    auto* l = new QLabel(QString::fromStdString(text), parent);
    l->setFont(f);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wraps);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, ink(color));
    l->setPalette(pal);
    if (!wraps) {
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        l->setMinimumWidth(l->sizeHint().width());
    }
    return l;
}

IconView::IconView(std::optional<platform::InstalledApps::Icon> icon, double side, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)) {
    setFixedSize(static_cast<int>(side), static_cast<int>(side));
}

void IconView::paintEvent(QPaintEvent*) {
    if (!icon_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QImage img;
    if (!icon_->generic && !icon_->png.empty())
        img.loadFromData(reinterpret_cast<const uchar*>(icon_->png.data()), static_cast<int>(icon_->png.size()));
    if (!img.isNull()) {
        p.drawImage(box, img);
        return;
    }
    // The system's generic application icon: a grey rounded tile with a lighter inner frame.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 155, 165));
    p.drawRoundedRect(box, box.width() * 0.22, box.width() * 0.22);
    p.setPen(QPen(QColor(235, 237, 240), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(box.width() * 0.2, box.width() * 0.2, -box.width() * 0.2, -box.width() * 0.2), 2, 2);
}

SymbolView::SymbolView(std::string name, double side, double points, const BrandColor& color, bool semibold,
                       QWidget* parent)
    : QWidget(parent), name_(std::move(name)), points_(points), color_(ink(color)), semibold_(semibold) {
    setFixedSize(static_cast<int>(std::ceil(side)), static_cast<int>(std::ceil(side)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    platform::Symbols::draw(p, name_, QRectF(rect()), points_, color_, semibold_);
}

namespace {

bool inside(const QWidget& w, const QWidget& root) {
    const QRect r(w.mapTo(&root, QPoint(0, 0)), w.size());
    return QRect(QPoint(0, 0), root.size()).contains(r);
}

}  // namespace

std::vector<std::string> clipped(const QWidget& root) {
    std::vector<std::string> out;
    // Contents a redraw has replaced are hidden until they go; only what the card shows counts.
    const auto shown = [&](const QWidget& w) { return w.isVisibleTo(&root); };
    for (const QLabel* l : root.findChildren<QLabel*>()) {
        if (!shown(*l) || l->text().isEmpty()) continue;
        const std::string t = l->text().toStdString();
        if (l->wordWrap()) {
            if (l->heightForWidth(l->width()) > l->height())
                out.push_back("wraps short: " + t);
        } else {
            const double need = QFontMetricsF(l->font()).horizontalAdvance(l->text());
            if (need > l->contentsRect().width() + 0.5) out.push_back("cut: " + t);
        }
        if (!inside(*l, root)) out.push_back("outside: " + t);
    }
    for (const QAbstractButton* b : root.findChildren<QAbstractButton*>()) {
        if (!shown(*b) || b->text().isEmpty()) continue;
        if (b->sizeHint().width() > b->width() || b->sizeHint().height() > b->height() + 2)
            out.push_back("button cut: " + b->text().toStdString());
        if (!inside(*b, root)) out.push_back("outside: " + b->text().toStdString());
    }
    for (const QLineEdit* e : root.findChildren<QLineEdit*>()) {
        if (!shown(*e)) continue;
        const QString shownText = e->text().isEmpty() ? e->placeholderText() : e->text();
        // The field's own frame and margins take about 8 points on each side.
        if (QFontMetricsF(e->font()).horizontalAdvance(shownText) > e->width() - 12)
            out.push_back("field cut: " + shownText.toStdString());
        if (!inside(*e, root)) out.push_back("outside: field");
    }
    // The level control has no meta-object of its own, so it is told from other widgets by its type.
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        const auto* s = dynamic_cast<const PolishSegments*>(w);
        if (!s || !shown(*s)) continue;
        for (const std::string& t : s->cutTitles()) out.push_back("segment cut: " + t);
        if (!inside(*s, root)) out.push_back("outside: " + s->label());
    }
    return out;
}

void fit(QWidget& content, double width) {
    const int w = static_cast<int>(std::lround(width));
    content.setFixedWidth(w);
    if (QLayout* l = content.layout()) {
        l->activate();
        const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(w) : l->totalSizeHint().height();
        content.setFixedHeight(h);
        // Placed at once, shown or not: renders and checks may come before the card is on screen.
        l->setGeometry(QRect(0, 0, w, h));
        // A hidden widget's own layout waits for a resize event it only gets when shown; place each
        // one now, parents before their children.
        for (QWidget* child : content.findChildren<QWidget*>())
            if (child->layout()) child->layout()->setGeometry(child->rect());
    } else {
        content.setFixedHeight(content.sizeHint().height());
    }
}

}  // namespace murmelo::CardText
