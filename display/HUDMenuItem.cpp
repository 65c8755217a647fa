#include "display/HUDMenuItem.h"

namespace murmelo {

HUDMenuItem::HUDMenuItem(const std::string& title, std::function<void()> callback, QObject* parent)
    : QAction(QString::fromStdString(title), parent), run(std::move(callback)) {
    // No key equivalent; the item is its own target.
    connect(this, &QAction::triggered, this, [this] { fire(); });
}

void HUDMenuItem::fire() {
    if (run) run();
}

}  // namespace murmelo
