/*
 * Builds the Insights pane's widgets from the store's rows. redraw empties the one scrolling
 * column and refills it with the window picker, then either the empty line alone or the tiles, the
 * per-day chart, the app rows, the retention note and, when available, the comparison card. The
 * constructor subscribes redraw to every store change and setWindow calls it too, so nothing is
 * updated in place: each call rebuilds every widget from fresh InsightsModel results. Chart
 * columns and app rows keep only a weak reference to the store and call InsightsModel::drill when
 * clicked.
 */
#include "window/InsightsPane.h"

#include "core/Brand.h"
#include "core/Prefs.h"
#include "input/MicRoute.h"
#include "platform/Clock.h"
#include "polishsettings/CardText.h"
#include "window/Clickable.h"
#include "window/MurmeloStore.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

namespace murmelo {

namespace {

QFont sysFont(double points, QFont::Weight weight = QFont::Normal, bool serif = false) {
    return CardText::font(points, weight, serif);
}

// Letter spacing is absolute, 0.6 pixels between characters; the object name lets every section
// header be found or styled by one name.
QLabel* sectionHeader(const char* text, bool dark) {
    QFont f = sysFont(10.5, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    auto* l = CardText::line(text, f, Brand::inkMuted(dark), false);
    l->setObjectName("sectionHeader");
    return l;
}

// A rounded bar of a fixed height (a chart column) or of a share of its width (an app row).
class Bar : public QWidget {
public:
    // Give height for a chart column, whose fixed height is the bar; give share for an app row,
    // which is always 13 tall and paints only that fraction of its width.
    Bar(QColor color, double radius, std::optional<double> height, std::optional<double> share)
        : color_(color), radius_(radius), share_(share) {
        if (height) setFixedHeight(static_cast<int>(std::round(*height)));
        if (share) setFixedHeight(13);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        QRectF r(rect());
        // At least 3 pixels wide, so an app with a tiny share next to the top one still shows a
        // sliver.
        if (share_) r.setWidth(std::max(r.width() * *share_, 3.0));
        // The radius is capped at half the height so short bars round into a pill: a 2-pixel
        // empty-day bar with radius 3 gets radius 1.
        p.drawRoundedRect(r, std::min(radius_, r.height() / 2), std::min(radius_, r.height() / 2));
    }

private:
    QColor color_;
    double radius_;
    std::optional<double> share_;
};

// Widgets are hidden and unparented at once but deleted only later, because redraw can run from
// inside a click on one of them (a picker button or a drill) and that widget must outlive its own
// handler. Items without a widget, such as stretches, are deleted on the spot.
void clearAll(QLayout* layout) {
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace

InsightsPane::InsightsPane(std::shared_ptr<MurmeloStore> store, bool dark, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), dark_(dark) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, CardText::ink(Brand::ground(dark_)));
    pal.setColor(QPalette::Base, CardText::ink(Brand::ground(dark_)));
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    // 720 for the content plus the 26 + 26 side margins set just below.
    content->setMaximumWidth(720 + 52);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(26, 24, 26, 24);
    column_->setSpacing(26);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);

    // The callback holds only a weak token, so it tests the pane's own flag rather than capturing
    // a strong reference to it.
    std::weak_ptr<bool> alive = alive_;
    observer_ = store_->observe([this, alive] {
        if (!alive.expired()) redraw();
    });
    // The first build comes from the constructor; after that only store changes and setWindow
    // rebuild.
    redraw();
}

InsightsPane::~InsightsPane() {
    *alive_ = false;
    store_->unobserve(observer_);
}

void InsightsPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), CardText::ink(Brand::ground(dark_)));
}

void InsightsPane::setWindow(InsightsModel::Window window) {
    window_ = window;
    redraw();
}

