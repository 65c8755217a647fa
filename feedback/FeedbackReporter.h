#pragma once
// The screenshot offer: the one shared reporter owns the screenshot watch, decides whether a banner
// may be shown, photographs the window the banner belongs to, drives the banner's panel and hands
// over to the composer (or to a host's own reporting sheet). Main loop only; every timer is on the
// platform clock.
#include "feedback/FeedbackScreenshotWatcher.h"
#include "platform/RunLoop.h"

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace murmelo {

class FeedbackReporter {
public:
    enum class Trigger { screenshot, shake };
    static const char* rawValue(Trigger t) { return t == Trigger::screenshot ? "screenshot" : "shake"; }
    static const char* title(Trigger t) { return t == Trigger::screenshot ? "Screenshot taken" : "Shake detected"; }
    static const char* symbol(Trigger t) {
        return t == Trigger::screenshot ? "camera.viewfinder" : "iphone.gen3.radiowaves.left.and.right";
    }

    // Idle (no banner) or offering for a trigger.
    class Phase {
    public:
        static Phase idle() { return Phase(); }
        static Phase offering(Trigger t) { return Phase(t); }
        bool isIdle() const { return !trigger_; }
        std::optional<Trigger> trigger() const { return trigger_; }
        bool operator==(const Phase&) const = default;

    private:
        Phase() = default;
        explicit Phase(Trigger t) : trigger_(t) {}
        std::optional<Trigger> trigger_;
    };

    static constexpr const char* rewardsLine = "Ideas we build and bugs we confirm earn $10.";
    static constexpr double offerSpacingSeconds = 2;
    static constexpr double dismissAfterSeconds = 8;
    static constexpr double qaOfferDelaySeconds = 2.0;

    static FeedbackReporter& shared();

    // ---- state (published: observers hear of every change) ----
    const Phase& phase() const { return phase_; }
    bool offering() const { return !phase_.isIdle(); }
    const std::optional<std::string>& snapshot() const { return snapshot_; }
    double lastOfferedAt() const { return lastOfferedAt_; }
    FeedbackScreenshotWatcher& watcher() { return watcher_; }
    bool hasHandler() const { return static_cast<bool>(handler_); }
    int observe(std::function<void()> changed);
    void unobserve(int token);

    // The host's override when set, else the process's QA switch.
    bool muted() const;
    // "FEEDBACK_QA_MUTE" exactly "1" or the argument "-FeedbackQAMute"; read once per process.
    static bool envMuted();
    // "-FeedbackQAOffer" among the arguments or "FEEDBACK_QA_OFFER" exactly "1".
    static bool qaOfferRequested();

    // Starts the watch (once), refreshes the rewards copy and, under the QA switch, schedules an offer.
    static void activate();
    void offer(Trigger trigger);
    // The person accepted ("Tell us"); nothing while idle.
    void act();
    // Takes the banner away and logs why; nothing while idle.
    void dismiss(const std::string& reason);
    // With a function: registers it under `key`. Without: unregisters only the same key's.
    void setHandler(const std::string& key, std::function<void()> handler);
    void resetForTesting();
    // The QA mute switch read again from the environment and arguments (tests).
    static void reloadSwitchesForTesting();

private:
    FeedbackReporter();
    void armDismiss(double seconds);
    void cancelDismiss();
    void changed();

    Phase phase_ = Phase::idle();
    std::optional<std::string> snapshot_;
    double lastOfferedAt_ = -std::numeric_limits<double>::infinity();
    std::optional<platform::RunLoop::TimerId> dismissTask_;
    std::optional<std::string> handlerKey_;
    std::function<void()> handler_;
    FeedbackScreenshotWatcher watcher_;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
    std::shared_ptr<FeedbackReporter*> alive_;
};

}  // namespace murmelo
