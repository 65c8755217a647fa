/*
 * Builds the Dictations pane as Qt widgets from the shared store and rebuilds everything below the
 * search header on every store change. The constructor lays out a header that is kept, a main
 * column, a divider and a 210-point rail, then observes the store. Each redraw fills in the filter
 * bar, either the row list or an empty state, and the rail. The list builds its rows a page at a
 * time as it is scrolled. Callbacks that can outlive the pane check either a weak pointer to
 * `alive_` or a `QPointer` to the pane before touching it.
 */
#include "window/DictationsPane.h"

#include "core/Brand.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "format/UnicodeText.h"
#include "input/AudioKeep.h"
#include "platform/Clock.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "platform/Symbols.h"
#include "platform/URLOpener.h"
#include "polish/Polish.h"
#include "polishsettings/CardText.h"
#include "speech/Rehear.h"
#include "window/Clickable.h"
#include "window/MurmeloStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace murmelo {

// The constructor seeds the badge from this, so a pane made while it holds a row's `t` shows that
// row as copied before any click.
std::optional<std::string> DictationsPane::copiedFixture;

namespace {

// Every font here goes through CardText; it is sans and of normal weight unless asked otherwise.
QFont sysFont(double points, QFont::Weight weight = QFont::Normal, bool serif = false) {
    return CardText::font(points, weight, serif);
}
using CardText::ink;
using DictationsModel::Act;

// The list builds this many rows at a time, more as it is scrolled towards its end.
constexpr size_t rowsPerPage = 120;

QLabel* label(const std::string& text, const QFont& f, const BrandColor& c, bool wraps = false, QWidget* parent = nullptr) {
    return CardText::line(text, f, c, wraps, parent);
}

// A plain button drawn as one symbol.
class SymbolClick : public Clickable {
public:
    // A square of `side` points whose only child is the symbol, placed at the origin; a click goes
    // to Clickable's callback.
    SymbolClick(const std::string& symbol, double side, double points, const BrandColor& color, std::function<void()> onClick)
        : Clickable(std::move(onClick)) {
        setFixedSize(static_cast<int>(side), static_cast<int>(side));
        auto* face = new CardText::SymbolView(symbol, side, points, color, false, this);
        face->move(0, 0);
        setCursor(Qt::PointingHandCursor);
    }
};

// A rounded fill behind its children.
class Fill : public QWidget {
public:
    Fill(QColor color, double radius, std::optional<QColor> outline = std::nullopt)
        : color_(color), radius_(radius), outline_(outline) {}

protected:
    // A 0.5-point pen centred on a rect inset by 0.25 keeps the whole stroke inside the widget.
    // With no outline there is no pen, only the fill.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(outline_ ? QPen(*outline_, 0.5) : QPen(Qt::NoPen));
        p.setBrush(color_);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), radius_, radius_);
    }

private:
    QColor color_;
    double radius_;
    std::optional<QColor> outline_;
};

// Gives a QColor for a brand colour at alpha `a`, through CardText's ink.
QColor withAlpha(const BrandColor& c, double a) { return ink(c.withAlpha(a)); }

// One row: the toast sits over the top trailing corner of the text, 4 points up. The text's place
// inside the row is known only once the body's layout has run, so it follows the text's moves.
class RowView : public QWidget {
public:
    // Both stay null until `follow` and `makeRow` set them, and `place` does nothing until both
    // are set.
    QLabel* text = nullptr;
    CopiedToast* toast = nullptr;