QWidget* InsightsPane::header() {
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(CardText::line("Insights", sysFont(26, QFont::DemiBold), Brand::ink(dark_), false));
    l->addStretch(1);
    auto* picker = new QWidget;
    picker->setObjectName("windowPicker");
    picker->setFixedWidth(290);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // No button group is used: each click calls setWindow, whose redraw rebuilds this header with
    // the newly checked button, so the checked states always follow window_.
    for (const auto w : allCases<InsightsModel::Window>()) {
        auto* b = new QPushButton(QString::fromStdString(InsightsModel::title(w)));
        b->setCheckable(true);
        b->setChecked(w == window_);
        b->setProperty("window", QString::fromStdString(rawValue(w)));
        QObject::connect(b, &QPushButton::clicked, this, [this, w] { setWindow(w); });
        segments->addWidget(b);
    }
    l->addWidget(picker);
    return row;
}

QWidget* InsightsPane::chart(const std::vector<InsightsModel::Day>& days) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(9);
    col->addWidget(sectionHeader("WHEN", dark_));
    auto* row = new QWidget;
    row->setObjectName("chart");
    row->setFixedHeight(120);
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(0, 0, 0, 0);
    // Narrower gaps once there are 15 or more columns, so a 30-day chart still fits where a 7-day
    // one gets 7-pixel gaps.
    r->setSpacing(days.size() < 15 ? 7 : 3);
    // Starts at 1 so a chart whose days are all empty never divides by zero in barHeight. With
    // counts 3 and 6, top is 6 and the bars are 42 and 84 high.
    int64_t top = 1;
    for (const auto& d : days) top = std::max(top, d.count);
    for (const auto& d : days) {
        std::weak_ptr<MurmeloStore> weak = store_;
        const std::string key = d.key;
        const bool any = d.count >= 1;
        // Captures a copy of the day key and a weak store, so the column outlives neither; a day
        // without rows shows a tooltip but the click does nothing.
        auto* column = new Clickable([weak, key, any] {
            if (auto s = weak.lock(); s && any) InsightsModel::drill(*s, std::nullopt, key);
        });
        column->setObjectName("dayColumn");
        column->setProperty("key", QString::fromStdString(d.key));
        column->setToolTip(QString::fromStdString(any ? "Show the " + std::to_string(d.count) + " dictations from " + d.key
                                                      : "Nothing on " + d.key));
        auto* c = new QVBoxLayout(column);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(5);
        // The stretch sits above the count, bar and label, so every column is pushed to the bottom
        // of the 120-high row and the bars share a baseline.
        c->addStretch(1);
        auto* count = CardText::line(any ? std::to_string(d.count) : "", sysFont(10), Brand::inkMuted(dark_), false);
        count->setAlignment(Qt::AlignHCenter);
        c->addWidget(count);
        auto* bar = new Bar(CardText::ink(any ? Brand::accent(dark_) : Brand::line(dark_).withAlpha(0.45)), 3,
                            InsightsModel::barHeight(d.count, top), std::nullopt);
        bar->setObjectName("bar");
        c->addWidget(bar);
        auto* label = CardText::line(d.label, sysFont(9.5), Brand::inkMuted(dark_), false);
        label->setAlignment(Qt::AlignHCenter);
        c->addWidget(label);
        r->addWidget(column, 1);
    }
    col->addWidget(row);
    return box;
}

