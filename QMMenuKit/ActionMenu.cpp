/*
 * Lays out, paints and drives a sectioned command list, a page-by-page variant for submenus, and a
 * button that shows the list in a popup. QMActionList recomputes its item layout on every paint,
 * hit test and size query, so rows, headers and separators always match sections_. QMActionDrill
 * builds a fresh list for each page and keeps the chosen submenu commands on a stack. QMActionMenu
 * hands a snapshot of its sections to the shared popup presenter, stores the chosen command in
 * pending_ and runs it only from closed(). Each of its deferred callbacks first checks the shared
 * alive_ flag.
 */
#include "QMMenuKit/ActionMenu.h"

#include "platform/RunLoop.h"
#include "platform/Symbols.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace murmelo {
namespace {

// Both helpers round up, so row heights and widths stay whole pixels and text is not clipped by a
// fraction.
double lineHeight(const QFont& f) { return std::ceil(QFontMetricsF(f).height()); }
double textWidth(const QFont& f, const std::string& s) {
    return std::ceil(QFontMetricsF(f).horizontalAdvance(QString::fromStdString(s)));
}
QFont headerFont() {
    QFont f = qmSystemFont(12, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return f;
}
// Horizontal metrics shared by layout, sizing and painting: the leading and trailing inset, the
// symbol column, and the space between title, shortcut and chevron.
constexpr double padX = 12, iconWidth = 20, gap = 10;

// Return and Enter both choose, and any unlisted key becomes other so handleKey returns false and
// the key is passed on.
QMActionList::ListKey listKey(int qtKey) {
    using K = QMActionList::ListKey;
    switch (qtKey) {
    case Qt::Key_Down: return K::down;
    case Qt::Key_Up: return K::up;
    case Qt::Key_Home: return K::home;
    case Qt::Key_End: return K::end;
    case Qt::Key_Return: case Qt::Key_Enter: return K::returnKey;
    case Qt::Key_Escape: return K::escape;
    default: return K::other;
    }
}

}  // namespace

// ---------------------------------------------------------------- values

QMMenuAction::QMMenuAction(std::string title, std::optional<std::string> id, std::optional<std::string> systemImage,
                           bool destructive, bool disabled, std::optional<std::string> shortcut,
                           std::optional<std::vector<QMMenuSection>> submenu, std::function<void()> action)
    : id(id ? *id : title), title(std::move(title)), systemImage(std::move(systemImage)), destructive(destructive),
      disabled(disabled), shortcut(std::move(shortcut)), submenu(std::move(submenu)),
      action(action ? std::move(action) : [] {}) {}

// A titled section is identified by its title alone, an untitled one by its action ids: ids "cut"
// and "copy" give "cut|copy".
std::string QMMenuSection::id() const {
    if (title) return *title;
    std::string out;
    for (size_t i = 0; i < actions.size(); ++i) out += (i ? "|" : "") + actions[i].id;
    return out;
}

// The function is moved out and the member explicitly emptied before the call, because a
// moved-from std::function is not guaranteed empty. A second run then does nothing, and a command
// stored during the call is kept.
void QMRunAfterClose::run() {
    auto a = std::move(action);
    action = nullptr;
    if (a) a();
}

// ---------------------------------------------------------------- list

QMActionList::QMActionList(std::vector<QMMenuSection> sections, bool sheet,
                           std::function<void(const QMMenuAction&)> onRun, std::function<void()> onCancel,
                           std::optional<std::string> previewHighlight, QWidget* parent)
    : QWidget(parent), sections_(std::move(sections)), sheet_(sheet), onRun_(std::move(onRun)),
      onCancel_(std::move(onCancel)), previewHighlight_(std::move(previewHighlight)) {
    // Strong focus lets the list take the arrow keys, and mouse tracking delivers moves without a
    // pressed button so hovering highlights rows.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

// Each time the list appears it takes focus, which is how a new drill-down page receives keys
// without the caller focusing it.
void QMActionList::showEvent(QShowEvent*) { setFocus(); }

// The pointers point into sections_, and callers use them at once.
std::vector<const QMMenuAction*> QMActionList::runnable() const {
    std::vector<const QMMenuAction*> out;
    for (const auto& s : sections_)
        for (const auto& a : s.actions)
            if (!a.disabled) out.push_back(&a);
    return out;
}

void QMActionList::setHighlighted(std::optional<std::string> id) {
    highlighted_ = std::move(id);
    update();
}

void QMActionList::move(int step) {
    const auto ids = runnable();
    if (ids.empty()) return;
    long i = -1;
    bool found = false;
    if (highlighted_)
        for (size_t k = 0; k < ids.size(); ++k)
            if (ids[k]->id == *highlighted_) {
                i = long(k), found = true;
                break;
            }
    // With nothing highlighted, or a highlight that is no longer runnable, the start sits just
    // outside the list, so Down lands on the first action and Up on the last: with 4 runnable
    // actions, Up starts at 4 and reaches 3. The clamp on the next line stops at the ends instead
    // of wrapping, so Down on the last action keeps it.
    if (!found) i = step < 1 ? long(ids.size()) : -1;
    const long target = std::max<long>(0, std::min<long>(i + step, long(ids.size()) - 1));
    setHighlighted(ids[size_t(target)]->id);
}

// Keys work on ids from runnable(), so headers, separators and disabled rows are skipped.
bool QMActionList::handleKey(ListKey key) {
    switch (key) {
    case ListKey::down: move(1); return true;
    case ListKey::up: move(-1); return true;
    case ListKey::home: {
        const auto r = runnable();
        setHighlighted(r.empty() ? std::nullopt : std::optional<std::string>(r.front()->id));
        return true;
    }
    case ListKey::end: {
        const auto r = runnable();
        setHighlighted(r.empty() ? std::nullopt : std::optional<std::string>(r.back()->id));
        return true;
    }
    // Return runs the highlighted action only if it is still runnable; with no match the key still
    // counts as handled.
    case ListKey::returnKey:
        if (highlighted_)
            for (const auto* a : runnable())
                if (a->id == *highlighted_) {
                    if (onRun_) onRun_(*a);
                    break;
                }
        return true;
    case ListKey::escape:
        if (onCancel_) onCancel_();
        return true;
    case ListKey::other: return false;
    }
    return false;
}

// Hovering a disabled row changes nothing, and re-entering the highlighted row skips the repaint.
void QMActionList::pointerEntered(const std::string& id) {
    for (const auto* a : runnable())
        if (a->id == id) {
            if (highlighted_ != id) setHighlighted(id);
            return;
        }
}

// The index refers to a fresh layoutItems() result. Headers, separators, out-of-range indices and
// disabled rows run nothing. A row with a submenu is still passed to onRun_, which decides what it
// means.
void QMActionList::clickedItem(size_t index) {
    const auto items = layoutItems();
    if (index >= items.size() || items[index].kind != Item::Kind::row) return;
    const QMMenuAction* a = items[index].action;
    if (!a->disabled && onRun_) onRun_(*a);
}

std::string QMActionList::accessibilityHint(const QMMenuAction& a) { return a.destructive ? qmText("Destructive") : ""; }

// Items are stacked top to bottom with y as a running total, so each item's y is the sum of the
// heights before it.
std::vector<QMActionList::Item> QMActionList::layoutItems() const {
    std::vector<Item> items;
    const QMResolved r = QMEnvironment::of(this).resolved();
    // Row height is the font's line height plus 8 of padding per side (11 in a sheet), never below
    // 40 (50 in a sheet). A line height of 18 gives max(40, 34) = 40 in a popup and max(50, 40) =
    // 50 in a sheet.
    const double rowH = std::max(sheet_ ? 50.0 : 40.0, (sheet_ ? 11 : 8) * 2 + lineHeight(qmSystemFont(rowFont)));
    const double headerH = 8 + lineHeight(headerFont()) + 4;
    double y = 0;
    for (size_t si = 0; si < sections_.size(); ++si) {
        const auto& s = sections_[si];
        // Separators go only between sections, with 5 of space above and below the hairline that
        // paintEvent draws at y + 5.
        if (si > 0) {
            const double h = 5 + r.lineWidth() + 5;
            items.push_back({Item::Kind::separator, nullptr, false, {}, y, h});
            y += h;
        }
        if (s.title) {
            items.push_back({Item::Kind::header, nullptr, false,
                             QString::fromStdString(*s.title).toUpper().toStdString(), y, headerH});
            y += headerH;
        }
        // The icon column is decided per section: if any action in it has a symbol, every row of
        // that section indents its title so the titles line up.
        const bool icons = std::any_of(s.actions.begin(), s.actions.end(), [](const auto& a) { return a.systemImage.has_value(); });
        for (const auto& a : s.actions) {
            items.push_back({Item::Kind::row, &a, icons, a.title, y, rowH});
            y += rowH;
        }
    }
    return items;
}

double QMActionList::titleX(const Item& row) const { return padX + (row.iconColumn ? iconWidth + gap : 0); }

// Height is the bottom of the last item, since items are stacked. Width is the widest header or
// row, where a row adds its title, its shortcut and a 12-wide chevron slot (each after a gap),
// plus the trailing inset.
QSize QMActionList::sizeHint() const {
    double w = 0, h = 0;
    const QFont font = qmSystemFont(rowFont), small = qmSystemFont(rowFont - 2);
    for (const auto& item : layoutItems()) {
        h = item.y + item.height;
        if (item.kind == Item::Kind::header) w = std::max(w, padX + textWidth(headerFont(), item.text) + padX);
        if (item.kind != Item::Kind::row) continue;
        double rw = titleX(item) + textWidth(font, item.action->title);
        if (item.action->shortcut) rw += gap + textWidth(small, *item.action->shortcut);
        if (item.action->submenu) rw += gap + 12;
        w = std::max(w, rw + padX);
    }
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

// Trailing content is placed right to left, chevron then shortcut, shrinking `right`. The title
// gets what is left and is elided to fit, with its width clamped at zero on very narrow widgets.
void QMActionList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QMResolved r = QMEnvironment::of(this).resolved();
    const auto& t = r.t;
    for (const auto& item : layoutItems()) {
        const QRectF box(0, item.y, width(), item.height);
        if (item.kind == Item::Kind::separator) {
            p.fillRect(QRectF(6, item.y + 5, width() - 12, r.lineWidth()), r.line().qcolor());
            continue;
        }
        if (item.kind == Item::Kind::header) {
            p.setFont(headerFont());
            p.setPen(t.muted.qcolor());
            p.drawText(box.adjusted(padX, 8, -padX, -4), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.text));
            continue;
        }
        const QMMenuAction& a = *item.action;
        // A row is lit for the keyboard or pointer highlight, matched by id, or for the preview
        // highlight, matched by title.
        const bool lit = (highlighted_ && *highlighted_ == a.id) || (previewHighlight_ && *previewHighlight_ == a.title);
        // Disabled rows are drawn at 45% opacity, highlight included.
        qmPaintWithOpacity(p, box, a.disabled ? 0.45 : 1.0, [&](QPainter& q) {
            q.setRenderHint(QPainter::Antialiasing);
            if (lit) {
                QPainterPath bg;
                bg.addRoundedRect(box, 9, 9);
                q.fillPath(bg, t.hover.qcolor());
            }
            const QColor ink = (a.destructive ? t.dangerInk : t.ink).qcolor();
            double right = box.right() - padX;
            if (a.submenu) {
                const double s = rowFont - 4;
                platform::Symbols::draw(q, "chevron.right", QRectF(right - s, box.center().y() - s / 2, s, s),
                                        t.muted.qcolor(), 1.6);
                right -= s + gap;
            }
            if (a.shortcut) {
                const QFont small = qmSystemFont(rowFont - 2);
                const double w = textWidth(small, *a.shortcut);
                q.setFont(small);
                q.setPen(t.muted.qcolor());
                q.drawText(QRectF(right - w, box.top(), w, box.height()), Qt::AlignRight | Qt::AlignVCenter,
                           QString::fromStdString(*a.shortcut));
                right -= w + gap;
            }
            if (a.systemImage) {
                const double s = rowFont - 1;
                platform::Symbols::draw(q, *a.systemImage,
                                        QRectF(padX + (iconWidth - s) / 2, box.center().y() - s / 2, s, s),
                                        (a.destructive ? t.dangerInk : t.muted).qcolor(), 1.5);
            }
            const QFont font = qmSystemFont(rowFont);
            const double x = titleX(item);
            q.setFont(font);
            q.setPen(ink);
            q.drawText(QRectF(x, box.top(), std::max(0.0, right - x), box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(font).elidedText(QString::fromStdString(a.title), Qt::ElideRight, std::max(0.0, right - x)));
        });
    }
}

// Only rows are hit; a y inside a header or separator, or below the last row, yields no index.
std::optional<size_t> QMActionList::itemAt(double y) const {
    const auto items = layoutItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == Item::Kind::row && y >= items[i].y && y < items[i].y + items[i].height) return i;
    return std::nullopt;
}

void QMActionList::keyPressEvent(QKeyEvent* e) {
    if (handleKey(listKey(e->key())))
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

// Only moves over rows change the highlight, so leaving the rows keeps the last row lit.
void QMActionList::mouseMoveEvent(QMouseEvent* e) {
    if (auto i = itemAt(e->position().y())) pointerEntered(layoutItems()[*i].action->id);
}

void QMActionList::mousePressEvent(QMouseEvent* e) { pressed_ = itemAt(e->position().y()); }

// A click needs press and release on the same row, so pressing one row and releasing on another
// runs nothing; pressed_ is cleared either way.
void QMActionList::mouseReleaseEvent(QMouseEvent* e) {
    const auto i = itemAt(e->position().y());
    if (i && i == pressed_) clickedItem(*i);
    pressed_.reset();
}

// ---------------------------------------------------------------- drill-down

QMActionDrill::QMActionDrill(std::vector<QMMenuSection> root, std::function<void(const QMMenuAction&)> onRun,
                             std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), root_(std::move(root)), onRun_(std::move(onRun)), onCancel_(std::move(onCancel)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The first page is built here, so list() is non-null from construction on.
    showPage();
}

std::optional<std::string> QMActionDrill::backLabel() const {
    if (stack_.empty()) return std::nullopt;
    return qmText("Back from %@", stack_.back().title);
}

// On the first page back does nothing. Otherwise the top submenu is popped and the parent page
// rebuilt, without its earlier highlight.
void QMActionDrill::back() {
    if (stack_.empty()) return;
    stack_.pop_back();
    showPage();
}

void QMActionDrill::showPage() {
    // Each page is a fresh list: nothing highlighted, and it takes the keys when shown.
    const std::vector<QMMenuSection>& page =
        (!stack_.empty() && stack_.back().submenu) ? *stack_.back().submenu : root_;
    // The old list is hidden at once but deleted later, because this can run from inside that
    // list's own onRun_ callback, which is still on the call stack.
    if (list_) list_->deleteLater(), list_->hide();
    list_ = new QMActionList(
        page, true,
        [this](const QMMenuAction& a) {
            if (a.submenu) {
                const QMMenuAction chosen = a;  // the list that holds `a` is replaced below
                stack_.push_back(chosen);
                showPage();
            } else if (onRun_) {
                onRun_(a);
            }
        },
        [this] {
            if (onCancel_) onCancel_();
        },
        std::nullopt, this);
    // resizeEvent is called directly to place the new list below the back row, whose presence
    // depends on the stack that just changed.
    resizeEvent(nullptr);
    // Before the drill is first shown, the new child simply appears with its parent. Later pages
    // must be shown and focused explicitly.
    if (isVisible()) {
        list_->show();
        list_->setFocus();
    }
    update();
}

QSize QMActionDrill::sizeHint() const {
    const QSize l = list_ ? list_->sizeHint() : QSize();
    // The back row adds backRowHeight to the list's height only on submenu pages.
    return QSize(l.width(), l.height() + (stack_.empty() ? 0 : int(backRowHeight)));
}

void QMActionDrill::resizeEvent(QResizeEvent*) {
    const int top = stack_.empty() ? 0 : int(backRowHeight);
    if (list_) list_->setGeometry(0, top, width(), std::max(0, height() - top));
}

void QMActionDrill::paintEvent(QPaintEvent*) {
    if (stack_.empty()) return;
    QPainter p(this);
    const auto& t = QMEnvironment::of(this).resolved().t;
    const double s = QMActionList::rowFont - 2;
    const QRectF row(0, 0, width(), backRowHeight);
    platform::Symbols::draw(p, "chevron.left", QRectF(padX, row.center().y() - s / 2, s, s), t.ink.qcolor(), 1.8);
    p.setFont(qmSystemFont(QMActionList::rowFont, QFont::DemiBold));
    p.setPen(t.ink.qcolor());
    p.drawText(row.adjusted(padX + s + 8, 0, -padX, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(stack_.back().title));
}

void QMActionDrill::mouseReleaseEvent(QMouseEvent* e) {
    // A release in the top 50 pixels on a submenu page goes back. The list covers the area below,
    // so its clicks go to the list instead.
    if (!stack_.empty() && e->position().y() < backRowHeight) back();
}

// ---------------------------------------------------------------- menu button

QMActionMenu::QMActionMenu(std::string accessibilityLabel, std::vector<QMMenuSection> sections,
                           const std::function<QWidget*()>& label, QWidget* parent)
    : QWidget(parent), label_(std::move(accessibilityLabel)), sections_(std::move(sections)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a label factory the face is an empty widget. The face ignores the mouse so presses
    // and releases land on the menu itself.
    face_ = label ? label() : new QWidget;
    face_->setParent(this);
    face_->setAttribute(Qt::WA_TransparentForMouseEvents);
    reader_ = new QMAnchorReader(anchor_, this);
    setAccessibleName(QString::fromStdString(label_));
    setAccessibleDescription(QString::fromStdString(accessibilityHint()));
}

QMActionMenu::~QMActionMenu() {
    *alive_ = false;
    if (swallowTimer_) platform::RunLoop::main().cancel(swallowTimer_);
    if (open_) QMPopupPresenter::shared().dismiss(popup_);
}

QSize QMActionMenu::sizeHint() const { return face_->sizeHint(); }

void QMActionMenu::resizeEvent(QResizeEvent*) { face_->setGeometry(rect()); }

void QMActionMenu::press() {
    // While swallowTap_ is set, one press is consumed instead of toggling, so a press right after
    // an ownField close does not reopen the popup.
    if (swallowTap_) {
        swallowTap_ = false;
        return;
    }
    setOpen(!open_);
}

void QMActionMenu::setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    auto& presenter = QMPopupPresenter::shared();
    // Closing only asks the presenter to dismiss. The pending command runs later, when the
    // presenter reports the close through closed().
    if (!open) {
        presenter.dismiss(popup_);
        return;
    }
    face_->setGeometry(rect());
    reader_->setInset(0);
    const QMEnvironment env = QMEnvironment::of(this);
    // The popup callbacks capture this and a copy of the alive flag, and each checks the flag
    // first in case it runs after the menu is destroyed.
    std::shared_ptr<bool> alive = alive_;
    // The popup keeps the sections as they were when it opened.
    const std::vector<QMMenuSection> shown = sections_;
    popup_ = presenter.present(
        *anchor_, env.qmMenuStyle, env.colorScheme, minPopupWidth,
        [this, alive](QMPopupClose reason) {
            if (*alive) closed(reason);
        },
        [this, alive, shown]() -> QWidget* {
            // The presenter builds the list through this factory. list_ is a QPointer, so it reads
            // null once that list is deleted.
            auto* list = new QMActionList(
                shown, false,
                [this, alive](const QMMenuAction& a) {
                    if (!*alive) return;
                    // Choosing only stores the command, and closed() decides whether it runs, so
                    // it never runs while the popup is still up.
                    pending_.action = a.action;
                    setOpen(false);
                },
                [this, alive] {
                    if (*alive) setOpen(false);
                });
            list_ = list;
            return list;
        });
}

void QMActionMenu::closed(QMPopupClose reason) {
    // open_ is cleared here too, so any close the presenter reports leaves the menu ready to
    // reopen.
    open_ = false;
    // After an ownField close, presses are ignored for swallowSeconds (0.5 s). A running timer is
    // cancelled first, so only the latest close decides when swallowing ends.
    if (reason == QMPopupClose::ownField) {
        swallowTap_ = true;
        if (swallowTimer_) platform::RunLoop::main().cancel(swallowTimer_);
        std::shared_ptr<bool> alive = alive_;
        swallowTimer_ = platform::RunLoop::main().postAfter(swallowSeconds, [this, alive] {
            if (!*alive) return;
            swallowTap_ = false;
            swallowTimer_ = 0;
        });
    }
    // Only a dismissed close runs the stored command, once. Any other reason drops it, so a later
    // close cannot run an old choice.
    if (reason == QMPopupClose::dismissed)
        pending_.run();
    else
        pending_.action = nullptr;
}

void QMActionMenu::mouseReleaseEvent(QMouseEvent* e) {
    // The release must still be inside the button, so dragging off before letting go cancels the
    // press; a disabled menu ignores it.
    if (isEnabled() && rect().contains(e->position().toPoint())) press();
}

void QMActionMenu::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && isEnabled()) {
        press();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace murmelo
