/*
 * Builds the Qt widgets for one permission screen from a PermissionScreen model and rebuilds its
 * whole body whenever what it shows changes. Two change notifications and the state's changed
 * callback, bound in bindState, all lead to rebuild. Rebuild throws the old body away and lays out
 * the step row, the hero, the column (buildColumn, buildBlock, buildGuidance) and the actions
 * (buildActions). refresh swaps in the next model, carrying view state over for the same
 * permission id or leaving the old screen otherwise. Showing starts the wait ticker; a hide that
 * is not a minimise, or destruction, leaves the window.
 */
#include "permscreens/PermissionScreenWidget.h"

#include "permscreens/DragGuide.h"
#include "permscreens/QMChecklistButton.h"
#include "permscreens/QMChecklistInk.h"
#include "permissions/QMLegacyIdentityRepair.h"
#include "permissions/QMSystemSettingsRefresh.h"
#include "permscreens/WaitingArcWidget.h"
#include "permscreens/WizardScreenParts.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace murmelo {

namespace Ink = QMChecklistInk;
namespace Parts = WizardScreenParts;
using Block = PermissionScreen::Block;

namespace {

// The same font draws the button label and feeds the width measurement, so the measured width
// matches the drawn words.
QFont primaryFont() { return Ink::font(PermissionScreen::primaryFontSize, QFont::DemiBold); }

PermissionScreen::Measure measurer() {
    // The metrics are built once and captured; each call returns the string's horizontal advance
    // in that font.
    return [m = QFontMetricsF(primaryFont())](const std::string& s) { return m.horizontalAdvance(QString::fromStdString(s)); };
}

// Puts a symbol beside `words`, which takes the stretch. With `top` the symbol sits in a column
// pinned to the top and dropped by symbolDrop, rounded to whole pixels (1.4 becomes 1), so it
// lines up with the first line of wrapping text; otherwise it is centred vertically.
QHBoxLayout* symbolRow(QWidget* parent, const std::string& symbol, double pointSize, const QColor& symbolColour,
                       QLabel* words, int spacing, bool top, double symbolDrop = 0) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    auto* mark = new Parts::SymbolView(symbol, pointSize, symbolColour, parent);
    if (top) {
        auto* holder = new QVBoxLayout();
        holder->setContentsMargins(0, int(std::lround(symbolDrop)), 0, 0);
        holder->addWidget(mark);
        holder->addStretch(1);
        row->addLayout(holder);
    } else {
        row->addWidget(mark, 0, Qt::AlignVCenter);
    }
    row->addWidget(words, 1);
    return row;
}

// A callout box: `accent` at 6 % with a 1-point inner border of `accentText` at 55 %.
Parts::Box* callout(const QMResolvedBrand& brand, double radius, bool filled, QWidget* parent) {
    // Without a fill the box draws only its border; the legacy notice uses that outline-only form.
    std::optional<QColor> fill;
    if (filled) fill = Ink::colour(brand.accent, 0.06);
    return new Parts::Box(fill, Ink::colour(brand.accentText, 0.55), radius, parent);
}

// Reparents `inner` into a holder carrying the margins; callers add the returned holder, not
// `inner`.
QWidget* padded(QWidget* inner, int left, int top, int right, int bottom, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(left, top, right, bottom);
    l->setSpacing(0);
    inner->setParent(holder);
    l->addWidget(inner);
    return holder;
}

// Escapes text before it goes into a rich-text label, so markup characters in it show as written.
std::string html(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped().toStdString(); }

}  // namespace

// ---- primary button ----

