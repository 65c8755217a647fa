/*
 * Builds standard update menus whose items all target the shared QMMenuController, and hands that
 * controller the URLs, support address and status item it needs for its actions. `helpMenu` fills
 * the controller's links as it adds each item, then closes with `appendUpdateItems`.
 * `updateSubmenu` builds the switch rows and sets their check marks at once.
 */
#include "update/QMStandard.h"

#include "update/QMMenuController.h"
#include "update/QMUpdate.h"

#include "platform/Bundle.h"

namespace murmelo::QMStandard {

namespace {

// Each call goes through `shared()`, so the first item built also creates the controller and
// chains it into `onStatus`.
std::shared_ptr<platform::MenuItem> item(const std::string& title, const std::string& action) {
    auto made = platform::MenuItem::make(title, action, "");
    made->target = QMMenuController::shared();
    return made;
}

// A separator only after an item that is not one.
void gap(platform::Menu& menu) {
    // An empty menu or a trailing separator gets no new one. With no website, help book or release
    // notes, the first gap adds nothing.
    if (!menu.items().empty() && !menu.items().back()->separator) menu.add(platform::MenuItem::separatorItem());
}

}  // namespace

std::shared_ptr<platform::Menu> helpMenu(const std::string& appName, const std::optional<std::string>& website,
                                         const std::optional<std::string>& supportEmail,
                                         const std::optional<std::string>& releaseNotes) {
    auto controller = QMMenuController::shared();
    auto menu = std::make_shared<platform::Menu>("Help");
    // A help book alone is enough for this item. `openHelp` then uses the book and falls back to
    // the website only without one.
    if (website || platform::Bundle::info("CFBundleHelpBookName")) menu->add(item(appName + " Help", "openHelp"));
    if (releaseNotes) {
        controller->releaseNotesURL = releaseNotes;
        menu->add(item("What's New", "openReleaseNotes"));
    }
    gap(*menu);
    if (website) {
        controller->websiteURL = website;
        menu->add(item(appName + " Website", "openWebsite"));
    }
    if (supportEmail) {
        controller->supportEmail = supportEmail;
        // The app name is stored only here, because the support mail's subject is the only place
        // that reads it.
        controller->appName = appName;
        menu->add(item("Contact Support…", "contactSupport"));
    }
    gap(*menu);
    appendUpdateItems(*menu);
    return menu;
}

std::shared_ptr<platform::MenuItem> updateSubmenu(const std::string& appName) {
    auto top = platform::MenuItem::make("Software Update", "", "");
    auto sub = std::make_shared<platform::Menu>("Software Update");
    // A row with an empty action stands for a separator. It divides the master switch from the
    // four single switches.
    const std::pair<std::string, std::string> rows[] = {
        {"Automatically keep " + appName + " up to date", "updToggleMaster"},
        {"", ""},
        {"Automatically check for updates", "updToggleCheck"},
        {"Automatically download updates", "updToggleDownload"},
        {"Automatically install updates", "updToggleInstall"},
        {"Install updates silently, even while I'm using " + appName, "updToggleSilent"},
    };
    for (const auto& [title, action] : rows) {
        if (action.empty()) sub->add(platform::MenuItem::separatorItem());
        else sub->add(item(title, action));
    }
    auto controller = QMMenuController::shared();
    // Sets the marks now, so the submenu is correct even before it is first opened.
    controller->menuNeedsUpdate(*sub);
    sub->setDelegate(controller);
    top->submenu = sub;
    return top;
}

void appendUpdateItems(platform::Menu& menu) {
    menu.add(item("Check for Updates…", "checkNow"));
    auto status = platform::MenuItem::make(QMMenuController::statusLine(), "", "");
    status->enabled = false;
    menu.add(status);
    // Only the most recently appended status line follows later reports. An earlier menu keeps its
    // last title.
    QMMenuController::shared()->statusMenuItem = status;
}

}  // namespace murmelo::QMStandard
