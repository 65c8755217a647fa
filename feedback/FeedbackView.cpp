/*
 * Builds a Qt feedback window with two pages in one stacked layout: the form at index 0 and the
 * success screen at index 1, both made in the constructor. The FeedbackViewState owns the data.
 * Widget signals write into it and call refresh(), and the state calls refresh() through its
 * `changed` callback after its own changes. refresh() reads everything back from the state. When
 * the state holds a code, refresh() switches to the success page once and records when it
 * appeared, which is the start time sealScale() springs from. Small painted helpers (SymbolView,
 * Card) and a label factory keep the page layouts short.
 */
#include "feedback/FeedbackView.h"

#include "platform/Clock.h"
#include "platform/ImageCodec.h"
#include "platform/Symbols.h"
#include "platform/URLOpener.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace murmelo {

namespace {

// Converts the model's floating-point red, green, blue and opacity channels into a QColor.
QColor qcolor(const Feedback::Color& c) { return QColor::fromRgbF(c.red, c.green, c.blue, c.opacity); }
// Falls back to a fixed blue when Feedback::accentColor is unset.
QColor accent() { return Feedback::accentColor ? qcolor(*Feedback::accentColor) : QColor(0, 122, 255); }
// Asks Feedback for the ink that goes on top of the accent, passing the optional accent through,
// so an unset accent is handled there.
QColor ink() { return qcolor(Feedback::accentInk(Feedback::accentColor)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The palette counts as dark when the window colour's lightness is below 0.5, so these colours
// follow the current palette at every call.
bool darkPalette(const QWidget* w) { return w->palette().color(QPalette::Window).lightnessF() < 0.5; }
QColor secondary(const QWidget* w) { return darkPalette(w) ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153); }
QColor surface(const QWidget* w) { return darkPalette(w) ? QColor(30, 30, 30) : QColor(255, 255, 255); }
// Uses the text colour at 6% opacity, so the line works on both light and dark palettes.
QColor hairline(const QWidget* w) {
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(0.06);
    return c;
}

QFont textFont(double points, QFont::Weight weight = QFont::Normal) {
    QFont f;
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// A symbol drawn in a fixed box (the platform's symbol set).
class SymbolView : public QWidget {
public:
    // The box is a fixed square of `side` pixels. It ignores the mouse, so a press on a badge
    // falls through to the Card under it and runs that card's `clicked`.
    SymbolView(std::string name, double side, QWidget* parent = nullptr) : QWidget(parent), name(std::move(name)) {
        setFixedSize(static_cast<int>(side), static_cast<int>(side));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    std::string name;
    QColor color = Qt::gray;
    std::optional<QColor> circle;  // a filled disc behind the symbol
    // Pixels trimmed from each side before the symbol is drawn; e.g. the 40 px badge with inset 11
    // draws its symbol in an 18 px box centred on the disc.
    double inset = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The disc fills the whole widget rect and is painted first, so the symbol sits on top of
        // it.
        if (circle) {
            p.setPen(Qt::NoPen);
            p.setBrush(*circle);
            p.drawEllipse(rect());
        }
        platform::Symbols::draw(p, name, QRectF(rect()).adjusted(inset, inset, -inset, -inset), color);
    }
};

// A rounded panel in the surface colour with an inside border; a click anywhere runs `clicked`.
class Card : public QWidget {
public:
    // Shape and colours are plain fields read at paint time, so callers change them and then call
    // update().
    explicit Card(QWidget* parent = nullptr) : QWidget(parent) {}
    double radius = 14;
    // When unset, paintEvent uses surface(this) each time, so the card follows a palette change.
    std::optional<QColor> fill;
    QColor border = Qt::transparent;
    double borderWidth = 1;
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Insets the rect by half the stroke so the whole border stays inside the widget; e.g. a
        // 1.5 px border is drawn on a rect inset 0.75 px.
        const QRectF r = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
        p.setPen(QPen(border, borderWidth));
        p.setBrush(fill.value_or(surface(this)));
        p.drawRoundedRect(r, radius, radius);
    }
    // Fires on press, not release, and then passes the event on to the base handler.
    void mousePressEvent(QMouseEvent* e) override {
        if (clicked) clicked();
        QWidget::mousePressEvent(e);
    }
};

// Creates every text label the same way; the object name lets tests and findChild locate it.
QLabel* label(QWidget* parent, const char* name, const QFont& f, bool wrap = false) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFont(f);
    l->setWordWrap(wrap);
    // A wrapping line takes the width its column gives and grows in height, never widening the form.
    if (wrap) l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

}  // namespace

// Plain pointers into the widget tree, which Qt owns through parent links; refresh() reaches the
// widgets it updates only through these.
struct FeedbackView::Parts {
    QStackedLayout* pages = nullptr;
    QWidget* form = nullptr;
    QWidget* success = nullptr;
    // form
    QLabel* title = nullptr;
    // Keeps each card next to its intent so refresh() can mark the chosen one without looking it
    // up.
    std::vector<std::pair<FeedbackIntent, Card*>> cards;
    Card* messageBox = nullptr;
    QPlainTextEdit* message = nullptr;
    QLabel* placeholder = nullptr;
    Card* snapshotRow = nullptr;
    QLabel* thumbnail = nullptr;
    QCheckBox* attach = nullptr;
    QLineEdit* contact = nullptr;
    QWidget* rewardLine = nullptr;
    QLabel* rewardSheet = nullptr;
    Card* errorBanner = nullptr;
    QLabel* errorText = nullptr;
    QPushButton* send = nullptr;
    QLabel* spinner = nullptr;
    QLabel* hint = nullptr;
    // success
    SymbolView* seal = nullptr;
    QLabel* thanksLine = nullptr;
    QPushButton* copy = nullptr;
    SymbolView* copyMark = nullptr;
    QLabel* next = nullptr;
    QLabel* note = nullptr;
};

// Order matters: the state and parts exist before the build functions fill them. The form is built
// before the success page, which fixes the page indices. The final refresh() fills in every
// state-driven text.
FeedbackView::FeedbackView(FeedbackIntent intent, std::optional<std::string> screenshot, std::function<void()> onClose,
                           QWidget* parent)
    : QWidget(parent),
      state_(std::make_unique<FeedbackViewState>(intent, std::move(screenshot), std::move(onClose))),
      parts_(std::make_unique<Parts>()) {
    setObjectName("FeedbackView");
    setMinimumSize(minimumWidth, minimumHeight);
    resize(minimumWidth, idealHeight);
    setAutoFillBackground(false);
    // Closing goes to the top-level window, so the whole feedback window closes even when this
    // view is embedded in it.
    state_->dismiss = [this] { window()->close(); };
    // From here on, any change the state reports repaints the view through refresh().
    state_->changed = [this] { refresh(); };
    parts_->pages = new QStackedLayout(this);
    buildForm();
    buildSuccess();
    refresh();
}

FeedbackView::~FeedbackView() = default;

void FeedbackView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Auto-fill is off in the constructor, so this paint supplies the background itself.
    p.fillRect(rect(), palette().color(QPalette::Window));  // the page colour to every edge
}

