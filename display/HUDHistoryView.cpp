/*
 * Builds the history drawer as a heading over a scroll area that holds a stack of fixed-height
 * rows, one per transcript entry. Each row has a relative time line, its text elided to one line,
 * and copy and insert buttons that pass the entry's full text to the owner's onCopy or onInsert.
 * Layout is written y-up and converted to Qt's downward coordinates by placeUp. reload rebuilds
 * every row from explicit entries, then the static fixture, then the transcript's recent entries,
 * in that order of preference. resizeEvent only moves the heading and the scroll area.
 */
#include "display/HUDHistoryView.h"

#include "core/IsoJson.h"
#include "core/Prefs.h"
#include "core/Transcript.h"
#include "display/HUDIconButton.h"
#include "display/ViewInk.h"
#include "platform/Clock.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace murmelo {

// Empty by default, so reload reads the transcript unless a caller sets it.
std::optional<std::vector<TranscriptEntry>> HUDHistoryView::fixture;

namespace {
// Rounds to the nearest whole pixel, with halves going away from zero.
int whole(double v) { return static_cast<int>(std::lround(v)); }

// Places `w` at a y-up rectangle inside a parent `parentHeight` high.
void placeUp(QWidget* w, double x, double y, double width, double height, double parentHeight) {
    // Qt's top edge is parentHeight - y - height. For example, a parent 270 high with y 246 and
    // height 16 gives a Qt top of 8.
    w->setGeometry(whole(x), whole(parentHeight - y - height), whole(width), whole(height));
}

QFont systemFont(double px, QFont::Weight weight = QFont::Normal) {
    QFont f;
    // The pixel size is kept at least 1, so a tiny or zero size still gives a usable font.
    f.setPixelSize(std::max(1, whole(px)));
    f.setWeight(weight);
    return f;
}

QColor secondary() { return ViewInk::secondaryLabel(ViewInk::dark()); }
QColor tertiary() { return ViewInk::tertiaryLabel(ViewInk::dark()); }
QColor labelColour() { return ViewInk::label(ViewInk::dark()); }

void colour(QLabel* l, const QColor& c) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

// Counts runs of text separated by the space character only; tabs and line feeds do not split
// words. For "a  b", the run before the first space counts 1, the empty run between the two spaces
// is skipped, and "b" counts 2. An empty text gives 0.
int64_t wordCount(const std::string& text) {
    int64_t n = 0;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t space = text.find(' ', start);
        const size_t end = space == std::string::npos ? text.size() : space;
        if (end > start) ++n;
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return n;
}
}  // namespace

std::vector<TranscriptEntry> HUDHistoryView::sampleEntries() {
    struct Sample {
        const char* text;
        bool delivered;
        double before;
    };
    // `before` is how many seconds before now each sample is stamped.
    const Sample table[] = {
        {"TEST: Let's move the board memo to Thursday and send the draft tonight.", true, 120},
        {"TEST: Sample dictation two, a longer one that runs past the width of the panel so the row has to "
         "truncate it cleanly at the end.",
         true, 900},
        {"TEST: Canceled sample, kept in history but never typed.", false, 3600},
        {"TEST: Short one.", true, 7200},
    };
    std::vector<TranscriptEntry> out;
    const double now = platform::Clock::now();
    for (const Sample& s : table) {
        TranscriptEntry e;
        // Stamping against now makes the ages read 2 min., 15 min., 1 hr. and 2 hr.; for example,
        // 7200 s / 3600 gives "2 hr. ago".
        e.t = IsoJson::formatDate(now - s.before);
        e.text = s.text;
        e.seconds = 4;
        e.words = wordCount(e.text);
        e.delivered = s.delivered;
        out.push_back(std::move(e));
    }
    return out;
}

