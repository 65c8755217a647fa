#pragma once
// Notices a still screenshot the person has just taken with the system's screenshot tool while this
// application (or, for an external host, its owner) was in front, and calls `onScreenshot` once for
// it. Only the new file's metadata is read (content types, path, creation date); the file is never
// opened. Three sources feed it, all on the main loop: the screen-capture query for captures made
// since the watch started, the running applications (the screenshot helper coming and going), and,
// with an owner process, the workspace's activation notices.
#include "platform/NotificationCenter.h"
#include "platform/ScreenCaptureQuery.h"

#include <sys/types.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class FeedbackScreenshotWatcher {
public:
    static constexpr const char* helperBundleID = "com.apple.screencaptureui";
    static constexpr double freshFileSeconds = 15;
    static constexpr const char* queryPredicate = "kMDItemIsScreenCapture == 1 AND kMDItemContentCreationDate > %@";
    static constexpr double queryBatchingInterval = 0.3;
    static constexpr const char* settingsDomain = "com.apple.screencapture";
    // Within this long after the helper quit, the front state at its appearance still decides.
    static constexpr double helperGraceSeconds = 3;
    // Two accepted screenshots are more than this far apart.
    static constexpr double fireSpacingSeconds = 4;

    FeedbackScreenshotWatcher();
    ~FeedbackScreenshotWatcher();
    FeedbackScreenshotWatcher(const FeedbackScreenshotWatcher&) = delete;
    FeedbackScreenshotWatcher& operator=(const FeedbackScreenshotWatcher&) = delete;

    std::function<void()> onScreenshot;
    std::optional<pid_t> ownerPID;  // none: this application's front state counts
    std::function<void()> onOwnerResigned;
    bool started() const { return started_; }

    // Starts the watch; a second call does nothing.
    void start();
    // Ends the watch: its query and its observers go, and a later start begins a new watch that reads
    // the screenshot folder and the helper's state afresh.
    void stop();
    // With no owner, whether this application is active; with one, whether it is the frontmost app.
    bool ownerIsActive() const;
    static bool helperIsRunning();
    // The folder the system saves screenshots to, standardised.
    static std::string screenshotFolder();
    // Whether a file counts: path and date present, its parent folder exactly `folder`, and its age
    // between -2 and `freshFileSeconds` seconds.
    static bool isFresh(const std::optional<std::string>& path, const std::optional<double>& created,
                        const std::string& folder, double now);
    // False only for a type list naming a movie or audiovisual content (a screen recording).
    static bool isStillCapture(const std::optional<std::vector<std::string>>& contentTypes);

private:
    void startSpotlight();
    void helperMaybeChanged();
    bool capturedWhileActive() const;
    void handleUpdate(const std::vector<platform::ScreenCaptureQuery::Item>& added);
    void fire(const std::string& source);

    static constexpr double distantPast = -std::numeric_limits<double>::infinity();
    bool started_ = false;
    std::unique_ptr<platform::ScreenCaptureQuery> query_;
    platform::NotificationCenter::Token appsObservation_ = 0;
    bool helperRunning_ = false;
    double helperGoneAt_ = distantPast;
    bool activeWhenHelperAppeared_ = false;
    std::vector<platform::NotificationCenter::Token> tokens_;
    double lastFired_ = distantPast;
    std::shared_ptr<FeedbackScreenshotWatcher*> alive_;  // callbacks hold the watcher weakly
};

}  // namespace murmelo
