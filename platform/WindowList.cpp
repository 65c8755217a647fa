/*
 * Holds the modelled desktop in one process-lifetime table behind a mutex: other applications'
 * windows with their capture sources, scheduled changes, pending list failures, raw descriptions,
 * a video frame counter and an event log. Reads first run the due scheduled changes through
 * applyDue, then merge our AppWindow records with the foreign ones, highest number first.
 * serverList filters that list and withholds titles by the screen-capture grant,
 * serverDescriptions turns it into CoreGraphics-style dictionaries, and picture resolves timelines
 * and renders a capture. The Script functions change the table under the same lock and log what
 * they did.
 */
#include "platform/WindowList.h"

#include "platform/Screens.h"

#include <algorithm>
#include <mutex>

#include <QColor>

#include "platform/AppWindow.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Privacy.h"
#include "platform/ProcessInfo.h"

namespace platform::WindowList {

namespace {

struct Foreign {
    Entry entry;
    ImageSource source;
};

struct Pending {
    double at = 0;  // monotonic seconds
    // Breaks ties between changes due at the same moment, keeping them in the order they were
    // scheduled.
    uint64_t order = 0;
    std::function<void()> change;
};

struct Table {
    std::mutex mutex;
    // Numbers start at 100 and only grow; reset leaves the counter alone, so numbers stay unique
    // across tests.
    uint32_t nextNumber = 100;
    std::vector<Foreign> windows;  // oldest first
    std::vector<Pending> pending;
    uint64_t pendingOrder = 0;
    // Server-list reads still to fail; each failing read uses one up.
    int listFailures = 0;
    std::vector<nlohmann::json> rawDescriptions;
    uint64_t videoFrame = 0;
    std::vector<std::string> log;
};

Table& table() {
    // Never deleted, so it stays usable during static destruction.
    static Table* t = new Table();  // AppWindow records take numbers until the process ends
    return *t;
}

// Runs the scheduled changes that are due, in time order, outside the table's lock (each change
// takes it itself).
void applyDue() {
    auto& t = table();
    const double now = Clock::monotonic();
    for (;;) {
        std::function<void()> change;
        {
            std::lock_guard<std::mutex> g(t.mutex);
            // The earliest change is looked up afresh on each pass, because a change that runs may
            // add to the list.
            auto it = std::min_element(t.pending.begin(), t.pending.end(), [](const Pending& a, const Pending& b) {
                return a.at != b.at ? a.at < b.at : a.order < b.order;
            });
            // now is read once per sweep, so a change due later than the sweep's start waits for a
            // later read.
            if (it == t.pending.end() || it->at > now) return;
            change = std::move(it->change);
            t.pending.erase(it);
        }
        if (change) change();
    }
}

Foreign* findLocked(Table& t, uint32_t number) {
    for (auto& w : t.windows)
        if (w.entry.number == number) return &w;
    return nullptr;
}

Entry ownEntry(const AppWindow& w) {
    Entry e;
    e.number = uint32_t(w.windowNumber());
    e.ownerPID = ProcessInfo::processIdentifier();
    e.ownerName = "Murmelo";
    e.bundleIdentifier = Bundle::bundleIdentifier();
    e.title = w.title();
    e.frame = w.frame();
    e.layer = w.level();
    e.alpha = w.alphaValue();
    // Hiding the whole application takes every one of our windows off screen, and so out of
    // serverList.
    e.onScreen = w.isVisible() && !w.isMiniaturized() && !AppWindows::hidden();
    e.ours = true;
    return e;
}

// One frame of a moving picture: blocks of grey that change with every frame.
QImage videoFrame(uint64_t frame) {
    QImage image(640, 360, QImage::Format_RGB32);
    // A linear congruential step seeded from the frame number: the same frame number always draws
    // the same blocks.
    uint64_t x = frame * 6364136223846793005ull + 1442695040888963407ull;
    for (int by = 0; by < 9; ++by)
        for (int bx = 0; bx < 16; ++bx) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            // The high bits give one 40 by 40 block a grey level from 0 to 255; 16 by 9 blocks
            // cover the 640 by 360 image.
            const int grey = int((x >> 33) % 256);
            const QRgb c = qRgb(grey, grey, grey);
            for (int y = by * 40; y < by * 40 + 40; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                std::fill(row + bx * 40, row + bx * 40 + 40, c);
            }
        }
    return image;
}

}  // namespace

ImageSource ImageSource::fromImage(QImage image, std::string text) {
    ImageSource s;
    s.kind = Kind::picture;
    s.picture = std::move(image);
    s.text = std::move(text);
    return s;
}

