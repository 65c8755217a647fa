#pragma once
// Which window record a Qt widget is drawn in. A window's top-level widget is attached to its
// AppWindow; any widget inside it then has a window and a frame in Mac screen space (the one place
// where Qt's top-left coordinates meet the Mac's bottom-left ones).
#include <optional>

#include "platform/AppWindow.h"

class QWidget;

namespace platform::WidgetWindows {

void attach(QWidget* topLevel, AppWindow* window);
void detach(QWidget* topLevel);
// The window that holds `w` (through its top-level widget); none when `w` is in no attached window.
AppWindow* windowOf(const QWidget* w);
// The top-level widget attached to `window` (its content view), or none.
QWidget* widgetOf(const AppWindow* window);
// `w`'s bounds in Mac screen space: its place inside the top-level widget, measured from the window
// frame's top-left corner. None when `w` is in no attached window.
std::optional<Rect> screenRect(const QWidget* w);

}  // namespace platform::WidgetWindows
