#pragma once
// Menus as models: items with their action names, targets, key equivalents, tags, states and
// submenus; a delegate that fills or refreshes a menu before it opens; the application's main menu
// and its windows menu. toQMenuBar() turns a model into Qt menus whose triggers send the actions.
// A menu that is open tracks the pointer: it has a highlighted item, answers key equivalents (hidden
// items too when they allow it) and closes when its tracking is cancelled. Items may carry a custom
// row view, a tool tip and a represented object of any type.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"

class QMenu;
class QMenuBar;
class QWidget;

namespace platform {

class Menu;
struct MenuItem;

// An object that answers actions (the Mac's target of a menu item) and may be a menu's delegate.
class MenuTarget {
public:
    virtual ~MenuTarget() = default;
    // True when the action was handled.
    virtual bool perform(const std::string& action, MenuItem& sender) = 0;
    virtual bool respondsToMenuNeedsUpdate() const { return false; }
    virtual void menuNeedsUpdate(Menu&) {}
    // An action whose sender is a view rather than an item (a strip of several click targets).
    virtual bool performFromView(const std::string& /*action*/, QWidget* /*sender*/) { return false; }
};

namespace KeyMask {
constexpr uint64_t shift = 1ull << 17;
constexpr uint64_t control = 1ull << 18;
constexpr uint64_t option = 1ull << 19;
constexpr uint64_t command = 1ull << 20;
}  // namespace KeyMask

struct MenuItem {
    std::string title;
    std::string action;                  // "performClose:", "" for none
    std::shared_ptr<MenuTarget> target;  // none: the action goes up the responder chain
    std::string keyEquivalent;
    uint64_t keyEquivalentModifierMask = KeyMask::command;
    int tag = 0;
    bool on = false;  // the item's state (check mark)
    bool hidden = false;
    bool allowsKeyEquivalentWhenHidden = false;
    bool enabled = true;
    bool separator = false;
    std::shared_ptr<Menu> submenu;
    std::any representedObject;  // empty: none
    std::string toolTip;
    // The menu that holds the item (set by Menu::add, cleared when that menu goes).
    Menu* menu = nullptr;
    // Validation when the menu updates (the responder that would take the action says yes or no).
    std::function<bool(const MenuItem&)> validate;

    static std::shared_ptr<MenuItem> make(std::string title, std::string action, std::string key = "");
    static std::shared_ptr<MenuItem> separatorItem();

    ~MenuItem();
    // The custom view drawn in place of the title; the view can then find this item.
    void setView(std::shared_ptr<QWidget> view);
    QWidget* view() const { return view_.get(); }

private:
    std::shared_ptr<QWidget> view_;
};

// The item whose custom view `view` is (none when it is in no item).
MenuItem* enclosingMenuItem(const QWidget* view);

class Menu {
public:
    explicit Menu(std::string title = "") : title_(std::move(title)) {}
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;
    const std::string& title() const { return title_; }
    std::vector<std::shared_ptr<MenuItem>>& items() { return items_; }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    MenuItem& add(std::shared_ptr<MenuItem> item);
    std::shared_ptr<MenuItem> find(const std::string& title) const;
    void setDelegate(std::shared_ptr<MenuTarget> d) { delegate_ = std::move(d); }
    MenuTarget* delegate() const { return delegate_.get(); }
    // Items validate themselves (enabled follows each item's validation).
    void update();
    // What opening it does: the delegate refreshes it, then it updates.
    void willOpen();

    // Tracking: open() starts it (as a click on the status item does), cancelTracking() closes the
    // menu at once. The highlighted item follows the pointer and the arrow keys while it is open.
    void open();
    bool isTracking() const { return tracking_; }
    void cancelTracking();
    int trackingCancels() const { return cancels_; }
    MenuItem* highlightedItem() const { return tracking_ ? highlighted_ : nullptr; }
    void highlight(MenuItem* item) { highlighted_ = item; }
    // A key press with modifiers while the menu is open: the first enabled item with that key
    // equivalent (a hidden one only when it allows it) closes the menu and sends its action on the
    // next loop turn. False when no item answers.
    bool performKeyEquivalent(const std::string& key, uint64_t modifiers = KeyMask::command);
    // One line per item: the title (or, for an item with a view, the text the view gives in its
    // "menuDump" property), key, action, target, represented object, tool tip and flags.
    std::string dump() const;

private:
    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    std::shared_ptr<MenuTarget> delegate_;
    bool tracking_ = false;
    int cancels_ = 0;
    MenuItem* highlighted_ = nullptr;
};

// Sending an action: to the item's target, else up the responder chain (the handlers registered
// here, newest first). Every send is logged as "action -> target" or "action -> chain".
namespace Actions {
bool send(MenuItem& item);
bool sendToChain(const std::string& action, MenuItem* sender = nullptr);
// On the next turn of the main loop: the item's action to its target (or up the chain); the item is
// held weakly until then.
void sendLater(const std::shared_ptr<MenuItem>& item);
// On the next turn: `action` to `target` with a view as the sender; when the target is gone by then,
// up the responder chain. The view is held weakly (a guarded pointer).
void sendLater(const std::string& action, std::weak_ptr<MenuTarget> target, QWidget* sender);
using Responder = std::function<bool(const std::string& action)>;
uint64_t addResponder(Responder r);
void removeResponder(uint64_t token);
std::vector<std::string> log();
void reset();
}  // namespace Actions

// Menus popped up for a mouse event in a view (the Mac's context-menu pop-up). The person's choice is
// scripted: `choose` sends the item's action as a click on it would.
namespace ContextMenus {
void popUp(std::shared_ptr<Menu> menu, const MouseEvent& event, const std::string& viewClass);
// The menu popped up last and the view class it was for; none before any.
std::shared_ptr<Menu> last();
std::string lastViewClass();
bool choose(const std::string& title);  // false when the last menu has no such enabled item
void reset();
}  // namespace ContextMenus

namespace MainMenu {
std::shared_ptr<Menu> get();
void set(std::shared_ptr<Menu> menu);
std::shared_ptr<Menu> windowsMenu();
void setWindowsMenu(std::shared_ptr<Menu> menu);
}  // namespace MainMenu

// Qt menus for a model: each top-level item becomes a menu of the bar; triggering a Qt action
// sends the item's action. Key equivalents become shortcuts.
QMenuBar* toQMenuBar(const std::shared_ptr<Menu>& menu);
QMenu* toQMenu(const std::shared_ptr<Menu>& menu);

}  // namespace platform