PermissionPrimaryButton::PermissionPrimaryButton(const PermissionScreen& screen, const WaitingArc& arc, QWidget* parent)
    : QAbstractButton(parent), fill_(Ink::colour(screen.brand.accent)) {
    // The button's own text and accessible name come from the model; the visible words are drawn
    // by label_ below.
    setText(QString::fromStdString(screen.primaryLabel()));
    setAccessibleName(QString::fromStdString(screen.primaryAccessibilityLabel()));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    // Side padding of labelPadX, arcGap between arc and label, and stretches on both sides centre
    // the pair in the fixed width.
    row->setContentsMargins(int(PermissionScreen::labelPadX), 0, int(PermissionScreen::labelPadX), 0);
    row->setSpacing(int(PermissionScreen::arcGap));
    row->addStretch(1);
    // The arc exists only while waiting, so arc() is null otherwise; rebuild reads the running arc
    // back through that getter.
    if (screen.isWaiting()) {
        arc_ = new WaitingArcWidget(arc, this);
        row->addWidget(arc_, 0, Qt::AlignVCenter);
    }
    label_ = Parts::text(screen.primaryLabel(), primaryFont(), Ink::colour(screen.brand.onAccent), this,
                         Qt::AlignCenter, false);
    // Clicks pass through the label to the button, so the whole rectangle stays clickable.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The width comes from the model measuring with the same font; the height is at least
    // minButtonHeight. Both are rounded up, so a measured 180.2 becomes 181.
    const double w = screen.primaryButtonWidth(measurer());
    const double h = std::max(PermissionScreen::minButtonHeight, QFontMetricsF(primaryFont()).height());
    size_ = QSize(int(std::ceil(w)), int(std::ceil(h)));
    // A fixed size keeps layouts from stretching or squeezing the button.
    setFixedSize(size_);
}

QSize PermissionPrimaryButton::sizeHint() const { return size_; }

// Only the accent rounded rectangle is painted here; the arc and the label are child widgets drawn
// on top.
void PermissionPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), PermissionScreen::buttonRadius, PermissionScreen::buttonRadius);
    p.fillPath(shape, fill_);
}

// ---- screen ----

PermissionScreenWidget::PermissionScreenWidget(PermissionScreen screen, QWidget* parent)
    : QWidget(parent), screen_(std::move(screen)), arc_(screen_.brand.onAccent) {
    // frame_ only ever holds body_, which each rebuild replaces.
    frame_ = new QVBoxLayout(this);
    frame_->setContentsMargins(0, 0, 0, 0);
    frame_->setSpacing(0);
    // Observers run on the main thread; their tokens are kept so the destructor can remove them.
    auto& center = platform::NotificationCenter::defaultCenter();
    // Cleared services and a System Settings restart change what the screen says at once.
    for (const char* name : {QMLegacyIdentityRepair::Status::changedNotification,
                             QMSystemSettingsRefresh::Status::changedNotification})
        observers_.push_back(center.addObserverOnMain(name, [this](const platform::Notification&) { rebuild(); }));
    // bindState hooks the state's changed callback first; rebuild then makes the first body.
    bindState();
    rebuild();
    resize(660, 700);
}

PermissionScreenWidget::~PermissionScreenWidget() {
    // Removing the observers and clearing changed stops any callback from reaching this widget
    // once it is gone.
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    screen_.state->changed = nullptr;
    // A screen taken out of the window leaves it: its ticker stops and its drag panel goes.
    if (!screen_.state->left) screen_.leftWindow();
}

namespace {
// What a tick can change on screen; the column is rebuilt only when this does, so a person reading or
// scrolling it is not disturbed every second.
std::string shownKey(const PermissionScreen& s) {
    // The key joins the primary label, the status text, whether the waiting status has a link,
    // each middle block's number and the restart line. For example blocks numbered 1 and 3 add " 1
    // 3", so a tick that only changes a hidden counter leaves the key, and the column, untouched.
    std::string key = s.primaryLabel() + "\n" + s.statusText() + "\n" + (s.waitingStatus().link ? "link" : "-");
    for (const auto block : s.middleBlocks()) key += " " + std::to_string(int(block));
    return key + "\n" + s.settingsRestartLine().value_or("");
}
}  // namespace

void PermissionScreenWidget::bindState() {
    // Recording the key here means the next tick compares against what is drawn now.
    shown_ = shownKey(screen_);
    // The callback rebuilds only when the shown key differs, so ticks that change nothing visible
    // cost nothing.
    screen_.state->changed = [this] {
        if (shownKey(screen_) != shown_) rebuild();
    };
}