    // The label's place in the row changes when the label moves and also when its parent body
    // moves, so both are watched. The row's own resizes come through resizeEvent, so the row is
    // never added as a watched parent.
    void follow(QLabel* label) {
        text = label;
        label->installEventFilter(this);
        if (QWidget* body = label->parentWidget(); body && body != this) body->installEventFilter(this);
    }
    // Aligns the toast's right edge with the text's right edge and lifts it 4 points above the
    // text. Example: text at (88, 11) and 300 wide, toast 70 wide: g.right() is 387, so x = 388 -
    // 70 = 318 and y = 7. raise() keeps it over its siblings.
    void place() {
        if (!toast || !text) return;
        toast->resize(toast->sizeHint());
        const QRect g(text->mapTo(this, QPoint(0, 0)), text->size());
        toast->move(g.right() + 1 - toast->width(), g.top() - 4);
        toast->raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Returns false so the watched widgets still get their own move and resize events.
        if (watched != this && (e->type() == QEvent::Move || e->type() == QEvent::Resize)) place();
        return false;
    }
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override { place(); }
};

// Clears a layout from index `from` on: its widgets leave the tree now and are deleted later (a
// redraw may come from a click inside one of them).
void clearFrom(QLayout* layout, int from) {
    // Always takes the item at `from`, so later items shift down until only `from` items remain. A
    // nested layout is emptied first, then deleted along with its item, since the item is the
    // layout.
    while (layout->count() > from) {
        QLayoutItem* item = layout->takeAt(from);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearFrom(inner, 0);
        }
        delete item;
    }
}

}  // namespace

// ---- the copied badge ----

CopiedToast::CopiedToast(bool dark, QWidget* parent) : QWidget(parent), dark_(dark) {
    // Mouse events pass through to the text under the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName("Copied");
    setObjectName("CopiedToast");
}

QSize CopiedToast::sizeHint() const {
    const QFontMetricsF m(sysFont(11.5, QFont::DemiBold));
    // Width is 10 left padding + 12 check + 4 gap + the text's advance + 10 right padding; height
    // is 5 + the taller of 12 and the font's height + 5. Both are rounded up, so an advance of
    // 42.3 gives a width of 79.
    const double w = 10 + 12 + 4 + m.horizontalAdvance("Copied") + 10;
    const double h = 5 + std::max(12.0, m.height()) + 5;
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void CopiedToast::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(ink(Brand::accent(dark_)));
    // A radius of half the height makes the ends semicircles.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    platform::Symbols::draw(p, "checkmark", QRectF(10, (r.height() - 12) / 2, 12, 12), 11.5, Qt::white, true);
    p.setPen(Qt::white);
    p.setFont(sysFont(11.5, QFont::DemiBold));
    // The text starts at 26 (10 + 12 + 4), and its width leaves the 10-point right padding free.
    p.drawText(QRectF(26, 0, r.width() - 36, r.height()), Qt::AlignVCenter | Qt::AlignLeft, "Copied");
}

// ---- the pane ----

