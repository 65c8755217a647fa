/*
 * Builds one floating recovery card the first time it is shown and reuses it: a platform window
 * record, plus a frameless Qt tool widget attached to it that holds a CardView with an icon,
 * title, dismiss button, body, hint and Copy button. Each child carries a tag in a dynamic
 * property, so viewWithTag and the render-check hooks find children by tag instead of through
 * Parts. show() sizes the body to its text within the min and max heights, lays the children out
 * from bottom-left coordinates, applies the system appearance and puts the card in the
 * bottom-right corner of the main screen. copyText schedules a hide on the main run loop, guarded
 * by a shared alive flag.
 */
#include "delivery/RecoveryPanel.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "platform/AppWindow.h"
#include "platform/Pasteboard.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/Symbols.h"
#include "platform/System.h"
#include "platform/WidgetWindows.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <cmath>
#include <functional>

namespace murmelo {

namespace {
// The dynamic property that holds each child's Tag; both viewWithTag and CardView::setDark read it
// back.
constexpr const char* tagProperty = "murmeloTag";

QFont systemFont(double size, QFont::Weight weight = QFont::Normal) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(static_cast<int>(std::lround(size)));
    f.setWeight(weight);
    return f;
}

// The label colour and the secondary label colour of the card's appearance.
QColor labelColour(bool dark, double alpha = 0.85) {
    // Callers pass 0.85 for primary text and 0.5 for secondary text such as the hint and symbol
    // buttons.
    return dark ? QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)) : QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha));
}

// The card's background: the HUD material, drawn as a rounded translucent fill.
class CardView : public QWidget {
public:
    // CardButton reads this when drawing its symbol, so change it through setDark, which also
    // repaints.
    bool dark = false;
    void setDark(bool d) {
        dark = d;
        // Every descendant is recoloured: the hint-tagged one gets WindowText at 0.5, the rest
        // 0.85, and the Text role used by the body is always 0.85. Push buttons keep their own
        // palette.
        for (auto* l : findChildren<QWidget*>()) {
            QPalette p = l->palette();
            const bool secondary = l->property(tagProperty).toInt() == RecoveryPanel::hint;
            p.setColor(QPalette::WindowText, labelColour(dark, secondary ? 0.5 : 0.85));
            p.setColor(QPalette::Text, labelColour(dark, 0.85));
            if (!dynamic_cast<QPushButton*>(l)) l->setPalette(p);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A 16-point corner radius; outside the path nothing is drawn, and the panel's translucent
        // background keeps the corners clear.
        path.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(path, dark ? QColor(40, 40, 44, 235) : QColor(246, 246, 246, 240));
    }
};

// A push button whose target and action are one closure; with a symbol it draws that symbol instead of
// its title (borderless).
class CardButton : public QPushButton {
public:
    // May be empty, in which case a click does nothing.
    std::function<void()> action;
    std::string symbol;
    // Not owned; used only to pick the symbol colour, and a null card gives the light-appearance
    // colour.
    CardView* card = nullptr;
    CardButton() {
        // No focus, so a click on the card does not pull keyboard focus.
        setFocusPolicy(Qt::NoFocus);
        connect(this, &QPushButton::clicked, this, [this] {
            if (action) action();
        });
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (symbol.empty()) return QPushButton::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The symbol is inset 4 points on each side, so a 20 by 20 button draws it in 12 by 12.
        platform::Symbols::draw(p, symbol, QRectF(rect()).adjusted(4, 4, -4, -4), labelColour(card && card->dark, 0.5));
    }
};

class IconView : public QWidget {
public:
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The icon is always drawn in the same blue, whatever the appearance.
        platform::Symbols::draw(p, "waveform", QRectF(rect()), QColor(0, 122, 255));
    }
};

// The body: selectable wrapping text that breaks at word boundaries, and inside a word only when one
// word is wider than the line.
class BodyView : public QTextEdit {
public:
    BodyView() {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFocusPolicy(Qt::NoFocus);
        // With no document margin, the measured document height is the text alone, which is what
        // show() adds the chrome to.
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setStyleSheet("background: transparent");
    }
    // The height the text needs at `width`.
    double fittingHeight(double width) const {
        // Measures a clone so the visible document's layout width is left as it is; the unique_ptr
        // frees the clone.
        std::unique_ptr<QTextDocument> doc(document()->clone());
        // The clone gets the widget's 14-point font so the measurement matches what is drawn.
        doc->setDefaultFont(font());
        doc->setTextWidth(width);
        return doc->size().height();
    }
};

// Sets the tag and hands the widget back, so creating and tagging fit in one expression.
template <class W>
W* tagged(W* w, int tag) {
    w->setProperty(tagProperty, tag);
    return w;
}
}  // namespace

// Owns the panel and the window record; the child widgets are raw pointers owned through Qt's
// parent chain under content, which is parented to the panel.
struct RecoveryPanel::Parts {
    std::unique_ptr<QWidget> panel;
    std::unique_ptr<platform::AppWindow> record;
    CardView* content = nullptr;
    BodyView* body = nullptr;
    CardButton* copy = nullptr;
    IconView* icon = nullptr;
    QLabel* title = nullptr;
    CardButton* dismiss = nullptr;
    QLabel* hint = nullptr;
};

