/*
 * Reports new screenshot and screen-recording files in the capture folder, in batches on the main
 * run loop. start finds the folder from the screencapture defaults and opens a FolderWatch; its
 * callback keeps only image or movie names created after createdAfter and queues each path once,
 * and queue posts one delayed flush that hands the gathered items to onUpdate. The query owns the
 * State; the watch callback, the posted flush and the main-thread registry hold it weakly, so the
 * registry counters and Script::add reach every live query. Destroying the query closes the watch
 * and drops its registry entry.
 */
#include "platform/ScreenCaptureQuery.h"

#include "platform/Defaults.h"
#include "platform/FolderWatch.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace platform {

struct ScreenCaptureQuery::State {
    double createdAfter = 0;
    double interval = 0.3;
    Handler onUpdate;
    std::vector<Item> pending;
    // True while a flush is posted; it makes sure at most one is outstanding per query.
    bool flushScheduled = false;
    std::set<std::string> reported;  // every path reported once, as the query's results hold it
    std::unique_ptr<FolderWatch> watch;
};

namespace {

// Main-thread registry of the running queries (the script face reaches them all).
std::vector<std::weak_ptr<ScreenCaptureQuery::State>>& running() {
    // Allocated and never freed, so the registry stays usable even during static destruction.
    static auto* list = new std::vector<std::weak_ptr<ScreenCaptureQuery::State>>();
    return *list;
}
// Counts every start since the last Script::reset; destroying a query does not lower it.
int started = 0;

void queue(const std::shared_ptr<ScreenCaptureQuery::State>& s, ScreenCaptureQuery::Item item) {
    s->pending.push_back(std::move(item));
    // Items that arrive while a flush is posted join its batch: with interval 0.3, files at t=0
    // and t=0.2 reach onUpdate together at t=0.3.
    if (s->flushScheduled) return;
    s->flushScheduled = true;
    RunLoop::main().postAfter(s->interval, [weak = std::weak_ptr<ScreenCaptureQuery::State>(s)] {
        auto self = weak.lock();
        // A query destroyed before its flush fires drops its pending items without a call.
        if (!self) return;
        // Cleared before the handler runs, so an item queued from inside onUpdate posts a fresh
        // flush.
        self->flushScheduled = false;
        std::vector<ScreenCaptureQuery::Item> batch;
        batch.swap(self->pending);
        if (!batch.empty() && self->onUpdate) self->onUpdate(batch);
    });
}

std::optional<std::string> textAt(const std::map<std::string, DefaultsValue>& domain, const char* key) {
    auto it = domain.find(key);
    if (it == domain.end()) return std::nullopt;
    return it->second.asString();
}

}  // namespace

std::string ScreenCaptureQuery::captureFolder() {
    // location-screenshot is tried before location, and the first key present wins; with neither
    // key, or no domain at all, the folder is ~/Desktop.
    if (const auto domain = Defaults::persistentDomain("com.apple.screencapture")) {
        for (const char* key : {"location-screenshot", "location"})
            if (auto text = textAt(*domain, key)) return Paths::standardize(*text);
    }
    return Paths::join(Paths::home(), "Desktop");
}

std::optional<std::vector<std::string>> ScreenCaptureQuery::contentTypeTree(const std::string& path) {
    const std::string name = Paths::lastComponent(path);
    const auto dot = name.rfind('.');
    // A name without a dot, or with only a leading one such as ".png", has no type.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext = name.substr(dot + 1);
    // The extension is matched case-insensitively: "Shot.PNG" gives the public.png tree, while
    // "a.tar.gz" gives none.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::vector<std::pair<std::vector<std::string>, std::string>> images = {
        {{"png"}, "public.png"}, {{"jpg", "jpeg"}, "public.jpeg"}, {{"heic"}, "public.heic"},
        {{"tif", "tiff"}, "public.tiff"}, {{"gif"}, "com.compuserve.gif"}, {{"bmp"}, "com.microsoft.bmp"}};
    static const std::vector<std::pair<std::vector<std::string>, std::string>> movies = {
        {{"mov"}, "com.apple.quicktime-movie"}, {{"mp4"}, "public.mpeg-4"}, {{"m4v"}, "com.apple.m4v-video"}};
    for (const auto& [exts, type] : images)
        if (std::find(exts.begin(), exts.end(), ext) != exts.end())
            return std::vector<std::string>{type, "public.image", "public.data", "public.item", "public.content"};
    for (const auto& [exts, type] : movies)
        if (std::find(exts.begin(), exts.end(), ext) != exts.end())
            return std::vector<std::string>{type,         "public.movie", "public.audiovisual-content",
                                            "public.data", "public.item", "public.content"};
    return std::nullopt;
}

