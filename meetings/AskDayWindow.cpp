/*
 * Builds the "Ask your day" panel in Qt widgets: capsule chips for the modes, a status label of at
 * most two lines, a question field with its Ask button, and a scrolling answer label, all coloured
 * for light or dark. `AskDayView` sends input to the model: typed text goes into `question`, and
 * chip taps, Return and Ask go to `ask`. It also registers a model observer that runs `refresh`,
 * which copies status, answer and question back into the widgets and recolours them.
 * `AskDayWindow` makes its one panel lazily on the first `show`, and each `show` restarts a
 * repeating run-loop timer that refreshes the model's status.
 */
#include "meetings/AskDayWindow.h"

#include "meetings/MeetingInk.h"
#include "platform/Application.h"
#include "platform/QtApp.h"
#include "platform/System.h"
#include "platform/WidgetWindows.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace murmelo {

// Empty until the app assigns it; while empty, `accentNow` falls back to the system blues.
std::function<AskDayAccent()> AskDayView::accent;

namespace {

QColor qc(const QMColor& c) { return c.qcolor(); }

// The system's label colours, fixed once here: primary and secondary text in light and dark.
QColor primaryInk(bool dark) { return dark ? QColor::fromRgbF(1, 1, 1, 0.85f) : QColor::fromRgbF(0, 0, 0, 0.85f); }
QColor secondaryInk(bool dark) { return dark ? QColor::fromRgbF(1, 1, 1, 0.55f) : QColor::fromRgbF(0, 0, 0, 0.5f); }
QColor panelGround(bool dark) { return dark ? QColor(0x28, 0x28, 0x2A) : QColor(0xF2, 0xF2, 0xF4); }

// Sizes are pixel sizes rounded to the nearest whole and never below 1, so `chipSize` 11.5 becomes
// 12 and 0.2 becomes 1.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal) {
    QFont f("DejaVu Sans");
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(weight);
    return f;
}

// Starts at `w` itself and walks up the parents, so a status text nested anywhere inside an
// `AskDayView` finds it; outside one it returns null and the caller falls back to the light ink.
const AskDayView* viewOf(const QWidget* w) {
    for (const QWidget* at = w; at; at = at->parentWidget())
        if (auto* v = dynamic_cast<const AskDayView*>(at)) return v;
    return nullptr;
}

// Pixel sizes handed to `systemFont`.
constexpr double statusSize = 11, chipSize = 11.5, answerSize = 13.5;

}  // namespace

// ---- chips ----

