/*
 * Lays out and paints a picker's option list, and turns keys, pointer moves and clicks into
 * highlight changes and pick or cancel callbacks. layoutItems recomputes heading, row or "No
 * matches" items from the visible options on every call. Sizing, hit testing, scrolling and
 * painting all read from it rather than from stored geometry. build creates the search field and a
 * scroll area holding a QMMenuRowsView once, and only outside static rendering; under static
 * rendering paintEvent draws field and rows itself. The highlight is the shared state: search,
 * arrows, Home/End, type-ahead and pointer moves all change it through setHighlighted, which
 * scrolls to the row and repaints.
 */
#include "QMMenuKit/MenuList.h"

#include "QMMenuKit/Glyphs.h"
#include "platform/Clock.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace murmelo {

// The list area's rows in one painted widget: it follows the pointer and takes clicks.
class QMMenuRowsView : public QWidget {
public:
    // Created without a parent; build hands it to the scroll area with setWidget. Mouse tracking
    // makes mouseMoveEvent fire with no button held, so the highlight follows a hovering pointer.
    explicit QMMenuRowsView(QMMenuListView* list) : QWidget(nullptr), list_(list) {
        setMouseTracking(true);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        list_->paintRows(p, width(), QRectF(e->rect()));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Moves over a heading or below the last row find no key and leave the highlight as it is.
        if (auto k = keyAt(e->position().y())) list_->pointerEntered(*k);
    }
    void mousePressEvent(QMouseEvent* e) override { pressed_ = keyAt(e->position().y()); }
    // A click counts only when press and release land on the same row. Pressing one row and
    // releasing on another, or outside, picks nothing. The pressed key is cleared either way.
    void mouseReleaseEvent(QMouseEvent* e) override {
        const auto k = keyAt(e->position().y());
        if (k && k == pressed_) list_->clicked(*k);
        pressed_.reset();
    }

private:
    // A linear scan over a freshly computed layout. The rows widget starts at item y 0, so the
    // event's y compares directly with item.y.
    std::optional<int> keyAt(double y) const {
        for (const auto& item : list_->layoutItems())
            if (item.kind == QMMenuListView::Item::Kind::row && y >= item.y && y < item.y + item.height) return item.key;
        return std::nullopt;
    }
    QMMenuListView* list_;
    std::optional<int> pressed_;
};

namespace {

// Heights are rounded up to whole pixels, so stacked rows land on pixel boundaries.
double lineHeight(const QFont& f) { return std::ceil(QFontMetricsF(f).height()); }
double textWidth(const QFont& f, const std::string& s) {
    return std::ceil(QFontMetricsF(f).horizontalAdvance(QString::fromStdString(s)));
}
QFont headingFont() {
    QFont f = qmSystemFont(QMMenuListView::groupFont, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return f;
}
std::string upper(const std::string& s) { return QString::fromStdString(s).toUpper().toStdString(); }

// rowPadX insets row text on both sides. checkSize plus checkGap is the room reserved at the right
// of the selected row for its check mark; sizeHint and paintRow both use the same values.
constexpr double rowPadX = 12, checkSize = 16, checkGap = 12;

}  // namespace

// Return and Enter both activate. Every other key maps to other, which handleKey may then treat as
// type-ahead.
QMMenuListView::ListKey qmListKey(int qtKey) {
    using K = QMMenuListView::ListKey;
    switch (qtKey) {
    case Qt::Key_Down: return K::down;
    case Qt::Key_Up: return K::up;
    case Qt::Key_Home: return K::home;
    case Qt::Key_End: return K::end;
    case Qt::Key_PageDown: return K::pageDown;
    case Qt::Key_PageUp: return K::pageUp;
    case Qt::Key_Return: case Qt::Key_Enter: return K::returnKey;
    case Qt::Key_Escape: return K::escape;
    default: return K::other;
    }
}

QMMenuListView::QMMenuListView(std::vector<QMMenuOption<Key>> options, std::optional<Key> selection, std::string label,
                               bool sheet, int searchThreshold, std::function<void(Key)> onPick,
                               std::function<void()> onCancel, std::optional<std::string> previewQuery,
                               std::optional<Key> previewHighlight, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), selection_(selection), label_(std::move(label)), sheet_(sheet),
      searchThreshold_(searchThreshold), onPick_(std::move(onPick)), onCancel_(std::move(onCancel)),
      previewQuery_(std::move(previewQuery)), previewHighlight_(previewHighlight) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QString::fromStdString(label_));
    // The first highlight is computed before any child widget exists, so nothing scrolls yet;
    // shown recomputes it later and scrolls.
    highlighted_ = QMMenuRules::firstHighlight(visibleOptions(), selection_);
}

