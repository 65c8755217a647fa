/*
 * Runs this process as a helper driven by its parent over standard input and output, one JSON
 * object per line. run starts a reader thread that posts each chunk to the main run loop. receive
 * joins the chunks into lines, and handle dispatches each object as configuration, a compose
 * command or the answer to a numbered snapshot request. Snapshot requests wait in waiting() by id
 * until the owner answers or a timer gives up. ownerPID, taken from the parent or the config, also
 * lets the banner find the owner's front window and lets activation return there.
 */
#include "feedback/FeedbackExternalHost.h"

#include "feedback/FeedbackComposerWindow.h"
#include "feedback/FeedbackReporter.h"
#include "platform/Crypto.h"
#include "platform/ProcessInfo.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Screens.h"
#include "platform/WindowList.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

namespace murmelo {

namespace {

// Standard output, one whole line per call; log lines may come from any thread.
void writeToStandardOutput(const std::string& line) {
    // Shared by all threads, so lines written at the same time never interleave.
    static std::mutex mutex;
    std::lock_guard<std::mutex> g(mutex);
    const std::string out = line + "\n";
    size_t done = 0;
    while (done < out.size()) {
        // write may take only part of the line, so the loop resumes where it stopped, and an
        // interrupted call is retried.
        const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the owner stopped reading: nothing more can reach it
        done += static_cast<size_t>(n);
    }
}

[[noreturn]] void exitNow(int status) {
    // _Exit skips atexit handlers and static destructors and need not flush stdio, so buffered
    // output is flushed first.
    std::fflush(stdout);
    std::_Exit(status);
}

bool isNumber(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_number();
}

}  // namespace

std::map<int64_t, Feedback::SnapshotAnswer>& FeedbackExternalHost::waiting() {
    // Never deleted, so the map stays valid for the whole process.
    static auto* pending = new std::map<int64_t, Feedback::SnapshotAnswer>();
    return *pending;
}

std::shared_ptr<FeedbackExternalHost::ReopenDelegate> FeedbackExternalHost::delegate() {
    static auto made = std::make_shared<ReopenDelegate>();
    return made;
}

void FeedbackExternalHost::returnToOwner() {
    // With no owner there is nothing to return to, and an owner that is not among the running
    // applications is left alone.
    if (!ownerPID) return;
    for (const auto& app : platform::RunningApps::list())
        if (app.pid == *ownerPID) {
            // This application yields its activation; the owner is asked to come forward.
            app.activate(0);
            return;
        }
}

void FeedbackExternalHost::write(const nlohmann::json& message) {
    std::string line;
    try {
        line = message.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // not encodable (text that is not UTF-8): nothing is written
    }
    // writeLine, when set, receives every line instead of standard output.
    if (writeLine)
        writeLine(line);
    else
        writeToStandardOutput(line);
}

void FeedbackExternalHost::run() {
    auto& app = platform::Application::shared();
    app.setActivationPolicy(platform::ActivationPolicy::accessory);
    app.setDelegate(delegate());
    // The parent process is the default owner; a config message may replace it.
    ownerPID = platform::ProcessInfo::parentProcessIdentifier();
    // An owner that stops reading must not end this process through a write: the line is dropped.
    std::signal(SIGPIPE, SIG_IGN);
    Feedback::logHandler = [](const std::string& line) { write({{"log", line}}); };
    platform::RunLoop::main();  // the main loop belongs to this thread before the reader starts
    // Reads on its own thread so a blocking read never stalls the run loop; all handling happens
    // on the main thread.
    std::thread([] {
        char bytes[65536];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (n < 0 && errno == EINTR) continue;
            // End of input and a failed read both post an empty chunk, which receive takes as the
            // signal to exit, and then the thread stops.
            std::string chunk(bytes, n > 0 ? static_cast<size_t>(n) : 0);
            platform::RunLoop::main().post([chunk = std::move(chunk)] { receive(chunk); });
            if (n <= 0) return;
        }
    }).detach();
    platform::RunLoop::main().run();
    // Reached only if the run loop returns; the exit hook, when set, takes the place of exiting
    // the process.
    if (exitProcess) exitProcess(0);
    exitNow(0);
}

