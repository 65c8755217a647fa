// The main menu the app installs at launch (six menus), the settings-section action, item validation
// and the answer to a Dock-icon reopen.
#include "app/AppDelegate.h"

#include "app/LaunchNeighbours.h"
#include "feedback/FeedbackMenu.h"
#include "update/QMStandard.h"
#include "window/MurmeloWindow.h"
#include "window/Pane.h"

#include "core/AppPresence.h"

#include <array>
#include <cstdlib>
#include <optional>

namespace murmelo {

namespace {
using platform::KeyMask::command;
using platform::KeyMask::shift;
using platform::MenuItem;

// The product's website: "MURMELO_WEBSITE_URL" when set and not empty, else the maker's own site.
std::optional<std::string> productWebsite() {
    // The environment value wins only when it is set and not empty; an empty variable falls back
    // to the built-in site. A value is always returned, so the Help menu always gets a website.
    const char* configured = std::getenv("MURMELO_WEBSITE_URL");
    if (configured && *configured) return std::string(configured);
    return std::string("https://murmelo.app");
}

const char* upArrow = "\xEF\x9C\x80";    // the up-arrow function key
const char* downArrow = "\xEF\x9C\x81";  // the down-arrow function key

// Every item gets Command as its modifier unless a mask is passed, so each single-letter key
// becomes a Command shortcut.
std::shared_ptr<MenuItem> item(const std::string& title, const std::string& action, const std::string& key,
                               std::shared_ptr<platform::MenuTarget> target, uint64_t mask = command) {
    auto i = MenuItem::make(title, action, key);
    i->target = std::move(target);
    i->keyEquivalentModifierMask = mask;
    return i;
}
// A top-level item carries no action; only its submenu matters. The first and last menus on the
// bar are given empty titles.
std::shared_ptr<MenuItem> top(const std::string& title, std::shared_ptr<platform::Menu> sub) {
    auto i = MenuItem::make(title, "");
    i->submenu = std::move(sub);
    return i;
}
}  // namespace

void AppDelegate::buildMainMenu() {
    // A single target is made and shared by every item aimed at the delegate. The validation pass
    // below finds those items by comparing against this pointer, so a separate target per item
    // would leave them unvalidated.
    auto self = menuTarget();
    auto bar = std::make_shared<platform::Menu>("Main");

    auto app = std::make_shared<platform::Menu>("");
    app->add(item("About Murmelo", "orderFrontStandardAboutPanel:", "", nullptr));
    app->add(MenuItem::separatorItem());
    app->add(item("Settings…", "openSettings", ",", self));
    app->add(item("Permissions…", "openPermissions", "", self));
    app->add(item("Check Connections…", "checkConnections", "", self));
    app->add(AppPresence::shared().showInMenuItem());
    app->add(MenuItem::separatorItem());
    app->add(item("Hide Murmelo", "hide:", "h", nullptr));
    app->add(item("Quit Murmelo", "terminate:", "q", nullptr));
    bar->add(top("", app));

    auto edit = std::make_shared<platform::Menu>("Edit");
    edit->add(item("Undo", "undo:", "z", nullptr));
    // Redo uses uppercase "Z" with Shift added to Command.
    edit->add(item("Redo", "redo:", "Z", nullptr, command | shift));
    edit->add(MenuItem::separatorItem());
    edit->add(item("Cut", "cut:", "x", nullptr));
    edit->add(item("Copy", "copy:", "c", nullptr));
    edit->add(item("Paste", "paste:", "v", nullptr));
    edit->add(item("Select All", "selectAll:", "a", nullptr));
    bar->add(top("Edit", edit));

    auto window = std::make_shared<platform::Menu>("Window");
    window->add(item("Close", "performClose:", "w", nullptr));
    window->add(item("Minimize", "performMiniaturize:", "m", nullptr));
    window->add(MenuItem::separatorItem());
    window->add(AppPresence::shared().openWindowMenuItem());
    bar->add(top("Window", window));

    auto go = std::make_shared<platform::Menu>("Go");
    for (const Pane pane : Panes::allCases()) {
        // Each pane's digit shortcut comes from `shortcutNumber`, and the pane's raw value rides
        // on the item, so the action knows which pane was chosen.
        auto i = item(Panes::title(pane), "showPane:", std::to_string(Panes::shortcutNumber(pane)), self);
        i->representedObject = rawValue(pane);
        go->add(i);
    }
    go->add(MenuItem::separatorItem());
    auto previous = item("Previous Section", "stepPane:", upArrow, self, command | shift);
    // The tag carries the direction: -1 steps up and 1 steps down. Both steps need Command-Shift.
    previous->tag = -1;
    go->add(previous);
    auto next = item("Next Section", "stepPane:", downArrow, self, command | shift);
    next->tag = 1;
    go->add(next);
    go->add(MenuItem::separatorItem());
    go->add(item("Find in dictations", "focusSearch", "f", self));
    go->add(item("Reload", "reloadWindow", "r", self));
    bar->add(top("Go", go));

    auto essentials = std::make_shared<platform::Menu>("Essentials");
    // Each pair is the item's title and the settings section it opens. `showSetting` reads the
    // section back from `representedObject`, and "Polish" goes to the style pane instead.
    for (auto [title, section] : {std::pair{"Shortcuts", "Listening"}, std::pair{"Speech model", "Accuracy"},
                                  std::pair{"Polish", "Polish"}}) {
        auto i = item(title, "showSetting:", "", self);
        i->representedObject = std::string(section);
        essentials->add(i);
    }
    bar->add(top("Essentials", essentials));

    // The updater kit's standard Help menu (help, website, the update items), then the feedback item.
    auto help = QMStandard::helpMenu("Murmelo", productWebsite(), std::nullopt, std::nullopt);
    help->add(MenuItem::separatorItem());
    // The feedback hub's place in the Help menu.
    help->add(FeedbackMenu::item());
    bar->add(top("", help));

    // Walks one level of submenus and attaches validation only to items aimed at the delegate.
    // Each closure holds the delegate weakly and answers false once the delegate is gone.
    for (auto& top : bar->items())
        if (top->submenu)
            for (auto& i : top->submenu->items())
                if (i->target == self)
                    i->validate = [w = weak()](const MenuItem& it) {
                        auto d = w.lock();
                        return d && d->validateMenuItem(it);
                    };
    // The bar is kept on the delegate, and the Window menu is also handed to the platform as the
    // windows menu.
    mainMenu_ = bar;
    platform::MainMenu::set(bar);
    platform::MainMenu::setWindowsMenu(window);
}

bool AppDelegate::validateMenuItem(const platform::MenuItem& item) const {
    // Every other item is always enabled. The section-stepping items are enabled only while the
    // hook is set and answers true.
    if (item.action != "stepPane:") return true;
    return LaunchNeighbours::mainWindowKeyAndNotEditing && LaunchNeighbours::mainWindowKeyAndNotEditing();
}

void AppDelegate::showSetting(const platform::MenuItem& item) {
    // A missing or non-string represented object makes the action do nothing.
    const auto* section = std::any_cast<std::string>(&item.representedObject);
    if (!section) return;
    // "Polish" switches to the cleanup tab and opens the "style" pane; no section request is
    // posted.
    if (*section == "Polish") {
        if (LaunchNeighbours::styleCleanupTab) LaunchNeighbours::styleCleanupTab(true);
        if (LaunchNeighbours::mainWindowShow) LaunchNeighbours::mainWindowShow("style");
        return;
    }
    // Any other section opens the settings pane first and then posts its name. Example: "Accuracy"
    // posts {"section":"Accuracy"}.
    if (LaunchNeighbours::mainWindowShow) LaunchNeighbours::mainWindowShow("settings");
    platform::NotificationCenter::defaultCenter().post(MurmeloWindow::settingsSectionRequested, {},
                                                       nlohmann::json{{"section", *section}});
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
    // The visible-windows flag is ignored: the reopen always goes to AppPresence and is always
    // reported as handled.
    AppPresence::shared().reopen();
    return true;
}

}  // namespace murmelo
