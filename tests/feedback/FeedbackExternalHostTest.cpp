// The external host mode: its line handling and configuration on the virtual clock in this process
// (chunks in, lines out through the writer seam), the snapshot requests and their 3 s limit, the
// owner's front window; and the mode as its own process, driven over pipes.
#include <gtest/gtest.h>

#include "feedback/Feedback.h"
#include "feedback/FeedbackComposerWindow.h"
#include "feedback/FeedbackExternalHost.h"
#include "feedback/FeedbackReporter.h"
#include "feedback/FeedbackView.h"
#include "feedback/FeedbackViewState.h"
#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Screens.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"
#include "tests/support/TestHome.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

// Declared so posix_spawn can hand the test's own environment to the spawned host process.
extern char** environ;

using namespace murmelo;
using json = nlohmann::json;

namespace {

// Each test starts on the virtual clock with Feedback, the host and the reporter reset, and with
// both host seams captured: every written line is parsed into out and every exit status is pushed
// onto exits, so the host never ends this process.
class Host : public ::testing::Test {
protected:
    void SetUp() override {
        platform::QtApp::ensure(true);
        platform::Clock::useVirtual();
        Feedback::reset();
        FeedbackExternalHost::resetForTesting();
        // json::parse throws on text that is not JSON, so a malformed line written by the host
        // fails the test at once.
        FeedbackExternalHost::writeLine = [this](const std::string& line) { out.push_back(json::parse(line)); };
        FeedbackExternalHost::exitProcess = [this](int status) { exits.push_back(status); };
        FeedbackReporter::shared().resetForTesting();
    }
    // An open composer is closed before the posted work is drained, so whatever the close posts
    // runs within this test. The seams and the watcher's owner and callback are then cleared so
    // none of it reaches the next test.
    void TearDown() override {
        if (FeedbackComposerWindow::isOpen()) FeedbackComposerWindow::window()->close();
        platform::RunLoop::main().drainPosted();
        FeedbackExternalHost::resetForTesting();
        FeedbackExternalHost::writeLine = nullptr;
        FeedbackExternalHost::exitProcess = nullptr;
        FeedbackReporter::shared().resetForTesting();
        auto& watcher = FeedbackReporter::shared().watcher();
        watcher.ownerPID.reset();
        watcher.onOwnerResigned = nullptr;
        Feedback::reset();
        platform::WindowList::Script::reset();
        platform::Screens::reset();
    }
    // None both when no composer is open and when it opened without a picture, so tests assert the
    // window is open before reading a missing picture from this.
    static std::optional<std::string> composerShot() {
        return FeedbackComposerWindow::isOpen() ? FeedbackComposerWindow::view()->state().screenshot : std::nullopt;
    }
    std::vector<json> out;
    std::vector<int> exits;
};

// The one reply a configuration line gets.
const json ready = {{"event", "ready"}};

TEST_F(Host, LinesAreCutAtNewlinesAcrossChunksAndAnythingButAnObjectIsDropped) {
    // These two chunks join into one configuration line, but it waits for its newline.
    FeedbackExternalHost::receive("{\"config\"");
    FeedbackExternalHost::receive(":{}}");
    EXPECT_TRUE(out.empty()) << "a message is handled only when its newline arrives";
    // Three lines in one chunk: the configuration answers ready, compose asks for snapshot 1, and
    // the answer with id 7 matches no pending request, so it writes nothing.
    FeedbackExternalHost::receive("\n{\"cmd\":\"compose\"}\n{\"id\":7}\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], ready);
    EXPECT_EQ(out[1], (json{{"want", "snapshot"}, {"id", 1}}));
    out.clear();
    // An unparseable line, an empty line, an array, a number, a string, an unknown command and
    // broken JSON each write nothing.
    FeedbackExternalHost::receive("not json\n\n[1,2]\n42\n\"text\"\n{\"cmd\":\"other\"}\n{broken\n");
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(exits.empty()) << "bad input never ends the mode";
    // End of input: bytes after the last newline are never handled.
    FeedbackExternalHost::receive("{\"config\":{}}");
    // An empty chunk marks end of input: the exit seam gets 0, and the unterminated configuration
    // before it is never answered.
    FeedbackExternalHost::receive("");
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(out.empty());
}

// An empty productName leaves the earlier name, while an empty appKey is applied. An ingestKey
// given as a number is not a string and is skipped.
TEST_F(Host, AConfigurationAppliesEachKeyOfItsTypeAndAnswersReady) {
    Feedback::setProductName("Keep Me");
    Feedback::appKey = "before";
    Feedback::ingestKey = "old-ingest";
    // Set before the configuration, which has no ownerPID key, so the watcher starts with 777.
    FeedbackExternalHost::ownerPID = 777;
    FeedbackExternalHost::receive(R"({"config":{"productName":"","appKey":"","ingestKey":5,"version":"2.1","build":7}})" "\n");
    EXPECT_EQ(out, std::vector<json>{ready});
    EXPECT_EQ(Feedback::productName(), "Keep Me");
    EXPECT_EQ(Feedback::appKey, "");
    EXPECT_EQ(Feedback::ingestKey, "old-ingest");
    EXPECT_EQ(Feedback::version(), "2.1");
    ASSERT_TRUE(Feedback::snapshotProvider) << "snapshots are asked of the owner from now on";
    EXPECT_TRUE(FeedbackReporter::shared().watcher().started());
    EXPECT_EQ(FeedbackReporter::shared().watcher().ownerPID, std::optional<pid_t>(777));

    // The owner's process id: only from 2 up and within 32 bits.
    struct Case {
        const char* value;
        pid_t expected;
    } cases[] = {{"1", 777}, {"0", 777}, {"-5", 777}, {"1099511627776", 777}, {"2147483648", 777},
                 {"\"4242\"", 777}, {"4242.0", 777}, {"4242", 4242}, {"2147483647", 2147483647}};
    for (const auto& c : cases) {
        // Reset on each round so that a rejected value shows as unchanged.
        FeedbackExternalHost::ownerPID = 777;
        out.clear();
        FeedbackExternalHost::receive(std::string("{\"config\":{\"ownerPID\":") + c.value + "}}\n");
        EXPECT_EQ(FeedbackExternalHost::ownerPID, std::optional<pid_t>(c.expected)) << c.value;
        EXPECT_EQ(out, std::vector<json>{ready}) << c.value;
    }
}

TEST_F(Host, AConfigWithACommandIsOnlyAConfigAndAConfigThatIsNoObjectIsNone) {
    // With both keys present the line counts only as a configuration: ready, and no snapshot
    // request.
    FeedbackExternalHost::receive(R"({"config":{},"cmd":"compose"})" "\n");
    EXPECT_EQ(out, std::vector<json>{ready});
    out.clear();
    // A configuration that is not an object is ignored, so the command runs and asks for snapshot
    // 1, the first request of this test.
    FeedbackExternalHost::receive(R"({"config":"text","cmd":"compose"})" "\n");
    EXPECT_EQ(out, (std::vector<json>{{{"want", "snapshot"}, {"id", 1}}}));
}

TEST_F(Host, TheComposerOpensWithTheOwnersPictureWithinThreeSecondsElseWithoutOne) {
    // Arbitrary bytes, sent base64-encoded, that must come back byte for byte.
    const std::string picture = "\x89PNG picture bytes";
    FeedbackExternalHost::receive("{\"cmd\":\"compose\"}\n");
    ASSERT_EQ(out.back(), (json{{"want", "snapshot"}, {"id", 1}}));
    // At 2.9 s the request is still pending and the composer stays closed.
    platform::Clock::advance(2.9);
    EXPECT_FALSE(FeedbackComposerWindow::isOpen());
    // A matching id with valid base64 opens the composer at once, with the decoded picture and the
    // idea intent.
    FeedbackExternalHost::receive(json{{"id", 1}, {"snapshot", platform::Crypto::base64(picture)}}.dump() + "\n");
    ASSERT_TRUE(FeedbackComposerWindow::isOpen());
    EXPECT_EQ(composerShot(), picture);
    EXPECT_EQ(FeedbackComposerWindow::view()->state().intent, FeedbackIntent(FeedbackIntent::Kind::idea));
    // Closing and draining means the next compose starts with no window open.
    FeedbackComposerWindow::window()->close();
    platform::RunLoop::main().drainPosted();

    // No answer: the composer opens without a picture at the 3 s mark, and a late answer finds nothing.
    FeedbackExternalHost::receive("{\"cmd\":\"compose\"}\n");
    // Request ids keep counting, so the second request is 2 even though the first was resolved.
    EXPECT_EQ(out.back(), (json{{"want", "snapshot"}, {"id", 2}}));
    // 2.99 s is still inside the limit, and the extra 0.02 s makes 3.01 s, which crosses it.
    platform::Clock::advance(2.99);
    EXPECT_FALSE(FeedbackComposerWindow::isOpen());
    platform::Clock::advance(0.02);
    ASSERT_TRUE(FeedbackComposerWindow::isOpen());
    EXPECT_FALSE(composerShot());
    // The timed-out request is removed, so the late answer for id 2 below writes nothing.
    EXPECT_EQ(FeedbackExternalHost::pendingRequests(), 0u);
    const auto written = out.size();
    FeedbackExternalHost::receive(json{{"id", 2}, {"snapshot", platform::Crypto::base64(picture)}}.dump() + "\n");
    EXPECT_EQ(out.size(), written);
    FeedbackComposerWindow::window()->close();
    platform::RunLoop::main().drainPosted();

    // An answer that is not base64, or has no picture, resolves with none at once.
    for (const json& answer : {json{{"id", 3}, {"snapshot", "@@not base64@@"}}, json{{"id", 4}, {"snapshot", 12}},
                               json{{"id", 5}}}) {
        FeedbackExternalHost::receive("{\"cmd\":\"compose\"}\n");
        FeedbackExternalHost::receive(answer.dump() + "\n");
        ASSERT_TRUE(FeedbackComposerWindow::isOpen()) << answer.dump();
        EXPECT_FALSE(composerShot()) << answer.dump();
        FeedbackComposerWindow::window()->close();
        platform::RunLoop::main().drainPosted();
    }
}

TEST_F(Host, AnOfferWhileConfiguredTakesTheOwnersPictureAndTheOwnerLeavingDismissesIt) {
    // A scripted application provides a real pid that is also made the front application before
    // the host is configured with it as owner.
    platform::RunningApps::Launch app;
    app.bundleIdentifier = "com.norvane.owner";
    const pid_t owner = platform::RunningApps::launch(app);
    platform::Workspace::Script::setFront(owner);
    FeedbackExternalHost::receive(json{{"config", {{"ownerPID", owner}}}}.dump() + "\n");
    std::vector<std::string> logged;
    Feedback::logHandler = [&](const std::string& line) { logged.push_back(line); };
    // The configuration installed the snapshot provider, so this offer asks the owner for snapshot
    // 1 over the line protocol.
    FeedbackReporter::shared().offer(FeedbackReporter::Trigger::screenshot);
    ASSERT_EQ(out.back(), (json{{"want", "snapshot"}, {"id", 1}}));
    FeedbackExternalHost::receive(json{{"id", 1}, {"snapshot", platform::Crypto::base64("owner shot")}}.dump() + "\n");
    EXPECT_EQ(FeedbackReporter::shared().snapshot(), "owner shot");
    // The watch calls this when another application comes forward (its own tests show when).
    auto& watcher = FeedbackReporter::shared().watcher();
    ASSERT_TRUE(watcher.onOwnerResigned);
    EXPECT_EQ(watcher.ownerPID, std::optional<pid_t>(owner));
    // The callback is invoked directly rather than by bringing another application forward; it
    // withdraws the offer and logs why.
    watcher.onOwnerResigned();
    EXPECT_FALSE(FeedbackReporter::shared().offering());
    EXPECT_EQ(logged.back(), "feedback: banner dismissed (owner went to the background)");
}

TEST_F(Host, ReopeningBringsTheOpenComposerForwardOrComposesAnew) {
    // Both calls return false. With no composer open, the posted work composes anew and asks for
    // snapshot 1.
    FeedbackExternalHost::ReopenDelegate delegate;
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(false));
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(out, (std::vector<json>{{{"want", "snapshot"}, {"id", 1}}}));
    // An answer with no snapshot opens the composer without a picture.
    FeedbackExternalHost::receive("{\"id\":1}\n");
    ASSERT_TRUE(FeedbackComposerWindow::isOpen());
    // With the composer open, reopening only brings it forward, so nothing new is written after
    // draining.
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(true));
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(out.size(), 1u) << "an open composer is only brought forward";
}

