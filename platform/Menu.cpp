/*
 * Implements the menu model, its action dispatch, the main-menu and context-menu registries, and
 * the conversion into Qt widgets. A menu owns its items through shared pointers, and each item
 * keeps a raw back pointer to its menu that the menu clears when it goes. A global map links
 * custom views back to their items. An action goes to the item's target, or else to the registered
 * responders newest first and then to the standard window actions; every send is logged. Deferred
 * sends and Qt triggers hold items weakly, so a destroyed item sends nothing.
 */
#include "platform/Menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "platform/AppWindow.h"
#include "platform/RunLoop.h"

#include <map>
#include <mutex>

namespace platform {

std::shared_ptr<MenuItem> MenuItem::make(std::string title, std::string action, std::string key) {
    auto item = std::make_shared<MenuItem>();
    item->title = std::move(title);
    item->action = std::move(action);
    item->keyEquivalent = std::move(key);
    return item;
}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    auto item = std::make_shared<MenuItem>();
    item->separator = true;
    // A separator carries no modifier mask, unlike the command default of other items.
    item->keyEquivalentModifierMask = 0;
    return item;
}

namespace {
// Never destroyed: items held in statics (the main menu) may be destroyed after it at exit.
std::map<const QWidget*, MenuItem*>& viewItems() {
    static auto* m = new std::map<const QWidget*, MenuItem*>;
    return *m;
}
}  // namespace

MenuItem::~MenuItem() {
    // The entry is erased only while it still points to this item, because a later setView by
    // another item may have claimed the same view.
    auto it = viewItems().find(view_.get());
    if (it != viewItems().end() && it->second == this) viewItems().erase(it);
}

void MenuItem::setView(std::shared_ptr<QWidget> view) {
    auto it = viewItems().find(view_.get());
    if (it != viewItems().end() && it->second == this) viewItems().erase(it);
    view_ = std::move(view);
    // A view set on two items maps to whichever set it last.
    if (view_) viewItems()[view_.get()] = this;
}

MenuItem* enclosingMenuItem(const QWidget* view) {
    auto it = viewItems().find(view);
    return it == viewItems().end() ? nullptr : it->second;
}

Menu::~Menu() {
    // Only items still claiming this menu are cleared, since an item added to another menu
    // afterwards points there.
    for (auto& i : items_)
        if (i->menu == this) i->menu = nullptr;
}

MenuItem& Menu::add(std::shared_ptr<MenuItem> item) {
    item->menu = this;
    items_.push_back(std::move(item));
    return *items_.back();
}

void Menu::open() {
    willOpen();
    tracking_ = true;
    highlighted_ = nullptr;
}

void Menu::cancelTracking() {
    if (!tracking_) return;
    tracking_ = false;
    highlighted_ = nullptr;
    ++cancels_;
}

bool Menu::performKeyEquivalent(const std::string& key, uint64_t modifiers) {
    // A menu that is not tracking ignores keys, and an empty key matches nothing.
    if (!tracking_ || key.empty()) return false;
    for (auto& i : items_) {
        if (i->separator || !i->enabled || i->keyEquivalent != key) continue;
        // Modifiers must match exactly: with the default mask, command+shift does not trigger an
        // item whose mask is command alone.
        if (i->keyEquivalentModifierMask != modifiers) continue;
        if (i->hidden && !i->allowsKeyEquivalentWhenHidden) continue;
        // Tracking stops before the action is posted, so the menu is already closed when the
        // action runs on the next loop turn.
        cancelTracking();
        Actions::sendLater(i);
        return true;
    }
    return false;
}

namespace {
std::string objectText(const std::any& o) {
    if (!o.has_value()) return "";
    if (const auto* s = std::any_cast<std::string>(&o)) return "\"" + *s + "\"";
    if (const auto* n = std::any_cast<int>(&o)) return std::to_string(*n);
    if (const auto* n = std::any_cast<int64_t>(&o)) return std::to_string(*n);
    if (const auto* b = std::any_cast<bool>(&o)) return *b ? "true" : "false";
    return "<" + std::string(o.type().name()) + ">";
}
}  // namespace

