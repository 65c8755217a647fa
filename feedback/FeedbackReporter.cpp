/*
 * Runs the screenshot offer as a two-state machine on the shared reporter. The watcher's callback
 * calls offer, which checks mute, an open composer and spacing, captures a snapshot, switches to
 * offering, shows the banner and arms an 8-second dismiss timer. act and dismiss return to idle
 * and hide the banner; act then hands off to a registered handler or opens the composer and starts
 * a diagnostics upload. Each state change notifies observers through changed, and deferred
 * callbacks hold alive_ weakly, doing nothing once it is gone or null.
 */
#include "feedback/FeedbackReporter.h"

#include "feedback/Feedback.h"
#include "feedback/FeedbackBannerPanel.h"
#include "feedback/FeedbackComposerWindow.h"
#include "platform/Clock.h"
#include "platform/ProcessInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace murmelo {

namespace {

bool envIsOne(const char* name) {
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "1") == 0;
}

bool hasArgument(const char* argument) {
    const auto args = platform::ProcessInfo::arguments();
    return std::find(args.begin(), args.end(), argument) != args.end();
}

std::optional<bool>& envMutedCache() {
    static std::optional<bool> cached;
    return cached;
}

}  // namespace

FeedbackReporter& FeedbackReporter::shared() {
    static auto* reporter = new FeedbackReporter();  // lives for the process, as its watch does
    return *reporter;
}

// alive_ points at this reporter; every callback that can run later captures it weakly rather than
// capturing this.
FeedbackReporter::FeedbackReporter() : alive_(std::make_shared<FeedbackReporter*>(this)) {
    watcher_.onScreenshot = [weak = std::weak_ptr<FeedbackReporter*>(alive_)] {
        auto self = weak.lock();
        if (self && *self) (*self)->offer(Trigger::screenshot);
    };
}

int FeedbackReporter::observe(std::function<void()> changed) {
    observers_[nextObserver_] = std::move(changed);
    // Tokens start at 1 and only grow, so a removed token is not handed out again.
    return nextObserver_++;
}

void FeedbackReporter::unobserve(int token) { observers_.erase(token); }

void FeedbackReporter::changed() {
    // Iterates a copy, so an observer may observe or unobserve during the call; one removed
    // mid-loop still runs this once.
    for (const auto& [token, observer] : std::map<int, std::function<void()>>(observers_))
        if (observer) observer();
}

bool FeedbackReporter::envMuted() {
    auto& cached = envMutedCache();
    // Read on the first call and cached until reloadSwitchesForTesting; later changes to the
    // environment go unseen.
    if (!cached) cached = envIsOne("FEEDBACK_QA_MUTE") || hasArgument("-FeedbackQAMute");
    return *cached;
}

void FeedbackReporter::reloadSwitchesForTesting() { envMutedCache().reset(); }

bool FeedbackReporter::qaOfferRequested() { return hasArgument("-FeedbackQAOffer") || envIsOne("FEEDBACK_QA_OFFER"); }

bool FeedbackReporter::muted() const {
    // A host setting wins either way, so false overrides a QA mute.
    if (Feedback::suppressPrompts) return *Feedback::suppressPrompts;
    return envMuted();
}

void FeedbackReporter::activate() {
    shared().watcher_.start();
    Feedback::refreshRewards();
    if (qaOfferRequested()) {
        // Passes every rule of an offer except the watcher's own (front state, freshness, pause).
        platform::RunLoop::main().postAfter(qaOfferDelaySeconds, [] { shared().offer(Trigger::screenshot); });
    }
}

void FeedbackReporter::offer(Trigger trigger) {
    const std::string raw = rawValue(trigger);
    if (muted()) {
        Feedback::log(raw + ": feedback banner MUTED");
        return;
    }
    if (FeedbackComposerWindow::isOpen()) {
        Feedback::log(raw + ": composer already open, no banner");
        return;
    }
    const double now = platform::Clock::now();
    // Uses <=, so offers 2 s or less after the last one are dropped silently; minus infinity lets
    // the first through. Example: offered at 100.0, a trigger at 102.0 is dropped and one at 102.1
    // is taken.
    if (now - lastOfferedAt_ <= offerSpacingSeconds) return;
    lastOfferedAt_ = now;
    Feedback::log(raw + ": taken, feedback offered");
    // Taken before the banner shows, so the picture is of the window as the person saw it.
    snapshot_ = Feedback::captureWindowSnapshot(FeedbackBannerPanel::anchorWindow());
    phase_ = Phase::offering(trigger);
    changed();
    // A better picture may follow from the provider; it counts only while the offer stands (asked
    // once the offer is up, so an answer given at once finds it).
    if (Feedback::snapshotProvider) {
        Feedback::snapshotProvider([weak = std::weak_ptr<FeedbackReporter*>(alive_)](std::optional<std::string> bytes) {
            auto apply = [weak, bytes = std::move(bytes)] {
                auto self = weak.lock();
                // A missing or empty picture, or one arriving after the offer ended, leaves the
                // captured snapshot as it is.
                if (!self || !*self || !bytes || bytes->empty() || (*self)->phase_.isIdle()) return;
                (*self)->snapshot_ = *bytes;
                (*self)->changed();
            };
            // Answers from other threads are posted, so reporter state changes only on the main
            // loop.
            if (platform::RunLoop::isMainThread())
                apply();
            else
                platform::RunLoop::main().post(std::move(apply));
        });
    }
    FeedbackBannerPanel::shared().show();
    // Every accepted offer restarts the timer at 8 seconds.
    armDismiss(dismissAfterSeconds);
}

