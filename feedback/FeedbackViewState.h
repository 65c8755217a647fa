#pragma once
// The feedback composer's state and its actions, free of any view toolkit: what the form and the
// success screen show is read from here, and the view only forwards the person's acts. Everything is
// used on the main thread; a send runs in the background and lands back on the main loop.
#include "feedback/Feedback.h"
#include "feedback/FeedbackIntent.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murmelo {

class FeedbackViewState {
public:
    static constexpr const char* failedText = "Couldn't send. Check your connection and try again.";
    static constexpr double copiedSeconds = 1.8;

    FeedbackViewState(FeedbackIntent intent, std::optional<std::string> screenshot,
                      std::function<void()> onClose = {});
    ~FeedbackViewState();
    FeedbackViewState(const FeedbackViewState&) = delete;
    FeedbackViewState& operator=(const FeedbackViewState&) = delete;

    // The presentation's own way to close, used when no close hook was given.
    std::function<void()> dismiss;
    // Told after every change the view must show (a send's result, the copied state ending).
    std::function<void()> changed;

    FeedbackIntent intent;
    std::string message;
    std::string contact;
    bool sending = false;
    std::optional<std::string> code;
    std::optional<std::string> errorText;
    std::optional<std::string> screenshotNote;
    std::optional<std::string> screenshot;
    bool attachScreenshot;
    bool copiedCode = false;
    bool sealShown = false;
    bool messageFocused = false;
    std::function<void()> onClose;

    bool hasMessage() const;
    // The prompt lies over the editor exactly while nothing at all is typed.
    bool showsPlaceholder() const { return message.empty(); }
    bool showsRewardLine() const { return intent.kind() != FeedbackIntent::Kind::praise; }
    bool sendEnabled() const { return !sending && hasMessage(); }
    bool showsHint() const { return !hasMessage() && !sending; }
    std::string title() const;
    std::string contactPlaceholder() const;
    std::string sendTitle() const { return sending ? "Sending\u2026" : "Send"; }
    std::string hint() const;
    std::string hintAccessibilityLabel() const { return "Send is unavailable. " + hint(); }
    std::string rewardSheetLine() const;
    std::string thankYouLine() const;
    std::string whatHappensNext() const;

    // Starts a send (the Send button); returns at once. Ignored while Send is disabled.
    void submit();
    // Copies the reference code and shows the copied state for 1.8 s on the clock.
    void copyCode(const std::string& code);
    // The close button and Done: the close hook when given, else the dismissal.
    void close();
    // The success screen came into view: the seal springs in, once.
    void successAppeared();

    // Seams for tests: how a delivered report's address is remembered, and how background work runs.
    static inline std::function<void(const std::string&)> rememberContact;
    static inline std::function<void(std::function<void()>)> runInBackground;

private:
    void finish(Feedback::SendOutcome outcome, bool snapshotFailed);
    void notify() { if (changed) changed(); }
    // Cleared when the state goes away, so a send or a copy timer that ends later shows nothing.
    std::shared_ptr<FeedbackViewState*> alive_;
};

}  // namespace murmelo
