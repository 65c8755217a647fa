#include "display/HUDMenuItem.h"

#include "platform/Menu.h"

namespace murmelo {

HUDMenuItem::HUDMenuItem(const std::string& title, std::function<void()> callback, QObject* parent)
    : QAction(QString::fromStdString(title), parent), run(std::move(callback)) {
    // No key equivalent; the item is its own target.
    connect(this, &QAction::triggered, this, [this] { fire(); });
}

void HUDMenuItem::fire() {
    if (run) run();
}

namespace {
struct ModelItem : platform::MenuItem, platform::MenuTarget {
    std::function<void()> run;
    bool perform(const std::string&, platform::MenuItem&) override {
        if (run) run();
        return true;
    }
};
}  // namespace

std::shared_ptr<platform::MenuItem> HUDMenuItem::item(const std::string& title, std::function<void()> run) {
    auto it = std::make_shared<ModelItem>();
    it->title = title;
    it->action = "fire:";
    it->keyEquivalent = "";
    it->run = std::move(run);
    // Its own target; whoever holds the item keeps the target alive, so the target holds no second count.
    it->target = std::shared_ptr<platform::MenuTarget>(std::shared_ptr<platform::MenuTarget>(), it.get());
    return it;
}

}  // namespace murmelo