std::optional<double> ScreenCaptureQuery::creationTime(const std::string& path) {
    struct statx sx{};
    // Birth time is preferred; a filesystem that does not report it falls back to the modification
    // time.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
    if (sx.stx_mask & STATX_BTIME) return double(sx.stx_btime.tv_sec) + sx.stx_btime.tv_nsec / 1e9;
    if (sx.stx_mask & STATX_MTIME) return double(sx.stx_mtime.tv_sec) + sx.stx_mtime.tv_nsec / 1e9;
    return std::nullopt;
}

std::unique_ptr<ScreenCaptureQuery> ScreenCaptureQuery::start(double createdAfter, double batchingInterval,
                                                              Handler onUpdate) {
    auto s = std::make_shared<State>();
    s->createdAfter = createdAfter;
    s->interval = batchingInterval;
    s->onUpdate = std::move(onUpdate);
    const std::string folder = captureFolder();
    // A folder that cannot be watched (missing, unreadable) finds nothing, as a query over a volume
    // that is not indexed does.
    s->watch = FolderWatch::open(folder, [weak = std::weak_ptr<State>(s), folder](const std::string& name) {
        auto self = weak.lock();
        if (!self) return;
        const std::string path = Paths::join(folder, name);
        // Each path is reported at most once, however many events its name raises.
        if (self->reported.count(path)) return;
        auto types = contentTypeTree(path);
        if (!types) return;
        const auto created = creationTime(path);
        // The comparison is strict, so a file created exactly at createdAfter is skipped; it is
        // not marked reported, so a later event checks it again.
        if (!created || *created <= self->createdAfter) return;
        self->reported.insert(path);
        queue(self, Item{path, created, std::move(types)});
    });
    auto& list = running();
    // Expired entries are pruned here and in the destructor, so the registry does not grow with
    // old queries.
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
    list.push_back(s);
    ++started;
    return std::unique_ptr<ScreenCaptureQuery>(new ScreenCaptureQuery(std::move(s)));
}

ScreenCaptureQuery::ScreenCaptureQuery(std::shared_ptr<State> state) : state_(std::move(state)) {}

ScreenCaptureQuery::~ScreenCaptureQuery() {
    // The watch is closed first, so no further events reach this state while it is torn down.
    state_->watch.reset();
    auto& list = running();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const auto& w) { return w.expired() || w.lock() == state_; }),
               list.end());
}

int ScreenCaptureQuery::runningCount() {
    int n = 0;
    for (const auto& w : running())
        if (!w.expired()) ++n;
    return n;
}

int ScreenCaptureQuery::startedCount() { return started; }

size_t ScreenCaptureQuery::pendingItems() {
    size_t n = 0;
    for (const auto& w : running())
        if (auto s = w.lock()) n += s->pending.size();
    return n;
}

// Bypasses the extension, time and reported checks, queueing the same item into every running
// query.
void ScreenCaptureQuery::Script::add(Item item) {
    for (const auto& w : running())
        if (auto s = w.lock()) queue(s, item);
}

// Only the start counter is zeroed; running queries stay registered.
void ScreenCaptureQuery::Script::reset() { started = 0; }

}  // namespace platform
