#pragma once
// Command-W closes or dismisses whatever is in front and Command-Q quits, but never while a modal
// dialog is up, for every window of the app (popovers, sheets, modal dialogs, borderless windows).
// One local key monitor acts only when the main menu would not handle the key itself.
#include <memory>
#include <optional>

#include "core/QMWindowCommandRule.h"
#include "platform/AppWindow.h"
#include "platform/LocalEvents.h"
#include "platform/Menu.h"

namespace murmelo::QMWindowCommands {

void install();
bool installed();
// One key-down to the event to pass on, or none when it was consumed.
std::optional<platform::AppKeyEvent> handle(const platform::AppKeyEvent& event);
bool menuHandles(QMWindowCommandRule::Key key, const std::shared_ptr<platform::Menu>& menu,
                 platform::AppWindow* front);
QMWindowCommandRule::Front kind(platform::AppWindow* window);
bool overridesPerformClose(const platform::AppWindow& window);
void close(platform::AppWindow& window);
void dismissModal(platform::AppWindow& window);
void dismiss(platform::AppWindow& window, bool sheet);
platform::View* escapeButton(platform::View* view);

}  // namespace murmelo::QMWindowCommands