void PermissionScreenWidget::refresh(PermissionScreen next) {
    // Read before the swap, so a grant that arrives with this value can be told from one already
    // shown.
    const bool wasGranted = screen_.isGranted;
    // Same permission: the view state carries over. Another permission: the old state is detached
    // and leaves the window, the new screen's ticker starts only if the old one was ticking, and
    // the arc starts fresh in the new accent.
    if (next.permission.id == screen_.permission.id) {
        next.carryStateFrom(screen_);
    } else {
        screen_.state->changed = nullptr;
        const bool ticking = screen_.state->waitTicker.has_value();
        screen_.leftWindow();
        if (ticking) next.startWaitTicker();
        arc_ = WaitingArc(next.brand.onAccent);
    }
    // Compared after carryStateFrom; grantArrived runs only when the same state sees isGranted go
    // from false to true.
    const bool sameScreen = next.state == screen_.state;
    screen_ = std::move(next);
    // Re-hooks the changed callback on the state now held and records its key.
    bindState();
    if (sameScreen && !wasGranted && screen_.isGranted) screen_.grantArrived();
    rebuild();
}

// Each show restarts the wait ticker that leaving the window stops.
void PermissionScreenWidget::showEvent(QShowEvent*) { screen_.startWaitTicker(); }

void PermissionScreenWidget::hideEvent(QHideEvent*) {
    // Only a real disappearance: a minimised window hides its widgets too, but the screen is still there.
    if (!window()->isMinimized()) screen_.leftWindow();
}

namespace {
// Which of the screen's controls holds the keyboard focus, so the rebuilt one can take it back.
enum class Focus { none, primary, skip, status };
}  // namespace