QMMenuListView::~QMMenuListView() = default;

// The search field appears only when options outnumber the threshold: with a threshold of 8, nine
// options show it and eight do not. A negative threshold shows it even for an empty list.
bool QMMenuListView::showsSearch() const { return long(options_.size()) > long(searchThreshold_); }

std::vector<QMMenuOption<QMMenuListView::Key>> QMMenuListView::visibleOptions() const {
    return QMMenuRules::visible(options_, effectiveQuery());
}

std::vector<QMMenuOption<QMMenuListView::Key>> QMMenuListView::pickable() const {
    std::vector<QMMenuOption<Key>> out;
    for (auto& o : visibleOptions())
        if (!o.disabled) out.push_back(o);
    return out;
}

// Searches all options, not only the visible ones, and returns the first whose value equals key,
// or null.
const QMMenuOption<QMMenuListView::Key>* QMMenuListView::option(Key key) const {
    for (const auto& o : options_)
        if (o.value == key) return &o;
    return nullptr;
}

void QMMenuListView::setQuery(const std::string& q) {
    query_ = q;
    // Each query change moves the highlight to the first pickable match, or clears it when nothing
    // matches.
    const auto p = pickable();
    setHighlighted(p.empty() ? std::nullopt : std::optional<Key>(p.front().value));
    // The text is written back only when it differs, so a query that came from the field leaves
    // the field untouched. Signals are blocked during the write, so setting the text here reaches
    // no connected slot.
    if (search_ && search_->text().toStdString() != q) {
        const QSignalBlocker block(search_);
        search_->setText(QString::fromStdString(q));
    }
    relayout();
}

void QMMenuListView::setHighlighted(std::optional<Key> key) {
    highlighted_ = key;
    if (key) scrollTo(*key);
    // rows_ repaints the live list and update() repaints this widget, which draws the rows itself
    // under static rendering.
    if (rows_) rows_->update();
    update();
}

bool QMMenuListView::searchHasFocus() const { return search_ && search_->hasFocus(); }

void QMMenuListView::shown() {
    // Setting shownOnce_ here keeps showEvent from running this a second time when a caller
    // invoked shown directly.
    shownOnce_ = true;
    build();
    highlighted_ = QMMenuRules::firstHighlight(visibleOptions(), selection_);
    if (highlighted_) scrollTo(*highlighted_);
    // Keyboard focus goes to the search field when there is one. Otherwise the list takes focus so
    // that arrows and type-ahead reach keyPressEvent. A static render takes no focus at all.
    if (search_) {
        search_->setFocus();
    } else if (!staticRender()) {
        setFocusPolicy(Qt::StrongFocus);
        setFocus();
        listFocused_ = true;
    }
}

// Moves the highlight among pickable options and clamps at both ends. With 5 pickable and the
// highlight at index 3, a step of 8 gives clamp(11, 0, 4) = 4.
void QMMenuListView::move(int step) {
    const auto p = pickable();
    if (p.empty()) return;
    long i = -1;
    bool found = false;
    if (highlighted_)
        for (size_t k = 0; k < p.size(); ++k)
            if (p[k].value == *highlighted_) {
                i = long(k), found = true;
                break;
            }
    // With no usable highlight, a forward step starts before the first option and a backward step
    // after the last. Down then lands on the first option and Up on the last.
    if (!found) i = step > 0 ? -1 : long(p.size());
    const long target = std::clamp<long>(i + step, 0, long(p.size()) - 1);
    setHighlighted(p[size_t(target)].value);
}

void QMMenuListView::activate(std::optional<Key> value) {
    // Only a visible, enabled option fires onPick; any other key, or no key, does nothing.
    if (!value) return;
    for (const auto& o : pickable())
        if (o.value == *value) {
            if (onPick_) onPick_(*value);
            return;
        }
}