DictationsPane::DictationsPane(std::shared_ptr<MurmeloStore> store, bool dark, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), dark_(dark) {
    // The ground under everything, the scroll areas' viewports included (they fill with the palette).
    {
        // Scroll area viewports fill from Window or Base, so both are set to the ground colour.
        QPalette pal = palette();
        pal.setColor(QPalette::Window, CardText::ink(Brand::ground(dark_)));
        pal.setColor(QPalette::Base, CardText::ink(Brand::ground(dark_)));
        setPalette(pal);
    }
    badge_.reset(copiedFixture);
    // Taken now so the observer focuses the search field only for a later change of the store's
    // value, not for the one already present.
    lastFocusSearch_ = store_->focusSearch();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    main_ = new QWidget(this);
    mainColumn_ = new QVBoxLayout(main_);
    mainColumn_->setContentsMargins(0, 0, 0, 0);
    mainColumn_->setSpacing(0);
    // Stretch 1 gives the main column all the width the divider and the fixed rail leave.
    row->addWidget(main_, 1);

    // The header stays for the pane's life, so typing in the search field never loses its place.
    auto* header = new QWidget(main_);
    // The header is item 0 of mainColumn_; redraw clears from item 1 on, which is why it survives.
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(26, 24, 26, 14);
    h->addWidget(label("Dictations", sysFont(26, QFont::DemiBold), Brand::ink(dark_)));
    h->addStretch(1);
    auto* capsule = new Fill(withAlpha(Brand::line(dark_), 0.25), 7);
    auto* c = new QHBoxLayout(capsule);
    c->setContentsMargins(9, 6, 9, 6);
    c->setSpacing(6);
    c->addWidget(new CardText::SymbolView("magnifyingglass", 14, 12, Brand::inkMuted(dark_)));
    search_ = new QLineEdit(capsule);
    search_->setPlaceholderText("Search");
    search_->setFrame(false);
    search_->setFixedWidth(190);
    search_->setFont(sysFont(13));
    search_->setStyleSheet(QString("background: transparent; color: %1;").arg(ink(Brand::ink(dark_)).name()));
    search_->setText(QString::fromStdString(store_->query()));
    // textEdited fires only on a person's edits, not on setText, so redraw's syncing of the field
    // never writes back to the store.
    QObject::connect(search_, &QLineEdit::textEdited, this,
                     [this](const QString& t) { store_->query.set(t.toStdString()); });
    c->addWidget(search_);
    h->addWidget(capsule);
    mainColumn_->addWidget(header);

    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, ink(Brand::line(dark_)));
    divider->setPalette(pal);
    row->addWidget(divider);

    rail_ = new QWidget(this);
    rail_->setObjectName("statsRail");
    rail_->setFixedWidth(210);
    railColumn_ = new QVBoxLayout(rail_);
    railColumn_->setContentsMargins(22, 30, 22, 18);
    railColumn_->setSpacing(18);
    row->addWidget(rail_);

    // The lambda captures `this`; the weak pointer expires when the pane dies, so a late
    // notification does nothing.
    std::weak_ptr<bool> alive = alive_;
    observer_ = store_->observe([this, alive] {
        if (alive.expired()) return;
        // Any change in the store's focusSearch value is taken as a request to focus the field.
        if (store_->focusSearch() != lastFocusSearch_) {
            lastFocusSearch_ = store_->focusSearch();
            searchFocused_ = true;
            search_->setFocus(Qt::OtherFocusReason);
        }
        redraw();
    });
    redraw();
}

DictationsPane::~DictationsPane() {
    *alive_ = false;
    store_->unobserve(observer_);
}

void DictationsPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ink(Brand::ground(dark_)));
}

void DictationsPane::redraw() {
    // setText runs only when the text differs, so typing, which already set the same query, keeps
    // its cursor.
    if (search_->text().toStdString() != store_->query()) search_->setText(QString::fromStdString(store_->query()));
    clearFrom(mainColumn_, 1);
    // These widgets are on their way to deletion, so the pointers are cleared; the scroll handler
    // checks scroll_ before use.
    filterBar_ = nullptr;
    scroll_ = nullptr;
    list_ = nullptr;
    // The order matters: the filter bar must be added to mainColumn_ before the list or the empty
    // state.
    buildFilterBar();
    buildMain();
    buildRail();
}

QWidget* DictationsPane::chip(const std::string& text, std::function<void()> remove) {
    // The accent tint is stronger on dark ground (0.16 against 0.09); the outline is the accent at
    // 0.4.
    auto* box = new Fill(withAlpha(Brand::accent(dark_), dark_ ? 0.16 : 0.09), 6, withAlpha(Brand::accent(dark_), 0.4));
    box->setObjectName("chip");
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(8, 4, 8, 4);
    l->setSpacing(5);
    l->addWidget(label(text, sysFont(11.5), Brand::ink(dark_)));
    l->addWidget(new SymbolClick("xmark", 10, 8.5, Brand::inkMuted(dark_), std::move(remove)));
    return box;
}