QWidget* InsightsPane::apps(const std::vector<std::pair<std::string, int64_t>>& counts) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(9);
    col->addWidget(sectionHeader("WHERE IT GOES", dark_));
    // appCounts returns the largest count first, so the front is the top; the minimum of 1 keeps
    // each share finite. With counts 8 and 2, the bars fill 1.0 and 0.25 of their width.
    const int64_t top = counts.empty() ? 1 : std::max<int64_t>(counts.front().second, 1);
    for (const auto& [key, value] : counts) {
        std::weak_ptr<MurmeloStore> weak = store_;
        const std::string app = key;
        auto* row = new Clickable([weak, app] {
            // Drills by app only, leaving the day filter cleared.
            if (auto s = weak.lock()) InsightsModel::drill(*s, app, std::nullopt);
        });
        row->setObjectName("appRow");
        row->setProperty("key", QString::fromStdString(key));
        const std::string name = InsightsModel::friendly(key);
        row->setToolTip(QString::fromStdString("Show the " + std::to_string(value) + " dictations that went to " + name));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(10);
        auto* n = CardText::line(name, sysFont(12.5), Brand::ink(dark_), false);
        n->setFixedWidth(190);
        r->addWidget(n);
        r->addWidget(new Bar(CardText::ink(Brand::accent(dark_)), 4, std::nullopt,
                             static_cast<double>(value) / static_cast<double>(top)),
                     1);
        auto* c = CardText::line(std::to_string(value), sysFont(12), Brand::inkMuted(dark_), false);
        c->setFixedWidth(34);
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        r->addWidget(c);
        col->addWidget(row);
    }
    return box;
}

void InsightsPane::redraw() {
    clearAll(column_);
    column_->addWidget(header());
    // Read once, so the windowed rows, the summary and the per-day chart all agree on the same
    // instant.
    const double now = platform::Clock::now();
    const auto& entries = store_->entries();
    const auto rows = InsightsModel::windowed(entries, window_, now);
    // With no rows in the window, only the header and the one empty line are shown; the line is
    // told how many rows exist in all, so it can tell a new history from a quiet window.
    if (rows.empty()) {
        auto* empty = CardText::line(InsightsModel::emptyText(window_, entries.size()), sysFont(12.5), Brand::inkMuted(dark_), true);
        empty->setObjectName("emptyText");
        column_->addWidget(empty);
        column_->addStretch(1);
        return;
    }
    auto* totals = new QWidget;
    auto* t = new QHBoxLayout(totals);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(34);
    // Tiles summarise only the window's rows.
    for (const auto& tile : InsightsModel::tiles(Transcript::summary(rows, now, Transcript::Calendar::current()))) {
        auto* box = new QWidget;
        box->setObjectName("tile");
        auto* b = new QVBoxLayout(box);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(1);
        b->addWidget(CardText::line(tile.value, sysFont(30, QFont::Medium, true), Brand::ink(dark_), false));
        b->addWidget(CardText::line(tile.caption, sysFont(11.5), Brand::inkMuted(dark_), false));
        t->addWidget(box, 0, Qt::AlignTop);
    }
    t->addStretch(1);
    column_->addWidget(totals);
    // The chart is given every row, not the window's rows: InsightsModel::perDay picks the columns
    // from the window and counts each day among all rows.
    column_->addWidget(chart(InsightsModel::perDay(entries, window_, now)));
    // At most eight app rows, counted over the window's rows.
    column_->addWidget(apps(InsightsModel::appCounts(rows, 8)));
    auto* note = CardText::line(InsightsModel::retentionNote(Prefs::historyHours(), window_), sysFont(11), Brand::inkMuted(dark_), true);
    note->setObjectName("retentionNote");
    column_->addWidget(note);
    // The comparison card is added only when MicRoute reports the comparison tool as installed;
    // its button hands over to MicRoute::openComparison.
    if (MicRoute::corvinetInstalled()) {
        auto* card = new QWidget;
        card->setObjectName("compare");
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(9);
        c->addWidget(sectionHeader("HOW IT COMPARES", dark_));
        c->addWidget(CardText::line("Read a few short passages once. Corvinet plays the same recording to Murmelo and to "
                                    "Zidor Flow and scores both side by side.",
                                    sysFont(12.5), Brand::ink(dark_), true));
        auto* button = new QPushButton(QString::fromUtf8("Compare with Zidor Flow\u2026"));
        QObject::connect(button, &QPushButton::clicked, [] { MicRoute::openComparison(); });
        c->addWidget(button, 0, Qt::AlignLeft);
        column_->addWidget(card);
    }
    column_->addStretch(1);
}

}  // namespace murmelo
