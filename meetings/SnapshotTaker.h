#pragma once
// Slide snapshots of the window that shows a call, kept in a folder of the meeting. Every few seconds
// a tick on the main loop finds the meeting window, captures it, hands its tiny grey thumbnail to the
// snapshot judge, reads the text of frames that held still (off the main thread) and writes the frames
// the judge keeps as numbered PNG files, each with its text, telling its owner through two hooks. All
// members are used on the main thread. The image functions live in SnapshotTakerImages.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>

#include "meetings/MeetingWindowFinder.h"
#include "meetings/SnapshotJudge.h"
#include "platform/RunLoop.h"

namespace murmelo {

class SnapshotTaker : public std::enable_shared_from_this<SnapshotTaker> {
public:
    struct State {
        enum class Kind { watching, failed, off, needsPermission, waitingForWindow };
        Kind kind = Kind::off;
        std::string text;  // the watched app's name, or why snapshots paused

        static State watching(std::string app) { return {Kind::watching, std::move(app)}; }
        static State failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static State off() { return {Kind::off, {}}; }
        static State needsPermission() { return {Kind::needsPermission, {}}; }
        static State waitingForWindow() { return {Kind::waitingForWindow, {}}; }
        // The one-line description the meeting window shows.
        std::string line() const;
        // The text counts only for `watching` and `failed`.
        bool operator==(const State& o) const {
            return kind == o.kind && ((kind != Kind::watching && kind != Kind::failed) || text == o.text);
        }
    };

    struct Snapshot {
        std::string id;    // fresh for every snapshot
        std::string url;   // the PNG file in the folder (a path)
        double takenAt = 0;  // seconds since 1970
        std::string text;  // the slide's recognised lines joined by "\n"
        bool operator==(const Snapshot&) const = default;
        static Snapshot make(std::string url, double takenAt, std::string text);
    };

    static std::shared_ptr<SnapshotTaker> make(std::string folder);
    explicit SnapshotTaker(std::string folder) : folder(std::move(folder)) {}  // use make(): the loop holds it weakly
    ~SnapshotTaker();
    SnapshotTaker(const SnapshotTaker&) = delete;
    SnapshotTaker& operator=(const SnapshotTaker&) = delete;

    const std::string folder;
    double interval = 2.0;       // between ticks while a window is watched
    double idleInterval = 10.0;  // between ticks in every other state
    // Called after each assignment of the state or the snapshots (equal values too).
    std::function<void()> onChange;
    // Called with each snapshot just kept.
    std::function<void(const Snapshot&)> onKept;

    // The window the person chose to snapshot; none lets the taker pick the meeting window itself.
    std::optional<uint32_t> pinnedWindow;
    // Bundle identifiers of apps that hold a call, handed to the finder at every tick.
    std::set<std::string> callBundles;
    // The candidate window being captured; none while no window is found.
    std::optional<MeetingWindowCandidate> watchedWindow;
    // The ordered candidates of the last tick that got as far as the window search.
    std::vector<MeetingWindowCandidate> candidates;

    const State& state() const { return state_; }
    void setState(State s);
    const std::vector<Snapshot>& snapshots() const { return snapshots_; }
    void setSnapshots(std::vector<Snapshot> s);

    // Creates the folder (a failure is ignored), reads the grant into the state and starts the loop,
    // whose first tick runs at the next turn of the main loop. Does nothing while the loop runs.
    void start();
    // Ends the loop (a tick waiting for its text still finishes); the state becomes `off` (with a change
    // call) unless it is `needsPermission`.
    void stop();
    // Deletes the snapshot's file (a failure is ignored), drops it from the list and makes the judge
    // forget its frame. A snapshot not in the list changes nothing.
    void remove(const Snapshot& snapshot);
    bool isLooping() const { return looping_; }
    // The pause before the next tick: `interval` while watching, else the larger of both intervals.
    double pace() const;
    // For renders: creates `in`, writes three drawn test slides there as "01-fixture.png" to
    // "03-fixture.png" and makes them the snapshots (their titles as texts), then the state `watching`
    // the given app (or `off`). Neither the judge nor `folder` is touched.
    void loadFixture(const std::string& in, const std::optional<std::string>& watching);

    // The judge that decides which captures become snapshots (probes and tests look into it).
    SnapshotJudge& judge() { return judge_; }
    // A tick is in progress (its text is being read).
    bool busy() const { return busy_; }

    static bool hasPermission();

    // The pixel size a window of `width` × `height` points is captured at: at most 1920 points wide,
    // at 2 pixels per point, cut to whole pixels.
    struct PixelSize {
        uint32_t width = 0, height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    static PixelSize captureSize(double width, double height);
    // The file name of snapshot `number` kept at `at` (seconds since 1970), in the local zone:
    // "%02d-HHmmss.png".
    static std::string fileName(int number, double at);

    // ---- images (SnapshotTakerImages.cpp) ----
    // The judge's thumbnail: the image scaled to fill 32 × 18 grey pixels, row after row; 576 zeros
    // for an image that cannot be drawn.
    static std::vector<uint8_t> thumbnail(const QImage& image);
    // The recognised lines joined with "\n"; empty when recognition fails. Blocks: call it off the
    // main thread.
    static std::string readText(const QImage& image);
    // readText on a worker; `done` runs on the main loop with the text.
    static void readTextAsync(QImage image, std::function<void(std::string)> done);
    // The image as PNG, atomically, owner-only (0600) from its creation; true when written.
    static bool writePNG(const QImage& image, const std::string& path);
    // A 640 × 360 test slide: white, an accent band and three boxes in the hue 0.53 + `hue`, the title
    // in bold and three sample rows. A null image when it cannot be drawn.
    static QImage drawSlide(const std::string& title, double hue);

private:
    void tick();
    void schedule(double delay);
    void finishRead(QImage image, std::vector<uint8_t> thumb, std::string text);
    void keep(const QImage& image, const std::string& text, SnapshotJudge::Decision decision,
              const std::vector<SnapshotFrame>& keptBefore);

    State state_;
    std::vector<Snapshot> snapshots_;
    SnapshotJudge judge_;
    bool busy_ = false;
    bool looping_ = false;
    uint64_t generation_ = 0;  // a tick of a stopped loop finds another generation and ends
    std::optional<platform::RunLoop::TimerId> timer_;
};

}  // namespace murmelo
