/*
 * Assembles the meeting window: a header with title, time chip and snapshot-window picker, then
 * the transcript band, the snapshot strip and a row of controls. After building, the constructor
 * chains into the session's onChange hook, and changed sends each field to the parts it affects. A
 * shared alive_ flag, seen through weak copies, stops hooks and button handlers from reaching a
 * destroyed view; the destructor restores the earlier hook. Dark appearance comes from an explicit
 * setting, then the window, then the system, and child widgets find it through darkFor.
 */
#include "meetings/MeetingView.h"

#include "meetings/MeetingInk.h"
#include "meetings/MeetingNote.h"
#include "meetings/MeetingStrip.h"
#include "meetings/MeetingTranscript.h"
#include "platform/System.h"
#include "platform/URLOpener.h"
#include "platform/WidgetWindows.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace murmelo {

using Field = MeetingSession::Field;

MeetingView::MeetingView(std::shared_ptr<MeetingSession> session, std::function<void()> onStop,
                         std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), onStop_(std::move(onStop)), onClose_(std::move(onClose)) {
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // ---- header ----
    header_ = new QWidget;
    auto* head = new QVBoxLayout(header_);
    head->setContentsMargins(28, 24, 28, 14);
    head->setSpacing(10);
    title_ = new MeetingInkLabel(session_->title, 26, QFont::DemiBold, Brand::ink);
    title_->setFont(meetingFont(26, QFont::DemiBold, true));
    title_->setWordWrap(true);
    title_->setObjectName("title");
    head->addWidget(title_);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    auto* time = new MeetingChip("calendar", "");
    // The chip's label is kept so refreshHeader can set the times.
    timeChip_ = time->label();
    chips->addWidget(time, 0, Qt::AlignVCenter);
    chips->addWidget(new MeetingChip("person.2", "Me and Them"), 0, Qt::AlignVCenter);
    chips->addStretch(1);
    // The face factory stores its label in pickerText_; refreshPicker checks it for null before
    // writing.
    picker_ = new QMActionMenu("Snapshot window", {}, [this] {
        auto* face = new MeetingChip("macwindow", "");
        pickerText_ = face->label();
        face->layout()->addWidget(new MeetingSymbol("chevron.down", 10, true, Brand::inkMuted));
        return face;
    });
    chips->addWidget(picker_, 0, Qt::AlignVCenter);
    head->addLayout(chips);
    column->addWidget(header_);

    // ---- transcript, strip ----
    transcript_ = new MeetingTranscript(session_);
    // The transcript takes the height left over by the header, strip and controls.
    column->addWidget(transcript_, 1);
    strip_ = new MeetingStrip(session_);
    column->addWidget(strip_);

    // ---- controls (their content follows the session) ----
    controls_ = new MeetingPainted([](QPainter& p, const QRectF& r, bool dark) {
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), meetingColor(Brand::line(dark)));  // the hairline
    });
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(28, 14, 28, 14);
    row->setSpacing(12);
    column->addWidget(controls_);

    refreshHeader();
    refreshPicker();
    refreshControls();

    // Follow the session: the change hook it had before keeps being called first.
    before_ = session_->onChange;
    // The hook captures `this`. A copy that outlives the view only calls the earlier hook, because
    // the weak flag has expired.
    std::weak_ptr<bool> alive = alive_;
    session_->onChange = [this, alive, before = before_](Field f) {
        if (before) before(f);
        if (!alive.expired()) changed(f);
    };
}

MeetingView::~MeetingView() {
    // The flag is cleared before the earlier hook is put back, so no copy of this view's hook
    // reaches changed any more.
    alive_.reset();
    session_->onChange = before_;
}

void MeetingView::changed(Field f) {
    switch (f) {
    // The end touches everything: the header gains its end time, the empty text changes, the
    // tile's off state reads "Snapshots saved", and the controls switch to the saved row.
    case Field::ended:
        refreshHeader();
        transcript_->refresh();
        strip_->refresh();
        refreshControls();
        break;
    case Field::lines:
    case Field::partialMe:
    case Field::partialThem:
    // Text-only changes rebuild just the transcript.
    case Field::audioNote: transcript_->refresh(); break;
    case Field::snapshotsVersion:
        refreshPicker();
        strip_->refresh();
        break;
    }
    update();
}

