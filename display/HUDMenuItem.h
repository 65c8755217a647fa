#pragma once
// A menu item that runs a closure when chosen.
#include <QAction>

#include <functional>
#include <string>

namespace murmelo {

class HUDMenuItem : public QAction {
public:
    HUDMenuItem(const std::string& title, std::function<void()> run, QObject* parent = nullptr);
    std::function<void()> run;
    void fire();
};

}  // namespace murmelo
