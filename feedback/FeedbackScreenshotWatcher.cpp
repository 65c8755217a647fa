/*
 * Runs the screenshot watch. start registers a capture query, a running-apps observer and, with an
 * owner process, an activation observer. Each query batch is filtered to still captures and is
 * then checked against whether the owner was in front around the helper's appearance. Only after
 * that are the folder and the age checked, and fire spaces out and reports the result. The helper
 * fields are written by helperMaybeChanged and read by capturedWhileActive. Every callback holds
 * alive_ weakly and does nothing once the destructor has nulled it, and stop resets the helper and
 * spacing state so a later start begins afresh.
 */
#include "feedback/FeedbackScreenshotWatcher.h"

#include "feedback/Feedback.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace murmelo {

// alive_ holds a pointer back to this watcher, and each callback keeps only a weak copy of it.
FeedbackScreenshotWatcher::FeedbackScreenshotWatcher() : alive_(std::make_shared<FeedbackScreenshotWatcher*>(this)) {}

// Nulled first, so a callback that still locks alive_ finds no watcher and returns.
FeedbackScreenshotWatcher::~FeedbackScreenshotWatcher() {
    *alive_ = nullptr;
    for (auto token : tokens_) platform::Workspace::notificationCenter().removeObserver(token);
    if (appsObservation_) platform::Workspace::notificationCenter().removeObserver(appsObservation_);
}

void FeedbackScreenshotWatcher::start() {
    if (started_) return;
    started_ = true;
    std::weak_ptr<FeedbackScreenshotWatcher*> weak = alive_;
    // Activation notices matter only with an owner: whenever another app comes to the front while
    // the owner is not frontmost, onOwnerResigned runs.
    if (ownerPID) {
        tokens_.push_back(platform::Workspace::notificationCenter().addObserverOnMain(
            platform::Workspace::didActivateApplication, [weak](const platform::Notification&) {
                auto self = weak.lock();
                if (!self || !*self) return;
                if (!(*self)->ownerIsActive() && (*self)->onOwnerResigned) (*self)->onOwnerResigned();
            }));
    }
    // Sampled now, so the first change notice compares against the real state rather than the
    // default false.
    helperRunning_ = helperIsRunning();
    appsObservation_ = platform::Workspace::notificationCenter().addObserver(
        platform::RunningApps::didChangeNotification, [weak](const platform::Notification&) {
            // This observer is not registered on the main loop, so the helper check is posted
            // there, where the other handlers and the query callback also run.
            platform::RunLoop::main().post([weak] {
                auto self = weak.lock();
                if (self && *self) (*self)->helperMaybeChanged();
            });
        });
    startSpotlight();
}

// Resetting query_ ends the capture query, so no further batches reach handleUpdate.
void FeedbackScreenshotWatcher::stop() {
    if (!started_) return;
    started_ = false;
    query_.reset();
    for (auto token : tokens_) platform::Workspace::notificationCenter().removeObserver(token);
    tokens_.clear();
    if (appsObservation_) platform::Workspace::notificationCenter().removeObserver(appsObservation_);
    appsObservation_ = 0;
    helperRunning_ = false;
    // With distantPast, both now - helperGoneAt_ and now - lastFired_ are infinite, so neither the
    // grace period nor the spacing carries over into the next watch.
    helperGoneAt_ = distantPast;
    activeWhenHelperAppeared_ = false;
    lastFired_ = distantPast;
}

bool FeedbackScreenshotWatcher::ownerIsActive() const {
    if (!ownerPID) return platform::Application::shared().isActive();
    const auto front = platform::Workspace::frontmostApplication();
    return front && front->pid == *ownerPID;
}

bool FeedbackScreenshotWatcher::helperIsRunning() {
    const auto apps = platform::RunningApps::list();
    return std::any_of(apps.begin(), apps.end(), [](const platform::RunningApplication& app) {
        return app.bundleIdentifier && *app.bundleIdentifier == helperBundleID;
    });
}

// Reads the system screenshot settings, where "location-screenshot" beats "location". A key whose
// value is not a string is skipped, so a numeric "location-screenshot" falls through to
// "location". With neither key, the folder is ~/Desktop. The result is standardised, so it
// compares with the standardised parent in isFresh.
std::string FeedbackScreenshotWatcher::screenshotFolder() {
    std::optional<std::string> location;
    if (const auto domain = platform::Defaults::persistentDomain(settingsDomain)) {
        for (const char* key : {"location-screenshot", "location"}) {
            auto it = domain->find(key);
            if (it == domain->end()) continue;
            if (auto text = it->second.asString()) {
                location = platform::Paths::expandTilde(*text);
                break;
            }
        }
    }
    if (!location) location = platform::Paths::home() + "/Desktop";
    return platform::Paths::standardize(*location);
}