// Read on every show, so a change to the keep-history setting takes effect the next time the card
// appears.
std::string RecoveryPanel::hintText() { return Prefs::keepHistory() ? "Also saved in your history" : ""; }

RecoveryPanel::RecoveryPanel() : alive_(std::make_shared<bool>(true)) {}

// Clearing the alive flag makes a hide callback that is already queued return without touching the
// card. The pending hide is also cancelled, and the widget is detached from its record before the
// members go away.
RecoveryPanel::~RecoveryPanel() {
    *alive_ = false;
    if (pendingHide_) platform::RunLoop::main().cancel(pendingHide_);
    if (parts_ && parts_->panel) platform::WidgetWindows::detach(parts_->panel.get());
}

void RecoveryPanel::build() {
    platform::QtApp::ensure(false);
    parts_ = std::make_unique<Parts>();
    auto& p = *parts_;
    // The 126-point height is a placeholder; show() resizes both the record and the widget to fit
    // the text.
    p.record = std::make_unique<platform::AppWindow>(platform::Rect{0, 0, width, 126},
                                                     platform::WindowStyle::nonactivatingPanel, true);
    p.record->setLevel(3);  // floating
    p.record->joinsAllSpaces = true;
    p.record->fullScreenAuxiliary = true;
    // Kept alive when closed so hide and show can reuse the same record.
    p.record->setReleasedWhenClosed(false);
    p.panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Showing without activation keeps the keyboard with the front app.
    p.panel->setAttribute(Qt::WA_ShowWithoutActivating);
    p.panel->setAttribute(Qt::WA_TranslucentBackground);
    p.panel->resize(static_cast<int>(width), 126);
    platform::WidgetWindows::attach(p.panel.get(), p.record.get());

    p.content = new CardView;
    p.content->setParent(p.panel.get());
    p.icon = tagged(new IconView, icon);
    p.icon->setParent(p.content);
    p.title = tagged(new QLabel(QString::fromUtf8(titleText)), title);
    p.title->setParent(p.content);
    p.title->setFont(systemFont(13, QFont::Medium));
    p.dismiss = tagged(new CardButton, dismissButton);
    p.dismiss->setParent(p.content);
    p.dismiss->symbol = "xmark";
    p.dismiss->card = p.content;
    p.dismiss->setFlat(true);
    p.dismiss->setAccessibleName("Dismiss");
    // Both closures capture this; they live in widgets that the panel owns, so they cannot outlive
    // it.
    p.dismiss->action = [this] { dismiss(); };
    p.body = tagged(new BodyView, body);
    p.body->setParent(p.content);
    p.body->setFont(systemFont(14));
    p.body->document()->setDefaultFont(systemFont(14));
    p.hint = tagged(new QLabel, hint);
    p.hint->setParent(p.content);
    p.hint->setFont(systemFont(11));
    p.copy = tagged(new CardButton, copy);
    p.copy->setParent(p.content);
    p.copy->setText("Copy");
    p.copy->card = p.content;
    p.copy->action = [this] { copyText(); };
    // Light until show() applies the real system appearance.
    p.content->setDark(false);
}

void RecoveryPanel::show(const std::string& words) {
    // A new show must not be hidden by the timer left over from an earlier Copy.
    if (pendingHide_) platform::RunLoop::main().cancel(pendingHide_);
    pendingHide_ = 0;
    text_ = words;
    if (!parts_) build();
    auto& p = *parts_;
    if (!p.content || !p.body) return;

    p.body->setPlainText(QString::fromStdString(words));
    // Measured at 420, the same width the body gets below.
    const double fit = p.body->fittingHeight(420);
    // A negative fit falls back to the minimum, and the result is held to 18..108. For example,
    // two lines of about 36 give h = ceil(36 + 108) = 144, while a long text measuring 300 is
    // capped at 108, giving h = 216.
    const double hb = std::clamp(fit < 0 ? minBodyHeight : fit, minBodyHeight, maxBodyHeight);
    const double h = std::ceil(hb + chrome);
    const int H = static_cast<int>(h);
    p.panel->resize(static_cast<int>(width), H);
    p.content->setGeometry(0, 0, static_cast<int>(width), H);
    // Frames given from the bottom-left corner; Qt counts from the top.
    auto place = [H](QWidget* w, double x, double y, double fw, double fh) {
        w->setGeometry(static_cast<int>(x), static_cast<int>(std::lround(H - y - fh)), static_cast<int>(fw),
                       static_cast<int>(std::lround(fh)));
    };
    // The header row is given relative to h, so its top is 144 - 102 - 20 = 22 when h is 144; it
    // stays 22 points from the top whatever the body height.
    place(p.icon, 20, h - 42, 20, 20);
    place(p.title, 50, h - 41, 350, 18);
    place(p.dismiss, 426, h - 42, 20, 20);
    // The body starts 56 points up, above the hint and Copy rows, which stay fixed at the bottom.
    place(p.body, 20, 56, 420, hb);
    place(p.hint, 20, 22, 250, 16);
    place(p.copy, 352, 16, 88, 28);
    // Undoes the "Copied", disabled state left by an earlier copyText.
    p.copy->setText("Copy");
    p.copy->setEnabled(true);
    p.hint->setText(QString::fromStdString(hintText()));
    p.content->setDark(platform::System::darkAppearance());

    // When there is no main screen, the record keeps its previous origin and only its size
    // changes.
    platform::Rect frame = p.record->frame();
    frame.width = width;
    frame.height = h;
    if (const auto screen = platform::Screens::main()) {
        const auto& vf = screen->visibleFrame;
        // Bottom-left origin: the card's right edge sits 24 points inside the visible frame's
        // right edge, and its bottom 24 points above the visible bottom.
        frame.x = vf.x + vf.width - width - edgeInset;
        frame.y = vf.y + edgeInset;
    }
    p.record->setFrame(frame);
    p.panel->show();
    p.record->orderFront();  // regardless of whether the app is active; it is not activated
    Stats::record("recovery.shown", 0, 0);
}