void FeedbackExternalHost::receive(std::string_view chunk) {
    if (chunk.empty()) {
        // The end of input ends the process at once; a partial line left over is never handled.
        if (exitProcess)
            exitProcess(0);
        else
            exitNow(0);
        return;
    }
    // Lines may span chunks: a chunk ending in {"id" keeps that tail here until its newline
    // arrives.
    buffer_.append(chunk);
    size_t newline;
    while ((newline = buffer_.find('\n')) != std::string::npos) {
        const std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        // Parsed without exceptions; a line that is not valid JSON, or JSON that is not an object,
        // is skipped.
        const auto message = nlohmann::json::parse(line, nullptr, false);
        if (message.is_object()) handle(message);
    }
}

void FeedbackExternalHost::handle(const nlohmann::json& message) {
    // Keys are checked in this order and only the first match acts, so a message carrying both
    // config and cmd only configures.
    if (auto config = message.find("config"); config != message.end() && config->is_object()) {
        configure(*config);
        return;
    }
    if (auto cmd = message.find("cmd"); cmd != message.end() && cmd->is_string() && *cmd == "compose") {
        compose();
        return;
    }
    if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
        // Integers above the int64 range, such as 18446744073709551615, cannot name a request and
        // are dropped.
        const auto number = id->is_number_unsigned() && id->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())
                                ? std::optional<int64_t>()
                                : std::optional<int64_t>(id->get<int64_t>());
        if (!number) return;
        auto& pending = waiting();
        auto it = pending.find(*number);
        if (it == pending.end()) return;  // never asked, already answered, or timed out
        // Taken out and erased before the call, so the timeout or a repeated id finds nothing and
        // the answer runs exactly once.
        auto answer = std::move(it->second);
        pending.erase(it);
        // A missing or non-string snapshot answers with none.
        std::optional<std::string> bytes;
        if (auto shot = message.find("snapshot"); shot != message.end() && shot->is_string())
            bytes = platform::Crypto::unbase64(shot->get<std::string>());
        answer(std::move(bytes));
    }
}