void DictationsPane::buildFilterBar() {
    // No filter bar at all when neither a filter nor anything else the store counts as one is set.
    if (!store_->hasFilter()) return;
    filterBar_ = new QWidget(main_);
    filterBar_->setObjectName("filterBar");
    auto* l = new QHBoxLayout(filterBar_);
    l->setContentsMargins(22, 0, 22, 8);
    l->setSpacing(8);
    // Chip callbacks hold a weak store, so a click after the store is gone does nothing.
    std::weak_ptr<MurmeloStore> weak = store_;
    if (auto t = DictationsModel::appChip(store_->appFilter()))
        l->addWidget(chip(*t, [weak] {
            if (auto s = weak.lock()) s->appFilter.set(std::nullopt);
        }));
    if (auto t = DictationsModel::dayChip(store_->dayFilter()))
        l->addWidget(chip(*t, [weak] {
            if (auto s = weak.lock()) s->dayFilter.set(std::nullopt);
        }));
    // Counts filtered entries against all entries, e.g. "12 of 340".
    auto* count = label(DictationsModel::countText(store_->filtered().size(), store_->entries().size()), sysFont(11.5),
                        Brand::inkMuted(dark_));
    count->setObjectName("count");
    l->addWidget(count);
    l->addStretch(1);
    auto* everything = new ClickLabel([weak] {
        if (auto s = weak.lock()) s->clearFilters();
    });
    everything->setObjectName("showEverything");
    everything->setText("Show everything");
    everything->setFont(sysFont(11.5));
    everything->setStyleSheet(QString("color: %1;").arg(ink(Brand::accent(dark_)).name()));
    l->addWidget(everything);
    mainColumn_->addWidget(filterBar_);
}

QWidget* DictationsPane::empty(const std::string& title, const std::string& message) {
    auto* box = new QWidget(main_);
    box->setObjectName("emptyState");
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(26, 30, 26, 0);
    auto* inner = new QWidget(box);
    // Caps the text at 420 points wide and pins it top-left; the stretch below keeps it from
    // centring vertically.
    inner->setMaximumWidth(420);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(7);
    auto* t = label(title, sysFont(15, QFont::DemiBold), Brand::ink(dark_));
    t->setObjectName("emptyTitle");
    auto* m = label(message, sysFont(12.5), Brand::inkMuted(dark_), true);
    m->setObjectName("emptyMessage");
    col->addWidget(t);
    col->addWidget(m);
    outer->addWidget(inner, 0, Qt::AlignLeft | Qt::AlignTop);
    outer->addStretch(1);
    return box;
}

void DictationsPane::buildMain() {
    // Paging state is reset before anything is built, since the previous list's groups and open
    // box are gone.
    groups_.clear();
    groupAt_ = rowAt_ = 0;
    openBox_ = nullptr;
    built_ = 0;
    total_ = 0;
    // The store has no entries at all: the first-use message for the current trigger mode and hold
    // key.
    if (store_->entries().empty()) {
        mainColumn_->addWidget(empty("Nothing yet.", DictationsModel::firstUseMessage(Prefs::triggerMode(), Prefs::holdKey())), 1);
        return;
    }
    groups_ = store_->grouped();
    // There are entries but grouped() gives none, so the no-match message is shown instead of a
    // list.
    if (groups_.empty()) {
        mainColumn_->addWidget(
            empty("No matches.", DictationsModel::emptyReason(store_->appFilter(), store_->dayFilter(), store_->query())), 1);
        return;
    }
    // total_ lets the scroll handler stop asking for pages once every row is built.
    for (const auto& g : groups_) total_ += g.second.size();
    scroll_ = new QScrollArea(main_);
    scroll_->setObjectName("list");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    list_ = new QVBoxLayout(column);
    list_->setContentsMargins(0, 0, 0, 24);
    list_->setSpacing(0);
    // Rows are inserted before this stretch, at count() - 1, so it stays last and keeps the rows
    // at the top.
    list_->addStretch(1);
    scroll_->setWidget(column);
    column->setAutoFillBackground(false);  // the pane's ground shows through, as behind the header
    // Asks for the next page once the bar is within one page step of its end, e.g. maximum 5000
    // and page step 600 trigger at 4400.
    QObject::connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        auto* bar = scroll_ ? scroll_->verticalScrollBar() : nullptr;
        if (bar && built_ < total_ && v >= bar->maximum() - bar->pageStep()) appendRows(rowsPerPage);
    });
    mainColumn_->addWidget(scroll_, 1);
    appendRows(rowsPerPage);
}