// Builds a borderless 24 px button holding a 22 px close symbol at (1, 1), which centres it. A
// click goes through the state's close(), so both pages close in the same way.
QWidget* closeButton(QWidget* parent, FeedbackViewState& state) {
    auto* b = new QPushButton(parent);
    b->setObjectName("close");
    b->setFlat(true);
    b->setAccessibleName("Close");
    b->setFixedSize(24, 24);
    b->setStyleSheet("border: none;");
    auto* mark = new SymbolView("xmark.circle.fill", 22, b);
    mark->move(1, 1);
    mark->color = secondary(parent);
    // Captures the state by reference; the state is owned by the view and shared by both pages'
    // buttons.
    QObject::connect(b, &QPushButton::clicked, b, [&state] { state.close(); });
    return b;
}

// Builds a column of three parts: a fixed header, a scrolling body with all input rows, and a
// fixed footer with Send. Adding it first makes the form page 0 of the stack.
void FeedbackView::buildForm() {
    auto& p = *parts_;
    p.form = new QWidget;
    p.form->setObjectName("form");
    auto* column = new QVBoxLayout(p.form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 18, 20, 12);
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    p.title = label(p.form, "title", textFont(15, QFont::DemiBold), true);
    auto* subtitle = label(p.form, "subtitle", textFont(11));
    subtitle->setText("Goes straight to the people who build it.");
    titles->addWidget(p.title);
    titles->addWidget(subtitle);
    // Stretch 1 gives the titles all spare width, and the close button stays pinned top-right.
    header->addLayout(titles, 1);
    header->addWidget(closeButton(p.form, *state_), 0, Qt::AlignTop);
    column->addLayout(header);

    // Scroll area.
    auto* scroll = new QScrollArea(p.form);
    scroll->setObjectName("scroll");
    // A resizable body tracks the viewport's width. Together with the hidden horizontal bar and
    // the wrapping labels, this makes the rows reflow instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(20, 4, 20, 12);
    rows->setSpacing(14);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(10);
    // One card per intent, each with the same stretch, so the cards share the row's width equally.
    for (const auto& intent : FeedbackIntent::allCases()) {
        auto* card = new Card(body);
        card->setObjectName(qs("card." + intent.rawValue()));
        card->setAccessibleName(qs(intent.label()));
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(4, 12, 4, 12);
        v->setSpacing(7);
        auto* badge = new SymbolView(intent.icon(), 40, card);
        badge->setObjectName("badge");
        badge->inset = 11;
        auto* text = label(card, "cardText", textFont(11));
        text->setText(qs(intent.shortLabel()));
        text->setAlignment(Qt::AlignCenter);
        v->addWidget(badge, 0, Qt::AlignHCenter);
        v->addWidget(text);
        // The intent is captured by value, so each card always chooses its own intent.
        card->clicked = [this, intent] { choose(intent); };
        cards->addWidget(card, 1);
        p.cards.emplace_back(intent, card);
    }
    rows->addLayout(cards);

    p.messageBox = new Card(body);
    p.messageBox->setObjectName("messageBox");
    // 120 for the editor plus the grid's 8 px top and bottom margins.
    p.messageBox->setMinimumHeight(120 + 16);
    // The editor and placeholder share cell (0, 0), so the placeholder overlays the editor's empty
    // area. It is transparent to the mouse, so clicks still reach the editor.
    auto* stack = new QGridLayout(p.messageBox);
    stack->setContentsMargins(12, 8, 12, 8);
    p.message = new QPlainTextEdit(p.messageBox);
    p.message->setObjectName("message");
    p.message->setFrameShape(QFrame::NoFrame);
    p.message->setStyleSheet("background: transparent;");
    p.message->setMinimumHeight(120);
    p.message->setFont(textFont(13));
    p.placeholder = label(p.messageBox, "placeholder", textFont(13), true);
    p.placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    p.placeholder->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Nudges the placeholder so its first line roughly lines up with where typed text begins in
    // the frameless editor.
    p.placeholder->setContentsMargins(5, 8, 5, 0);
    stack->addWidget(p.message, 0, 0);
    stack->addWidget(p.placeholder, 0, 0);
    // A click on the box's padding also focuses the editor. The refresh repaints the border in the
    // focus colour.
    p.messageBox->clicked = [this] {
        state_->messageFocused = true;
        parts_->message->setFocus(Qt::MouseFocusReason);
        refresh();
    };
    // Copies the whole text into the state on every change; the refresh then hides or shows the
    // placeholder.
    connect(p.message, &QPlainTextEdit::textChanged, this, [this] {
        state_->message = parts_->message->toPlainText().toStdString();
        refresh();
    });
    rows->addWidget(p.messageBox);

    p.snapshotRow = new Card(body);
    p.snapshotRow->setObjectName("snapshotRow");
    auto* snap = new QHBoxLayout(p.snapshotRow);
    snap->setContentsMargins(12, 12, 12, 12);
    snap->setSpacing(12);
    p.thumbnail = label(p.snapshotRow, "thumbnail", textFont(11));
    p.thumbnail->setFixedSize(40, 40);
    snap->addWidget(p.thumbnail);
    auto* snapTexts = new QVBoxLayout;
    snapTexts->setSpacing(2);
    auto* snapTitle = label(p.snapshotRow, "snapshotTitle", textFont(11, QFont::Medium), true);
    snapTitle->setText("Attach a snapshot of this screen");
    auto* snapSub = label(p.snapshotRow, "snapshotSubtitle", textFont(10), true);
    snapSub->setText("Helps us see exactly what you saw.");
    snapTexts->addWidget(snapTitle);
    snapTexts->addWidget(snapSub);
    snap->addLayout(snapTexts, 1);
    p.attach = new QCheckBox(p.snapshotRow);
    p.attach->setObjectName("attach");
    p.attach->setAccessibleName("Attach snapshot");
    // The box writes into the state only. refresh() sets the box back only when it differs, which
    // stops a repeat toggle.
    connect(p.attach, &QCheckBox::toggled, this, [this](bool on) { state_->attachScreenshot = on; });
    snap->addWidget(p.attach);
    rows->addWidget(p.snapshotRow);
    // When the screenshot bytes cannot be decoded, the thumbnail is hidden and the text and
    // checkbox stay.
    if (state_->screenshot) {
        QPixmap picture;
        if (picture.loadFromData(reinterpret_cast<const uchar*>(state_->screenshot->data()),
                                 static_cast<uint>(state_->screenshot->size()))) {
            // Expanding scales the shorter side to 40 px, and the offsets below centre the
            // overflow. For example, 1600×900 becomes about 71×40 and is drawn at x = (40 − 71) /
            // 2 = −15, so the rounded 40 px clip crops the sides.
            const QPixmap filled = picture.scaled(40, 40, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            QPixmap rounded(40, 40);
            rounded.fill(Qt::transparent);
            QPainter painter(&rounded);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(0, 0, 40, 40), 9, 9);
            painter.setClipPath(clip);
            painter.drawPixmap((40 - filled.width()) / 2, (40 - filled.height()) / 2, filled);
            // The painter must finish before the pixmap is handed to the label.
            painter.end();
            p.thumbnail->setPixmap(rounded);
        } else {
            p.thumbnail->hide();
        }
    }

    auto* contactCard = new Card(body);
    contactCard->setObjectName("contactField");
    auto* contactRow = new QHBoxLayout(contactCard);
    contactRow->setContentsMargins(14, 13, 14, 13);
    contactRow->setSpacing(10);
    auto* envelope = new SymbolView("envelope", 16, contactCard);
    contactRow->addWidget(envelope);
    p.contact = new QLineEdit(contactCard);
    p.contact->setObjectName("contact");
    p.contact->setFrame(false);
    p.contact->setStyleSheet("background: transparent;");
    p.contact->setText(qs(state_->contact));
    // textEdited fires only for the person's edits, so the setText above does not echo back into
    // the state.
    connect(p.contact, &QLineEdit::textEdited, this, [this](const QString& t) { state_->contact = t.toStdString(); });
    contactRow->addWidget(p.contact, 1);
    rows->addWidget(contactCard);

    p.rewardLine = new QWidget(body);
    p.rewardLine->setObjectName("rewardLine");
    auto* reward = new QHBoxLayout(p.rewardLine);
    reward->setContentsMargins(4, 0, 4, 0);
    reward->setSpacing(8);
    auto* dollar = new SymbolView("dollarsign.circle.fill", 14, p.rewardLine);
    dollar->color = accent();
    reward->addWidget(dollar, 0, Qt::AlignTop);
    auto* rewardTexts = new QVBoxLayout;
    rewardTexts->setSpacing(3);
    p.rewardSheet = label(p.rewardLine, "rewardSheetLine", textFont(11), true);
    auto* credit = label(p.rewardLine, "rewardLink", textFont(11), true);
    credit->setTextFormat(Qt::RichText);
    credit->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // Both the sentence and the address are HTML-escaped before being put into the rich-text link;
    // the link takes the accent colour's name.
    credit->setText(QString("%1 <a href=\"%2\" style=\"color:%3\">How it works</a>")
                        .arg(QString(storeCreditText).toHtmlEscaped(), qs(rewardsInfoAddress).toHtmlEscaped(),
                             accent().name()));
    // Activated links are passed to the platform opener, since the label does not open links
    // itself.
    connect(credit, &QLabel::linkActivated, this, [](const QString& url) { platform::URLOpener::open(url.toStdString()); });
    rewardTexts->addWidget(p.rewardSheet);
    rewardTexts->addWidget(credit);
    reward->addLayout(rewardTexts, 1);
    rows->addWidget(p.rewardLine);

    p.errorBanner = new Card(body);
    p.errorBanner->setObjectName("errorBanner");
    p.errorBanner->radius = 12;
    // Orange at alpha 31 of 255, about 12%, behind the orange Wi-Fi warning symbol.
    p.errorBanner->fill = QColor(255, 149, 0, 31);
    auto* banner = new QHBoxLayout(p.errorBanner);
    banner->setContentsMargins(12, 12, 12, 12);
    banner->setSpacing(8);
    auto* wifi = new SymbolView("wifi.exclamationmark", 14, p.errorBanner);
    wifi->color = QColor(255, 149, 0);
    banner->addWidget(wifi);
    p.errorText = label(p.errorBanner, "errorText", textFont(11), true);
    banner->addWidget(p.errorText, 1);
    rows->addWidget(p.errorBanner);
    // The trailing stretch keeps the rows at the top when the body is taller than its content.
    rows->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    // Footer.
    auto* footer = new QWidget(p.form);
    footer->setObjectName("footer");
    auto* foot = new QVBoxLayout(footer);
    foot->setContentsMargins(20, 12, 20, 12);
    foot->setSpacing(6);
    p.send = new QPushButton(footer);
    p.send->setObjectName("send");
    p.send->setMinimumHeight(32);
    p.send->setFont(textFont(13, QFont::DemiBold));
    // The button gets its own layout so the spinner label sits centred between two stretches over
    // the button face, regardless of its text.
    auto* sendRow = new QHBoxLayout(p.send);
    sendRow->setContentsMargins(0, 4, 0, 4);
    p.spinner = label(p.send, "spinner", textFont(11));
    p.spinner->setText(QString::fromUtf8("\u25CC"));
    sendRow->addStretch(1);
    sendRow->addWidget(p.spinner);
    sendRow->addStretch(1);
    connect(p.send, &QPushButton::clicked, this, [this] { send(); });
    p.hint = label(footer, "hint", textFont(11), true);
    p.hint->setAlignment(Qt::AlignCenter);
    foot->addWidget(p.send);
    foot->addWidget(p.hint);
    column->addWidget(footer);
    // Added first, so the form is the page shown until a code arrives.
    p.pages->addWidget(p.form);
}