bool FeedbackScreenshotWatcher::isFresh(const std::optional<std::string>& path, const std::optional<double>& created,
                                        const std::string& folder, double now) {
    if (!path || !created) return false;
    // The comparison is exact, so a capture saved in a subfolder of the screenshot folder does not
    // count.
    if (platform::Paths::standardize(platform::Paths::parent(*path)) != folder) return false;
    const double age = now - *created;
    // The window runs from -2 to freshFileSeconds, and the -2 allows a creation date slightly
    // ahead of the clock. With now 100, created 101 gives age -1 and is accepted. Created 80 gives
    // age 20, which is over 15 and is rejected.
    return age >= -2 && age <= freshFileSeconds;
}

bool FeedbackScreenshotWatcher::isStillCapture(const std::optional<std::vector<std::string>>& contentTypes) {
    // Without a type list the item is treated as a still capture.
    if (!contentTypes) return true;
    return std::none_of(contentTypes->begin(), contentTypes->end(), [](const std::string& type) {
        return type == "public.movie" || type == "public.audiovisual-content";
    });
}

void FeedbackScreenshotWatcher::startSpotlight() {
    std::weak_ptr<FeedbackScreenshotWatcher*> weak = alive_;
    // The query starts at the current time, so only captures made after start are reported,
    // batched every queryBatchingInterval seconds.
    query_ = platform::ScreenCaptureQuery::start(
        platform::Clock::now(), queryBatchingInterval, [weak](const std::vector<platform::ScreenCaptureQuery::Item>& added) {
            auto self = weak.lock();
            if (self && *self) (*self)->handleUpdate(added);
        });
}

void FeedbackScreenshotWatcher::helperMaybeChanged() {
    const bool running = helperIsRunning();
    // Only a change of state is recorded. A disappearance records when the helper left, and an
    // appearance records whether the owner was in front at that moment.
    if (running == helperRunning_) return;
    helperRunning_ = running;
    if (!running)
        helperGoneAt_ = platform::Clock::now();
    else
        activeWhenHelperAppeared_ = ownerIsActive();
}

// While the helper runs, or within helperGraceSeconds after it quit, the front state recorded at
// its appearance decides; after that, the current state decides. If the helper left at 10.0, then
// at 12.5 the difference is 2.5, under 3, so the recorded state is used. At 14.0 ownerIsActive()
// is asked instead.
bool FeedbackScreenshotWatcher::capturedWhileActive() const {
    if (helperRunning_) return activeWhenHelperAppeared_;
    if (platform::Clock::now() - helperGoneAt_ < helperGraceSeconds) return activeWhenHelperAppeared_;
    return ownerIsActive();
}

void FeedbackScreenshotWatcher::handleUpdate(const std::vector<platform::ScreenCaptureQuery::Item>& added) {
    // Screen recordings never count; an item without a type list is judged by folder and age alone.
    std::vector<std::pair<std::optional<std::string>, std::optional<double>>> kept;
    for (const auto& item : added)
        if (isStillCapture(item.contentTypeTree)) kept.emplace_back(item.path, item.created);
    // The gate is checked once per batch, before the settings are read for the folder.
    if (!capturedWhileActive()) return;
    const std::string folder = screenshotFolder();
    for (const auto& [path, created] : kept) {
        // The clock is read again for each item, so a long batch judges later items against a
        // later now.
        if (isFresh(path, created, folder, platform::Clock::now())) {
            fire("file");
            return;  // at most one screenshot per batch
        }
    }
}

void FeedbackScreenshotWatcher::fire(const std::string& source) {
    const double now = platform::Clock::now();
    // The test is "<=", so exactly fireSpacingSeconds apart is still rejected. With a last fire at
    // 10, a screenshot at 14 is dropped, and one at 14.1 goes through.
    if (now - lastFired_ <= fireSpacingSeconds) return;
    // Set before the pause question: a paused detection also starts a new spacing.
    lastFired_ = now;
    if (Feedback::screenshotOffersPaused) {
        if (auto reason = Feedback::screenshotOffersPaused()) {
            Feedback::log("screenshot detected (" + source + "), offer paused: " + *reason);
            return;
        }
    }
    Feedback::log("screenshot detected (" + source + ")");
    if (onScreenshot) onScreenshot();
}

}  // namespace murmelo
