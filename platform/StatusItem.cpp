/*
 * Keeps a process-wide list of status items and a text log of each change, both behind one mutex.
 * StatusBar::add numbers a new item by its place in the list and takes up any pending no-button
 * request from StatusBarScript; each setter on an item stores its value, then appends a line
 * through note. Readers get copies, and reset empties everything, so numbering restarts at 1.
 */
#include "platform/StatusItem.h"

#include "platform/Menu.h"

#include <mutex>

namespace platform {

namespace {
struct Bar {
    std::mutex m;
    std::vector<std::shared_ptr<StatusItem>> items;
    std::vector<std::string> log;
    bool nextWithoutButton = false;
};
// Created on first call, so the shared state exists before any item or test touches it.
Bar& bar() {
    static Bar b;
    return b;
}
void note(const StatusItem& item, const std::string& what) {
    std::lock_guard<std::mutex> g(bar().m);
    bar().log.push_back("item " + std::to_string(item.number()) + " " + what);
}
}  // namespace

struct StatusBarAccess {
    static void number(StatusItem& i, int n) { i.number_ = n; }
    static void noButton(StatusItem& i) { i.hasButton_ = false; }
};

void StatusItem::setImage(const StatusItemImage& image) {
    if (!hasButton_) return;  // the image lives on the button
    image_ = image;
    note(*this, "image " + image.symbolName + (image.isTemplate ? " template" : "") +
                    (image.tint ? " tint " + *image.tint : "") + " \"" + image.accessibilityDescription + "\"");
}

void StatusItem::setMenu(std::shared_ptr<Menu> menu) {
    menu_ = std::move(menu);
    note(*this, "menu " + (menu_ ? std::to_string(menu_->items().size()) + " items" : std::string("none")));
}

void StatusItem::setAutosaveName(const std::string& name) {
    autosaveName_ = name;
    note(*this, "autosave " + name);
}

void StatusItem::setVisible(bool visible) {
    visible_ = visible;
    note(*this, visible ? "shown" : "hidden");
}

namespace StatusBar {
std::shared_ptr<StatusItem> add() {
    auto item = std::make_shared<StatusItem>();
    bool noButton = false;
    {
        std::lock_guard<std::mutex> g(bar().m);
        bar().items.push_back(item);
        // Numbers are 1-based positions: the third item added since the last reset is item 3.
        StatusBarAccess::number(*item, static_cast<int>(bar().items.size()));
        noButton = bar().nextWithoutButton;
        bar().nextWithoutButton = false;
    }
    // The lock is already released here because note takes the same non-recursive mutex; calling
    // note inside the block above would deadlock.
    if (noButton) StatusBarAccess::noButton(*item);
    note(*item, noButton ? "added without button" : "added");
    return item;
}

std::vector<std::shared_ptr<StatusItem>> items() {
    std::lock_guard<std::mutex> g(bar().m);
    return bar().items;
}
}  // namespace StatusBar

namespace StatusBarScript {
void nextItemWithoutButton() {
    std::lock_guard<std::mutex> g(bar().m);
    bar().nextWithoutButton = true;
}
std::vector<std::string> log() {
    std::lock_guard<std::mutex> g(bar().m);
    return bar().log;
}
void reset() {
    std::lock_guard<std::mutex> g(bar().m);
    bar().items.clear();
    bar().log.clear();
    bar().nextWithoutButton = false;
}
}  // namespace StatusBarScript

}  // namespace platform