// Builds the success page: a close button top-right, a vertically centred block with the seal,
// thanks, a copy-code button and two explanation lines, and a Done button at the bottom. Adding it
// second makes it page 1.
void FeedbackView::buildSuccess() {
    auto& p = *parts_;
    p.success = new QWidget;
    p.success->setObjectName("success");
    auto* column = new QVBoxLayout(p.success);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(20, 18, 20, 0);
    top->addStretch(1);
    top->addWidget(closeButton(p.success, *state_));
    column->addLayout(top);
    column->addStretch(1);
    auto* middle = new QVBoxLayout;
    middle->setSpacing(18);
    p.seal = new SymbolView("checkmark.seal.fill", 96, p.success);
    p.seal->setObjectName("seal");
    // Inset 25 on the 96 px seal leaves a 46 px symbol inside its disc.
    p.seal->inset = 25;
    middle->addWidget(p.seal, 0, Qt::AlignHCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    auto* thanks = label(p.success, "thanks", textFont(17, QFont::Bold));
    thanks->setText("Thank you!");
    thanks->setAlignment(Qt::AlignCenter);
    p.thanksLine = label(p.success, "thanksLine", textFont(11));
    p.thanksLine->setAlignment(Qt::AlignCenter);
    titles->addWidget(thanks);
    titles->addWidget(p.thanksLine);
    middle->addLayout(titles);
    p.copy = new QPushButton(p.success);
    p.copy->setObjectName("copyCode");
    p.copy->setFont(QFont("monospace", 15, QFont::Bold));
    p.copy->setMinimumHeight(40);
    p.copy->setContentsMargins(18, 10, 18, 10);
    // The mark is a child of the button; refresh() places it at the right end each time it updates
    // the code.
    p.copyMark = new SymbolView("doc.on.doc", 14, p.copy);
    connect(p.copy, &QPushButton::clicked, this, [this] {
        // Copies only once a code exists; the state decides what copying does and marks
        // copiedCode.
        if (state_->code) state_->copyCode(*state_->code);
    });
    middle->addWidget(p.copy, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(28, 0, 28, 0);
    texts->setSpacing(18);
    p.next = label(p.success, "next", textFont(11), true);
    p.next->setAlignment(Qt::AlignCenter);
    p.note = label(p.success, "note", textFont(11), true);
    p.note->setAlignment(Qt::AlignCenter);
    texts->addWidget(p.next);
    texts->addWidget(p.note);
    middle->addLayout(texts);
    column->addLayout(middle);
    column->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 0, 20, 16);
    auto* done = new QPushButton("Done", p.success);
    done->setObjectName("done");
    done->setFont(textFont(13, QFont::DemiBold));
    done->setMinimumHeight(32);
    // Done and the close button both end in the state's close().
    connect(done, &QPushButton::clicked, this, [this] { state_->close(); });
    bottom->addWidget(done);
    column->addLayout(bottom);
    p.pages->addWidget(p.success);
}

void FeedbackView::choose(FeedbackIntent intent) {
    state_->intent = intent;
    refresh();
}

// Send only asks the state to submit; progress, errors and the code come back through the state's
// `changed` callback and refresh().
void FeedbackView::send() { state_->submit(); }

// Returns 0.4 until the success screen has appeared and a start time exists. After that, the value
// is an underdamped spring: at t = 0 settle is 1, so the scale is 0.4. Settle then swings below 0
// for a moment, taking the scale a little above 1. By t = 0.45 s the envelope exp(−8.38 t) is
// about 0.023, so the scale is near 1.
double FeedbackView::sealScale() const {
    if (!state_->sealShown || !sealStart_) return 0.4;
    // A spring of response 0.45 s and damping fraction 0.6, from 0.4 to 1.
    const double t = platform::Clock::monotonic() - *sealStart_;
    // omega = 2π / 0.45 ≈ 13.96 rad/s; with zeta 0.6 the damped frequency is omega × 0.8 ≈ 11.17
    // rad/s.
    const double omega = 2 * M_PI / 0.45, zeta = 0.6;
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    // The remainder of a step response that starts at 1 with zero slope, so the seal grows
    // smoothly from rest.
    const double settle = std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
    return 1 - 0.6 * settle;
}

// Shows one of two branches: the success page when the state holds a code, otherwise the form. The
// success branch returns early, so form widgets are left as they were.
void FeedbackView::refresh() {
    auto& p = *parts_;
    auto& s = *state_;
    const QColor sec = secondary(this);
    if (s.code) {
        // Switches only on the first refresh with a code, so sealStart_ and successAppeared()
        // happen once rather than on every later refresh.
        if (p.pages->currentWidget() != p.success) {
            p.pages->setCurrentWidget(p.success);
            sealStart_ = platform::Clock::monotonic();
            s.successAppeared();
        }
        p.seal->color = accent();
        QColor disc = accent();
        disc.setAlphaF(0.12);
        p.seal->circle = disc;
        p.thanksLine->setText(qs(s.thankYouLine()));
        // The trailing spaces leave room on the right for the copy mark drawn over the button.
        p.copy->setText(qs(*s.code) + "     ");
        p.copy->setAccessibleName(qs("Copy reference code " + *s.code));
        p.copyMark->name = s.copiedCode ? "checkmark" : "doc.on.doc";
        p.copyMark->color = s.copiedCode ? accent() : sec;
        // Places the 14 px mark 28 px from the right edge, vertically centred; e.g. a 40 px tall
        // button puts it at y = 13.
        p.copyMark->move(p.copy->width() - 28, (p.copy->height() - 14) / 2);
        p.copyMark->update();
        p.next->setText(qs(s.whatHappensNext()));
        p.note->setVisible(s.screenshotNote.has_value());
        p.note->setText(qs(s.screenshotNote.value_or("")));
        p.note->setAccessibleName(qs(s.screenshotNote.value_or("")));
        return;
    }
    p.title->setText(qs(s.title()));
    // The chosen card gets a 1.5 px accent border at 70% and a solid accent badge with ink symbol.
    // The others get a 1 px hairline and a 12% accent disc with an accent symbol.
    for (auto& [intent, card] : p.cards) {
        const bool chosen = intent == s.intent;
        QColor edge = accent();
        edge.setAlphaF(0.7);
        card->border = chosen ? edge : hairline(this);
        card->borderWidth = chosen ? 1.5 : 1;
        card->setProperty("chosen", chosen);
        // Finds the children by the object names set in buildForm, "badge" and "cardText".
        auto* badge = card->findChild<SymbolView*>("badge");
        QColor soft = accent();
        soft.setAlphaF(0.12);
        badge->circle = chosen ? accent() : soft;
        badge->color = chosen ? ink() : accent();
        auto* text = card->findChild<QLabel*>("cardText");
        text->setFont(textFont(11, chosen ? QFont::DemiBold : QFont::Normal));
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, chosen ? palette().color(QPalette::WindowText) : sec);
        text->setPalette(pal);
        card->update();
    }
    p.placeholder->setText(qs(s.intent.prompt()));
    p.placeholder->setVisible(s.showsPlaceholder());
    QColor focusEdge = accent();
    focusEdge.setAlphaF(0.55);
    p.messageBox->border = s.messageFocused ? focusEdge : hairline(this);
    p.messageBox->borderWidth = s.messageFocused ? 1.5 : 1;
    p.messageBox->update();
    p.snapshotRow->setVisible(s.screenshot.has_value());
    // setChecked would emit toggled, so it runs only when the box and the state disagree.
    if (p.attach->isChecked() != s.attachScreenshot) p.attach->setChecked(s.attachScreenshot);
    p.contact->setPlaceholderText(qs(s.contactPlaceholder()));
    p.rewardLine->setVisible(s.showsRewardLine());
    p.rewardSheet->setText(qs(s.rewardSheetLine()));
    p.errorBanner->setVisible(s.errorText.has_value());
    p.errorText->setText(qs(s.errorText.value_or("")));
    p.send->setText(qs(s.sendTitle()));
    // The state decides when Send is enabled and when the spinner inside it shows.
    p.send->setEnabled(s.sendEnabled());
    p.spinner->setVisible(s.sending);
    p.hint->setVisible(s.showsHint());
    p.hint->setText(qs(s.hint()));
    p.hint->setAccessibleName(qs(s.hintAccessibilityLabel()));
}

// With no ink given, text is black at alpha 191, about 75%.
FeedbackRewardLine::FeedbackRewardLine(std::optional<QColor> ink, QWidget* parent)
    : QLabel(parent), ink_(ink.value_or(QColor(0, 0, 0, 191))) {
    setObjectName("FeedbackRewardLine");
    setFont(textFont(10));
    setWordWrap(true);
    refresh();
}

// Each call reapplies the ink and rereads the settings line from the current Feedback::rewards()
// copy.
void FeedbackRewardLine::refresh() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, ink_);
    setPalette(pal);
    setText(qs(Feedback::rewards().copy.settingsLine));
}

}  // namespace murmelo