std::string Menu::dump() const {
    std::string out;
    for (const auto& i : items_) {
        std::string line;
        if (i->separator) {
            out += "----\n";
            continue;
        }
        if (const QWidget* v = i->view()) {
            const QVariant d = v->property("menuDump");
            line = "[" + (d.isValid() ? d.toString().toStdString() : std::string("view")) + "]";
        } else {
            line = i->title;
        }
        if (!i->keyEquivalent.empty()) line += " key=" + i->keyEquivalent;
        // For example, an item with action "performClose:" and no target adds "
        // action=performClose: ->chain".
        if (!i->action.empty()) line += " action=" + i->action + (i->target ? " ->target" : " ->chain");
        if (i->representedObject.has_value()) line += " object=" + objectText(i->representedObject);
        if (!i->toolTip.empty()) line += " tip=\"" + i->toolTip + "\"";
        if (i->hidden) line += " hidden";
        if (i->allowsKeyEquivalentWhenHidden) line += " keyWhenHidden";
        if (!i->enabled) line += " disabled";
        out += line + "\n";
    }
    return out;
}

std::shared_ptr<MenuItem> Menu::find(const std::string& title) const {
    for (const auto& i : items_)
        if (i->title == title) return i;
    return nullptr;
}

void Menu::update() {
    for (auto& i : items_)
        if (i->validate) i->enabled = i->validate(*i);
}

void Menu::willOpen() {
    // The delegate runs first, so the items it adds or changes are validated by the update that
    // follows.
    if (delegate_ && delegate_->respondsToMenuNeedsUpdate()) delegate_->menuNeedsUpdate(*this);
    update();
}

namespace Actions {
namespace {
struct State {
    std::map<uint64_t, Responder> responders;
    uint64_t next = 1;
    std::vector<std::string> log;
};
State& st() {
    static State s;
    return s;
}
}  // namespace

bool send(MenuItem& item) {
    if (item.action.empty()) return false;
    if (item.target) {
        st().log.push_back(item.action + " -> target");
        // The target's answer is returned as is; an item with a target never reaches the chain,
        // even when the target declines.
        return item.target->perform(item.action, item);
    }
    return sendToChain(item.action, &item);
}

bool sendToChain(const std::string& action, MenuItem*) {
    st().log.push_back(action + " -> chain");
    // Tokens only grow, so walking the map backwards tries the newest responder first; the first
    // one that returns true ends the walk.
    for (auto it = st().responders.rbegin(); it != st().responders.rend(); ++it)
        if (it->second(action)) return true;
    // When no responder handled the action, it falls back to the application windows' standard
    // actions.
    return AppWindows::performStandardAction(action);
}

void sendLater(const std::shared_ptr<MenuItem>& item) {
    std::weak_ptr<MenuItem> weak = item;
    RunLoop::main().post([weak] {
        // If the item is destroyed before the loop turn, nothing is sent or logged.
        if (auto i = weak.lock()) send(*i);
    });
}

void sendLater(const std::string& action, std::weak_ptr<MenuTarget> target, QWidget* sender) {
    QPointer<QWidget> view(sender);
    RunLoop::main().post([action, target, view] {
        if (auto t = target.lock()) {
            st().log.push_back(action + " -> target");
            // The target's result is dropped; only a target that is gone falls back to the chain.
            t->performFromView(action, view.data());
            return;
        }
        sendToChain(action, nullptr);
    });
}

uint64_t addResponder(Responder r) {
    // Tokens start at 1 and increase; removing an unknown token does nothing.
    uint64_t t = st().next++;
    st().responders[t] = std::move(r);
    return t;
}
void removeResponder(uint64_t token) { st().responders.erase(token); }
std::vector<std::string> log() { return st().log; }
// Resetting restarts tokens at 1, so a token from before a reset can later name a new responder.
void reset() { st() = State{}; }
}  // namespace Actions

namespace MainMenu {
namespace {
std::shared_ptr<Menu>& mainMenu() {
    static std::shared_ptr<Menu> m;
    return m;
}
std::shared_ptr<Menu>& windows() {
    static std::shared_ptr<Menu> m;
    return m;
}
}  // namespace
std::shared_ptr<Menu> get() { return mainMenu(); }
void set(std::shared_ptr<Menu> menu) { mainMenu() = std::move(menu); }
std::shared_ptr<Menu> windowsMenu() { return windows(); }
void setWindowsMenu(std::shared_ptr<Menu> menu) { windows() = std::move(menu); }
}  // namespace MainMenu

