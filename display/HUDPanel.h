#pragma once
// The caption's window: a floating panel that never activates the application but can take the
// keyboard for a draft. Its window-server record carries the panel facts in Mac screen space.
#include <QWidget>

#include <memory>

#include "display/Geometry.h"
#include "platform/Window.h"

namespace murmelo {

class HUDPanel : public QWidget {
public:
    explicit HUDPanel(const Rect& contentRect);
    bool canBecomeKey() const { return true; }
    const std::shared_ptr<platform::Window>& record() const { return record_; }

private:
    std::shared_ptr<platform::Window> record_;
};

}  // namespace murmelo
