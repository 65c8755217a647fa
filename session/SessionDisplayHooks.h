#pragma once
// The session's calls into the recording display, the recovery card, the status item and the chips
// beside the display: each named after the display controller's own method. The application sets them
// once the display exists; until then the display is not shown (each does nothing, no draft opens) and
// the recovery card keeps its last text in `lastRecovery` so words are never simply dropped.
//
// The words, finishing and message lines go through SessionHooks::hudUpdate / hudFinishing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murmelo {

class DraftController;

struct SessionDisplayHooks {
    // ---- HUD ----
    static std::function<void()> show;
    static std::function<void()> hide;
    static std::function<void()> finishHide;
    static std::function<void()> deferHide;
    static std::function<void()> restThenHide;
    static std::function<void(bool)> setLive;                          // HUD.live
    static std::function<void(std::function<void()> undo)> showCanceled;
    static std::function<bool()> visible;                              // a panel exists and is visible
    static std::function<bool()> offscreen;                            // HUD.offscreen
    static std::function<bool()> historyOpen;
    static std::function<bool()> pointerInside;                        // the pointer lies in the panel's frame
    static std::function<bool()> compact;                              // the compact pill is the display
    static std::function<void(float)> level;                           // meter level / pill push
    // ---- drafts ----
    // HUD.beginDraft: opens the draft with these hooks, or starts a new utterance in the open one.
    using DraftFormat = std::function<std::string(const std::string& piece, const std::string& before)>;
    using DraftTidy = std::function<void(const std::string& piece, std::function<void(std::optional<std::string>)>)>;
    static std::function<void(DraftFormat, DraftTidy)> beginDraft;
    static std::function<std::shared_ptr<DraftController>()> draft;   // the open draft, nullptr when none
    static std::function<void()> endDraft;
    static std::function<bool()> draftWaiting;
    static std::function<void(bool)> setDraftWaiting;
    // syncDraftPill + refreshButtons + layoutCaption + the panel ordered to the front.
    static std::function<void()> bringDraftForward;
    // ---- recovery card, status item, chips ----
    static std::function<void(const std::string&)> recoveryShow;       // RecoveryPanel.show
    static std::function<void(bool recording)> setIcon;
    static std::function<void(const std::string& words)> micWarningShow;
    static std::function<void(double after)> micWarningDismiss;       // 0: at once
    static std::function<bool()> micWarningShowing;
    static std::function<void()> polishChipDismiss;

    static std::string lastRecovery;                                   // what the default card was given
    static void reset();
};

}  // namespace murmelo