bool QMMenuListView::handleKey(ListKey key, bool isRepeat, const std::string& characters, bool commandLike) {
    switch (key) {
    case ListKey::down: move(1); return true;
    case ListKey::up: move(-1); return true;
    case ListKey::pageDown: move(8); return true;
    case ListKey::pageUp: move(-8); return true;
    case ListKey::home: {
        const auto p = pickable();
        setHighlighted(p.empty() ? std::nullopt : std::optional<Key>(p.front().value));
        return true;
    }
    case ListKey::end: {
        const auto p = pickable();
        setHighlighted(p.empty() ? std::nullopt : std::optional<Key>(p.back().value));
        return true;
    }
    case ListKey::returnKey: activate(highlighted_); return true;
    case ListKey::escape:
        if (onCancel_) onCancel_();
        return true;
    case ListKey::other: break;
    }
    // Reached only for other keys. Repeats, lists with a search field and modifier chords are
    // refused, so the key can go on to the parent.
    if (isRepeat || showsSearch() || commandLike) return false;
    const std::string c = QMMenuText::firstCharacter(characters);
    if (c.empty() || !QMMenuText::isLetterOrNumber(c)) return false;
    const double now = platform::Clock::monotonic();
    // QMMenuRules decides how the new character combines with the buffer, given the previous
    // keystroke's time and now. The time is recorded after the buffer is built.
    typeAhead_ = QMMenuRules::typeAheadBuffer(typeAhead_, c, typeAheadAt_, now);
    typeAheadAt_ = now;
    if (auto m = QMMenuRules::typeAheadMatch(pickable(), typeAhead_, highlighted_)) setHighlighted(m);
    // A letter or digit is consumed even when nothing matches, so it does not travel on to the
    // parent.
    return true;
}

void QMMenuListView::pointerEntered(Key key) {
    const auto* o = option(key);
    // Disabled rows never take the highlight. Skipping the same key avoids a scroll and a repaint
    // on every move inside one row.
    if (o && !o->disabled && highlighted_ != key) setHighlighted(key);
}

void QMMenuListView::clicked(Key key) {
    const auto* o = option(key);
    // A click on a disabled option is ignored; clicks do not move the highlight.
    if (o && !o->disabled && onPick_) onPick_(key);
}

std::optional<std::string> QMMenuListView::rowAccessibilityValue(Key key) const {
    // Reports the chosen option, not the highlighted one.
    if (selection_ && *selection_ == key) return qmText("selected");
    return std::nullopt;
}

// ---- layout ----

std::vector<QMMenuListView::Item> QMMenuListView::layoutItems() const {
    std::vector<Item> items;
    const auto vis = visibleOptions();
    double y = 0;
    // With nothing visible the list is a single "No matches" item: 10 above and below one line of
    // text.
    if (vis.empty()) {
        const double h = 10 + lineHeight(qmSystemFont(noMatchesFont)) + 10;
        items.push_back({Item::Kind::noMatches, std::nullopt, qmText("No matches"), y, h});
        return items;
    }
    // Headings get 10 above their text and 4 below. Rows get a padding of 11 in a sheet or 8
    // otherwise, and a minimum height of 50 or 40.
    const double headingH = 10 + lineHeight(headingFont()) + 4;
    const double labelH = lineHeight(qmSystemFont(rowFont, QFont::DemiBold));
    const double detailH = lineHeight(qmSystemFont(rowFont - 2));
    const double pad = sheet_ ? 11 : 8, minH = sheet_ ? 50 : 40;
    for (size_t i = 0; i < vis.size(); ++i) {
        const auto& o = vis[i];
        // A heading starts each run of options in one group. A group that reappears after another
        // group, or after ungrouped options, gets a second heading.
        if (o.group && (i == 0 || !vis[i - 1].group || *vis[i - 1].group != *o.group)) {
            items.push_back({Item::Kind::heading, std::nullopt, upper(*o.group), y, headingH});
            y += headingH;
        }
        // With a 19 px label line, a 16 px detail line and no sheet: textH = 19 + 1 + 16 = 36 and
        // h = max(40, 16 + 36) = 52. Without a detail, 16 + 19 = 35 is raised to the 40 minimum.
        const double textH = labelH + (o.detail ? 1 + detailH : 0);
        const double h = std::max(minH, pad * 2 + textH);
        items.push_back({Item::Kind::row, o.value, o.label, y, h});
        y += h;
    }
    return items;
}

