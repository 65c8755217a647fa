#pragma once
// The session's display and recovery-card calls answered by the real recording display and card. The
// display is made on first use, so a run that never dictates builds no window.
#include <memory>

namespace murmelo {

class DictationSession;

// Points the session's display hooks at one recording display and one recovery card, and the
// display's buttons back at the session (held weakly: a session that is gone ignores them).
void wireDisplay(const std::shared_ptr<DictationSession>& session);
// Drops the display and the card (the application is ending).
void unwireDisplay();

}  // namespace murmelo