// Each step builds one row. A group's first row first adds its day heading and a new day box;
// later rows add a 1-point rule inset by 96. groupAt_, rowAt_ and openBox_ persist between calls,
// so a page can end mid-group. With groups of 100 and 50, the first call builds all of the first
// and 20 of the second, and the next call adds the remaining 30 to the same box.
void DictationsPane::appendRows(size_t count) {
    if (!list_) return;
    for (size_t n = 0; n < count && groupAt_ < groups_.size(); ++n) {
        const auto& [day, rows] = groups_[groupAt_];
        if (rowAt_ == 0) {
            std::string upper;
            // ICU upper-cases the day by Unicode rules, so letters outside ASCII change case too.
            unicode_text::upper(icu::UnicodeString::fromUTF8(day)).toUTF8String(upper);
            QFont f = sysFont(10.5, QFont::DemiBold);
            f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            auto* heading = label(upper, f, Brand::inkMuted(dark_));
            heading->setObjectName("dayHeading");
            heading->setContentsMargins(26, 18, 26, 8);
            list_->insertWidget(list_->count() - 1, heading);
            auto* pad = new QWidget;
            auto* padLayout = new QHBoxLayout(pad);
            padLayout->setContentsMargins(26, 0, 26, 0);
            auto* box = new Fill(withAlpha(Brand::line(dark_), 0.12), 10);
            box->setObjectName("dayBox");
            openBox_ = new QVBoxLayout(box);
            openBox_->setContentsMargins(0, 0, 0, 0);
            openBox_->setSpacing(0);
            padLayout->addWidget(box);
            list_->insertWidget(list_->count() - 1, pad);
        } else {
            auto* inset = new QWidget;
            auto* il = new QHBoxLayout(inset);
            il->setContentsMargins(96, 0, 0, 0);
            auto* line = new QWidget;
            line->setFixedHeight(1);
            line->setAutoFillBackground(true);
            QPalette pal = line->palette();
            pal.setColor(QPalette::Window, ink(Brand::line(dark_)));
            line->setPalette(pal);
            il->addWidget(line);
            openBox_->addWidget(inset);
        }
        openBox_->addWidget(makeRow(rows[rowAt_]));
        ++built_;
        if (++rowAt_ == rows.size()) {
            ++groupAt_;
            rowAt_ = 0;
        }
    }
}

