/*
 * Shows the transcript as a list of rows that builds widgets only for what is in view. rowsOf
 * turns the session's lines, unfinished texts and audio note into Row values, always ending with
 * an end marker. layoutRows measures every row's height off-screen for the band's width and stacks
 * them into tops_ and heights_; it re-measures only when that width changes. buildVisible creates
 * widgets only for rows that overlap the viewport and deletes those that have left it. refresh
 * re-reads the session, drops all built widgets, forces a re-layout, may scroll to the end, then
 * builds what is visible. Resizing and scrolling go through the same layout and build steps.
 */
#include "meetings/MeetingTranscript.h"

#include "meetings/MeetingInk.h"
#include "meetings/MeetingNote.h"
#include "meetings/MeetingView.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

// sideInset applies on both sides, so the text band is the viewport width minus 56.
constexpr int sideInset = 28, verticalInset = 8, rowSpacing = 12, headSpacing = 3;
constexpr double noteSymbol = 13;

// Measuring and the drawn LineText share this option, so a measured height matches the drawn one.
QTextOption wrapping() {
    // Words wrap at their ends; a run longer than the band breaks anywhere, so nothing is ever cut.
    QTextOption o;
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return o;
}

// Lays the text out in an off-screen document with no margin, at the given width (at least 1), and
// rounds the height up.
int textHeight(const std::string& text, const QFont& font, int width) {
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setDefaultTextOption(wrapping());
    doc.setPlainText(QString::fromStdString(text));
    doc.setTextWidth(std::max(1, width));
    return int(std::ceil(doc.size().height()));
}

// The selectable, wrapping text of a line, coloured by its role at each paint.
class LineText : public QTextEdit {
public:
    // The role is kept rather than a colour, so light and dark appearance are resolved at paint
    // time.
    LineText(const std::string& text, MeetingRole role, QWidget* parent) : QTextEdit(parent), role_(std::move(role)) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::ClickFocus);
        document()->setDocumentMargin(0);
        document()->setDefaultTextOption(wrapping());
        setFont(meetingFont(15, QFont::Normal));
        document()->setDefaultFont(font());
        viewport()->setAutoFillBackground(false);
        // Transparent, so the view's ground shows through the text.
        setStyleSheet("background: transparent;");
        setPlainText(QString::fromStdString(text));
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        const QColor c = meetingColor(role_(MeetingView::darkFor(this)));
        // The palette is set only when the colour changes, because setting a palette makes the
        // widget repaint; setting it at every paint would keep queueing paints.
        if (palette().color(QPalette::Text) != c) {
            QPalette p = palette();
            p.setColor(QPalette::Text, c);
            setPalette(p);
        }
        QTextEdit::paintEvent(e);
    }

private:
    MeetingRole role_;
};

}  // namespace

MeetingTranscript::MeetingTranscript(std::shared_ptr<MeetingSession> session, QWidget* parent)
    : QScrollArea(parent), session_(std::move(session)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The document's size is set by layoutRows, not by the scroll area.
    setWidgetResizable(false);
    auto* document = new QWidget;
    document->setAutoFillBackground(false);
    setWidget(document);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    refresh();
}

std::vector<MeetingTranscript::Row> MeetingTranscript::rowsOf(const MeetingSession& s) {
    return rowsOf(s.lines(), s.partialMe(), s.partialThem(), s.audioNote(), s.isRunning());
}

std::vector<MeetingTranscript::Row> MeetingTranscript::rowsOf(const std::vector<MeetingLine>& lines,
                                                              const std::string& partialMe,
                                                              const std::string& partialThem,
                                                              const std::string& audioNote, bool running) {
    std::vector<Row> rows;
    const auto turns = MeetingNote::turns(lines);
    // The empty row appears only with no turns and no unfinished text; an audio note can still
    // follow it. It reads listeningText while running and nothingText once ended.
    if (turns.empty() && partialMe.empty() && partialThem.empty())
        rows.push_back({Row::Kind::empty, "", "", running ? listeningText : nothingText});
    // Each turn becomes a line row with the speaker's raw value and its formatted time.
    for (const auto& t : turns) rows.push_back({Row::Kind::line, rawValue(t.speaker), MeetingNote::time(t.at), t.text});
    // The other side's unfinished line comes before the person's own.
    if (!partialThem.empty()) rows.push_back({Row::Kind::line, "Them", "now", partialThem, true});
    if (!partialMe.empty()) rows.push_back({Row::Kind::line, "Me", "now", partialMe, true});
    if (!audioNote.empty()) rows.push_back({Row::Kind::audioNote, "", "", audioNote});
    // The end row is always last, so rows are never empty and the last index is the end marker.
    rows.push_back({Row::Kind::end, "", "", ""});
    return rows;
}

void MeetingTranscript::refresh() {
    const size_t count = session_->lines().size();
    // The band follows only when an earlier count exists and differs: the first refresh never
    // scrolls. Example: 3 lines shown, 4 now, so it follows.
    const bool follow = shownLines_ && *shownLines_ != count;
    shownLines_ = count;
    rows_ = rowsOf(*session_);
    // All widgets go, since a row index may now stand for a different row.
    for (auto& [i, w] : built_) delete w;
    built_.clear();
    // Forces layoutRows to measure again even at the same width, since the rows changed.
    laidWidth_ = -1;
    layoutRows();
    if (follow) {
        // The end marker's bottom edge at the bottom of the visible area.
        const size_t end = rows_.size() - 1;
        // Example: end row top 900, height 1, viewport 400 gives want = 501, then clamped to the
        // scroll range.
        const int want = tops_[end] + heights_[end] - viewport()->height();
        verticalScrollBar()->setValue(std::clamp(want, 0, verticalScrollBar()->maximum()));
    }
    buildVisible();
}