void FeedbackExternalHost::configure(const nlohmann::json& config) {
    const auto text = [&config](const char* key) -> std::optional<std::string> {
        auto it = config.find(key);
        if (it == config.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    // These two keys may be set to empty text; the three names below ignore empty values.
    if (auto v = text("appKey")) Feedback::appKey = *v;
    if (auto v = text("ingestKey")) Feedback::ingestKey = *v;
    if (auto v = text("productName"); v && !v->empty()) Feedback::setProductName(*v);
    if (auto v = text("version"); v && !v->empty()) Feedback::setVersion(*v);
    if (auto v = text("build"); v && !v->empty()) Feedback::setBuild(*v);
    if (auto pid = config.find("ownerPID"); pid != config.end() && pid->is_number_integer()) {
        // Only a process id that can name another process: 2 up to the 32-bit limit.
        const bool fits = pid->is_number_unsigned() ? pid->get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                                                    : pid->get<int64_t>() <= std::numeric_limits<int32_t>::max();
        // A negative value, 0 or 1 fails the lower bound, and an unsigned value such as 3000000000
        // fails fits; either way ownerPID stays as it was.
        if (fits && pid->get<int64_t>() >= 2) ownerPID = static_cast<pid_t>(pid->get<int64_t>());
    }
    // From here on, snapshots are fetched from the owner and the offer is dismissed when the owner
    // goes to the background; the ready event tells the owner that configuration is done.
    Feedback::snapshotProvider = [](Feedback::SnapshotAnswer answer) { requestSnapshot(std::move(answer)); };
    auto& watcher = FeedbackReporter::shared().watcher();
    watcher.ownerPID = ownerPID;
    watcher.onOwnerResigned = [] { FeedbackReporter::shared().dismiss("owner went to the background"); };
    FeedbackReporter::activate();
    write({{"event", "ready"}});
}

void FeedbackExternalHost::requestSnapshot(Feedback::SnapshotAnswer answer) {
    // Pre-increment makes the first id 1.
    const int64_t number = ++nextID_;
    waiting()[number] = std::move(answer);
    write({{"want", "snapshot"}, {"id", number}});
    // If the owner has not answered within snapshotWaitSeconds, the answer is called with none.
    // Whichever of the reply and the timer comes first removes the entry, so the other one does
    // nothing.
    platform::RunLoop::main().postAfter(snapshotWaitSeconds, [number] {
        auto& pending = waiting();
        auto it = pending.find(number);
        if (it == pending.end()) return;
        auto late = std::move(it->second);
        pending.erase(it);
        late(std::nullopt);
    });
}

void FeedbackExternalHost::compose() {
    requestSnapshot([](std::optional<std::string> shot) {
        FeedbackComposerWindow::present(FeedbackIntent::Kind::idea, std::move(shot));
    });
}

bool FeedbackExternalHost::ReopenDelegate::applicationShouldHandleReopen(bool) {
    // Deferred to the run loop so the work happens after this callback returns; an open composer
    // is brought forward, and otherwise a fresh compose asks for a snapshot first.
    platform::RunLoop::main().post([] {
        if (FeedbackComposerWindow::isOpen())
            FeedbackComposerWindow::present(FeedbackIntent::Kind::idea, std::nullopt);
        else
            compose();
    });
    return false;
}

std::optional<platform::Rect> FeedbackExternalHost::ownerWindowFrame() {
    if (!ownerPID) return std::nullopt;
    const auto list = platform::WindowList::serverDescriptions();
    if (!list) return std::nullopt;
    // A single entry that is not an object rejects the whole list instead of being skipped.
    for (const auto& entry : *list)
        if (!entry.is_object()) return std::nullopt;  // not a list of dictionaries
    const auto screens = platform::Screens::all();
    // The first screen's height converts window-list y, which counts down from the top, into y
    // counting up; with no screens it is 0.
    const double primaryHeight = screens.empty() ? 0 : screens.front().frame.height;
    return frontWindowFrame(*list, *ownerPID, primaryHeight);
}

std::optional<platform::Rect> FeedbackExternalHost::frontWindowFrame(const std::vector<nlohmann::json>& list, pid_t pid,
                                                                     double primaryScreenHeight) {
    for (const auto& window : list) {
        if (!window.is_object()) continue;
        // Keeps only the owner's windows on layer 0 whose alpha, where given, is above 0; the
        // first entry in list order that passes every check is returned.
        if (!isNumber(window, "kCGWindowOwnerPID") || window.at("kCGWindowOwnerPID").get<double>() != double(pid)) continue;
        if (!isNumber(window, "kCGWindowLayer") || window.at("kCGWindowLayer").get<double>() != 0) continue;
        if (isNumber(window, "kCGWindowAlpha") && !(window.at("kCGWindowAlpha").get<double>() > 0)) continue;
        auto bounds = window.find("kCGWindowBounds");
        if (bounds == window.end() || !bounds->is_object()) continue;
        if (!isNumber(*bounds, "X") || !isNumber(*bounds, "Y") || !isNumber(*bounds, "Width") || !isNumber(*bounds, "Height"))
            continue;
        const double x = bounds->at("X").get<double>(), y = bounds->at("Y").get<double>();
        const double width = bounds->at("Width").get<double>(), height = bounds->at("Height").get<double>();
        // Written negated so that a NaN size also fails.
        if (!(width >= minimumOwnerWidth && height >= minimumOwnerHeight)) continue;
        // Example: primary height 900, Y 100 and height 600 give y = 900 − 100 − 600 = 200, so the
        // top edge sits at 800.
        return platform::Rect{x, primaryScreenHeight - y - height, width, height};
    }
    return std::nullopt;
}

void FeedbackExternalHost::resetForTesting() {
    // Pending answers are dropped without being called, their timers later find nothing, and the
    // next id is 1 again.
    ownerPID.reset();
    buffer_.clear();
    waiting().clear();
    nextID_ = 0;
}

}  // namespace murmelo
