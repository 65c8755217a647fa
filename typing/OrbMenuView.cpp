/*
 * Builds and draws the orb menu's card. The constructor measures the system fonts and stacks a
 * header, optional dividers and one RowButton child per row at hand-computed positions, then
 * records the total as the fitting size. Each RowButton paints its own row by reading the row and
 * the current hover id back from the view through its index. It reports pointer entry and exit to
 * enter and leave, and hands a completed click to choose. The view paints only the card, header
 * and dividers, so rows_ must keep its order and length while the buttons exist.
 */
#include "typing/OrbMenuView.h"

#include <QEnterEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>

#include <cmath>

#include "core/Brand.h"
#include "display/ViewInk.h"
#include "platform/Symbols.h"

namespace murmelo {

namespace {

// A default QFont with only size and weight changed; the constructor and the row painter call it
// with the same arguments, so measured heights match drawn ones.
QFont systemFont(double points, QFont::Weight weight) {
    QFont f;
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// Row padding in points: text starts 10 + 18 + 10 = 38 from the row's left, so in a 268-point row
// it is 268 − 38 − 10 = 220 wide.
constexpr double rowInsetX = 10, rowInsetY = 6, symbolBox = 18, rowGap = 10;

class RowButton : public QWidget {
public:
    // index is a position in the view's rows, looked up on every paint and event; dark fixes the
    // palette at construction.
    RowButton(OrbMenuView* menu, size_t index, bool dark) : QWidget(menu), menu_(menu), index_(index), dark_(dark) {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OrbMenuView::Row& row = menu_->rows()[index_];
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Only an enabled row whose id is the hovered one gets the tint; a disabled row under the
        // pointer stays plain.
        if (row.enabled && menu_->hover() == row.id) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 7, 7);
            p.fillPath(path, ViewInk::toQ(Brand::accent(dark_).withAlpha(dark_ ? 0.22 : 0.10)));
        }
        const QFont titleFont = systemFont(13, QFont::Medium), detailFont = systemFont(11, QFont::Normal);
        // Rounded up exactly as the constructor rounded it for the row height, so title and detail
        // boxes fit inside the button.
        const double titleH = std::ceil(QFontMetricsF(titleFont).height());
        const QColor symbol = row.enabled ? ViewInk::toQ(Brand::accent(dark_))
                                          : ViewInk::toQ(Brand::inkMuted(dark_).withAlpha(0.5));
        platform::Symbols::draw(p, row.symbol, QRectF(rowInsetX, rowInsetY, symbolBox, titleH), 13, symbol, false);
        const double textLeft = rowInsetX + symbolBox + rowGap;
        const double textWidth = width() - textLeft - rowInsetX;
        p.setFont(titleFont);
        p.setPen(row.enabled ? ViewInk::toQ(Brand::ink(dark_)) : ViewInk::toQ(Brand::inkMuted(dark_).withAlpha(0.6)));
        p.drawText(QRectF(textLeft, rowInsetY, textWidth, titleH), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(row.title));
        p.setFont(detailFont);
        p.setPen(ViewInk::toQ(Brand::inkMuted(dark_)));
        p.drawText(QRectF(textLeft, rowInsetY + titleH + 1, textWidth, height() - rowInsetY - titleH - 1),
                   Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(row.detail));
    }
    void enterEvent(QEnterEvent*) override { menu_->enter(menu_->rows()[index_].id); }
    void leaveEvent(QEvent*) override { menu_->leave(menu_->rows()[index_].id); }
    // Only a left press arms the click; a release outside the button, or of another button, clears
    // it without firing.
    void mousePressEvent(QMouseEvent* e) override { pressed_ = e->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const bool fire = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
        pressed_ = false;
        if (fire) menu_->choose(index_);
    }

private:
    OrbMenuView* menu_;
    size_t index_;
    bool dark_;
    bool pressed_ = false;
};

}  // namespace

// Each call takes a new QUuid, so rows with the same title still have distinct ids for hover
// matching.
OrbMenuView::Row OrbMenuView::Row::make(std::string symbol, std::string title, std::string detail, bool enabled,
                                        std::function<void()> run, bool divided) {
    return Row{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), std::move(symbol), std::move(title),
               std::move(detail), enabled, std::move(run), divided};
}