int MeetingTranscript::measure(const Row& row, int width) const {
    switch (row.kind) {
    case Row::Kind::empty: return textHeight(row.text, meetingFont(15, QFont::Normal), width);
    case Row::Kind::line:
        // A line row is the bold 12-pt head, 3 px of spacing, then the 15-pt wrapped text.
        return QFontMetrics(meetingFont(12, QFont::Bold)).height() + headSpacing +
               textHeight(row.text, meetingFont(15, QFont::Normal), width);
    case Row::Kind::audioNote: {
        // ceil(13 × 1.2) = 16 px for the symbol. The text gets the width minus the symbol and the
        // 6-px gap, and the row is the taller of the two.
        const int symbol = int(std::ceil(noteSymbol * 1.2));
        return std::max(symbol, textHeight(row.text, meetingFont(13, QFont::Normal), width - symbol - 6));
    }
    case Row::Kind::end: return 1;
    }
    return 0;
}

void MeetingTranscript::layoutRows() {
    const int width = std::max(1, viewport()->width() - 2 * sideInset);
    // An unchanged width keeps the stored layout, so scrolling or a resize that keeps the width
    // does not measure again.
    if (width == laidWidth_) return;
    laidWidth_ = width;
    tops_.assign(rows_.size(), 0);
    heights_.assign(rows_.size(), 0);
    int y = verticalInset;
    for (size_t i = 0; i < rows_.size(); ++i) {
        // Spacing goes between rows only, not before the first.
        if (i) y += rowSpacing;
        tops_[i] = y;
        heights_[i] = measure(rows_[i], width);
        y += heights_[i];
    }
    // Document height is the last row's bottom plus the bottom inset.
    widget()->resize(viewport()->width(), y + verticalInset);
    // Widgets already built move to the new geometry.
    for (auto& [i, w] : built_) w->setGeometry(sideInset, tops_[i], width, heights_[i]);
}

QWidget* MeetingTranscript::build(const Row& row) const {
    // Parented to the document widget so it scrolls with it. Its layouts use the same fonts and
    // spacings as measure.
    auto* host = new QWidget(widget());
    switch (row.kind) {
    case Row::Kind::empty: {
        auto* box = new QVBoxLayout(host);
        box->setContentsMargins(0, 0, 0, 0);
        auto* label = new MeetingInkLabel(row.text, 15, QFont::Normal, Brand::inkMuted);
        label->setWordWrap(true);
        box->addWidget(label);
        break;
    }
    case Row::Kind::line: {
        auto* box = new QVBoxLayout(host);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(headSpacing);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        // Rows from "Me" get the accent name; unfinished (live) rows get muted text.
        const bool me = row.who == "Me";
        auto* who = new MeetingInkLabel(row.who, 12, QFont::Bold, me ? MeetingRole(Brand::accent) : MeetingRole(Brand::ink));
        who->setObjectName("who");
        auto* time = new MeetingInkLabel(row.time, 12, QFont::Normal, Brand::inkMuted);
        time->setObjectName("time");
        head->addWidget(who, 0, Qt::AlignVCenter);
        head->addWidget(time, 0, Qt::AlignVCenter);
        head->addStretch(1);
        box->addLayout(head);
        auto* text = new LineText(row.text, row.live ? MeetingRole(Brand::inkMuted) : MeetingRole(Brand::ink), host);
        text->setObjectName("text");
        box->addWidget(text, 1);
        break;
    }
    case Row::Kind::audioNote: {
        auto* line = new QHBoxLayout(host);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new MeetingSymbol("info.circle", noteSymbol, false, Brand::inkMuted), 0, Qt::AlignTop);
        auto* label = new MeetingInkLabel(row.text, 13, QFont::Normal, Brand::inkMuted);
        label->setWordWrap(true);
        label->setObjectName("note");
        line->addWidget(label, 1);
        break;
    }
    case Row::Kind::end: host->setObjectName("end"); break;  // clear: nothing drawn
    }
    return host;
}

void MeetingTranscript::buildVisible() {
    // The scroll value equals the document offset, so top and bottom are the visible band in
    // document coordinates.
    const int top = verticalScrollBar()->value(), bottom = top + viewport()->height();
    for (auto it = built_.begin(); it != built_.end();) {
        const size_t i = it->first;
        // A row is out of view only if it lies wholly above or below; one that touches an edge is
        // kept.
        if (tops_[i] + heights_[i] < top || tops_[i] > bottom) {
            delete it->second;
            it = built_.erase(it);
        } else {
            ++it;
        }
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        // Rows that are out of view or already built are skipped, so each row has at most one
        // widget.
        if (tops_[i] + heights_[i] < top || tops_[i] > bottom || built_.count(i)) continue;
        QWidget* w = build(rows_[i]);
        w->setGeometry(sideInset, tops_[i], laidWidth_, heights_[i]);
        w->show();
        built_[i] = w;
    }
}

void MeetingTranscript::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    // Layout first, since buildVisible reads the tops and heights it sets.
    layoutRows();
    buildVisible();
}

void MeetingTranscript::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    buildVisible();
}

// built_ is ordered by index, so the result ascends.
std::vector<size_t> MeetingTranscript::builtRows() const {
    std::vector<size_t> out;
    for (const auto& [i, w] : built_) out.push_back(i);
    return out;
}

QWidget* MeetingTranscript::rowWidget(size_t i) const {
    const auto it = built_.find(i);
    return it == built_.end() ? nullptr : it->second;
}

// at() throws for an index past the rows.
std::pair<int, int> MeetingTranscript::rowPlace(size_t i) const { return {tops_.at(i), heights_.at(i)}; }

}  // namespace murmelo
