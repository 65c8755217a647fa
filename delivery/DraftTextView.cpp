/*
 * Draws and edits the controller's text with a QTextLayout, rebuilt only when the width, text or
 * appearance changes, and maps clicks to UTF-16 positions. Key presses become selector strings
 * handled by doCommand, which, like printable typing, goes through the controller's personTypes or
 * setSelectedRange. A single click on a changed run builds a platform menu whose items call revert
 * or accept through a weak pointer, so a menu that outlives the controller does nothing. The view
 * holds the controller weakly and lays out empty text once it is gone.
 */
#include "delivery/DraftTextView.h"

#include "platform/Menu.h"
#include "platform/System.h"
#include "platform/RunLoop.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>

#include <cmath>

namespace murmelo {

namespace {
// QString and std::u16string both hold UTF-16, so these conversions copy units one for one and
// keep view positions equal to controller positions.
QString qs(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string u16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())); }

// A menu item that is its own target: choosing it runs its closure.
struct ClosureItem : platform::MenuItem, platform::MenuTarget {
    std::function<void()> run;
    // Whatever selector arrives, the item runs its closure and reports the action as handled.
    bool perform(const std::string&, platform::MenuItem&) override {
        if (run) run();
        return true;
    }
};

std::shared_ptr<platform::MenuItem> item(const std::u16string& title, std::function<void()> run) {
    auto it = std::make_shared<ClosureItem>();
    it->title = qs(title).toStdString();
    it->action = "runClosure:";
    it->keyEquivalent = "";
    it->run = std::move(run);
    // The item is its own target; the menu owns the item, so the target does not own it again.
    it->target = std::shared_ptr<platform::MenuTarget>(std::shared_ptr<platform::MenuTarget>(), it.get());
    return it;
}
}  // namespace

DraftTextView::DraftTextView(std::shared_ptr<DraftController> controller, double fontSize, QWidget* parent)
    : QWidget(parent), draft(controller) {
    font_ = QGuiApplication::font();
    font_.setPixelSize(static_cast<int>(std::lround(fontSize)));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    resize(static_cast<int>(startWidth), static_cast<int>(startHeight));
}

DraftTextView::~DraftTextView() = default;

// The cached width, text and appearance let repeated calls skip the rebuild; resizeEvent sets the
// width to -1 to force one.
void DraftTextView::relayout() const {
    const auto d = draft.lock();
    const std::u16string text = d ? d->storage().string() : std::u16string();
    const double w = std::max(1, width());
    const bool dark = platform::System::darkAppearance();
    if (layout_ && laidOutWidth_ == w && laidOutText_ == text && laidOutDark_ == dark) return;
    // Line breaks become paragraph separators so the layout breaks there.
    QString shown = qs(text);
    // One unit is replaced by one unit, so layout indices still match the controller's positions.
    shown.replace(QChar('\n'), QChar::LineSeparator);
    layout_ = std::make_unique<QTextLayout>(shown, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    if (d) {
        QList<QTextLayout::FormatRange> formats;
        const auto& s = d->storage();
        // Consecutive characters with the same colour and underline style share one format range;
        // the piece, original and live attributes are not drawn, so they never split a range. For
        // example, "ab" in label and "cd" in secondaryLabel give ranges {0,2} and {2,2}.
        for (int64_t i = 0; i < s.length();) {
            const auto& a = s.attributesAt(i);
            int64_t j = i + 1;
            while (j < s.length() && s.attributesAt(j).colour == a.colour && s.attributesAt(j).underlineStyle == a.underlineStyle) ++j;
            QTextLayout::FormatRange r;
            r.start = static_cast<int>(i);
            r.length = static_cast<int>(j - i);
            // The label colours follow the appearance: dark text on the light panel, light on the dark.
            const bool secondary = a.colour == DraftAttributes::Colour::secondaryLabel;
            const int tone = dark ? 255 : 0;
            r.format.setForeground(QColor(tone, tone, tone, secondary ? (dark ? 140 : 128) : 217));
            if (a.underlineStyle) {
                r.format.setUnderlineStyle(QTextCharFormat::DotLine);
                // Any nonzero underline style is drawn as the same dotted line in a fixed blue at
                // alpha 204, whatever its exact value or underlineAccent.
                r.format.setUnderlineColor(QColor(0, 122, 255, 204));
            }
            formats.append(r);
            i = j;
        }
        layout_->setFormats(formats);
    }
    layout_->beginLayout();
    // Lines stack downward from insetHeight at the full width; contentHeight adds the same inset
    // below.
    double y = insetHeight;
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        line.setLineWidth(w);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout_->endLayout();
    laidOutWidth_ = w;
    laidOutText_ = text;
    laidOutDark_ = dark;
}

double DraftTextView::contentHeight() const {
    relayout();
    if (!layout_) return 0;
    double used = 0;
    for (int i = 0; i < layout_->lineCount(); ++i) used += layout_->lineAt(i).height();
    // Text with no lines still reserves one line of the font's height; for example, two lines of
    // 17 px give ceil(34 + 4) = 38.
    if (layout_->lineCount() == 0) used = QFontMetricsF(font_).height();
    return std::ceil(used + 2 * insetHeight);
}

std::optional<int64_t> DraftTextView::characterAt(QPointF point) const {
    relayout();
    if (!layout_) return std::nullopt;
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        if (point.y() < line.y() || point.y() >= line.y() + line.height()) continue;
        // CursorOnCharacter picks the character under x instead of the nearest caret gap; an index
        // outside this line's own text counts as no character.
        const int index = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
        if (index < line.textStart() || index >= line.textStart() + line.textLength()) return std::nullopt;
        // The glyph's own box must hold the point (a click beside a line's end is off the text).
        const double left = line.cursorToX(index), right = line.cursorToX(index + 1);
        if (point.x() < std::min(left, right) || point.x() > std::max(left, right)) return std::nullopt;
        return index;
    }
    return std::nullopt;
}