void MeetingView::setAppearance(std::optional<bool> dark) {
    appearance_ = dark;
    update();
    // Children work out dark at paint through darkFor, so each one is repainted.
    for (auto* w : findChildren<QWidget*>()) w->update();
}

bool MeetingView::dark() const {
    if (appearance_) return *appearance_;
    if (auto* window = platform::WidgetWindows::windowOf(this)) return window->effectiveDark();
    return platform::System::darkAppearance();
}

bool MeetingView::darkFor(const QWidget* w) {
    // Walks up to the nearest MeetingView; a widget outside any view is drawn light.
    for (const QWidget* at = w; at; at = at->parentWidget())
        if (auto* view = dynamic_cast<const MeetingView*>(at)) return view->dark();
    return false;
}

void MeetingView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    refreshHeader();  // the title's two lines depend on the width
}

void MeetingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), meetingColor(Brand::ground(dark())));
}

void MeetingView::keyPressEvent(QKeyEvent* e) {
    // Command-Return is the stop button's shortcut, while that button is shown.
    const bool returnKey = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Qt reports Command as the Control modifier on macOS. The shortcut works only while running,
    // like the button.
    if (returnKey && (e->modifiers() & Qt::ControlModifier) && session_->isRunning()) {
        if (onStop_) onStop_();
        // Accepted, so the key does not reach the parent.
        return e->accept();
    }
    QWidget::keyPressEvent(e);
}

void MeetingView::refreshHeader() {
    std::string t = MeetingNote::time(session_->started);
    // After the end the chip reads "start to end".
    if (const auto end = session_->ended()) t += " to " + MeetingNote::time(*end);
    timeChip_->setText(QString::fromStdString(t));
    // At most two lines: a longer title is cut at the end of the second.
    const QFontMetrics m(title_->font());
    // The view's width less the 28-px side margins, taking 880 before the first layout, and never
    // below 100.
    const int width = std::max(100, (this->width() > 0 ? this->width() : 880) - 56);
    QString text = QString::fromStdString(session_->title);
    const auto lines = [&](const QString& t) {
        const int h = m.boundingRect(QRect(0, 0, width, 1000000), Qt::TextWordWrap | Qt::TextWrapAnywhere, t).height();
        // The line count is the wrapped height divided by the line spacing, rounded.
        return int(std::lround(double(h) / m.lineSpacing()));
    };
    if (lines(text) > 2) {
        QString cut;
        // Each try keeps 90% of the characters, e.g. 200, 180, 162, …, until the text with an
        // ellipsis fits two lines. If none fits, the last try, one character plus the ellipsis, is
        // used.
        for (int n = int(text.size()); n > 0; n = n * 9 / 10) {
            cut = text.left(n) + QChar(0x2026);
            if (lines(cut) <= 2) break;
        }
        text = cut;
    }
    title_->setText(text);
    title_->setToolTip(QString::fromStdString(session_->title));
    // The label is capped at two lines, plus 2 px of slack.
    title_->setMaximumHeight(2 * m.lineSpacing() + 2);
}

std::string MeetingView::pickerText(const SnapshotTaker& taker) {
    // The watched window's app name comes first; with none, the text depends on whether a window
    // is pinned.
    if (taker.watchedWindow) return taker.watchedWindow->app;
    if (!taker.pinnedWindow) return "Find the meeting window";
    return "Choose window";
}

void MeetingView::refreshPicker() {
    (void)session_->snapshotsVersion();  // read before the taker: its raise is what redraws the picker
    auto taker = session_->snaps;
    // Menu actions hold the taker weakly and do nothing once it is gone.
    std::weak_ptr<SnapshotTaker> weak = taker;
    const auto check = [](bool on) { return on ? std::optional<std::string>("checkmark") : std::nullopt; };
    std::vector<QMMenuAction> automatic{QMMenuAction("Automatic: the meeting app", std::nullopt,
                                                     check(!taker->pinnedWindow), false, false, std::nullopt,
                                                     std::nullopt, [weak] {
                                                         if (auto t = weak.lock()) t->pinnedWindow.reset();
                                                     })};
    std::vector<QMMenuAction> windows;
    // At most pickerLimit candidates are listed, in the taker's order.
    for (size_t i = 0; i < taker->candidates.size() && i < pickerLimit; ++i) {
        const auto& c = taker->candidates[i];
        const uint32_t id = c.id;
        // Keyed by the window number: two windows may carry the same label.
        windows.emplace_back(c.label(), std::to_string(id), check(taker->pinnedWindow && *taker->pinnedWindow == id),
                             false, false, std::nullopt, std::nullopt, [weak, id] {
                                 if (auto t = weak.lock()) t->pinnedWindow = id;
                             });
    }
    // The automatic choice sits in an untitled section above the titled list of windows.
    sections_ = {QMMenuSection(std::move(automatic), std::nullopt),
                 QMMenuSection(std::move(windows), std::string("Snapshot this window"))};
    picker_->setSections(sections_);
    if (pickerText_) pickerText_->setText(QString::fromStdString(pickerText(*taker)));
}

