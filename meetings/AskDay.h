#pragma once
// Day questions: five ready-made modes or a typed question, asked of the on-device language model
// over what the day feed gathered. `AskDayModel` is what the day-questions window shows (main thread
// only); `AskDayCLI` asks one question from a terminal. Nothing leaves this Mac.
#include "core/RawText.h"
#include "meetings/DayFeed.h"
#include "platform/Cancellation.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

enum class AskMode { missed, say, kestrin, notes, ideas };

template <>
struct RawWords<AskMode> {
    static constexpr std::pair<AskMode, std::string_view> table[] = {
        {AskMode::missed, "What did I miss?"},
        {AskMode::say, "What should I say?"},
        {AskMode::kestrin, "A Kestrin question"},
        {AskMode::notes, "My notes"},
        {AskMode::ideas, "Ideas"},
    };
};

// The mode's label (its raw value and id); a mode from text accepts exactly the five labels.
inline std::string label(AskMode m) { return rawValue(m); }
inline std::optional<AskMode> askModeFromRaw(std::string_view text) { return enumFromRaw<AskMode>(text); }
std::string instruction(AskMode m);

namespace AskPrompt {
extern const char* const instructions;
inline constexpr const char* questionTask = "Answer the listener's question: ";
std::string prompt(const std::string& remember, const std::string& transcript, const std::string& ask);
// Both callers' prompt of a snapshot: its remembered items and its lines fitted to the budget.
std::string prompt(const DayFeed::Snapshot& snapshot, const std::string& ask);
}  // namespace AskPrompt

namespace AskDay {
bool isSupported();  // macOS 26 or later
inline constexpr const char* needsMacOS26 = "Ask your day answers with the on-device model that arrives with macOS 26.";
inline constexpr const char* modelOff =
    "Apple Intelligence is off on this Mac, so the on-device model cannot answer. Turn it on in System Settings, "
    "Apple Intelligence & Siri.";
inline constexpr const char* modelFailed = "Apple Intelligence could not answer that on this Mac. Try asking again.";
inline constexpr const char* nothingHeard =
    "Nothing heard in the last 90 minutes. Turn on Always On in Hollomir, or start meeting notes.";
}  // namespace AskDay

namespace MeetingSupport {
bool isSupported();  // the same test: macOS 26 or later
}

// The status line of a snapshot at `now` ("From <source> · last line 42s ago").
std::string askDayStatus(const DayFeed::Snapshot& snapshot, double now);

class AskDayModel : public std::enable_shared_from_this<AskDayModel> {
public:
    static std::shared_ptr<AskDayModel> make();

    std::string question;
    const std::string& answer() const { return answer_; }
    const std::string& status() const { return status_; }
    bool busy() const { return busy_; }

    // The answer under way: called off by the next question. None before the first.
    struct Task {
        platform::Cancellation cancel;
    };
    std::shared_ptr<Task> task() const { return task_; }

    // Called on the main thread after each change of answer, status or busy.
    std::vector<std::function<void()>> observers;

    void refreshStatus();
    // A mode asks its instruction; none asks the typed question, trimmed.
    void ask(std::optional<AskMode> mode);

private:
    void askOnDevice(std::optional<AskMode> mode, const std::string& question, const DayFeed::Snapshot& snapshot);
    void changed();
    bool current(const std::shared_ptr<Task>& t) const { return t && task_ == t && !t->cancel.cancelled(); }

    std::string answer_, status_;
    bool busy_ = false;
    std::shared_ptr<Task> task_;
};

namespace AskDayCLI {
inline constexpr double answerLimit = 120;
struct Box {
    std::string out;
    int32_t code = 0;
};
int32_t run(const std::string& question, std::ostream& out);
int32_t run(const std::string& question);
int32_t onDevice(const std::string& question, const DayFeed::Snapshot& snapshot, std::ostream& out);
}  // namespace AskDayCLI

}  // namespace murmelo
