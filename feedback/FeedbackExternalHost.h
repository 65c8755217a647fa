#pragma once
// The hub run for another application, its owner: started in place of the application's own launch,
// it reads JSON lines from standard input (configuration, "compose", snapshot answers) and writes JSON
// lines to standard output (log lines, "ready", snapshot requests); it opens the composer on request
// with a snapshot asked of the owner, places the offer's banner over the owner's front window and
// gives the focus back to the owner when the composer closes. Outside that mode no owner is set and
// nothing here does anything. All state is the main loop's.
#include "feedback/Feedback.h"
#include "platform/Application.h"
#include "platform/Window.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

class FeedbackExternalHost {
public:
    static constexpr double snapshotWaitSeconds = 3;
    static constexpr double minimumOwnerWidth = 280, minimumOwnerHeight = 120;

    // The application's delegate while hosting: reopening never lets the framework act on its own;
    // it brings the open composer forward or composes anew.
    class ReopenDelegate : public platform::ApplicationDelegate {
    public:
        bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    };

    static inline std::optional<pid_t> ownerPID;
    static bool isHosting() { return ownerPID.has_value(); }
    // The owner, when it still runs, is asked to come to the front.
    static void returnToOwner();

    // Starts the mode and runs the main loop until standard input ends; the process then exits with 0.
    [[noreturn]] static void run();
    // Asks the owner for a snapshot, then opens the composer for an idea with what came.
    static void compose();
    // Writes a numbered request and hands `answer` the owner's picture, or none when the owner sends
    // none, sends something that is not base64, or does not answer within 3 s on the clock.
    static void requestSnapshot(Feedback::SnapshotAnswer answer);
    // The owner's front window in screen coordinates (bottom-left origin), or none.
    static std::optional<platform::Rect> ownerWindowFrame();
    // The first window in `list` (front to back, as the window server hands it over) owned by `pid`,
    // at layer 0, not fully transparent, at least 280×120, turned from the window server's top-left
    // origin into screen coordinates against the primary screen's height.
    static std::optional<platform::Rect> frontWindowFrame(const std::vector<nlohmann::json>& list, pid_t pid,
                                                          double primaryScreenHeight);

    // A chunk of standard input (main loop): complete lines are handled in order, a partial line waits
    // for the next chunk, and an empty chunk is the end of input.
    static void receive(std::string_view chunk);

    // Where answers go and how the process ends: standard output and an immediate exit, unless a
    // test replaces them.
    static inline std::function<void(const std::string& line)> writeLine;
    static inline std::function<void(int status)> exitProcess;
    // Requests waiting for the owner (tests).
    static size_t pendingRequests() { return waiting().size(); }
    static void resetForTesting();

private:
    static void handle(const nlohmann::json& message);
    static void configure(const nlohmann::json& config);
    static void write(const nlohmann::json& message);
    static std::map<int64_t, Feedback::SnapshotAnswer>& waiting();
    static inline std::string buffer_;
    static inline int64_t nextID_ = 0;
    static std::shared_ptr<ReopenDelegate> delegate();
};

}  // namespace murmelo