TEST_F(Host, ClosingTheComposerHandsTheFocusBackToTheOwner) {
    platform::RunningApps::Launch app;
    app.bundleIdentifier = "com.norvane.owner";
    const pid_t owner = platform::RunningApps::launch(app);
    FeedbackExternalHost::ownerPID = owner;
    FeedbackExternalHost::receive("{\"cmd\":\"compose\"}\n{\"id\":1}\n");
    ASSERT_TRUE(FeedbackComposerWindow::isOpen());
    // The activation log must grow by exactly one entry, the owner's pid, once the close and its
    // posted work have run.
    const auto before = platform::RunningApplication::activationLog().size();
    FeedbackComposerWindow::window()->close();
    platform::RunLoop::main().drainPosted();
    const auto log = platform::RunningApplication::activationLog();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back(), owner);
}

TEST(HostWindows, TheOwnersFrontWindowIsTheFirstLargeOpaqueOneAtLayerZero) {
    // Builds a window-server style dictionary and omits the layer or alpha key when the argument
    // is null.
    const auto window = [](json pid, json layer, json alpha, json bounds) {
        json w = {{"kCGWindowOwnerPID", pid}, {"kCGWindowBounds", bounds}};
        if (!layer.is_null()) w["kCGWindowLayer"] = layer;
        if (!alpha.is_null()) w["kCGWindowAlpha"] = alpha;
        return w;
    };
    const json big = {{"X", 100}, {"Y", 50}, {"Width", 800}, {"Height", 600}};
    // Each entry breaks one rule: the owner pid must be that integer, the layer must be present
    // and 0, alpha must not be 0, 279 wide or 119 high is too small, coordinates must be numbers,
    // and bounds must be a dictionary.
    const std::vector<json> rejected = {
        window(99, 0, 1, big),                                                          // another owner
        window("42", 0, 1, big),                                                        // pid as text
        window(42, nullptr, 1, big),                                                    // no layer
        window(42, 3, 1, big),                                                          // above layer 0
        window(42, 0, 0, big),                                                          // transparent
        window(42, 0, 1, {{"X", 0}, {"Y", 0}, {"Width", 279}, {"Height", 600}}),        // too narrow
        window(42, 0, 1, {{"X", 0}, {"Y", 0}, {"Width", 800}, {"Height", 119}}),        // too low
        window(42, 0, 1, {{"X", "0"}, {"Y", 0}, {"Width", 800}, {"Height", 600}}),      // a text coordinate
        window(42, 0, 1, json::array({100, 50, 800, 600})),                             // bounds not a dictionary
        json::array({1, 2}),                                                            // not a dictionary
    };
    EXPECT_FALSE(FeedbackExternalHost::frontWindowFrame(rejected, 42, 1000));
    auto list = rejected;
    // The first passing entry wins, so the alpha-less window ahead of the 900 by 900 one gives the
    // result.
    list.push_back(window(42, 0, nullptr, big));  // no alpha entry passes
    list.push_back(window(42, 0, 1, {{"X", 0}, {"Y", 0}, {"Width", 900}, {"Height", 900}}));
    const auto frame = FeedbackExternalHost::frontWindowFrame(list, 42, 1000);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, 100);
    // y is flipped against the 1000 screen height: 1000 - 50 - 600 = 350, while x, width and
    // height are kept.
    EXPECT_EQ(frame->y, 350);
    EXPECT_EQ(frame->width, 800);
    EXPECT_EQ(frame->height, 600);
}