void RecoveryPanel::hide() {
    if (!parts_) return;
    // Does not cancel a pending hide, and before the first show it does nothing.
    parts_->panel->hide();
    parts_->record->orderOut();
}

void RecoveryPanel::copyText() {
    auto board = platform::Pasteboard::general();
    // Clears first, so only the plain string ends up on the pasteboard.
    board->clearContents();
    board->setString(text_);
    // With no card built, the pasteboard is still set and the stat still recorded.
    if (parts_) {
        parts_->copy->setText("Copied");
        parts_->copy->setEnabled(false);
    }
    Stats::record("recovery.copied", 0, 0);
    // Copying again restarts the 1.6-second countdown.
    if (pendingHide_) platform::RunLoop::main().cancel(pendingHide_);
    std::weak_ptr<bool> alive = alive_;
    // The weak pointer lets the callback see that the panel is gone or being destroyed, and
    // return.
    pendingHide_ = platform::RunLoop::main().postAfter(hideAfterCopySeconds, [this, alive] {
        const auto a = alive.lock();
        if (!a || !*a) return;
        // Cleared before hiding so a later show does not cancel an id that has already fired.
        pendingHide_ = 0;
        hide();
    });
}

void RecoveryPanel::dismiss() {
    Stats::record("recovery.dismissed", 0, 0);
    hide();
}

bool RecoveryPanel::isVisible() const { return parts_ && parts_->record->isVisible(); }

platform::AppWindow* RecoveryPanel::window() const { return parts_ ? parts_->record.get() : nullptr; }

// Returns the first descendant with the tag. Untagged widgets read as 0, and no Tag is 0, so they
// never match.
QWidget* RecoveryPanel::viewWithTag(int tag) const {
    if (!parts_ || !parts_->content) return nullptr;
    for (auto* w : parts_->content->findChildren<QWidget*>())
        if (w->property(tagProperty).toInt() == tag) return w;
    return nullptr;
}

QWidget* RecoveryPanel::renderableView() const { return parts_ ? parts_->content : nullptr; }

bool RecoveryPanel::copyButtonIsUsable() const {
    // The dynamic_cast gives null when the tagged widget is not a CardButton, so a missing button
    // reads as unusable.
    auto* b = dynamic_cast<CardButton*>(viewWithTag(copy));
    return b && b->isEnabled() && b->action && !b->text().isEmpty();
}

void RecoveryPanel::disableCopyForSelftest() {
    // Only the enabled state changes; the action and the text stay, so only the isEnabled check
    // can catch it.
    if (auto* b = viewWithTag(copy)) b->setEnabled(false);
}

QLabel* RecoveryPanel::titleFieldForSelftest() const { return dynamic_cast<QLabel*>(viewWithTag(title)); }

bool RecoveryPanel::titleOverflows(const QLabel* label) {
    if (!label) return true;
    // The text's advance in the label's own font, compared with the label width with a one-point
    // allowance.
    const double fitting = QFontMetricsF(label->font()).horizontalAdvance(label->text());
    return fitting > label->width() + 1;
}

bool RecoveryPanel::titleIsTruncated() const {
    // A card that was never built counts as truncated.
    if (!parts_ || !parts_->content) return true;
    return titleOverflows(titleFieldForSelftest());
}

bool RecoveryPanel::bodyIsTruncated() const {
    if (!parts_ || !parts_->content) return true;
    auto* b = dynamic_cast<BodyView*>(viewWithTag(body));
    if (!b) return true;
    const double fitting = b->fittingHeight(b->width());
    // A body at the 108 cap (height 107 or more) never counts as truncated, so this reports only a
    // body sized smaller than its text needs.
    return fitting > b->height() + 1 && b->height() < 107;
}

}  // namespace murmelo