double QMMenuListView::listHeight() const {
    const auto items = layoutItems();
    // The bottom of the last item is the content height; it is 0 only when there are no items.
    return items.empty() ? 0 : items.back().y + items.back().height;
}

double QMMenuListView::searchBlockHeight() const {
    if (!showsSearch()) return 0;
    // 2 outer inset, 8 above and below the text inside the field, 6 below the field. For a 17 px
    // line the block is 41 and searchFieldRect is 33 high.
    return 2 + 8 + lineHeight(qmSystemFont(searchFont)) + 8 + 6;
}

QRectF QMMenuListView::searchFieldRect() const {
    // The field keeps a 2 px inset on each side; the width cannot go below 0 in a narrow widget.
    return QRectF(2, 2, std::max(0, width() - 4), searchBlockHeight() - 8);
}

std::optional<QRectF> QMMenuListView::rowRect(Key key) const {
    // Under static rendering the rows are drawn below the search block in this widget. Otherwise
    // item.y is already in the rows widget's content coordinates.
    const double top = staticRender() ? searchBlockHeight() : 0;
    for (const auto& item : layoutItems())
        if (item.kind == Item::Kind::row && item.key == key) return QRectF(0, top + item.y, width(), item.height);
    return std::nullopt;
}

QSize QMMenuListView::sizeHint() const {
    double w = 0;
    const QFont bold = qmSystemFont(rowFont, QFont::DemiBold), regular = qmSystemFont(rowFont);
    const QFont detail = qmSystemFont(rowFont - 2), heading = headingFont();
    const auto vis = visibleOptions();
    if (vis.empty()) w = 12 + textWidth(qmSystemFont(noMatchesFont), qmText("No matches")) + 12;
    // Each selected row is measured in the bold face and with room for its check mark. A detail
    // line widens the row only when it is wider than the label.
    for (const auto& item : layoutItems()) {
        if (item.kind == Item::Kind::heading) w = std::max(w, 12 + textWidth(heading, item.text) + 12);
        if (item.kind != Item::Kind::row) continue;
        const auto* o = option(*item.key);
        const bool selected = selection_ && *selection_ == *item.key;
        double text = textWidth(selected ? bold : regular, o->label);
        if (o->detail) text = std::max(text, textWidth(detail, *o->detail));
        w = std::max(w, rowPadX + text + (selected ? checkGap + checkSize : 0) + rowPadX);
    }
    if (showsSearch())
        w = std::max(w, 2 + 10 + textWidth(qmSystemFont(searchFont), qmText("Search")) + 10 + 2);
    // The height is the full unscrolled content plus the search block; placement code caps it
    // later.
    return QSize(int(std::ceil(w)), int(std::ceil(searchBlockHeight() + listHeight())));
}

int QMMenuListView::scrollOffset() const { return scroll_ ? scroll_->verticalScrollBar()->value() : 0; }

// ---- widgets ----

void QMMenuListView::build() {
    // built_ is set before the static check, so a static render never builds later either.
    if (built_) return;
    built_ = true;
    if (staticRender()) return;  // drawn whole, without a field to type in or a scroll view
    const QMResolved r = resolved();
    if (showsSearch()) {
        search_ = new QLineEdit(this);
        search_->setFrame(false);
        search_->setPlaceholderText(QString::fromStdString(qmText("Search")));
        search_->setFont(qmSystemFont(searchFont));
        search_->setAccessibleName(QString::fromStdString(qmText("Search %@", label_)));
        QPalette pal = search_->palette();
        pal.setColor(QPalette::Text, r.t.ink.qcolor());
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::PlaceholderText, r.t.muted.qcolor());
        search_->setPalette(pal);
        // The filter lets arrow, Return, Escape and Page keys typed in the field drive the list.
        search_->installEventFilter(this);
        // textEdited is emitted for user edits only, so the setText in setQuery does not loop back
        // here.
        QObject::connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) { setQuery(t.toStdString()); });
    }
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet("background: transparent;");
    // widgetResizable is false, so the rows widget keeps the full list height that relayout gives
    // it and the scroll area scrolls it.
    rows_ = new QMMenuRowsView(this);
    scroll_->setWidget(rows_);
    scroll_->setWidgetResizable(false);
    relayout();
}