void PermissionScreenWidget::rebuild() {
    // Updated first so a tick during or after this build compares against the new body.
    shown_ = shownKey(screen_);
    // The running arc's value is taken from the old button so the new button's arc goes on from
    // it.
    if (primary_ && primary_->arc()) arc_ = primary_->arc()->arc();
    // A rebuild that shows the same blocks of the same permission keeps the person's place: the column's
    // scroll position (its end stays its end) and the control that had the focus.
    std::vector<int> blocks;
    for (const auto block : screen_.middleBlocks()) blocks.push_back(int(block));
    // The first build never counts as the same place, since there is no body yet.
    const bool samePlace = body_ && shownPermission_ == screen_.permission.id && shownBlocks_ == blocks;
    shownPermission_ = screen_.permission.id;
    shownBlocks_ = blocks;
    std::optional<int> scrolledTo;
    bool atEnd = false;
    if (samePlace && scroll_) {
        const QScrollBar* bar = scroll_->verticalScrollBar();
        scrolledTo = bar->value();
        // With a maximum of 300 and a value of 300 the column was at its end and will return to
        // the new end; a maximum of 0 means nothing scrolled, so atEnd stays false.
        atEnd = bar->maximum() > 0 && bar->value() >= bar->maximum();
    }
    Focus focus = Focus::none;
    // Focus is only carried over when the same blocks of the same permission are rebuilt.
    if (samePlace) {
        // The window's focus (what has it now, or gets it back when the window is active again).
        const QWidget* focused = window()->focusWidget();
        // Focus on the arc or the label inside the primary button counts as the primary button.
        if (focused && primary_ && (focused == primary_ || primary_->isAncestorOf(focused))) focus = Focus::primary;
        else if (focused && skip_ && focused == skip_) focus = Focus::skip;
        else if (focused && status_ && focused == status_) focus = Focus::status;
    }
    // The old body is hidden now but deleted later, because rebuild can run from the primary
    // button's clicked handler, which belongs to that body.
    if (body_) {
        frame_->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    // Every pointer is cleared so no getter returns a widget from the old body; the builders set
    // the ones they create again.
    primary_ = nullptr, skip_ = nullptr, status_ = nullptr, dragGuide_ = nullptr, hero_ = nullptr, titleMark_ = nullptr,
    badge_ = nullptr, scroll_ = nullptr;
    blocks_.clear();
    body_ = new QWidget(this);
    auto* stack = new QVBoxLayout(body_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    const QMResolvedBrand& brand = screen_.brand;

    step_ = Parts::text(screen_.stepText(), Ink::font(11, QFont::Medium), Ink::colour(brand.inkMuted), body_,
                        Qt::AlignLeft | Qt::AlignVCenter, false);
    stack->addWidget(padded(step_, 28, 18, 28, 10, body_));

    // Both the optional and the callable must be set, and the factory may return null, in which
    // case there is no hero.
    if (screen_.permission.hero && *screen_.permission.hero) {
        if (QWidget* hero = (*screen_.permission.hero)(screen_.isDark)) {
            hero_ = hero;
            hero->setParent(body_);
            auto* holder = padded(hero, 28, 0, 28, 10, body_);
            stack->addWidget(holder);
        }
    }

    QWidget* column = buildColumn();
    // Flattened for capture, the column sits directly in the stack with no scroll area, scroll_
    // stays null, and a stretch is added at the end.
    if (screen_.flattenForCapture) {
        column->setParent(body_);
        stack->addWidget(column);
    } else {
        scroll_ = new QScrollArea(body_);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll_->setWidget(column);
        // The scroll area, its viewport and the column are made transparent so the ground painted
        // behind them shows through.
        for (QWidget* layer : {static_cast<QWidget*>(scroll_), scroll_->viewport(), column}) {
            QPalette clear = layer->palette();
            clear.setColor(QPalette::Window, Qt::transparent);
            clear.setColor(QPalette::Base, Qt::transparent);
            layer->setPalette(clear);
            layer->setAutoFillBackground(false);
        }
        // The scroll area takes the stretch, so it gets whatever height the step row, hero and
        // actions leave.
        stack->addWidget(scroll_, 1);
    }

    auto* actions = new QVBoxLayout();
    actions->setContentsMargins(28, 12, 28, 24);
    actions->setSpacing(10);
    buildActions(actions);
    stack->addLayout(actions);
    if (screen_.flattenForCapture) stack->addStretch(1);
    frame_->addWidget(body_);
    // A child made after its parent is shown stays hidden until shown, so the new body needs this
    // call when the widget is already visible.
    if (isVisible()) body_->show();
    // Only a same-place rebuild with a scroll area has a position to restore.
    if (scrolledTo && scroll_) {
        // Lay the new column out now, so its scroll range is known before the position goes back.
        frame_->activate();
        stack->activate();
        scroll_->setWidgetResizable(true);  // recomputes the range from the new column at once
        QScrollBar* bar = scroll_->verticalScrollBar();
        bar->setValue(atEnd ? bar->maximum() : *scrolledTo);
    }
    // The control of the same kind in the new body takes the focus back.
    QWidget* refocus = focus == Focus::primary ? static_cast<QWidget*>(primary_)
                       : focus == Focus::skip  ? static_cast<QWidget*>(skip_)
                       : focus == Focus::status ? static_cast<QWidget*>(status_)
                                                : nullptr;
    if (refocus) refocus->setFocus(Qt::OtherFocusReason);
}

QWidget* PermissionScreenWidget::buildColumn() {
    const QMResolvedBrand& brand = screen_.brand;
    const QMPermission& p = screen_.permission;
    // Made without a parent; rebuild hands it to the scroll area or reparents it into the body.
    content_ = new QWidget();
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(28, 4, 28, 0);
    col->setSpacing(0);

    // Header.
    auto* header = new QVBoxLayout();
    header->setSpacing(12);
    header->setContentsMargins(0, 0, 0, 18);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    if (screen_.showsMark()) {
        titleMark_ = new Parts::MarkView(brand.mark, 26, content_);
        titleRow->addWidget(titleMark_, 0, Qt::AlignVCenter);
    }
    // A long title wraps rather than widening the column past the window.
    auto* title = Parts::text(p.title, Ink::font(23, QFont::DemiBold), Ink::colour(brand.ink), content_,
                              Qt::AlignLeft | Qt::AlignVCenter, true);
    // With wrapping on, a Preferred policy lets a long title break into lines instead of pushing
    // the badge and column wider.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    // The model picks the badge; with Badge::none badge_ stays null and nothing is added.
    switch (screen_.badge()) {
        case PermissionScreen::Badge::granted:
            badge_ = Parts::capsule("Granted", Ink::font(11.5, QFont::DemiBold), Ink::colour(brand.accentText),
                                    Ink::colour(brand.accent, 0.12), 8, 3, content_, std::string("checkmark.circle.fill"), 5);
            break;
        case PermissionScreen::Badge::optional:
            badge_ = Parts::capsule("Optional", Ink::font(10.5, QFont::Medium), Ink::colour(brand.tagInk),
                                    Ink::colour(brand.tag), 7, 2.5, content_);
            break;
        case PermissionScreen::Badge::none: break;
    }
    if (badge_) titleRow->addWidget(badge_, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    header->addLayout(titleRow);
    header->addWidget(Parts::text(p.benefit, Ink::font(14), Ink::colour(brand.inkMuted), content_));
    col->addLayout(header);

    // Bullets.
    auto* bullets = new QVBoxLayout();
    bullets->setSpacing(9);
    // The bottom gap of 18 appears only when there are bullets, so an empty list leaves no space.
    bullets->setContentsMargins(0, 0, 0, p.bullets.empty() ? 0 : 18);
    for (const auto& b : p.bullets) {
        auto* dot = new Parts::Box(Ink::colour(brand.accentText), std::nullopt, -1, content_);
        dot->setFixedSize(5, 5);
        auto* row = new QHBoxLayout();
        row->setSpacing(9);
        auto* holder = new QVBoxLayout();
        // The 5-pixel dot is dropped 6 pixels and pinned to the top so it sits by the first line
        // of a wrapping bullet.
        holder->setContentsMargins(0, 6, 0, 0);
        holder->addWidget(dot);
        holder->addStretch(1);
        row->addLayout(holder);
        row->addWidget(Parts::text(b, Ink::font(13), Ink::colour(brand.ink), content_), 1);
        bullets->addLayout(row);
    }
    col->addLayout(bullets);

    // Boundary callout, always.
    auto* boundary = callout(brand, 9, true, content_);
    auto* bl = new QVBoxLayout(boundary);
    bl->setContentsMargins(13, 13, 13, 13);
    bl->addLayout(symbolRow(boundary, "hand.raised.fill", 13, Ink::colour(brand.accentText),
                            Parts::text(p.boundary, Ink::font(12.5), Ink::colour(brand.ink), boundary), 10, true, 1));
    col->addWidget(boundary);
    col->addSpacing(18);

    // Each middle block is kept in blocks_ in drawing order for middleBlocks().
    for (const Block block : screen_.middleBlocks()) {
        QWidget* w = buildBlock(block, content_);
        blocks_.push_back(w);
        col->addWidget(w);
    }
    // The stretch keeps a short column against the top of the scroll area.
    col->addStretch(1);
    return content_;
}

QWidget* PermissionScreenWidget::buildBlock(Block block, QWidget* parent) {
    const QMResolvedBrand& brand = screen_.brand;
    const QColor ink = Ink::colour(brand.ink), accentText = Ink::colour(brand.accentText);
    // Numbers each text from 1, so the third step reads "3." in the accent text colour,
    // top-aligned beside its wrapping words.
    auto steps = [&](const std::vector<std::string>& texts, QWidget* owner) {
        auto* list = new QVBoxLayout();
        list->setSpacing(6);
        for (size_t i = 0; i < texts.size(); ++i) {
            auto* row = new QHBoxLayout();
            row->setSpacing(8);
            auto* number = Parts::text(std::to_string(i + 1) + ".", Ink::font(12.5, QFont::DemiBold), accentText, owner,
                                       Qt::AlignLeft | Qt::AlignTop, false);
            row->addWidget(number, 0, Qt::AlignTop);
            row->addWidget(Parts::text(texts[i], Ink::font(12.5), ink, owner), 1);
            list->addLayout(row);
        }
        return list;
    };
    switch (block) {
        case Block::legacyNotice: {
            auto* box = callout(brand, 10, false, parent);
            auto* l = new QVBoxLayout(box);
            l->setContentsMargins(12, 12, 12, 12);
            l->addLayout(symbolRow(box, "arrow.triangle.2.circlepath", 13, accentText,
                                   Parts::text(screen_.legacyNoticeText(), Ink::font(12.5), ink, box), 8, true));
            return padded(box, 0, 0, 0, 12, parent);
        }
        case Block::guidance: return buildGuidance(parent);
        case Block::repairCallout: {
            auto* box = callout(brand, 9, true, parent);
            auto* l = new QVBoxLayout(box);
            l->setContentsMargins(13, 13, 13, 13);
            l->setSpacing(10);
            l->addLayout(symbolRow(box, "exclamationmark.triangle.fill", 13, accentText,
                                   Parts::text(PermissionScreen::repairTitle, Ink::font(13, QFont::DemiBold), ink, box), 8, false));
            l->addWidget(Parts::text(screen_.repairParagraph(), Ink::font(12.5), ink, box));
            const auto fix = screen_.repairSteps();
            // The repair steps are added only when there are any; the stale hint below always adds
            // its list.
            if (!fix.empty()) l->addLayout(steps(fix, box));
            return padded(box, 0, 0, 0, 16, parent);
        }
        case Block::staleRowHint: {
            auto* box = callout(brand, 9, true, parent);
            auto* l = new QVBoxLayout(box);
            l->setContentsMargins(13, 13, 13, 13);
            l->setSpacing(10);
            l->addLayout(symbolRow(box, "arrow.triangle.2.circlepath", 13, accentText,
                                   Parts::text(PermissionScreen::staleHintTitle, Ink::font(13, QFont::DemiBold), ink, box), 8, false));
            l->addWidget(Parts::text(screen_.staleHintParagraph(), Ink::font(12.5), ink, box));
            l->addLayout(steps(screen_.staleHintSteps(), box));
            return padded(box, 0, 4, 0, 16, parent);
        }
    }
    // Reached only for a Block value none of the cases return for; it adds an empty widget.
    return new QWidget(parent);
}

QWidget* PermissionScreenWidget::buildGuidance(QWidget* parent) {
    const QMResolvedBrand& brand = screen_.brand;
    const QMPermission& p = screen_.permission;
    auto* guidance = new QWidget(parent);
    auto* l = new QVBoxLayout(guidance);
    l->setContentsMargins(0, 0, 0, 16);
    l->setSpacing(10);
    // Dereferences settingsRestartLine, so it relies on that line having a value whenever
    // showsGuidanceRestartLine is true.
    if (screen_.showsGuidanceRestartLine())
        l->addLayout(symbolRow(guidance, "gearshape.arrow.triangle.2.circlepath", 12, Ink::colour(brand.accentText),
                               Parts::text(*screen_.settingsRestartLine(), Ink::font(12), Ink::colour(brand.inkMuted), guidance),
                               8, true));
    if (p.dialogImageName) {
        // Missing bytes or data that fails to load show no picture and leave the rest of the
        // guidance as is.
        if (const auto bytes = QMPermission::resolveDialogImage(*p.dialogImageName, screen_.isDark)) {
            QImage image;
            if (image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size()))) {
                // The width follows the image's proportions from dialogWidth; the height is always
                // dialogHeight.
                const double w = PermissionScreen::dialogWidth(image.width(), image.height());
                const QSize box(int(std::lround(w)), int(PermissionScreen::dialogHeight));
                // Drawn at twice the logical size with a device pixel ratio of 2, so a 300 by 180
                // box is a 600 by 360 image that stays sharp on high-density screens.
                QImage shown(box * 2, QImage::Format_ARGB32_Premultiplied);
                shown.setDevicePixelRatio(2);
                shown.fill(Qt::transparent);
                QPainter painter(&shown);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                QPainterPath clip;
                // The rounded clip gives the picture corners of radius 9; the border is inset half
                // a pixel with radius 8.5 so the 1-pixel line falls inside the edge.
                clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(box)), 9, 9);
                painter.setClipPath(clip);
                painter.drawImage(QRectF(QPointF(0, 0), QSizeF(box)), image);
                painter.setClipping(false);
                painter.setPen(QPen(Ink::colour(brand.inkMuted, 0.22), 1));
                painter.drawRoundedRect(QRectF(0.5, 0.5, box.width() - 1, box.height() - 1), 8.5, 8.5);
                painter.end();
                auto* picture = new QLabel(guidance);
                picture->setPixmap(QPixmap::fromImage(shown));
                picture->setFixedSize(box);
                picture->setObjectName("dialogPicture");
                l->addWidget(picture, 0, Qt::AlignHCenter);
            }
        }
    }
    // The row list and the row note are decided separately, so the part can hold either or both.
    if (screen_.showsRowsPart()) {
        auto* rows = new QVBoxLayout();
        rows->setContentsMargins(0, 2, 0, 0);
        rows->setSpacing(4);
        if (screen_.showsRowList()) {
            rows->addWidget(Parts::text(screen_.rowsHeading(), Ink::font(12, QFont::Medium), Ink::colour(brand.ink), guidance));
            QFont mono = Ink::font(12);
            mono.setStyleHint(QFont::Monospace);
            // The style hint lets a monospace font stand in when that family is missing.
            mono.setFamily("DejaVu Sans Mono");
            for (const auto& entry : p.rowsToTick)
                rows->addLayout(symbolRow(guidance, "square.and.arrow.down.on.square", 11, Ink::colour(brand.inkMuted),
                                          Parts::text(entry, mono, Ink::colour(brand.ink), guidance, Qt::AlignLeft | Qt::AlignVCenter, false),
                                          7, false));
        }
        if (const auto note = screen_.rowNote())
            rows->addWidget(Parts::text(*note, Ink::font(11.5), Ink::colour(brand.inkMuted), guidance));
        l->addLayout(rows);
    }
    return guidance;
}

