// The long-lived helper child: pipes both ways, the null device for errors, the end reported after the
// last output, SIGTERM on request, a write to a gone child failing instead of killing us, and launch
// failures (real and injected).
#include "platform/HelperProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <signal.h>
#include <sys/wait.h>
#include <thread>

namespace {

// What the handlers saw, with a bounded real-time wait for the child (a real process, not a timer).
struct Seen {
    std::mutex m;
    std::condition_variable cv;
    std::string output;
    bool ended = false;
    bool terminated = false;
    bool endedBeforeTerminated = false;
    int status = -1;

    // The handlers outlive the process object (its threads end on their own), so they share this.
    static platform::HelperProcess::Handlers handlers(const std::shared_ptr<Seen>& self) {
        return {[self](std::string b) {
                    std::lock_guard<std::mutex> g(self->m);
                    self->output += b;
                    self->cv.notify_all();
                },
                [self] {
                    std::lock_guard<std::mutex> g(self->m);
                    self->ended = true;
                    self->cv.notify_all();
                },
                [self](int s) {
                    std::lock_guard<std::mutex> g(self->m);
                    self->endedBeforeTerminated = self->ended;
                    self->terminated = true;
                    self->status = s;
                    self->cv.notify_all();
                }};
    }
    bool waitFor(const std::function<bool()>& pred) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(10), pred);
    }
};

TEST(HelperProcess, TalksBothWaysAndReportsTheEndAfterTheLastOutput) {
    auto shared = std::make_shared<Seen>();
    Seen& seen = *shared;
    std::string error;
    auto p = platform::HelperProcess::launch("/bin/cat", {}, Seen::handlers(shared), error);
    ASSERT_TRUE(p) << error;
    EXPECT_TRUE(p->isRunning());
    EXPECT_TRUE(p->write("one line\n"));
    ASSERT_TRUE(seen.waitFor([&] { return seen.output == "one line\n"; }));
    EXPECT_TRUE(p->write("two\nthree\n"));
    p->closeInput();  // cat ends at the end of its input
    ASSERT_TRUE(seen.waitFor([&] { return seen.terminated; }));
    EXPECT_EQ(seen.output, "one line\ntwo\nthree\n");
    EXPECT_TRUE(seen.endedBeforeTerminated);
    EXPECT_TRUE(WIFEXITED(seen.status) && WEXITSTATUS(seen.status) == 0);
    EXPECT_FALSE(p->isRunning());
    EXPECT_FALSE(p->write("late\n"));
}

TEST(HelperProcess, ErrorsGoNowhereAndOnlyTheStandardDescriptorsAreInherited) {
    auto shared = std::make_shared<Seen>();
    Seen& seen = *shared;
    std::string error;
    // ls lists its own open descriptors (3 is its reading of the folder): a pipe of ours leaking into
    // the child would show up as another.
    auto p = platform::HelperProcess::launch("/bin/ls", {"/proc/self/fd"}, Seen::handlers(shared), error);
    ASSERT_TRUE(p) << error;
    ASSERT_TRUE(seen.waitFor([&] { return seen.terminated; }));
    EXPECT_EQ(seen.output, "0\n1\n2\n3\n");

    auto other = std::make_shared<Seen>();
    auto q = platform::HelperProcess::launch("/bin/sh", {"-c", "echo oops >&2; echo fine"}, Seen::handlers(other), error);
    ASSERT_TRUE(q) << error;
    ASSERT_TRUE(other->waitFor([&] { return other->terminated; }));
    EXPECT_EQ(other->output, "fine\n");  // the complaint went to the null device
}

TEST(HelperProcess, TerminateSendsSigtermAndAWriteToTheGoneChildFails) {
    platform::HelperProcess::ignoreBrokenPipeOnce();
    auto shared = std::make_shared<Seen>();
    Seen& seen = *shared;
    std::string error;
    auto p = platform::HelperProcess::launch("/bin/sleep", {"30"}, Seen::handlers(shared), error);
    ASSERT_TRUE(p) << error;
    p->terminate();
    ASSERT_TRUE(seen.waitFor([&] { return seen.terminated; }));
    EXPECT_TRUE(WIFSIGNALED(seen.status) && WTERMSIG(seen.status) == SIGTERM);
    // The child is gone and nobody reads its input: the write fails, SIGPIPE does not end us.
    EXPECT_FALSE(p->write(std::string(1 << 17, 'x')));
    p->terminate();  // after the end: nothing to signal
}

TEST(HelperProcess, DroppingTheLastReferenceEndsARunningChild) {
    auto shared = std::make_shared<Seen>();
    std::string error;
    auto p = platform::HelperProcess::launch("/bin/sleep", {"30"}, Seen::handlers(shared), error);
    ASSERT_TRUE(p) << error;
    const pid_t pid = p->pid();
    const auto t0 = std::chrono::steady_clock::now();
    p.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // Killed and reaped soon after: then no such process.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(HelperProcess, ALaunchThatCannotStartSaysWhy) {
    auto shared = std::make_shared<Seen>();
    std::string error;
    EXPECT_FALSE(platform::HelperProcess::launch("/nonexistent/helper", {}, Seen::handlers(shared), error));
    EXPECT_FALSE(error.empty());

    platform::HelperProcess::Script::reset();
    platform::HelperProcess::Script::failNextLaunches(1, "no more processes");
    error.clear();
    EXPECT_FALSE(platform::HelperProcess::launch("/bin/cat", {}, Seen::handlers(shared), error));
    EXPECT_EQ(error, "no more processes");
    auto p = platform::HelperProcess::launch("/bin/cat", {}, Seen::handlers(shared), error);
    EXPECT_TRUE(p);
    EXPECT_EQ(platform::HelperProcess::Script::launches(), 1);
    platform::HelperProcess::Script::reset();
}

}  // namespace