// A menu exists only where the controller reports a change at the position. The first item reads
// Remove for an added run (empty original) and Put back otherwise, the second reads Keep, and both
// act on the range captured when the menu was built.
std::shared_ptr<platform::Menu> DraftTextView::clickMenu(int64_t position) const {
    const auto d = draft.lock();
    if (!d) return nullptr;
    const auto change = d->change(position);
    if (!change) return nullptr;
    const auto& text = d->storage().string();
    const std::u16string run = text.substr(static_cast<size_t>(change->range.location), static_cast<size_t>(change->range.length));
    const DraftRange range = change->range;
    std::weak_ptr<DraftController> weak = d;
    auto menu = std::make_shared<platform::Menu>();
    const std::u16string first = change->original.empty() ? u"Remove \u201C" + run + u"\u201D (it was added)"
                                                          : u"Put back \u201C" + change->original + u"\u201D";
    menu->add(item(first, [weak, range] {
        if (auto c = weak.lock()) c->revert(range);
    }));
    menu->add(item(u"Keep \u201C" + run + u"\u201D", [weak, range] {
        if (auto c = weak.lock()) c->accept(range);
    }));
    return menu;
}

bool DraftTextView::mouseDownAt(QPointF point, int clickCount) {
    // Double clicks, and a controller that is gone, fall through to ordinary caret placement.
    if (clickCount != 1 || draft.expired()) return false;
    const auto at = characterAt(point);
    if (!at) return false;
    auto menu = clickMenu(*at);
    if (!menu) return false;
    // Holding the menu keeps it alive after this returns; mousePressEvent converts it to a QMenu
    // and pops it up.
    lastMenu_ = menu;  // popped up at the click point, no item under the pointer; the caret stays
    return true;
}

void DraftTextView::mousePressEvent(QMouseEvent* e) {
    // A double-click press counts as two clicks, so it never opens the menu.
    const int clicks = e->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    if (mouseDownAt(e->position(), clicks)) {
        if (QMenu* m = lastMenu_ ? platform::toQMenu(lastMenu_) : nullptr) {
            m->setAttribute(Qt::WA_DeleteOnClose);
            m->popup(mapToGlobal(e->position().toPoint()));
        }
        return;
    }
    if (auto d = draft.lock()) {
        // A click away from any glyph leaves the selection unchanged and only takes focus.
        if (const auto at = characterAt(e->position())) d->setSelectedRange({*at, 0});
    }
    setFocus();
    update();
}

