/*
 * Places the updater's menu entries in the application menu and picks the name they show.
 * bundleName takes the name from the bundle's info, else from its path; shownName prefers a given
 * name, then the adopted menuAppName. ensureMenu edits the live application menu in place, adding
 * a check item and the submenu built by QMStandard, and stops early when the submenu is already
 * there. menuItems returns the same pair without placing them, and menuCheck runs ensureMenu on a
 * temporary main menu and reports what went wrong.
 */
#include "update/QMUpdateExperience.h"

#include "update/QMMenuController.h"
#include "update/QMStandard.h"

#include "platform/Application.h"
#include "platform/Bundle.h"

namespace murmelo::QMUpdateExperience {

std::string bundleName() {
  // A value held as a number (a bad edit of the list) is not a text, so `info` answers nothing and
  // the next source is used.
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    if (auto value = platform::Bundle::info(key)) return *value;
  }
  // Fallback: the bundle path's last component, with trailing slashes trimmed first, so
  // "/x/Foo.app/" yields "Foo.app".
  std::string path = platform::Bundle::bundlePath();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string file = path.substr(path.find_last_of('/') + 1);
  const auto dot = file.find_last_of('.');
  // Only a dot after the first character counts as an extension: "Foo.app" becomes "Foo", while
  // ".app" stays whole.
  if (dot != std::string::npos && dot > 0) file.erase(dot);
  return file;
}

namespace {

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool beginsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string shownName(const std::optional<std::string>& given) {
    if (given) return *given;
    return menuAppName.empty() ? bundleName() : menuAppName;
}

std::shared_ptr<platform::MenuItem> checkItem() {
    auto item = platform::MenuItem::make("Check for Updates…", "checkNow", "");
    item->target = QMMenuController::shared();
    return item;
}

}  // namespace

void ensureMenu() {
    if (!addMenu || !platform::Application::exists()) return;
    const auto bar = platform::MainMenu::get();
    // The main menu's first item is taken as the application menu; without a submenu there it is
    // left alone.
    if (!bar || bar->items().empty() || !bar->items().front()->submenu) return;
    platform::Menu& appMenu = *bar->items().front()->submenu;
    auto& items = appMenu.items();
    // An existing submenu makes a repeat call do nothing, which menuCheck depends on.
    for (const auto& item : items)
        if (item->title == "Software Update") return;
    std::ptrdiff_t anchor = -1;
    for (size_t i = 0; i < items.size() && anchor < 0; ++i)
        if (beginsWith(items[i]->title, "Check for Update")) anchor = std::ptrdiff_t(i);
    // With no check item, one goes right after the first About item; with no About item, about
    // stays -1 and anchor 0 puts it at the top. Example: [About, Settings] becomes [About, Check,
    // Software Update, Settings].
    if (anchor < 0) {
        std::ptrdiff_t about = -1;
        for (size_t i = 0; i < items.size() && about < 0; ++i)
            if (beginsWith(items[i]->title, "About")) about = std::ptrdiff_t(i);
        anchor = about + 1;
        auto check = checkItem();
        check->menu = &appMenu;
        items.insert(items.begin() + anchor, check);
    }
    auto submenu = QMStandard::updateSubmenu(shownName(std::nullopt));
    submenu->menu = &appMenu;
    items.insert(items.begin() + anchor + 1, submenu);
}

std::vector<std::shared_ptr<platform::MenuItem>> menuItems(const std::optional<std::string>& appName) {
    return {checkItem(), QMStandard::updateSubmenu(shownName(appName))};
}

std::vector<std::string> menuCheck() {
    if (!platform::Application::exists())
        return {"NSApplication does not exist yet; create NSApplication.shared before the selftest"};
    auto scratch = std::make_shared<platform::Menu>("probe");
    auto appMenu = std::make_shared<platform::Menu>("App");
    appMenu->add(platform::MenuItem::make("About Probe", ""));
    auto top = platform::MenuItem::make("", "");
    top->submenu = appMenu;
    scratch->add(top);
    const auto realMenu = platform::MainMenu::get();
    const bool realAdd = addMenu;
    // The scratch menu stands in for the real one and addMenu is forced on, so ensureMenu works
    // there; both are restored before the results are read.
    platform::MainMenu::set(scratch);
    addMenu = true;
    ensureMenu();
    // The second call must find the submenu and insert nothing.
    ensureMenu();
    platform::MainMenu::set(realMenu);
    addMenu = realAdd;

    std::vector<std::string> failures;
    int count = 0;
    std::shared_ptr<platform::MenuItem> first;
    bool hasCheck = false;
    for (const auto& item : appMenu->items()) {
        // Only the first Software Update item's submenu is searched for the switches.
        if (item->title == "Software Update" && !first) first = item;
        count += item->title == "Software Update";
        hasCheck = hasCheck || beginsWith(item->title, "Check for Update");
    }
    if (count != 1)
        failures.push_back("Software Update submenu inserted " + std::to_string(count) + " times, wanted exactly 1");
    std::vector<std::string> titles;
    if (first && first->submenu)
        for (const auto& item : first->submenu->items()) titles.push_back(item->title);
    auto any = [&](const std::string& prefix) {
        for (const auto& t : titles)
            if (beginsWith(t, prefix)) return true;
        return false;
    };
    if (!any("Automatically install updates")) failures.push_back("no 'Automatically install updates' switch");
    if (!any("Install updates silently")) failures.push_back("no 'Install updates silently' switch");
    if (!hasCheck) failures.push_back("no Check for Updates item");
    return failures;
}

}  // namespace murmelo::QMUpdateExperience
