#pragma once
// A menu item that runs a closure when chosen.
#include <QAction>

#include <functional>
#include <memory>
#include <string>

namespace platform {
struct MenuItem;
}

namespace murmelo {

class HUDMenuItem : public QAction {
public:
    HUDMenuItem(const std::string& title, std::function<void()> run, QObject* parent = nullptr);
    std::function<void()> run;
    void fire();

    // The same item in the menu model: that title, no key equivalent, its own target; sending its
    // action runs `run`.
    static std::shared_ptr<platform::MenuItem> item(const std::string& title, std::function<void()> run);
};

}  // namespace murmelo