QWidget* DictationsPane::makeRow(const TranscriptEntry& entry) {
    const bool original = showsOriginal(entry.t);
    const std::string shown = DictationsModel::shownText(entry, original);
    // The badge shows on a row only when the badge's row equals this entry's `t`.
    const bool copied = badge_.row() && *badge_.row() == entry.t;

    auto* row = new RowView;
    row->setObjectName("row");
    row->setProperty("t", QString::fromStdString(entry.t));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(14, 11, 14, 11);
    l->setSpacing(12);
    l->setAlignment(Qt::AlignTop);

    auto* time = label(DictationsModel::timeLabel(entry.t), sysFont(12), Brand::inkMuted(dark_));
    time->setObjectName("time");
    time->setFixedWidth(62);
    time->setContentsMargins(0, 1, 0, 0);
    l->addWidget(time, 0, Qt::AlignTop);

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(5);
    // Both click closures copy `shown` and the entry by value and test the QPointer, so a click
    // that lands after a redraw or after the pane is gone stays harmless.
    QPointer<DictationsPane> self(this);
    auto* text = new ClickLabel([self, shown, entry] {
        if (self) self->copyRow(shown, entry);
    });
    text->setObjectName("text");
    text->setText(QString::fromStdString(shown));
    text->setFont(sysFont(13.5));
    text->setWordWrap(true);
    // Plain text, so dictated words that look like markup are shown literally.
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QString("color: %1;").arg(ink(Brand::ink(dark_)).name()));
    text->setCursor(Qt::PointingHandCursor);
    text->setToolTip("Click to copy");
    text->setAccessibleName(QString::fromStdString(shown));
    text->setAccessibleDescription("Copies this dictation");
    col->addWidget(text);
    row->follow(text);

    const auto marks = DictationsModel::markers(entry, original);
    if (!marks.empty()) {
        auto* line = new QWidget;
        auto* ml = new QHBoxLayout(line);
        ml->setContentsMargins(0, 0, 0, 0);
        ml->setSpacing(8);
        for (const auto& m : marks) {
            // Warnings use the accent colour at 11 points, and the other markers the muted ink at
            // 10.5; the symbol box is 2 points larger than the text.
            const bool warning = m.kind == DictationsModel::Marker::Kind::warning;
            const BrandColor color = warning ? Brand::accent(dark_) : Brand::inkMuted(dark_);
            const double points = warning ? 11 : 10.5;
            auto* mark = new QWidget;
            mark->setObjectName(warning ? "warning" : m.kind == DictationsModel::Marker::Kind::receipt ? "receipt" : "version");
            auto* mk = new QHBoxLayout(mark);
            mk->setContentsMargins(0, 0, 0, 0);
            mk->setSpacing(4);
            mk->addWidget(new CardText::SymbolView(m.symbol, points + 2, points, color));
            mk->addWidget(label(m.text, sysFont(points), color));
            if (m.kind == DictationsModel::Marker::Kind::receipt)
                mark->setToolTip("Who turned this dictation into text, and how long the words took to arrive after you let go");
            ml->addWidget(mark);
        }
        ml->addStretch(1);
        col->addWidget(line);
    }
    l->addWidget(body, 1);
    l->addSpacing(8);

    // While the badge is on this row, the button shows an accent check mark instead of the copy
    // symbol.
    auto* copy = new SymbolClick(copied ? "checkmark" : "doc.on.doc", 16, 12, copied ? Brand::accent(dark_) : Brand::inkMuted(dark_),
                                 [self, shown, entry] {
                                     if (self) self->copyRow(shown, entry);
                                 });
    copy->setObjectName("copyButton");
    copy->setToolTip("Copy what is shown");
    copy->setContentsMargins(0, 1, 0, 0);
    l->addWidget(copy, 0, Qt::AlignTop);

    // The face factory captures only the flag, never the pane.
    const bool darkFace = dark_;
    // The menu's sections are fixed when the row is built; each redraw builds them again, so they
    // follow the showing-original state and the recording's presence.
    auto* more = new QMActionMenu("More", rowMenu(entry, original), [darkFace] {
        auto* face = new CardText::SymbolView("ellipsis", 18, 12, Brand::inkMuted(darkFace));
        return static_cast<QWidget*>(face);
    });
    more->setObjectName("rowMenu");
    more->setFixedSize(18, 18);
    more->setToolTip("More");
    l->addWidget(more, 0, Qt::AlignTop);

    if (copied) {
        // Only the badged row gets a toast; placing it now puts it in position before the layout's
        // own moves place it again.
        row->toast = new CopiedToast(dark_, row);
        row->place();
    }
    return row;
}

void DictationsPane::buildRail() {
    clearFrom(railColumn_, 0);
    // The statistics count all entries, whatever the filters, as of the clock's now in the current
    // calendar.
    const auto summary = Transcript::summary(store_->entries(), platform::Clock::now(), Transcript::Calendar::current());
    for (const auto& stat : DictationsModel::rail(summary)) {
        auto* box = new QWidget;
        box->setObjectName("stat");
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(1);
        auto* value = label(stat.value, sysFont(27, QFont::Medium, true), Brand::ink(dark_));
        value->setObjectName("statValue");
        auto* name = label(stat.label, sysFont(11.5), Brand::inkMuted(dark_));
        name->setObjectName("statLabel");
        col->addWidget(value);
        col->addWidget(name);
        railColumn_->addWidget(box);
    }
    // The stretch pushes the footnote to the bottom of the rail.
    railColumn_->addStretch(1);
    auto* foot = label(DictationsModel::railFootnote, sysFont(10.5), Brand::inkMuted(dark_), true);
    foot->setObjectName("railFootnote");
    railColumn_->addWidget(foot);
}