ImageSource ImageSource::fromPNG(const std::string& path, std::string text) {
    QImage image;
    // A file that fails to load also drops the given text.
    if (!image.load(QString::fromStdString(path), "PNG")) return blank();
    return fromImage(std::move(image), std::move(text));
}

ImageSource ImageSource::video() {
    ImageSource s;
    s.kind = Kind::video;
    return s;
}

ImageSource ImageSource::timeline(std::vector<std::pair<double, ImageSource>> fromDelays) {
    ImageSource s;
    s.kind = Kind::timeline;
    const double now = Clock::monotonic();
    // Delays become absolute monotonic times here, at construction, not at capture; the stable
    // sort keeps steps with equal times in their given order.
    for (auto& [delay, source] : fromDelays) s.steps.push_back({now + delay, std::move(source)});
    std::stable_sort(s.steps.begin(), s.steps.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    return s;
}

uint32_t takeNumber() {
    auto& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    // Reading and incrementing under the lock gives concurrent callers distinct numbers.
    return t.nextNumber++;
}

std::vector<Entry> all() {
    applyDue();
    std::vector<Entry> out;
    for (const AppWindow* w : AppWindows::all()) out.push_back(ownEntry(*w));
    {
        auto& t = table();
        std::lock_guard<std::mutex> g(t.mutex);
        for (const auto& w : t.windows) out.push_back(w.entry);
    }
    // Descending number is front-to-back order: the newest window comes first.
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.number > b.number; });
    return out;
}

std::optional<Entry> find(uint32_t number) {
    // Goes through all(), so it also applies due changes.
    for (auto& e : all())
        if (e.number == number) return e;
    return std::nullopt;
}