// The heading is 16 high and sits 24 from the top, which puts its Qt top at 8. The scroll area
// starts 4 above the bottom and is H - 32 high, leaving 28 at the top for the heading. With H =
// 270, the scroll area's Qt top is 270 - 4 - 238 = 28.
HUDHistoryView::HUDHistoryView(const QRectF& frame, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(frame.toRect());
    const double W = frame.width(), H = frame.height();
    heading_ = new QLabel("Recent dictations", this);
    heading_->setFont(systemFont(11, QFont::DemiBold));
    colour(heading_, secondary());
    placeUp(heading_, 18, H - 24, W - 36, 16, H);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameStyle(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The stack is not resized by the scroll area; reload sets its geometry from the row count.
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    placeUp(scroll_, 8, 4, W - 16, H - 32, H);
    stack_ = new QWidget;  // Qt's own coordinates run downward: the rows stack from the top
    scroll_->setWidget(stack_);
    stack_->setAutoFillBackground(false);  // the scroll area turns it on; the drawer's ground shows through
    // Must come last, since reload needs both scroll_ and stack_ in place.
    reload();
}

void HUDHistoryView::setDividerOnTop(bool top) {
    dividerOnTop_ = top;
    update();
}

void HUDHistoryView::resizeEvent(QResizeEvent*) {
    // The heading keeps its distance to the top and stretches; the list grows with the drawer.
    const double W = width(), H = height();
    placeUp(heading_, 18, H - 24, W - 36, 16, H);
    placeUp(scroll_, 8, 4, W - 16, H - 32, H);
}

void HUDHistoryView::reload(const std::optional<std::vector<TranscriptEntry>>& entries) {
    // Deletes every child of the stack, which includes the rows and the empty-state label. The
    // pointers kept to them are cleared so none outlives its widget.
    const QObjectList old = stack_->children();
    for (QObject* child : old) delete child;
    rows_.clear();
    empty_ = nullptr;

    std::vector<TranscriptEntry> list;
    if (entries) list = *entries;
    else if (fixture) list = *fixture;
    else
        for (TranscriptEntry& e : Transcript::recent(rowsBuilt))
            if (!e.text.empty()) list.push_back(std::move(e));

    // Only the rows built are counted, so the stack never holds blank space for rows left out.
    const size_t built = std::min<size_t>(list.size(), rowsBuilt);
    rowCount_ = static_cast<int>(built);
    // The content width: the list's width, less the scroller when the rows overflow (the viewport of
    // a drawer not yet on screen has not followed its size).
    const double listHeight = static_cast<double>(built) * rowHeight;
    // Only when the rows are taller than the scroll area is the scroller's width taken off. For
    // example, 30 rows are 1200 high, so the bar's extent is subtracted.
    const double bar = listHeight > scroll_->height() ? scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    const double w = std::max(0.0, scroll_->width() - bar);
    for (size_t i = 0; i < built; ++i) {
        QWidget* row = makeRow(list[i], w);
        // Row i sits at Qt top i × 40, so the rows stack downward from the first entry.
        row->setGeometry(0, whole(i * rowHeight), whole(w), whole(rowHeight));
        row->show();
    }
    if (built == 0) {
        // The empty-state wording depends on whether history is being kept.
        empty_ = new QLabel(Prefs::keepHistory() ? "Nothing yet. Your dictations show up here." : "History is off in Settings.",
                            stack_);
        empty_->setFont(systemFont(12));
        colour(empty_, secondary());
        empty_->setGeometry(10, 0, std::max(0, whole(w - 20)), whole(rowHeight));
        empty_->show();
    }
    // The stack is at least one row and at least 40 high: no rows give 40, and five rows give 200.
    const double h = std::max(rowHeight * std::max(rowCount_, 1), 40.0);
    stack_->setGeometry(0, 0, whole(w), whole(h));
}

QWidget* HUDHistoryView::makeRow(const TranscriptEntry& e, double w) {
    auto* row = new QWidget(stack_);
    row->setAttribute(Qt::WA_TranslucentBackground);
    row->setFixedSize(whole(w), whole(rowHeight));
    const double H = rowHeight;

    auto* insert = new HUDIconButton(std::string("text.insert"), std::nullopt, "Type it where the cursor is", 24, row);
    // Both buttons are 24 square and 8 up from the row's bottom, so their Qt top is 40 - 8 - 24 =
    // 8, centred in the row. Insert is 8 from the right edge, and copy sits 4 to its left.
    placeUp(insert, w - 32, 8, 24, 24, H);
    auto* copy = new HUDIconButton(std::string("doc.on.doc"), std::nullopt, "Copy", 24, row);
    placeUp(copy, w - 60, 8, 24, 24, H);
    const std::string text = e.text;
    // QPointer lets a closure that outlives the drawer or the button do nothing instead of
    // touching a deleted widget. The text is captured by value.
    QPointer<HUDHistoryView> drawer(this);
    QPointer<HUDIconButton> copyButton(copy);
    copy->action = [drawer, copyButton, text] {
        if (!drawer) return;
        if (drawer->onCopy) drawer->onCopy(text);
        if (copyButton) copyButton->setToolTip("Copied");
    };
    insert->action = [drawer, text] {
        if (drawer && drawer->onInsert) drawer->onInsert(text);
    };

    // The lines start at x 10 and end 8 short of the copy button's left edge at w - 60.
    const double lineWidth = std::max(0.0, (w - 60) - 18);
    auto* time = new QLabel(QString::fromStdString(timeLine(e, platform::Clock::now())), row);
    time->setFont(systemFont(10.5));
    colour(time, tertiary());
    // In y-up terms the time line sits under the words: its Qt top is 40 - 4 - 14 = 22, while the
    // words' Qt top is 40 - 19 - 17 = 4.
    placeUp(time, 10, 4, lineWidth, 14, H);

    // One line: line feeds become spaces, and a text too long for the row ends in an ellipsis. A huge
    // row is cut before measuring, since only its beginning can show.
    std::string oneLine = text.substr(0, 4000);
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    auto* words = new QLabel(row);
    words->setFont(systemFont(12.5));
    colour(words, labelColour());
    const QFontMetricsF fm(words->font());
    // Elided to the column's width; the whole untrimmed text stays in the tooltip.
    words->setText(fm.elidedText(QString::fromStdString(oneLine), Qt::ElideRight, lineWidth));
    words->setToolTip(QString::fromStdString(text));
    placeUp(words, 10, 19, lineWidth, 17, H);

    // Records the text as shown after elision, so tests see what a user would see.
    rows_.push_back({time->text().toStdString(), words->text().toStdString(), text, copy, insert, words});
    return row;
}

std::vector<HUDHistoryView::RowFace> HUDHistoryView::rows() const { return rows_; }

std::optional<std::string> HUDHistoryView::emptyLine() const {
    if (!empty_) return std::nullopt;
    return empty_->text().toStdString();
}

double HUDHistoryView::stackHeight() const { return stack_->height(); }

// Walks the units from largest to smallest and uses the first one that fits at least once, cutting
// off the remainder: 5399 s gives "1 hr. ago". The seconds unit always matches, so a 0.4 s age
// gives "0 sec. ago", and a negative age reads "in …". Only "day" has a plural form of its own.
std::string HUDHistoryView::relative(double ago) {
    const bool future = ago < 0;
    const double a = std::fabs(ago);
    struct Unit {
        double seconds;
        const char* one;
        const char* many;
    };
    static const Unit units[] = {{365 * 86400.0, "yr.", "yr."}, {30 * 86400.0, "mo.", "mo."}, {7 * 86400.0, "wk.", "wk."},
                                 {86400, "day", "days"},         {3600, "hr.", "hr."},          {60, "min.", "min."},
                                 {1, "sec.", "sec."}};
    for (const Unit& u : units) {
        const auto n = static_cast<long long>(a / u.seconds);
        if (n >= 1 || u.seconds == 1) {
            const std::string amount = std::to_string(n) + " " + (n == 1 ? u.one : u.many);
            return future ? "in " + amount : amount + " ago";
        }
    }
    return {};
}

std::string HUDHistoryView::timeLine(const TranscriptEntry& e, double now) {
    std::string line;
    // A stamp that does not parse leaves the relative part empty, so only the not-typed mark can
    // appear.
    if (auto at = IsoJson::parseDate(e.t)) line = relative(now - *at);
    if (!e.delivered) line += " · not typed";
    return line;
}

QRectF HUDHistoryView::dividerRect() const {
    const double W = width(), H = height();
    // A 1-pt line inset 14 from each side, at the top edge (y H - 1) or the bottom edge (y 0).
    return dividerOnTop_ ? QRectF(14, H - 1, W - 28, 1) : QRectF(14, 0, W - 28, 1);
}

void HUDHistoryView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF up = dividerRect();
    // Converts the y-up rectangle to Qt's top: height - y - h. A divider on top therefore lands at
    // Qt y 0.
    p.fillRect(QRectF(up.x(), height() - up.y() - up.height(), up.width(), up.height()),
               ViewInk::dark() ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 26));
}

}  // namespace murmelo
