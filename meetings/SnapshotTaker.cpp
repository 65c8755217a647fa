/*
 * Runs the snapshot loop for a meeting: a main run loop timer calls `tick`, which picks the window
 * (the pinned one, else the finder's pick), captures it, and passes its thumbnail to the
 * `SnapshotJudge`. Only on `readText` is the text read asynchronously. `finishRead` then judges
 * the frame, and `keep` writes the PNG and updates the snapshot list, whose indices must match
 * `judge_.kept`. A generation counter and weak pointers silence callbacks left over after `stop`,
 * `start` or destruction, and `busy_` keeps at most one capture-and-read in flight. Changes of
 * state or list are announced through `onChange`, new snapshots through `onKept`.
 */
#include "meetings/SnapshotTaker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "permissions/QMPermissionProbes.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/ScreenCapture.h"

namespace murmelo {

std::string SnapshotTaker::State::line() const {
    switch (kind) {
        case Kind::watching: return "Taking snapshots of " + text;
        case Kind::failed: return "Snapshots paused: " + text;
        case Kind::off: return "Snapshots off";
        case Kind::needsPermission: return "Turn on Screen Recording for Murmelo to take snapshots";
        case Kind::waitingForWindow: return "Waiting for a meeting window";
    }
    // Reached only for a value outside the enumerators, giving an empty line.
    return {};
}

SnapshotTaker::Snapshot SnapshotTaker::Snapshot::make(std::string url, double takenAt, std::string text) {
    // Each snapshot gets a fresh UUID string as its id.
    return Snapshot{platform::Crypto::uuidString(), std::move(url), takenAt, std::move(text)};
}

std::shared_ptr<SnapshotTaker> SnapshotTaker::make(std::string folder) {
    // The timer and text-read callbacks hold `weak_from_this()`, which only locks while the object
    // is owned by a shared_ptr.
    return std::make_shared<SnapshotTaker>(std::move(folder));
}

SnapshotTaker::~SnapshotTaker() {
    // A tick that still fires after this finds its weak pointer expired and does nothing.
    if (timer_) platform::RunLoop::main().cancel(*timer_);
}

void SnapshotTaker::setState(State s) {
    state_ = std::move(s);
    // Fires on every set, equal or not; `tick` compares first where a repeat each tick would be
    // noisy.
    if (onChange) onChange();
}

void SnapshotTaker::setSnapshots(std::vector<Snapshot> s) {
    snapshots_ = std::move(s);
    if (onChange) onChange();
}

bool SnapshotTaker::hasPermission() { return QMPermissionProbes::screenRecording(); }

double SnapshotTaker::pace() const {
    // Watching ticks at `interval`; any other state ticks at the larger of the two, never faster
    // than while watching.
    return state_.kind == State::Kind::watching ? interval : std::max(interval, idleInterval);
}

void SnapshotTaker::start() {
    // A second start while looping does nothing, so only one timer chain runs.
    if (looping_) return;
    // Owner-only, like the meeting folder it lies in: the slides show what the call showed.
    platform::Files::makeDirs(folder, 0700);
    setState(hasPermission() ? State::waitingForWindow() : State::needsPermission());
    looping_ = true;
    // Bumping the generation drops any callback left from an earlier run before the first tick is
    // queued with no delay.
    ++generation_;
    schedule(0);
}

void SnapshotTaker::stop() {
    if (timer_) platform::RunLoop::main().cancel(*timer_);
    timer_.reset();
    looping_ = false;
    // A callback already queued, or a running tick about to reschedule, now sees another
    // generation and stops.
    ++generation_;
    // The permission prompt stays, since stopping does not grant it.
    if (state_.kind != State::Kind::needsPermission) setState(State::off());
}

void SnapshotTaker::schedule(double delay) {
    const uint64_t generation = generation_;
    // The callback checks that the taker lives and that no start or stop came between. It clears
    // `timer_` before `tick` so a cancel meanwhile hits nothing already fired, and it reads
    // `pace()` after `tick` so a state change there sets the next delay.
    timer_ = platform::RunLoop::main().postAfter(delay, [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->timer_.reset();
        self->tick();
        if (self->looping_ && self->generation_ == generation) self->schedule(self->pace());
    });
}

SnapshotTaker::PixelSize SnapshotTaker::captureSize(double width, double height) {
    auto whole = [](double v) -> uint32_t {
        // `!(v > 0)` also catches NaN, so NaN, zero and negatives give 0; larger values are
        // floored and capped at the uint32 maximum.
        if (!(v > 0)) return 0;
        return v >= 4294967295.0 ? 4294967295u : uint32_t(std::floor(v));
    };
    // A 2560×1440 window gives 1440·1920/2560 = 1080, doubled to 2160, at 3840 wide. A 1280×720
    // window is simply doubled to 2560×1440.
    if (width > 1920) {
        // s·w is 1920 exactly; the height is scaled the same way, computed in an order that keeps
        // whole results whole.
        return {3840, whole(height * 1920.0 / width * 2)};
    }
    return {whole(width * 2), whole(height * 2)};
}

std::string SnapshotTaker::fileName(int number, double at) {
    // `localtime_r` need not consult the time zone itself, so `tzset` makes it use the current
    // zone.
    tzset();
    const time_t t = time_t(std::floor(at));
    struct tm local {};
    localtime_r(&t, &local);
    char name[64];
    // Snapshot 3 at 14:05:09 local time becomes "03-140509.png"; a replacement in the same second
    // reuses the name, which `keep` allows for.
    std::snprintf(name, sizeof name, "%02d-%02d%02d%02d.png", number, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

void SnapshotTaker::tick() {
    // While a read is in flight `busy_` stays set and ticks return at once; ticks also wait until
    // the screen-capture check has settled.
    if (busy_ || !QMPermissionProbes::screenCaptureSettled()) return;
    busy_ = true;
    // Cleared on every way out, except when the text is being read: then its continuation clears it.
    bool handedOn = false;
    struct Clear {
        bool& busy;
        bool& handedOn;
        ~Clear() {
            if (!handedOn) busy = false;
        }
    } clear{busy_, handedOn};

    if (!hasPermission()) {
        // Compared first so that repeated ticks without permission do not call `onChange` each
        // time.
        if (!(state_ == State::needsPermission())) setState(State::needsPermission());
        return;
    }
    namespace SC = platform::ScreenCapture;
    SC::ShareableContent content;
    try {
        content = SC::shareableContent(true, false);
    } catch (const std::exception& e) {
        // A failure while permission still holds shows as paused with the error text; otherwise
        // the permission prompt shows.
        setState(hasPermission() ? State::failed(e.what()) : State::needsPermission());
        return;
    }
    // Refreshed on every tick from this tick's window list.
    candidates = MeetingWindowFinder::candidates(content, callBundles);

    std::optional<MeetingWindowCandidate> chosen;
    // A pinned window is used only if it is among this tick's candidates; the finder's pick is not
    // consulted then.
    if (pinnedWindow) {
        for (const auto& c : candidates)
            if (c.id == *pinnedWindow) {
                chosen = c;
                break;
            }
    } else if (auto id = MeetingWindowFinder::pick(candidates, watchedWindow ? std::optional(watchedWindow->id) : std::nullopt)) {
        for (const auto& c : candidates)
            if (c.id == *id) {
                chosen = c;
                break;
            }
    }
    const SC::Window* window = nullptr;
    // The capture needs the platform window, so the chosen id is matched back to the content's
    // list.
    if (chosen)
        for (const auto& w : content.windows)
            if (w.windowID == chosen->id) {
                window = &w;
                break;
            }
    if (!chosen || !window) {
        // Told at every such tick; a pinned window stays pinned until the person unpins it.
        watchedWindow.reset();
        setState(State::waitingForWindow());
        return;
    }
    // Replaced only when the id changes, so a new title on the same window leaves the stored copy
    // as it was.
    if (!watchedWindow || watchedWindow->id != chosen->id) watchedWindow = *chosen;
    // Set only when the app name differs, avoiding an `onChange` on every tick.
    if (!(state_ == State::watching(chosen->app))) setState(State::watching(chosen->app));

    const PixelSize size = captureSize(window->frame.width, window->frame.height);
    QImage image;
    try {
        image = SC::captureWindow(window->windowID, SC::ScreenshotConfiguration{size.width, size.height, false, true});
    } catch (const std::exception&) {
        return;  // the window closed, the grant went or the capture failed: the next tick tries again
    }
    std::vector<uint8_t> thumb = thumbnail(image);
    // Moving, not-yet-settled and already-read frames all end here, and `Clear` resets `busy_`.
    if (judge_.observe(thumb) != SnapshotJudge::Verdict::readText) return;

    // From here `busy_` stays set until `finishRead` runs. The image and thumbnail go into the
    // callback by value. If the taker is gone by then, the weak lock fails and the result is
    // dropped.
    handedOn = true;
    readTextAsync(image, [weak = weak_from_this(), image, thumb = std::move(thumb)](std::string text) mutable {
        if (auto self = weak.lock()) self->finishRead(std::move(image), std::move(thumb), std::move(text));
    });
}

void SnapshotTaker::finishRead(QImage image, std::vector<uint8_t> thumb, std::string text) {
    struct Clear {
        bool& busy;
        ~Clear() { busy = false; }
    } clear{busy_};
    // The judge's list must stay in step with the snapshots: its decision counts only once the
    // picture is on disk. What it learnt about the still run stays, so a still slide whose write
    // failed is offered again only after the picture moves.
    const std::vector<SnapshotFrame> keptBefore = judge_.kept;
    const auto decision = judge_.judge(SnapshotFrame{std::move(thumb), SnapshotFrame::wordsFrom(text)});
    if (decision.kind == SnapshotJudge::Decision::Kind::skip) {
        // A skip is only logged; neither the snapshot list nor the files change.
        platform::Log::line("Murmelo snapshot skipped: " + decision.reason);
        return;
    }
    keep(image, text, decision, keptBefore);
}

void SnapshotTaker::keep(const QImage& image, const std::string& text, SnapshotJudge::Decision decision,
                         const std::vector<SnapshotFrame>& keptBefore) {
    const bool replace = decision.kind == SnapshotJudge::Decision::Kind::replaceLast;
    const double now = platform::Clock::now();
    const int count = int(snapshots_.size());
    // With 2 snapshots a new one is number 3 and a replacement reuses number 2; a replacement with
    // no snapshots yet takes number 1 and is appended below.
    const int number = replace ? std::max(count, 1) : count + 1;
    const std::string path = folder + "/" + fileName(number, now);
    if (!writePNG(image, path)) {
        // Restores the judge's list to match the snapshots that exist, undoing its keep or
        // replace.
        judge_.kept = keptBefore;
        return;
    }
    Snapshot snapshot = Snapshot::make(path, now, text);
    std::vector<Snapshot> next = snapshots_;
    if (replace && !next.empty()) {
        // An equal name means the new picture has just overwritten the old file.
        if (next.back().url != path) platform::Files::remove(next.back().url);
        next.back() = snapshot;
    } else {
        next.push_back(snapshot);
    }
    setSnapshots(std::move(next));
    // Called with the new or replacing snapshot, after the list has changed.
    if (onKept) onKept(snapshot);
}

void SnapshotTaker::remove(const Snapshot& snapshot) {
    // Found by equality on the whole Snapshot; one not in the list leaves the files and the judge
    // untouched.
    const auto it = std::find(snapshots_.begin(), snapshots_.end(), snapshot);
    if (it == snapshots_.end()) return;
    const auto index = it - snapshots_.begin();
    platform::Files::remove(snapshot.url);
    std::vector<Snapshot> next = snapshots_;
    next.erase(next.begin() + index);
    setSnapshots(std::move(next));
    // The judge forgets the same index, so kept frames stay aligned with snapshots and the removed
    // slide can be taken again.
    judge_.forget(index);
}

// Fills the list with three drawn slides, "01-fixture.png" to "03-fixture.png", all stamped with
// the same time, then shows the state as watching the given app, or as off.
void SnapshotTaker::loadFixture(const std::string& in, const std::optional<std::string>& watching) {
    platform::Files::makeDirs(in, 0700);
    static const char* const titles[] = {"TEST: What is the sample summit?", "TEST: How it works",
                                         "TEST: Agenda at a glance"};
    const double now = platform::Clock::now();
    std::vector<Snapshot> fixture;
    for (int n = 1; n <= 3; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%02d-fixture.png", n);
        const std::string path = in + "/" + name;
        // The second argument rises by 0.12 per slide: 0, 0.12, 0.24.
        const QImage slide = drawSlide(titles[n - 1], (n - 1) * 0.12);
        if (!slide.isNull()) writePNG(slide, path);  // a failure leaves the snapshot without its file
        fixture.push_back(Snapshot::make(path, now, titles[n - 1]));
    }
    setSnapshots(std::move(fixture));
    setState(watching ? State::watching(*watching) : State::off());
}

}  // namespace murmelo