// Reads the scripted window list against a 1000-high screen. It gives none while no owner pid is
// set, and none when reading the server list fails.
TEST_F(Host, TheOwnersWindowFrameIsReadFromTheWindowServerOnlyWhileHosting) {
    platform::Screen screen;
    screen.frame = {0, 0, 1440, 1000};
    platform::Screens::set({screen});
    platform::WindowList::Entry owner;
    owner.ownerPID = 4'555'000;
    owner.frame = {100, 350, 800, 600};
    platform::WindowList::Script::add(owner);
    EXPECT_FALSE(FeedbackExternalHost::ownerWindowFrame()) << "not hosting";
    FeedbackExternalHost::ownerPID = 4'555'000;
    const auto frame = FeedbackExternalHost::ownerWindowFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->y, 350);
    EXPECT_EQ(frame->width, 800);
    platform::WindowList::Script::failServerList();
    EXPECT_FALSE(FeedbackExternalHost::ownerWindowFrame());
}

// ---- the mode as its own process ----

class HostProcess {
public:
    // Starts the host binary with pipes on its standard input, output and error. Every original
    // pipe descriptor is closed in the child after the dup2 calls, so closing input_ here is seen
    // there as end of input. The parent then closes the child's ends, so reads reach end of file
    // once the child exits.
    HostProcess() {
        int in[2], outPipe[2], errPipe[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(outPipe), 0);
        EXPECT_EQ(::pipe(errPipe), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        for (int fd : {in[1], outPipe[0], errPipe[0], in[0], outPipe[1], errPipe[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        char* argv[] = {const_cast<char*>(MURMELO_FEEDBACK_HOST), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, MURMELO_FEEDBACK_HOST, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        input_ = in[1];
        output_ = outPipe[0];
        errors_ = errPipe[0];
    }
    // Closing input first lets the host end by itself. A process never reaped by exitStatus is
    // killed and waited for so that none is left running.
    ~HostProcess() {
        closeInput();
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
        ::close(errors_);
    }
    // The ASSERT returns from send on a short write and fails the test.
    void send(const std::string& bytes) { ASSERT_EQ(::write(input_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    // The next line on standard output that is not a log line; none when nothing came within the limit.
    std::optional<json> nextAnswer() {
        for (;;) {
            auto line = nextLine(output_, outBuffer_);
            if (!line) return std::nullopt;
            // Parsing without exceptions turns a non-JSON line into a discarded value, which is
            // returned as it is. Only objects with a log key are skipped.
            const auto message = json::parse(*line, nullptr, false);
            if (message.is_object() && message.contains("log")) continue;
            return message;
        }
    }
    // The next composer line on standard error (other diagnostics there are passed over).
    std::optional<std::string> nextComposer() {
        for (;;) {
            auto line = nextLine(errors_, errBuffer_);
            // rfind at position 0 is a prefix test, and a missing line ends the search.
            if (!line || line->rfind("composer ", 0) == 0) return line;
        }
    }
    // The exit status once the process ended by itself; none when it still runs at the limit.
    std::optional<int> exitStatus() {
        // Checks every 10 ms, using poll as a sleep, for up to 60 s. An abnormal end is reported
        // as -1.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::poll(nullptr, 0, 10);
        }
        return std::nullopt;
    }
    // Returns the buffered text plus everything read until end of file, so it blocks until the
    // host closes its output; call it only after the process has ended.
    std::string restOfOutput() {
        std::string all = outBuffer_;
        char bytes[4096];
        ssize_t n;
        while ((n = ::read(output_, bytes, sizeof bytes)) > 0) all.append(bytes, size_t(n));
        return all;
    }

private:
    // A generous limit that only bounds a failure; a passing run never waits for it.
    static std::optional<std::string> nextLine(int fd, std::string& buffer) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // A complete line already buffered is returned before anything more is read.
            if (auto nl = buffer.find('\n'); nl != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd, POLLIN, 0};
            // A timeout, a poll error or end of file gives none, and an unterminated tail is never
            // returned.
            if (::poll(&p, 1, int(left.count())) <= 0) return std::nullopt;
            char bytes[4096];
            const ssize_t n = ::read(fd, bytes, sizeof bytes);
            if (n <= 0) return std::nullopt;
            buffer.append(bytes, size_t(n));
        }
    }
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1, errors_ = -1;
    bool reaped_ = false;
    std::string outBuffer_, errBuffer_;
};

TEST(HostOverPipes, ConfigurationComposeAndAnAnsweredSnapshot) {
    HostProcess host;
    host.send(R"({"config":{"productName":"","appKey":""}})" "\n");
    // Log lines in between are skipped by nextAnswer.
    EXPECT_EQ(host.nextAnswer(), std::optional<json>(ready));
    // A command split over two writes.
    host.send(R"({"cmd":"com)");
    host.send("pose\"}\n");
    ASSERT_EQ(host.nextAnswer(), std::optional<json>(json{{"want", "snapshot"}, {"id", 1}}));
    host.send(json{{"id", 1}, {"snapshot", platform::Crypto::base64("0123456789")}}.dump() + "\n");
    // The host reports the 10 bytes decoded from the answer as screenshot=10.
    EXPECT_EQ(host.nextComposer(), std::optional<std::string>("composer idea screenshot=10"));
    // Bytes after the last newline when input ends are never handled; the process ends with 0.
    host.send(R"({"config":{}})");
    host.closeInput();
    EXPECT_EQ(host.exitStatus(), std::optional<int>(0));
    // No ready appears in any remaining output, so the unterminated configuration was never
    // handled.
    EXPECT_EQ(host.restOfOutput().find("ready"), std::string::npos);
}

TEST(HostOverPipes, WithoutAnAnswerTheComposerOpensWithoutAPictureAfterThreeSeconds) {
    HostProcess host;
    host.send("{\"cmd\":\"compose\"}\n");
    ASSERT_EQ(host.nextAnswer(), std::optional<json>(json{{"want", "snapshot"}, {"id", 1}}));
    // Taken after the request was read, so the real wait from the host's clock is a little longer;
    // hence a 2900 ms floor rather than the full 3 s.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(host.nextComposer(), std::optional<std::string>("composer idea screenshot=none"));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2900));
    host.closeInput();
    EXPECT_EQ(host.exitStatus(), std::optional<int>(0));
}

}  // namespace