void QMMenuListView::relayout() {
    // Before build, or under static rendering, there are no child widgets to place, so only a
    // repaint is needed.
    if (!built_ || staticRender()) {
        update();
        return;
    }
    const double top = searchBlockHeight();
    // The editor sits 10 in from the sides and 8 from the top and bottom of the painted field, the
    // same rectangle paintSearchField uses for its text.
    if (search_) search_->setGeometry(searchFieldRect().adjusted(10, 8, -10, -8).toAlignedRect());
    if (scroll_) {
        scroll_->setGeometry(0, int(top), width(), std::max(0, height() - int(top)));
        // The rows take the viewport's width, so horizontal scrolling never arises; the height is
        // rounded up to the content height.
        rows_->resize(scroll_->viewport()->width(), int(std::ceil(listHeight())));
        rows_->update();
    }
    update();
}

void QMMenuListView::scrollTo(Key key) {
    if (!scroll_ || !rows_) return;
    for (const auto& item : layoutItems())
        if (item.kind == Item::Kind::row && item.key == key) {
            // The least movement that shows the whole row: its centre with half its height around it.
            scroll_->ensureVisible(0, int(item.y + item.height / 2), 0, int(std::ceil(item.height / 2)));
            return;
        }
}

void QMMenuListView::showEvent(QShowEvent*) {
    // showEvent fires on every show, but the first-show work runs once, whether it came from here
    // or from a direct call to shown.
    if (shownOnce_) return;
    shownOnce_ = true;
    shown();
}

void QMMenuListView::resizeEvent(QResizeEvent*) {
    // The first resize builds the child widgets once a geometry exists; build returns at once on
    // later calls.
    build();
    relayout();
}

void QMMenuListView::paintSearchField(QPainter& p, bool focused) const {
    const QMResolved r = resolved();
    const QRectF f = searchFieldRect();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(f, 8, 8);
    // The 6 px halo pen straddles the outline. The fill drawn next hides its inner half, so 3 px
    // of focus halo stays outside.
    if (focused) p.strokePath(shape, QPen(r.t.accentSoft.qcolor(), 6));
    p.fillPath(shape, r.t.bg.qcolor());
    const double lw = r.lineWidth();
    QPainterPath inner;
    // The border is inset by half the line width so the whole line stays inside the shape, and its
    // radius shrinks to stay concentric.
    inner.addRoundedRect(f.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2), 8 - lw / 2, 8 - lw / 2);
    p.strokePath(inner, QPen((focused ? r.t.accent : r.line()).qcolor(), lw));
    if (staticRender()) {
        const bool typed = previewQuery_ && !previewQuery_->empty();
        p.setFont(qmSystemFont(searchFont));
        p.setPen((typed ? r.t.ink : r.t.muted).qcolor());
        // Static renders show the untranslated word, as a screenshot of the field would.
        p.drawText(f.adjusted(10, 8, -10, -8), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(typed ? *previewQuery_ : std::string("Search")));
    }
    p.restore();
}

void QMMenuListView::paintRows(QPainter& p, double width, const QRectF& exposed) const {
    const QMResolved r = resolved();
    const auto& t = r.t;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QFont heading = headingFont();
    // A preview highlight, when given, replaces the live one in drawing.
    const std::optional<Key> hl = previewHighlight_ ? previewHighlight_ : highlighted_;
    for (const auto& item : layoutItems()) {
        const QRectF box(0, item.y, width, item.height);
        // Only items that meet the exposed area are drawn.
        if (!box.intersects(exposed)) continue;
        if (item.kind == Item::Kind::noMatches) {
            p.setFont(qmSystemFont(noMatchesFont));
            p.setPen(t.muted.qcolor());
            p.drawText(box.adjusted(12, 10, -12, -10), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.text));
            continue;
        }
        if (item.kind == Item::Kind::heading) {
            p.setFont(heading);
            p.setPen(t.muted.qcolor());
            p.drawText(box.adjusted(12, 10, -12, -4), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.text));
            continue;
        }
        const auto* o = option(*item.key);
        const bool selected = selection_ && *selection_ == *item.key;
        const bool highlighted = hl && *hl == *item.key;
        // Disabled rows are drawn at 0.45 opacity through qmPaintWithOpacity; enabled rows at 1.
        qmPaintWithOpacity(p, box, o->disabled ? 0.45 : 1.0,
                           [&](QPainter& layer) { paintRow(layer, r, *o, box, selected, highlighted); });
    }
    p.restore();
}

