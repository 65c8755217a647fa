#include "display/HUDPanel.h"

namespace murmelo {

HUDPanel::HUDPanel(const Rect& contentRect)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      record_(std::make_shared<platform::Window>(contentRect, platform::WindowStyle::nonactivatingPanel, true)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(static_cast<int>(contentRect.width), static_cast<int>(contentRect.height));
}

}  // namespace murmelo
