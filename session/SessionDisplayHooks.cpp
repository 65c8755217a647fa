/*
 * Defines the session's display hooks as replaceable static functions, and gives each one a
 * default at static initialization, so a call made before anything is assigned finds a callable
 * hook. By default, actions do nothing and every yes/no query answers false. `draft` returns an
 * empty pointer. `recoveryShow` stores its text in `lastRecovery`, where it can be read back.
 */
#include "session/SessionDisplayHooks.h"

namespace murmelo {

std::function<void()> SessionDisplayHooks::show;
std::function<void()> SessionDisplayHooks::hide;
std::function<void()> SessionDisplayHooks::finishHide;
std::function<void()> SessionDisplayHooks::deferHide;
std::function<void()> SessionDisplayHooks::restThenHide;
std::function<void(bool)> SessionDisplayHooks::setLive;
std::function<void(std::function<void()>)> SessionDisplayHooks::showCanceled;
std::function<bool()> SessionDisplayHooks::visible;
std::function<bool()> SessionDisplayHooks::offscreen;
std::function<bool()> SessionDisplayHooks::historyOpen;
std::function<bool()> SessionDisplayHooks::pointerInside;
std::function<bool()> SessionDisplayHooks::compact;
std::function<void(float)> SessionDisplayHooks::level;
std::function<void(SessionDisplayHooks::DraftFormat, SessionDisplayHooks::DraftTidy)> SessionDisplayHooks::beginDraft;
std::function<std::shared_ptr<DraftController>()> SessionDisplayHooks::draft;
std::function<void()> SessionDisplayHooks::endDraft;
std::function<bool()> SessionDisplayHooks::draftWaiting;
std::function<void(bool)> SessionDisplayHooks::setDraftWaiting;
std::function<void()> SessionDisplayHooks::bringDraftForward;
std::function<void(const std::string&)> SessionDisplayHooks::recoveryShow;
std::function<void(bool)> SessionDisplayHooks::setIcon;
std::function<void(const std::string&)> SessionDisplayHooks::micWarningShow;
std::function<void(double)> SessionDisplayHooks::micWarningDismiss;
std::function<bool()> SessionDisplayHooks::micWarningShowing;
std::function<void()> SessionDisplayHooks::polishChipDismiss;
std::string SessionDisplayHooks::lastRecovery;

// Restores every default and empties `lastRecovery`, so a test can start again from a known state.
void SessionDisplayHooks::reset() {
    show = hide = finishHide = deferHide = restThenHide = polishChipDismiss = bringDraftForward = endDraft = [] {};
    setLive = [](bool) {};
    showCanceled = [](std::function<void()>) {};
    visible = offscreen = historyOpen = pointerInside = compact = draftWaiting = micWarningShowing = [] { return false; };
    level = [](float) {};
    beginDraft = [](DraftFormat, DraftTidy) {};
    draft = [] { return std::shared_ptr<DraftController>(); };
    setDraftWaiting = [](bool) {};
    lastRecovery.clear();
    // The default keeps only the last text shown, replacing any earlier one.
    recoveryShow = [](const std::string& text) { lastRecovery = text; };
    setIcon = [](bool) {};
    micWarningShow = [](const std::string&) {};
    micWarningDismiss = [](double) {};
}

namespace {
// The comma expression runs `reset` while this file's statics are initialized, so nobody has to
// call it first.
const bool installed = (SessionDisplayHooks::reset(), true);
}

}  // namespace murmelo