std::optional<std::vector<ServerWindow>> serverList() {
    // The table is read before the failure check, so even a failing read applies the scheduled
    // changes that are due.
    const auto windows = all();
    const bool titlesVisible = Privacy::state(Privacy::screenCapture) == Privacy::State::granted;
    {
        auto& t = table();
        std::lock_guard<std::mutex> g(t.mutex);
        if (t.listFailures > 0) {
            --t.listFailures;
            t.log.push_back("list failed");
            return std::nullopt;
        }
        t.log.push_back("list");
    }
    std::vector<ServerWindow> out;
    for (const auto& e : windows) {
        // Windows off screen and desktop elements are dropped, as in an on-screen-only list
        // without desktop elements.
        if (!e.onScreen || e.desktopElement) continue;
        ServerWindow s;
        s.number = e.number;
        s.ownerPID = e.ownerPID;
        s.ownerName = e.ownerName;
        // Another application's window without the grant gets no name at all; ours always get one,
        // even when the title is empty.
        if (e.ours || titlesVisible) s.name = e.title;
        s.layer = e.layer;
        s.bounds = e.frame;
        s.alpha = e.alpha;
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<std::vector<nlohmann::json>> serverDescriptions() {
    const auto list = serverList();
    if (!list) return std::nullopt;
    std::vector<nlohmann::json> out;
    {
        auto& t = table();
        std::lock_guard<std::mutex> g(t.mutex);
        // Test descriptions go in first as given and skip the on-screen and title rules, though a
        // failing read still returns none.
        out = t.rawDescriptions;
    }
    // Bounds as the window server gives them: top-left origin on the first screen, y down.
    const auto screens = Screens::all();
    // With no screens the height is 0 and each Y is minus the window's top edge. Example: first
    // screen 900 tall, window at y 100 and 300 tall, gives Y = 900 - 100 - 300 = 500, its top edge
    // measured down from the top.
    const double primaryHeight = screens.empty() ? 0 : screens.front().frame.height;
    for (const auto& w : *list) {
        nlohmann::json d = {{"kCGWindowNumber", w.number},   {"kCGWindowOwnerPID", w.ownerPID},
                            {"kCGWindowOwnerName", w.ownerName}, {"kCGWindowLayer", w.layer},
                            {"kCGWindowAlpha", w.alpha},
                            {"kCGWindowBounds", {{"X", w.bounds.x},
                                                 {"Y", primaryHeight - w.bounds.y - w.bounds.height},
                                                 {"Width", w.bounds.width},
                                                 {"Height", w.bounds.height}}}};
        // A withheld name leaves the key out entirely rather than setting it empty.
        if (w.name) d["kCGWindowName"] = *w.name;
        out.push_back(std::move(d));
    }
    return out;
}

std::optional<QImage> picture(uint32_t number) {
    applyDue();
    auto& t = table();
    ImageSource source;
    bool found = false;
    uint64_t frame = 0;
    {
        std::lock_guard<std::mutex> g(t.mutex);
        if (Foreign* w = findLocked(t, number)) {
            // Copied so that resolving and drawing run without the lock.
            source = w->source;
            found = true;
        }
    }
    if (!found) {
        // Our own windows are captured blank: nothing of ours draws into the stand-in's pictures.
        if (!AppWindows::byNumber(int(number))) return std::nullopt;
    }
    const double now = Clock::monotonic();
    // Timelines may nest, so steps are resolved until a source of another kind remains; an empty
    // timeline counts as blank.
    while (source.kind == ImageSource::Kind::timeline) {
        if (source.steps.empty()) {
            source = ImageSource::blank();
            break;
        }
        size_t i = 0;
        while (i + 1 < source.steps.size() && source.steps[i + 1].at <= now) ++i;
        ImageSource next = source.steps[i].source;
        source = std::move(next);
    }
    QImage image;
    switch (source.kind) {
        case ImageSource::Kind::picture: image = source.picture; break;
        case ImageSource::Kind::video: {
            std::lock_guard<std::mutex> g(t.mutex);
            // One counter serves every video capture of every window and survives reset, so no two
            // captures share a frame number.
            frame = ++t.videoFrame;
        }
            image = videoFrame(frame);
            break;
        default:
            image = QImage(640, 360, QImage::Format_RGB32);
            image.fill(Qt::white);
            break;
    }
    // A picture source holding a null image is drawn white as well.
    if (image.isNull()) {
        image = QImage(640, 360, QImage::Format_RGB32);
        image.fill(Qt::white);
    }
    image.setText("murmelo.window", QString::number(number));
    // The text comes from the resolved source, so a timeline reports its current step's text.
    image.setText("murmelo.text", QString::fromStdString(source.text));
    return image;
}

namespace Script {

void reset() {
    auto& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    t.windows.clear();
    t.pending.clear();
    t.listFailures = 0;
    t.rawDescriptions.clear();
    t.log.clear();
}

void addDescription(nlohmann::json description) {
    auto& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    t.rawDescriptions.push_back(std::move(description));
}

uint32_t add(Entry entry, ImageSource source) {
    auto& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    // Any number or ours flag in the given entry is overwritten: only the table numbers foreign
    // windows.
    entry.number = t.nextNumber++;
    entry.ours = false;
    t.log.push_back("add " + std::to_string(entry.number) + " " + entry.ownerName);
    t.windows.push_back(Foreign{std::move(entry), std::move(source)});
    return t.windows.back().entry.number;
}

namespace {
template <class F>
void change(uint32_t number, const std::string& what, F f) {
    auto& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    if (Foreign* w = findLocked(t, number)) {
        f(*w);
        t.log.push_back(what + " " + std::to_string(number));
    }
}
}  // namespace

void move(uint32_t number, Point origin) {
    change(number, "move", [&](Foreign& w) { w.entry.frame.x = origin.x, w.entry.frame.y = origin.y; });
}
void resize(uint32_t number, double width, double height) {
    change(number, "resize", [&](Foreign& w) { w.entry.frame.width = width, w.entry.frame.height = height; });
}
void retitle(uint32_t number, std::string title) {
    change(number, "retitle", [&](Foreign& w) { w.entry.title = std::move(title); });
}
void setOnScreen(uint32_t number, bool onScreen) {
    change(number, "onScreen", [&](Foreign& w) { w.entry.onScreen = onScreen; });
}
void setImage(uint32_t number, ImageSource source) {
    change(number, "image", [&](Foreign& w) { w.source = std::move(source); });
}
void close(uint32_t number) {
    auto& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    const auto before = t.windows.size();
    // A close is logged only when a window was actually removed.
    std::erase_if(t.windows, [&](const Foreign& w) { return w.entry.number == number; });
    if (t.windows.size() != before) t.log.push_back("close " + std::to_string(number));
}
void after(double delay, std::function<void()> change) {
    auto& t = table();
    // The due time is fixed from the clock now. The change later runs from applyDue outside the
    // lock, so it may call the other Script functions.
    const double at = Clock::monotonic() + delay;
    std::lock_guard<std::mutex> g(t.mutex);
    t.pending.push_back(Pending{at, t.pendingOrder++, std::move(change)});
}
void failServerList(int count) {
    auto& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    // Negative counts clamp to 0; the count replaces any failures still pending rather than adding
    // to them.
    t.listFailures = std::max(0, count);
}
std::vector<std::string> log() {
    auto& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    return t.log;
}

}  // namespace Script
}  // namespace platform::WindowList