std::string MeetingView::pickerLabel() const { return pickerText_ ? pickerText_->text8() : ""; }

std::string MeetingView::timeChipText() const { return timeChip_->text8(); }

void MeetingView::refreshControls() {
    const bool running = session_->isRunning();
    // The row is rebuilt only when the running flag changes.
    if (controlsRunning_ == running) return;
    controlsRunning_ = running;
    auto* row = static_cast<QHBoxLayout*>(controls_->layout());
    // Every item is taken out; spacers have no widget and are only deleted.
    while (auto* item = row->takeAt(0)) {
        if (auto* w = item->widget()) {
            // Later: the click that led here may still be inside one of these buttons.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    std::weak_ptr<bool> alive = alive_;
    if (running) {
        auto* recording = new QWidget;
        auto* r = new QHBoxLayout(recording);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(8);
        auto* dot = new MeetingPainted([](QPainter& p, const QRectF& box, bool) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 59, 48));  // the system red
            p.drawEllipse(box);
        });
        dot->setFixedSize(9, 9);
        r->addWidget(dot, 0, Qt::AlignVCenter);
        r->addWidget(new MeetingInkLabel("Recording", 13, QFont::DemiBold, Brand::ink), 0, Qt::AlignVCenter);
        row->addWidget(recording);
        row->addStretch(1);
        // The alive guard keeps a late click from calling into a destroyed view.
        row->addWidget(new MeetingButton(MeetingButton::Kind::pill, "Stop meeting", [this, alive] {
            if (!alive.expired() && onStop_) onStop_();
        }));
    } else {
        row->addWidget(new MeetingInkLabel("Saved", 13, QFont::DemiBold, Brand::inkMuted));
        row->addStretch(1);
        // The note path is captured by value when the row is built.
        const std::string note = session_->noteURL();
        row->addWidget(new MeetingButton(MeetingButton::Kind::link, "Open note",
                                         [note] { platform::URLOpener::open("file://" + note); }));
        row->addWidget(new MeetingButton(MeetingButton::Kind::link, "Show in Finder",
                                         [note] { platform::URLOpener::revealInFileViewer({note}); }));
        row->addWidget(new MeetingButton(MeetingButton::Kind::pill, "Done", [this, alive] {
            if (!alive.expired() && onClose_) onClose_();
        }));
    }
}

// Lists button titles and label texts in row order. Compound widgets such as the recording group
// add their labels, and stretches are skipped.
std::vector<std::string> MeetingView::controlTexts() const {
    std::vector<std::string> out;
    auto* row = controls_->layout();
    for (int i = 0; i < row->count(); ++i) {
        QWidget* w = row->itemAt(i)->widget();
        if (!w) continue;
        if (auto* b = dynamic_cast<MeetingButton*>(w)) out.push_back(b->text().toStdString());
        else if (auto* l = dynamic_cast<MeetingInkLabel*>(w)) out.push_back(l->text8());
        else
            for (auto* l : w->findChildren<MeetingInkLabel*>()) out.push_back(l->text8());
    }
    return out;
}

// Only buttons placed directly in the row are found; the first one with a matching title is
// returned.
QWidget* MeetingView::controlButton(const std::string& title) const {
    auto* row = controls_->layout();
    for (int i = 0; i < row->count(); ++i)
        if (auto* b = dynamic_cast<MeetingButton*>(row->itemAt(i)->widget()))
            if (b->text().toStdString() == title) return b;
    return nullptr;
}

}  // namespace murmelo