void PermissionScreenWidget::buildActions(QVBoxLayout* actions) {
    const QMResolvedBrand& brand = screen_.brand;
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(14);
    // Passing arc_ lets the new button's arc go on from the old one.
    primary_ = new PermissionPrimaryButton(screen_, arc_, body_);
    QObject::connect(primary_, &QAbstractButton::clicked, primary_, [this] {
        screen_.primaryAction();
        // Rebuilding after the action shows its result at once instead of waiting for the state's
        // callback.
        rebuild();
    });
    buttons->addWidget(primary_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    if (const auto label = screen_.skipLabel()) {
        QMChecklistButton::Look link;
        link.kind = QMChecklistButton::Kind::link;
        link.text = Ink::colour(brand.inkMuted);
        link.font = Ink::font(12.5);
        link.padX = 0, link.padY = 2, link.minWidth = 0;
        skip_ = new QMChecklistButton(QString::fromStdString(*label), link, body_);
        QObject::connect(skip_, &QAbstractButton::clicked, skip_, [this] {
            // onSkip may be unset; clicking then does nothing.
            if (screen_.onSkip) screen_.onSkip();
        });
        buttons->addWidget(skip_, 0, Qt::AlignVCenter);
    }
    actions->addLayout(buttons);

    const auto kind = screen_.statusKind();
    // Only the granted status uses the accent text colour; every other kind is muted.
    const QColor colour = Ink::colour(kind == PermissionScreen::Status::granted ? brand.accentText : brand.inkMuted);
    status_ = Parts::text("", Ink::font(12), colour, body_, Qt::AlignLeft | Qt::AlignTop);
    if (kind == PermissionScreen::Status::waiting) {
        const auto waiting = screen_.waitingStatus();
        std::string rich = html(waiting.text);
        // The link's address is quitAndReopenURL and its colour the accent text; it follows the
        // escaped waiting text and ends the sentence with a full stop.
        if (waiting.link) {
            const QColor link = Ink::colour(brand.accentText);
            rich += " <a href=\"" + PermissionScreen::quitAndReopenURL + "\" style=\"color:" + link.name().toStdString() +
                    "; text-decoration: underline; font-weight: 500;\">" + PermissionScreen::linkWords + "</a>.";
        }
        status_->setTextFormat(Qt::RichText);
        status_->setText(QString::fromStdString(rich));
        // External opening is off so the link goes to PermissionScreen::handleLink instead of a
        // browser.
        status_->setOpenExternalLinks(false);
        status_->setTextInteractionFlags(Qt::TextBrowserInteraction);
        QObject::connect(status_, &QLabel::linkActivated, status_,
                         [](const QString& url) { PermissionScreen::handleLink(url.toStdString()); });
    } else {
        // Other kinds show the model's status text as plain text.
        status_->setText(QString::fromStdString(screen_.statusText()));
    }
    status_->setMinimumHeight(int(PermissionScreen::statusMinHeight));
    // Expanding across and at least statusMinHeight tall, so the line spans the actions area.
    status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    actions->addWidget(status_);

    if (screen_.showsDragGuide()) {
        dragGuide_ = new DragGuide(brand, screen_.product.name, body_);
        actions->addWidget(dragGuide_);
    }
}

// Returns nothing before the first column exists; labels with empty text are skipped.
std::vector<std::string> PermissionScreenWidget::columnTexts() const {
    std::vector<std::string> out;
    if (!content_) return out;
    for (const QLabel* l : content_->findChildren<QLabel*>())
        if (!l->text().isEmpty()) out.push_back(l->text().toStdString());
    return out;
}

void PermissionScreenWidget::paintEvent(QPaintEvent*) {
    // When the host draws the ground this widget paints nothing itself.
    if (!groundDrawn_) return;
    QPainter p(this);
    const auto& ground = screen_.brand.ground;
    p.fillRect(rect(), Ink::ground(ground, screen_.isDark));
}

}  // namespace murmelo