void DraftTextView::doCommand(const std::string& selector, bool shift) {
    if (selector == "insertNewline:") {
        // Shift-Return inserts a line break. Plain Return defers onSubmit to the next main-loop
        // turn, and the QPointer drops the call if the view is destroyed in the meantime.
        if (shift) return insertNewlineIgnoringFieldEditor();
        QPointer<DraftTextView> self(this);
        platform::RunLoop::main().post([self] {
            if (self && self->onSubmit) self->onSubmit();
        });
        return;
    }
    if (selector == "cancelOperation:") {
        if (onCancel) onCancel();
        return;
    }
    if (selector == "insertNewlineIgnoringFieldEditor:") return insertNewlineIgnoringFieldEditor();
    auto d = draft.lock();
    if (!d) return;
    const DraftRange sel = d->selectedRange();
    if (selector == "deleteBackward:") {
        // Backspace deletes a selection whole. At a caret it deletes one unit back, or two when
        // that unit is a low surrogate with something before it, so a surrogate pair goes
        // together: with the caret at 3 after "a" plus an emoji (a, D83D, DE00), `from` goes from
        // 2 to 1 and {1,2} is deleted.
        if (sel.length > 0) d->personTypes(sel, u"");
        else if (sel.location > 0) {
            int64_t from = sel.location - 1;
            const auto& t = d->storage().string();
            if (from > 0 && t[static_cast<size_t>(from)] >= 0xDC00 && t[static_cast<size_t>(from)] <= 0xDFFF) --from;
            d->personTypes({from, sel.location - from}, u"");
        }
    } else if (selector == "moveLeft:") {
        // With a selection, the arrows collapse it to its start or end; otherwise the caret moves
        // one UTF-16 unit, and left stops at 0.
        d->setSelectedRange({sel.length ? sel.location : std::max<int64_t>(0, sel.location - 1), 0});
    } else if (selector == "moveRight:") {
        d->setSelectedRange({sel.length ? sel.end() : sel.location + 1, 0});
    }
    update();
}

void DraftTextView::insertNewlineIgnoringFieldEditor() { insertText(u"\n"); }

void DraftTextView::insertText(const std::u16string& text) {
    auto d = draft.lock();
    if (!d) return;
    d->personTypes(d->selectedRange(), text);
    update();
}

void DraftTextView::keyPressEvent(QKeyEvent* e) {
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    // Option is read from the Alt modifier and turns Return into insertNewlineIgnoringFieldEditor.
    const bool option = e->modifiers() & Qt::AltModifier;
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return doCommand(option ? "insertNewlineIgnoringFieldEditor:" : "insertNewline:", shift);
        case Qt::Key_Escape: return doCommand("cancelOperation:");
        case Qt::Key_Backspace: return doCommand("deleteBackward:");
        case Qt::Key_Left: return doCommand("moveLeft:");
        case Qt::Key_Right: return doCommand("moveRight:");
        default: break;
    }
    // Only text whose first character is printable is typed; anything else goes to QWidget's
    // default handling.
    if (!e->text().isEmpty() && e->text().at(0).isPrint()) return insertText(u16(e->text()));
    QWidget::keyPressEvent(e);
}

void DraftTextView::paintEvent(QPaintEvent*) {
    relayout();
    QPainter p(this);
    // The layout's lines already carry the top inset, so the layout is drawn at the origin.
    if (layout_) layout_->draw(&p, QPointF(0, 0));
}

void DraftTextView::resizeEvent(QResizeEvent* e) {
    // Invalidates the cached width so the next relayout rewraps at the new size.
    laidOutWidth_ = -1;
    QWidget::resizeEvent(e);
}

QScrollArea* DraftTextView::makeScroll(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidget(this);
    // A resizable widget tracks the viewport's width, and the wrapping text never needs a
    // horizontal scroller.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

}  // namespace murmelo