OrbMenuView::OrbMenuView(int64_t saved, std::vector<Row> rows, std::function<void()> done, bool dark)
    : saved_(saved), rows_(std::move(rows)), done_(std::move(done)), dark_(dark) {
    setAttribute(Qt::WA_TranslucentBackground);
    // 280 − 2 × 6 = 268 points for the header and the rows.
    const double inner = width - 2 * inset;
    const double headerText = std::ceil(QFontMetricsF(systemFont(13, QFont::DemiBold)).height());
    headerRect_ = QRectF(inset, inset, inner, 6 + headerText + 6);
    double y = headerRect_.bottom();
    const double titleH = std::ceil(QFontMetricsF(systemFont(13, QFont::Medium)).height());
    const double detailH = std::ceil(QFontMetricsF(systemFont(11, QFont::Normal)).height());
    // For example, title and detail heights of 16 and 14 give 6 + 16 + 1 + 14 + 6 = 43 points per
    // row.
    const double rowH = rowInsetY + titleH + 1 + detailH + rowInsetY;
    for (size_t i = 0; i < rows_.size(); ++i) {
        // A divided row starts 11 points below the previous row instead of 2: with the previous
        // row ending at Y, the 1-point line sits at Y + 5, and the row begins at Y + 9 + 2.
        if (rows_[i].divided) {
            y += spacing;
            dividers_.push_back(QRectF(inset + 8, y + 3, inner - 16, 1));
            y += 7;
        }
        y += spacing;
        auto* b = new RowButton(this, i, dark_);
        // Rounded to whole pixels for the child's geometry, while y keeps its fraction for the
        // rows that follow.
        b->setGeometry(static_cast<int>(inset), static_cast<int>(std::lround(y)), static_cast<int>(inner),
                       static_cast<int>(rowH));
        b->setAccessibleName(QString::fromStdString(rows_[i].title));
        b->setAccessibleDescription(QString::fromStdString(rows_[i].detail));
        b->setEnabled(true);  // a disabled row still takes the click, and does nothing with it
        buttons_.push_back(b);
        y += rowH;
    }
    // The bottom inset closes the card; rounding up keeps the last row from being clipped.
    size_ = QSizeF(width, std::ceil(y + inset));
    resize(static_cast<int>(size_.width()), static_cast<int>(size_.height()));
    setAccessibleName("Murmelo");
}

void OrbMenuView::enter(const std::string& id) {
    hover_ = id;
    update();
}

void OrbMenuView::leave(const std::string& id) {
    if (hover_ == id) hover_.reset();
    update();
}

void OrbMenuView::choose(size_t i) {
    // Out-of-range indices and disabled rows are ignored, so a click on a greyed row does not
    // close the menu.
    if (i >= rows_.size() || !rows_[i].enabled) return;
    // `done` may free this view: keep what runs after it.
    const auto run = rows_[i].run;
    const auto done = done_;
    if (done) done();
    if (run) run();
}

void OrbMenuView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Inset by half a point so the 1-point border falls entirely inside the widget.
    card.addRoundedRect(QRectF(0.5, 0.5, size_.width() - 1, size_.height() - 1), radius, radius);
    p.fillPath(card, ViewInk::toQ(Brand::ground(dark_)));
    p.setPen(QPen(ViewInk::toQ(Brand::line(dark_)), 1));
    p.drawPath(card);
    // The 6-point vertical padding matches the 6 + text + 6 header height; the title's width drops
    // 21 = 14 + 7 for the mark and its gap, keeping its right edge on the box's.
    const QRectF text = headerRect_.adjusted(10, 6, -10, -6);
    const QRectF mark(text.left(), text.center().y() - 7, 14, 14);
    platform::Symbols::draw(p, "waveform", mark, 12, ViewInk::toQ(Brand::accent(dark_)), true);
    p.setFont(systemFont(13, QFont::DemiBold));
    p.setPen(ViewInk::toQ(Brand::ink(dark_)));
    p.drawText(QRectF(mark.right() + 7, text.top(), text.width() - 21, text.height()), Qt::AlignLeft | Qt::AlignVCenter,
               "Murmelo");
    for (const QRectF& d : dividers_) p.fillRect(d, ViewInk::toQ(Brand::line(dark_)));
}

}  // namespace murmelo
