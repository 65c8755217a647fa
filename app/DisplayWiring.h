#pragma once
// The session's display and recovery-card calls answered by the real recording display and card. The
// display is made on first use, so a run that never dictates builds no window.
#include <functional>
#include <string>

namespace murmelo {

// What the display's buttons do: the session's own actions.
struct DisplayActions {
    std::function<void()> cancel, confirm, submitDraft;
    std::function<void(const std::string&)> insert;
};

// Points the session's display hooks at one recording display and one recovery card, and the
// display's buttons at `actions`.
void wireDisplay(DisplayActions actions);
// Drops the display and the card (the application is ending).
void unwireDisplay();

}  // namespace murmelo
