#pragma once
// The session's calls into the neighbours of a take's begin, end and records that are not built yet:
// the live-work record that keeps updates away, the edit watcher, re-hearing of kept recordings, the
// automation link's Return press, the feedback journey, the selection at key-down, the hearing
// server's availability and the cloud choice, typing assistance's improve-now and its log. Each defaults to the
// face of a service that is absent (nothing selected, no cloud, nothing to watch).
#include <functional>
#include <optional>
#include <string>

namespace murmelo {

struct TakeHooks {
    // ---- live work (updates wait while a take is captured or delivered) ----
    static std::function<void(bool)> noteCapturing;
    static std::function<void(bool)> noteDelivering;
    // ---- learning and re-hearing ----
    static std::function<void()> editWatchStop;
    static std::function<void(const std::string& delivered, const std::string& raw,
                              const std::optional<std::string>& app)>
        editWatch;
    struct RehearJob {
        std::string recording;
        std::optional<std::string> key;  // the history row's key, none for an empty take
        std::string raw;
        std::optional<std::string> app;
        double seconds = 0;
        bool localToo = false;
    };
    static std::function<void(const RehearJob&)> rehearLater;
    // ---- automation ----
    static std::function<void()> automationDelivered;
    static std::function<void()> automationDisarmReturn;
    // ---- feedback journey ----
    static std::function<void(const std::string& feature)> tried;
    static std::function<void(const std::string& feature)> succeeded;
    static std::function<void(const std::string& feature, const std::string& reason, const std::string& event)> failed;
    // ---- the selection at key-down and typing assistance ----
    struct SelectionSpot {
        std::string text;
    };
    static std::function<std::optional<SelectionSpot>()> selectionSpot;
    static std::function<void(const std::string& via, const std::optional<std::string>& instruction)> improveNow;
    // One line of the typing-assistance log (kind, code, app, characters); the take writes one for a
    // quick tap of the key and one for its judgement of speech over a selection.
    static std::function<void(const std::string& kind, const std::string& code, const std::optional<std::string>& app,
                              int64_t characters)>
        typeAssistLog;
    // ---- the route of a take ----
    static std::function<bool()> studioAvailable;                 // the hearing server can take a take
    static std::function<bool(bool localReady)> shouldUseCloud;
    // Warm-ups at key-down: the cloud's connections for a take that goes to the cloud, the gateway for
    // a take the name check races. Each returns at once.
    static std::function<void()> cloudPrewarm;
    static std::function<void()> nameCheckPrewarm;

    static void reset();
};

}  // namespace murmelo