void QMMenuListView::paintRow(QPainter& p, const QMResolved& r, const QMMenuOption<Key>& option, const QRectF& box,
                              bool selected, bool highlighted) const {
    const auto& t = r.t;
    const auto* o = &option;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bgShape;
    bgShape.addRoundedRect(box, 9, 9);
    // A selected row always shows the selection fill, even when it is also highlighted.
    if (selected)
        p.fillPath(bgShape, t.accentSoft.qcolor());
    else if (highlighted)
        p.fillPath(bgShape, t.hover.qcolor());
    const double pad = sheet_ ? 11 : 8;
    const double right = selected ? checkGap + checkSize : 0;
    // The text area loses the check mark's room only on the selected row, the same room sizeHint
    // adds.
    const QRectF text = box.adjusted(rowPadX, pad, -rowPadX - right, -pad);
    const QFont labelFont = qmSystemFont(rowFont, selected ? QFont::DemiBold : QFont::Normal);
    const QFont detailFont = qmSystemFont(rowFont - 2);
    const double labelH = lineHeight(labelFont), detailH = o->detail ? 1 + lineHeight(detailFont) : 0;
    // The label and optional detail are centred together in the padded text area: top = centre −
    // total height / 2.
    const double top = text.center().y() - (labelH + detailH) / 2;
    p.setFont(labelFont);
    p.setPen((selected ? t.accentInk : t.ink).qcolor());
    const QFontMetricsF lm(labelFont);
    p.drawText(QRectF(text.left(), top, text.width(), labelH), Qt::AlignLeft | Qt::AlignVCenter,
               lm.elidedText(QString::fromStdString(o->label), Qt::ElideRight, text.width()));
    if (o->detail) {
        p.setFont(detailFont);
        p.setPen((selected ? t.accentInk : t.muted).qcolor());
        const QFontMetricsF dm(detailFont);
        p.drawText(QRectF(text.left(), top + labelH + 1, text.width(), detailH - 1), Qt::AlignLeft | Qt::AlignVCenter,
                   dm.elidedText(QString::fromStdString(*o->detail), Qt::ElideRight, text.width()));
    }
    if (selected) {
        // The check mark sits inside the right padding and is centred vertically in the row.
        const QRectF mark(box.right() - rowPadX - checkSize, box.center().y() - checkSize / 2, checkSize, checkSize);
        QMGlyphs::draw(p, QMGlyph::check, mark, 2.4, t.accentInk.qcolor());
    }
    p.restore();
}

void QMMenuListView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (staticRender()) {
        // A static render always shows the field as focused. The rows are shifted below the search
        // block, and the exposed rectangle is shifted back into the rows' coordinates.
        if (showsSearch()) paintSearchField(p, true);
        p.translate(0, searchBlockHeight());
        paintRows(p, width(), QRectF(e->rect()).translated(0, -searchBlockHeight()));
        return;
    }
    // Live lists paint only the field here; QMMenuRowsView paints the rows.
    if (search_) paintSearchField(p, search_->hasFocus());
}

void QMMenuListView::keyPressEvent(QKeyEvent* e) {
    // Any of these modifiers marks the key as a chord, which type-ahead refuses.
    const bool commandLike = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier);
    // Keys the list refuses go to QWidget's default handling, which passes them to the parent.
    if (handleKey(qmListKey(e->key()), e->isAutoRepeat(), e->text().toStdString(), commandLike))
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

bool QMMenuListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // The field keeps Home, End and text keys for editing. Up, Down, Return and Escape act on
        // the list here, and Page Up/Down are forwarded to handleKey. All other keys return false
        // so the field handles them.
        switch (qmListKey(k->key())) {
        case ListKey::down: move(1); return true;
        case ListKey::up: move(-1); return true;
        case ListKey::escape:
            if (onCancel_) onCancel_();
            return true;
        case ListKey::returnKey: activate(highlighted_); return true;
        case ListKey::pageDown: case ListKey::pageUp:  // the field does not take these
            return handleKey(qmListKey(k->key()), k->isAutoRepeat(), {}, false);
        default: return false;
        }
    }
    // Focus changes repaint this widget so the field's ring and border colour follow focus.
    if (watched == search_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

}  // namespace murmelo