AskDayChip::AskDayChip(AskMode mode, std::function<QMColor()> accent, QWidget* parent)
    : QAbstractButton(parent), mode_(mode), accent_(std::move(accent)) {
    setText(QString::fromStdString(label(mode)));
    // Tests and lookups can find a chip by its mode's label, which is also its shown text.
    setObjectName(QString::fromStdString(label(mode)));  // identified by the mode's id
    setFont(systemFont(chipSize, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    // Clicking a chip then leaves keyboard focus where it was, for example in the question field.
    setFocusPolicy(Qt::NoFocus);
}

QSize AskDayChip::sizeHint() const {
    const QFontMetricsF m(font());
    // The text's advance plus 10 on each side and the font height plus 6 above and below, rounded
    // up: text 80.3 wide and 14 tall gives 101 by 26.
    return QSize(int(std::ceil(m.horizontalAdvance(text()) + 20)), int(std::ceil(m.height() + 12)));
}

QColor AskDayChip::accentNow() const { return qc(accent_()); }

void AskDayChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The accent is asked for on every paint, so an appearance or app-accent change shows at the
    // next repaint without rebuilding the chip.
    const QColor a = accentNow();
    // Insetting by half a pixel puts the 1-pixel outline on pixel centres so it is drawn sharp
    // rather than split over two pixel rows.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    QColor fill = a;
    // Scaling the accent's own alpha keeps a translucent accent proportionally fainter in the fill
    // and edge.
    fill.setAlphaF(float(a.alphaF() * 0.14));
    QColor edge = a;
    edge.setAlphaF(float(a.alphaF() * 0.4));
    QPainterPath capsule;
    capsule.addRoundedRect(r, radius, radius);
    p.fillPath(capsule, fill);
    p.setPen(QPen(edge, 1));
    p.drawPath(capsule);
    p.setPen(a);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

FlowChips::FlowChips(std::vector<AskMode> modes, std::function<QMColor()> accent, std::function<void(AskMode)> tap,
                     QWidget* parent)
    : QWidget(parent), modes_(std::move(modes)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const AskMode m : modes_) {
        auto* chip = new AskDayChip(m, accent, this);
        // The lambda copies `tap` and the mode, and an empty `tap` makes the click do nothing.
        QObject::connect(chip, &QAbstractButton::clicked, chip, [tap, m] {
            if (tap) tap(m);
        });
        row->addWidget(chip, 0, Qt::AlignVCenter);
        chips_.push_back(chip);
    }
    // The trailing stretch keeps the chips packed at the left at their size hints.
    row->addStretch(1);
}

// A linear search over the chips made; null for a mode not passed to the constructor.
AskDayChip* FlowChips::chip(AskMode m) const {
    for (auto* c : chips_)
        if (c->mode() == m) return c;
    return nullptr;
}

// ---- status text ----

AskDayStatusText::AskDayStatusText(QWidget* parent) : QWidget(parent) {
    setFont(systemFont(statusSize));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AskDayStatusText::setText(const std::string& text) {
    // `refresh` runs on every model change and timer tick; returning early on the same text avoids
    // a relayout and repaint each time.
    if (text == text_) return;
    text_ = text;
    // The text may now need one line or two, so the layout must ask for a new height.
    updateGeometry();
    update();
}

// Lays the text out at the current width and records where each line starts. The first line is
// kept trimmed as laid out. The second takes everything from its start to the end and is elided to
// the width, so text longer than two lines ends in an ellipsis. Empty text gives no lines.
std::vector<std::string> AskDayStatusText::shownLines() const {
    std::vector<std::string> out;
    const QString all = QString::fromStdString(text_);
    if (all.isEmpty()) return out;
    // At least 1 so a widget not yet sized still lays out.
    const double w = std::max(1, width());
    QTextLayout layout(all, font());
    layout.beginLayout();
    std::vector<std::pair<int, int>> spans;
    for (;;) {
        QTextLine l = layout.createLine();
        if (!l.isValid()) break;
        l.setLineWidth(w);
        spans.emplace_back(l.textStart(), l.textLength());
    }
    layout.endLayout();
    const QFontMetricsF m(font());
    for (size_t i = 0; i < spans.size() && i < 2; ++i) {
        // A length of -1 takes the rest of the text, which is what lets the elision cover every
        // later line.
        QString piece = all.mid(spans[i].first, i == 1 ? -1 : spans[i].second);
        if (i == 0) piece = piece.trimmed();
        if (i == 1) piece = m.elidedText(piece.trimmed(), Qt::ElideRight, w);
        out.push_back(piece.toStdString());
    }
    return out;
}

// One line's spacing per shown line, with a minimum of one so an empty status still keeps its row.
// The height depends on the current width through `shownLines`; the 100 width is only a hint,
// since the policy is Expanding.
QSize AskDayStatusText::sizeHint() const {
    const QFontMetricsF m(font());
    const size_t lines = std::max<size_t>(1, shownLines().size());
    return QSize(100, int(std::ceil(m.lineSpacing() * double(lines))));
}

void AskDayStatusText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto* view = viewOf(this);
    p.setPen(secondaryInk(view && view->dark()));
    p.setFont(font());
    const QFontMetricsF m(font());
    // The first baseline sits one ascent down, so the first line's top meets the widget's top.
    double y = m.ascent();
    for (const auto& l : shownLines()) {
        p.drawText(QPointF(0, y), QString::fromStdString(l));
        y += m.lineSpacing();
    }
}

// ---- the view ----

AskDayView::AskDayView(std::shared_ptr<AskDayModel> m, QWidget* parent) : QWidget(parent), m_(std::move(m)) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    status_ = new AskDayStatusText(this);
    column->addWidget(status_);

    // The chip and Ask callbacks hold the model weakly and do nothing once it is gone.
    std::weak_ptr<AskDayModel> weak = m_;
    chips_ = new FlowChips(
        allCases<AskMode>(), [this] { return accentNow(); },
        [weak](AskMode mode) {
            if (auto model = weak.lock()) model->ask(mode);
        },
        this);
    column->addWidget(chips_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(placeholder);
    field_->setFont(systemFont(13));
    ask_ = new QPushButton("Ask", this);
    ask_->setDefault(true);
    ask_->setAutoDefault(true);
    row->addWidget(field_, 1, Qt::AlignVCenter);
    row->addWidget(ask_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    // Every edit copies the field into the model, so `ask(std::nullopt)` reads the typed question
    // from the model rather than from the widget.
    QObject::connect(field_, &QLineEdit::textChanged, this, [this](const QString& t) { m_->question = t.toStdString(); });
    const auto askTyped = [weak] {
        if (auto model = weak.lock()) model->ask(std::nullopt);
    };
    QObject::connect(field_, &QLineEdit::returnPressed, this, askTyped);
    QObject::connect(ask_, &QPushButton::clicked, this, askTyped);

    scroll_ = new QScrollArea(this);
    // The label is resized to the viewport's width, so word wrap applies and only vertical
    // scrolling is needed.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setMinimumHeight(140);
    scroll_->setFrameShape(QFrame::NoFrame);
    answer_ = new QLabel;
    answer_->setWordWrap(true);
    answer_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    answer_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    answer_->setFont(systemFont(answerSize));
    // Plain text shows any markup characters in the model's answer literally.
    answer_->setTextFormat(Qt::PlainText);
    scroll_->setWidget(answer_);
    column->addWidget(scroll_, 1);

    // The observer copies the shared flag, and the destructor sets it to false. A call after the
    // view is gone then does nothing instead of using a deleted `this`; the observer itself stays
    // in the model's list.
    auto alive = alive_;
    m_->observers.push_back([alive, this] {
        if (*alive) refresh();
    });
    // Fills the widgets from whatever state the model already has.
    refresh();
}

AskDayView::~AskDayView() { *alive_ = false; }

void AskDayView::setAppearance(std::optional<bool> dark) {
    appearance_ = dark;
    refresh();
}

// The explicit appearance wins, then the hosting window's effective appearance, then the system's.
bool AskDayView::dark() const {
    if (appearance_) return *appearance_;
    if (auto* window = platform::WidgetWindows::windowOf(this)) return window->effectiveDark();
    return platform::System::darkAppearance();
}

QMColor AskDayView::accentNow() const {
    // The system's blue until the app hands over its menu accent.
    const AskDayAccent a = accent ? accent() : AskDayAccent{QMColor::hex(0x007AFF), QMColor::hex(0x0A84FF)};
    return dark() ? a.dark : a.light;
}

// Any answer text wins; with none, the thinking line shows while busy and the empty-answer hint
// otherwise.
std::string AskDayView::shownAnswer() const {
    if (!m_->answer().empty()) return m_->answer();
    return m_->busy() ? thinking : emptyAnswer;
}

bool AskDayView::answerIsPrimary() const { return !m_->answer().empty(); }

void AskDayView::refresh() {
    const bool isDark = dark();
    status_->setText(m_->status());
    const std::string shown = shownAnswer();
    // Each widget is set only when it differs. For the field this keeps the cursor and selection
    // in place when a refresh arrives mid-typing, because `QLineEdit::setText` moves the cursor to
    // the end.
    if (answer_->text().toStdString() != shown) answer_->setText(QString::fromStdString(shown));
    QPalette ink = answer_->palette();
    ink.setColor(QPalette::WindowText, answerIsPrimary() ? primaryInk(isDark) : secondaryInk(isDark));
    answer_->setPalette(ink);
    if (field_->text().toStdString() != m_->question) field_->setText(QString::fromStdString(m_->question));
    QPalette fieldInk = field_->palette();
    fieldInk.setColor(QPalette::Text, primaryInk(isDark));
    fieldInk.setColor(QPalette::Base, isDark ? QColor(0x1C, 0x1C, 0x1E) : QColor(Qt::white));
    fieldInk.setColor(QPalette::PlaceholderText, secondaryInk(isDark));
    field_->setPalette(fieldInk);
    QPalette tint = ask_->palette();
    tint.setColor(QPalette::Button, qc(accentNow()));
    tint.setColor(QPalette::ButtonText, Qt::white);
    ask_->setPalette(tint);
    QPalette ground = scroll_->palette();
    ground.setColor(QPalette::Window, panelGround(isDark));
    scroll_->setPalette(ground);
    // The viewport and label paint no background of their own, so the view's `panelGround` fill
    // painted in `paintEvent` shows behind the answer.
    scroll_->viewport()->setAutoFillBackground(false);
    answer_->setAutoFillBackground(false);
    update();
}

void AskDayView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), panelGround(dark()));
}