std::vector<QMMenuSection> DictationsPane::rowMenu(const TranscriptEntry& entry, bool showingOriginal) {
    std::vector<QMMenuSection> sections;
    QPointer<DictationsPane> self(this);
    // Whether polishing is configured and whether the recording exists are read now and passed to
    // the model, which decides which items appear and which are disabled.
    const auto model = DictationsModel::menu(entry, showingOriginal, Polish::isConfigured(), AudioKeep::exists(entry.audio));
    for (const auto& items : model) {
        std::vector<QMMenuAction> actions;
        for (const auto& item : items) {
            const Act act = item.act;
            // Each action captures its act and a copy of the entry; the QPointer check drops a
            // choice made after the pane is gone.
            actions.emplace_back(item.title, std::nullopt, std::nullopt, item.destructive, item.disabled, std::nullopt,
                                 std::nullopt, [self, entry, act] {
                                     if (self) self->perform(entry, act);
                                 });
        }
        sections.emplace_back(std::move(actions), std::nullopt);
    }
    return sections;
}

void DictationsPane::copyRow(const std::string& text, const TranscriptEntry& entry) {
    auto board = platform::Pasteboard::general();
    // The pasteboard is cleared first, so the string is its only content.
    board->clearContents();
    board->setString(text);
    Stats::record("history.copied");
    // Example: copy A gets token 1, and copy B gets token 2 half a second later. When A's timer
    // fires, expire(1) is false and the badge stays on B; when B's timer fires, expire(2) clears
    // it and the pane redraws.
    const int64_t token = badge_.copied(entry.t);
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().postAfter(DictationsModel::copiedSeconds, [this, alive, token] {
        if (alive.expired()) return;
        if (badge_.expire(token)) redraw();
    });
    // Redraws at once so the badge and the check mark appear.
    redraw();
}

void DictationsPane::perform(const TranscriptEntry& entry, Act act) {
    switch (act) {
        case Act::showOriginal:
            // originalShown_ is keyed by `t` and is view state only; it is not written anywhere
            // and goes with the pane.
            originalShown_.insert(entry.t);
            Stats::record("history.original.shown");
            redraw();
            break;
        case Act::showCleaned:
            originalShown_.erase(entry.t);
            redraw();
            break;
        case Act::copyOriginal: {
            auto board = platform::Pasteboard::general();
            board->clearContents();
            // Copies the entry's original() text; unlike copyRow, it moves no badge and does not
            // redraw.
            board->setString(entry.original());
            Stats::record("history.original.copied");
            break;
        }
        case Act::nothing:
            break;
        case Act::rehear:
            Stats::record("history.rehear");
            Rehear::shared().now(entry);
            break;
        case Act::reveal:
            // The menu offers it only for a kept recording that is there; checked again, so a name
            // that is not a plain file name never reaches the file viewer.
            if (AudioKeep::exists(entry.audio)) platform::URLOpener::revealInFileViewer({AudioKeep::url(*entry.audio)});
            break;
        case Act::punctuate:
            // No `done` is passed, so the pane is not told whether a version was attached.
            DictationsModel::reprocess(store_, entry, DictationsModel::Reprocess::punctuate);
            break;
        case Act::clarity:
            DictationsModel::reprocess(store_, entry, DictationsModel::Reprocess::clarity);
            break;
        case Act::removeVersion:
            // Writes the entry back under its `t` with its delivered text and no version, then
            // reloads the store so the pane is built from the history file again.
            Transcript::attachEdit(entry.t, entry.text, std::nullopt, std::nullopt);
            store_->reload();
            break;
    }
}

}  // namespace murmelo