namespace {
QKeySequence shortcut(const MenuItem& item) {
    if (item.keyEquivalent.empty()) return {};
    // For example, key "q" with the default command mask becomes "Ctrl+Q", and with command and
    // shift it becomes "Ctrl+Shift+Q".
    QString key = QString::fromStdString(item.keyEquivalent).toUpper();
    QString prefix;
    // The Mac's Command key is Qt's Ctrl modifier name on this platform.
    if (item.keyEquivalentModifierMask & KeyMask::command) prefix += "Ctrl+";
    if (item.keyEquivalentModifierMask & KeyMask::option) prefix += "Alt+";
    if (item.keyEquivalentModifierMask & KeyMask::shift) prefix += "Shift+";
    if (item.keyEquivalentModifierMask & KeyMask::control) prefix += "Meta+";
    return QKeySequence(prefix + key);
}

void fill(QMenu* qmenu, const std::shared_ptr<Menu>& menu) {
    for (const auto& item : menu->items()) {
        if (item->separator) {
            qmenu->addSeparator();
            continue;
        }
        // A submenu becomes a nested Qt menu, built recursively. Its model's willOpen runs each
        // time Qt is about to show it, through a weak pointer, so a destroyed model is skipped.
        if (item->submenu) {
            QMenu* sub = qmenu->addMenu(QString::fromStdString(item->title));
            fill(sub, item->submenu);
            std::weak_ptr<Menu> weak = item->submenu;
            QObject::connect(sub, &QMenu::aboutToShow, sub, [weak] {
                if (auto m = weak.lock()) m->willOpen();
            });
            continue;
        }
        QAction* a = qmenu->addAction(QString::fromStdString(item->title));
        a->setShortcut(shortcut(*item));
        a->setCheckable(true);
        a->setChecked(item->on);
        a->setEnabled(item->enabled);
        a->setVisible(!item->hidden);
        std::weak_ptr<MenuItem> weak = item;
        // A Qt trigger sends the item at once, not on the next loop turn as key equivalents do.
        QObject::connect(a, &QAction::triggered, a, [weak] {
            if (auto i = weak.lock()) Actions::send(*i);
        });
    }
}
}  // namespace

QMenu* toQMenu(const std::shared_ptr<Menu>& menu) {
    auto* q = new QMenu(QString::fromStdString(menu->title()));
    fill(q, menu);
    return q;
}

QMenuBar* toQMenuBar(const std::shared_ptr<Menu>& menu) {
    auto* bar = new QMenuBar;
    for (const auto& item : menu->items()) {
        // Only items with submenus appear on the bar, each titled by the submenu's own title
        // rather than the item's.
        if (!item->submenu) continue;
        QMenu* sub = bar->addMenu(QString::fromStdString(item->submenu->title()));
        fill(sub, item->submenu);
    }
    return bar;
}

namespace ContextMenus {
namespace {
struct Popped {
    std::shared_ptr<Menu> menu;
    std::string viewClass;
};
Popped& popped() {
    static Popped p;
    return p;
}
}  // namespace

void popUp(std::shared_ptr<Menu> menu, const MouseEvent&, const std::string& viewClass) {
    // Validation runs at pop-up time, so choose sees the enabled states of that moment.
    if (menu) menu->update();
    popped() = {std::move(menu), viewClass};
}
std::shared_ptr<Menu> last() { return popped().menu; }
std::string lastViewClass() { return popped().viewClass; }
bool choose(const std::string& title) {
    auto menu = popped().menu;
    if (!menu) return false;
    auto item = menu->find(title);
    // The lookup is by title, so with duplicate titles the first item wins; a disabled or
    // separator item refuses the choice.
    if (!item || !item->enabled || item->separator) return false;
    return Actions::send(*item);
}
void reset() { popped() = {}; }
}  // namespace ContextMenus

}  // namespace platform