void AskDayView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The freshness in the status is recomputed each time the view becomes visible.
    m_->refreshStatus();
}

// ---- the window ----

AskDayWindow& AskDayWindow::shared() {
    static AskDayWindow* window = new AskDayWindow;  // for the rest of the process
    return *window;
}

// The model is made once with the window and survives closing and reopening the panel.
AskDayWindow::AskDayWindow() : model_(AskDayModel::make()) {}

void AskDayWindow::show() {
    if (!panel_) {
        // The Qt application must exist before the first widget is created.
        platform::QtApp::ensure(false);
        using namespace platform::WindowStyle;
        panel_ = std::make_unique<platform::AppWindow>(platform::Rect{0, 0, width, height},
                                                       titled | closable | utilityWindow | fullSizeContentView, true);
        panel_->setTitle(title);
        panel_->setLevel(3);  // floating
        panel_->hidesOnDeactivate = false;
        // Keeps the panel out of screen capture.
        panel_->sharingType = platform::AppWindow::SharingType::none;
        // Closing only hides the panel, so later calls reuse the same panel, view and model.
        panel_->setReleasedWhenClosed(false);
        view_ = std::make_unique<AskDayView>(model_);
        view_->resize(int(width), int(height));
        platform::WidgetWindows::attach(view_.get(), panel_.get());
    }
    // Refreshing now keeps a stale status from showing for up to `refreshEvery` seconds.
    model_->refreshStatus();
    panel_->center();
    panel_->makeKeyAndOrderFront();
    view_->show();
    platform::Application::shared().activate(true);

    auto& loop = platform::RunLoop::main();
    // Cancelling any earlier timer before adding one keeps a single repeating timer however often
    // `show` is called.
    if (timer_) loop.cancel(*timer_);
    std::weak_ptr<AskDayModel> weak = model_;
    timer_ = loop.addTimer(refreshEvery, true, [weak] {
        // The tick posts to the main run loop instead of refreshing directly, because the model is
        // used on the main thread only; the weak pointer makes a tick after the model is gone do
        // nothing.
        platform::RunLoop::main().post([weak] {
            if (auto model = weak.lock()) model->refreshStatus();
        });
    });
}

}  // namespace murmelo
