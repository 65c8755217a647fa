/*
 * Holds the feedback form's text and flags, and derives every label on the form and the success
 * screen from the chosen intent and the typed text. submit() copies the trimmed message, the
 * contact, the optional screenshot and the intent into a background job. That job uploads the
 * screenshot, sends the report and posts the outcome back to the main loop, where finish() fills
 * in the code or the error text. A shared pointer to this object, cleared in the destructor, lets
 * that posted result and the copy timer check whether the state still exists. Every change the
 * view must show goes out through notify().
 */
#include "feedback/FeedbackViewState.h"

#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <variant>

namespace murmelo {

namespace {

// Strips leading and trailing whitespace. Empty text, or text made only of whitespace, gives an
// empty string; for example "  hi " becomes "hi".
std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

// alive_ points back at this object; the background jobs and timers below keep only weak pointers
// to it.
FeedbackViewState::FeedbackViewState(FeedbackIntent intent_, std::optional<std::string> screenshot_,
                                     std::function<void()> onClose_)
    : intent(intent_),
      contact(Feedback::contactEmail()),
      screenshot(std::move(screenshot_)),
      attachScreenshot(Feedback::snapshotAttachedByDefault),
      onClose(std::move(onClose_)),
      alive_(std::make_shared<FeedbackViewState*>(this)) {}

// The pointee is nulled, not the shared pointer, so a weak holder's lock() may still succeed but
// then finds *self null.
FeedbackViewState::~FeedbackViewState() { *alive_ = nullptr; }

// Uses the trimmed text, so a message of spaces only keeps Send disabled, while showsPlaceholder()
// looks at the raw text.
bool FeedbackViewState::hasMessage() const { return !trimmed(message).empty(); }

std::string FeedbackViewState::title() const { return "Make " + Feedback::productName() + " better"; }

std::string FeedbackViewState::contactPlaceholder() const {
    return intent.kind() == FeedbackIntent::Kind::praise ? "Email (optional, if you'd like a reply)"
                                                         : "Email (for a reply, and your reward)";
}

std::string FeedbackViewState::hint() const {
    switch (intent.kind()) {
        case FeedbackIntent::Kind::idea: return "Add a line about your idea, then Send.";
        case FeedbackIntent::Kind::bug: return "Add a line about what went wrong, then Send.";
        case FeedbackIntent::Kind::praise: break;
    }
    return "Add a line, then Send.";
}

std::string FeedbackViewState::rewardSheetLine() const { return Feedback::rewards().copy.sheetLine; }

std::string FeedbackViewState::thankYouLine() const {
    switch (intent.kind()) {
        case FeedbackIntent::Kind::idea: return "Your idea is in.";
        case FeedbackIntent::Kind::bug: return "Your report is in.";
        case FeedbackIntent::Kind::praise: break;
    }
    return "Your feedback is in.";
}

std::string FeedbackViewState::whatHappensNext() const {
    // The contact is trimmed first. When nothing is left, the copy falls back to the
    // reference-code line instead of naming an address. Praise ignores the contact entirely.
    const std::string address = trimmed(contact);
    switch (intent.kind()) {
        case FeedbackIntent::Kind::idea:
            if (address.empty()) return "We read every idea. Hang onto the code above; it's your reference.";
            return Feedback::rewards().copy.confirmIdea + " " + address + ".";
        case FeedbackIntent::Kind::bug:
            if (address.empty()) return "We triage every report. Hang onto the code above; it's your reference.";
            return Feedback::rewards().copy.confirmBug + " " + address + ".";
        case FeedbackIntent::Kind::praise: break;
    }
    return "It goes straight to the people who build " + Feedback::productName() + ".";
}

void FeedbackViewState::submit() {
    // Refuses a second send while one is running, and a message that is empty after trimming.
    if (!sendEnabled()) return;
    sending = true;
    errorText.reset();
    const std::string text = trimmed(message);
    const std::string address = trimmed(contact);
    // Values are copied here so the background job never reads this object's fields. The
    // screenshot goes along only while attaching is on.
    const std::optional<std::string> bytes = attachScreenshot ? screenshot : std::nullopt;
    const FeedbackIntent chosen = intent;
    std::weak_ptr<FeedbackViewState*> weak = alive_;
    auto work = [weak, text, address, bytes, chosen] {
        std::string screenshotURL;
        std::optional<std::string> screenshotError;
        if (bytes) {
            // A failed upload does not stop the send: the report goes out with an empty screenshot
            // URL plus the error's summary.
            auto uploaded = Feedback::uploadScreenshotResult(*bytes, "image/jpeg");
            if (auto* url = std::get_if<std::string>(&uploaded))
                screenshotURL = *url;
            else
                screenshotError = std::get<Feedback::ScreenshotUploadError>(uploaded).summary();
        }
        auto outcome = Feedback::sendOutcome(chosen, text, address, screenshotURL, screenshotError);
        const bool snapshotFailed = screenshotError.has_value();
        platform::RunLoop::main().post([weak, outcome, snapshotFailed, address] {
            // The address is remembered for a delivered report even when the composer has closed.
            if (outcome.kind() == Feedback::SendOutcome::Kind::sent) {
                // When the static rememberContact seam is set, it replaces
                // Feedback::rememberContact for storing the address.
                if (rememberContact)
                    rememberContact(address);
                else
                    Feedback::rememberContact(address);
            }
            auto self = weak.lock();
            // Both checks are needed: lock() fails once every owner is gone, and *self is null
            // once the destructor has run.
            if (self && *self) (*self)->finish(outcome, snapshotFailed);
        });
    };
    // runInBackground is a test seam; without it the job runs as a detached task.
    if (runInBackground)
        runInBackground(std::move(work));
    else
        platform::Task::detached(std::move(work));
    // Tells the view at once, so it shows the disabled Send and its Sending title while the job
    // runs.
    notify();
}

void FeedbackViewState::finish(Feedback::SendOutcome outcome, bool snapshotFailed) {
    sending = false;
    const bool sent = outcome.kind() == Feedback::SendOutcome::Kind::sent;
    // The not-attached note appears only beside a delivered report; a refused or failed send shows
    // its error alone.
    screenshotNote = sent && snapshotFailed ? std::optional<std::string>(Feedback::screenshotNotAttachedNote)
                                            : std::nullopt;
    switch (outcome.kind()) {
        // A delivered outcome without a code still sets code, to an empty string. errorText was
        // already cleared when the send began.
        case Feedback::SendOutcome::Kind::sent: code = outcome.code().value_or(""); break;
        case Feedback::SendOutcome::Kind::refused: errorText = outcome.refusal().value_or(""); break;
        case Feedback::SendOutcome::Kind::failed: errorText = failedText; break;
    }
    notify();
}

void FeedbackViewState::copyCode(const std::string& value) {
    auto board = platform::Pasteboard::general();
    // The board is cleared before writing, so only the code is left on it.
    board->clearContents();
    board->setString(value, platform::Pasteboard::typeString);
    copiedCode = true;
    notify();
    std::weak_ptr<FeedbackViewState*> weak = alive_;
    // After copiedSeconds the copied state ends, unless the state has been destroyed in the
    // meantime.
    platform::RunLoop::main().postAfter(copiedSeconds, [weak] {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->copiedCode = false;
        (*self)->notify();
    });
}

void FeedbackViewState::close() {
    // With neither hook set, closing does nothing.
    if (onClose)
        onClose();
    else if (dismiss)
        dismiss();
}

void FeedbackViewState::successAppeared() {
    // Later calls are ignored, so the seal appears once per state.
    if (sealShown) return;
    sealShown = true;
    notify();
}

}  // namespace murmelo
