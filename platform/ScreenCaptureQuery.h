#pragma once
// The Mac's live metadata (Spotlight) query for screen captures: every capture created after the
// query's start date is reported once, as an added item with its path, creation date and content-type
// tree, in update batches on the main loop (the query's batching interval apart). Here the captures
// are the image and movie files that appear in the folder the system's screenshot tool saves to (its
// "com.apple.screencapture" settings, else the home folder's Desktop), read at the start; a file's
// creation time comes from the file system, its modification time where the file system keeps none.
// Tests add items of any kind through the script face.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ScreenCaptureQuery {
public:
    struct Item {
        std::optional<std::string> path;
        std::optional<double> created;  // seconds since 1970
        std::optional<std::vector<std::string>> contentTypeTree;
    };
    using Handler = std::function<void(const std::vector<Item>& added)>;

    // Starts a query for captures created after `createdAfter` (seconds since 1970); `onUpdate` runs
    // on the main loop with each batch of added items. The query runs until it is destroyed.
    static std::unique_ptr<ScreenCaptureQuery> start(double createdAfter, double batchingInterval, Handler onUpdate);
    ~ScreenCaptureQuery();
    ScreenCaptureQuery(const ScreenCaptureQuery&) = delete;
    ScreenCaptureQuery& operator=(const ScreenCaptureQuery&) = delete;

    // The folder the system's screenshot tool saves to now.
    static std::string captureFolder();
    // The content-type tree of a file by its extension (most specific first); none when the extension
    // names no image or movie.
    static std::optional<std::vector<std::string>> contentTypeTree(const std::string& path);
    // The file system's creation time of `path`, else its modification time; none when it cannot be read.
    static std::optional<double> creationTime(const std::string& path);

    // ---- observation ----
    static int runningCount();  // queries started and not yet destroyed
    static int startedCount();  // queries started since the last reset
    static size_t pendingItems();  // items found and waiting for their batch, over every running query

    // ---- script face (tests) ----
    struct Script {
        // Reports an item to every running query, as it stands (any path, date and types).
        static void add(Item item);
        static void reset();  // forgets the started count
    };

    struct State;  // the query's own, behind its handle

private:
    explicit ScreenCaptureQuery(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace platform