void FeedbackReporter::cancelDismiss() {
    if (dismissTask_) platform::RunLoop::main().cancel(*dismissTask_);
    dismissTask_.reset();
}

void FeedbackReporter::armDismiss(double seconds) {
    cancelDismiss();
    // The fired timer clears its own id before dismissing, so cancelDismiss inside dismiss does
    // not cancel a timer that already ran.
    dismissTask_ = platform::RunLoop::main().postAfter(seconds, [weak = std::weak_ptr<FeedbackReporter*>(alive_)] {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->dismissTask_.reset();
        (*self)->dismiss("timed out");
    });
}

void FeedbackReporter::dismiss(const std::string& reason) {
    // Returning early while idle keeps the log to real dismissals and spares observers an empty
    // change.
    if (phase_.isIdle()) return;
    cancelDismiss();
    Feedback::log("feedback: banner dismissed (" + reason + ")");
    phase_ = Phase::idle();
    // Dismissing drops the snapshot; act keeps it when handing off to a handler.
    snapshot_.reset();
    changed();
    FeedbackBannerPanel::shared().hide();
}

void FeedbackReporter::act() {
    if (phase_.isIdle()) return;
    cancelDismiss();
    phase_ = Phase::idle();
    changed();
    FeedbackBannerPanel::shared().hide();
    // The handler is copied before the call, so one that unregisters itself, clearing handler_,
    // can still run to its end.
    if (handler_) {
        Feedback::log("feedback: handing off to the surface's own reporting sheet");
        auto handler = handler_;
        handler();  // the snapshot stays for that sheet
        return;
    }
    Feedback::log("feedback: opening the sheet (comment + optional diagnostics)");
    // Cleared so the new composer cannot show an earlier upload's code; the upload's callback sets
    // it when a code arrives.
    Feedback::composerDiagCode.reset();
    FeedbackComposerWindow::present(FeedbackIntent::Kind::idea, snapshot_);
    // After presenting, the reporter's own snapshot is dropped and observers are told a second
    // time.
    snapshot_.reset();
    changed();
    if (Feedback::diagnosticsUploader) {
        Feedback::diagnosticsUploader("user-report", [](std::optional<std::string> code) {
            auto record = [code = std::move(code)] {
                if (code) {
                    Feedback::composerDiagCode = *code;
                    Feedback::log("feedback: diagnostics bundle uploaded, code=" + *code);
                } else {
                    Feedback::log("feedback: diagnostics bundle upload FAILED (sheet unaffected)");
                }
            };
            if (platform::RunLoop::isMainThread())
                record();
            else
                platform::RunLoop::main().post(std::move(record));
        });
    }
}

void FeedbackReporter::setHandler(const std::string& key, std::function<void()> handler) {
    // A new handler replaces whichever key held the slot before.
    if (handler) {
        handlerKey_ = key;
        handler_ = std::move(handler);
        return;
    }
    // Clearing under a different key leaves the current handler in place, so a stale key cannot
    // remove a newer registration.
    if (handlerKey_ && *handlerKey_ == key) {
        handlerKey_.reset();
        handler_ = nullptr;
    }
}

void FeedbackReporter::resetForTesting() {
    // The watch too, as before activation: a watch left running hears every later screenshot batch.
    watcher_.stop();
    cancelDismiss();
    phase_ = Phase::idle();
    snapshot_.reset();
    // Back to minus infinity, so the next offer passes the spacing check at once.
    lastOfferedAt_ = -std::numeric_limits<double>::infinity();
    changed();
    FeedbackBannerPanel::shared().hide();
}

}  // namespace murmelo
