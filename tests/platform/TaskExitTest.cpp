// The end of a process: background work still running (a detached task, a queued job using an object
// made after its queue) finishes before the process's objects go away.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"
#include "platform/SpeechBackend.h"
#include "platform/Task.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

std::atomic<bool>& gate() {
    static std::atomic<bool> g{false};
    return g;
}

// Held until the main thread has begun to end the process, so the work is surely still running then.
void holdUntilExitBegins() {
    while (!gate().load()) std::this_thread::yield();
}

// Each process end below runs in a fresh run of this program rather than in a forked copy of this
// process: the copy would carry what the cases before it left behind (queue workers and tasks'
// threads that do not exist in it, locks held at the fork), so its exit would join threads that are
// not there or wait on locks nobody releases. The fresh run inherits this process's environment, its
// HOME among it (gtest tells no listener of the case in a death test's own run, so none makes another
// HOME there): the files it leaves are read here from the same place.
class ProcessEnd : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }  // put back by gtest after the case
    static std::string mark(const std::string& name) { return platform::Paths::join(platform::Paths::home(), name); }
};
class TaskExit : public ProcessEnd {};
class ClockExit : public ProcessEnd {};

TEST_F(TaskExit, WorkStillRunningWhenTheProcessEndsFinishesFirst) {
    const std::string taskMark = mark("task-done");
    const std::string jobMark = mark("job-done");
    EXPECT_EXIT(
        {
            static platform::SerialQueue queue("murmelo.test.exit");
            platform::Task::detached([taskMark] {
                holdUntilExitBegins();
                platform::Files::atomicWrite(taskMark, "task");
            });
            queue.async([jobMark] {
                holdUntilExitBegins();
                // Made after the queue, so destroyed before it at exit: the job must run before then.
                static const std::string late(64, 'x');
                platform::Files::atomicWrite(jobMark, late);
            });
            gate() = true;
            const bool settled = platform::Task::settleForExit();
            std::exit(settled ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(platform::Files::read(taskMark), std::string("task"));
    EXPECT_EQ(platform::Files::read(jobMark), std::string(64, 'x'));
}

TEST_F(TaskExit, SettlingFollowsWorkThatStartsMoreWork) {
    // A task queues a job which starts another task: settling waits for the whole chain.
    platform::SerialQueue queue("murmelo.test.chain");
    std::atomic<int> steps{0};
    platform::Task::detached([&] {
        ++steps;
        queue.async([&] {
            ++steps;
            platform::Task::detached([&] {
                ++steps;
                queue.async([&] { ++steps; });
            });
        });
    });
    EXPECT_TRUE(platform::Task::settleForExit());
    EXPECT_EQ(steps.load(), 4);
    EXPECT_EQ(platform::Task::running(), 0);
}

// A library's per-thread clean-up runs after the task's body, as its thread ends (OpenSSL's does);
// exit tears the library down, so settling waits for the thread itself, not only for the body.
struct SlowThreadEnd {
    std::atomic<bool>* ended = nullptr;
    ~SlowThreadEnd() {
        if (!ended) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        *ended = true;
    }
};
thread_local SlowThreadEnd slowEnd;

TEST_F(TaskExit, SettlingWaitsForEachTasksThreadToEndNotOnlyItsBody) {
    std::atomic<bool> ended{false};
    platform::Task::detached([&ended] { slowEnd.ended = &ended; });
    EXPECT_TRUE(platform::Task::settleForExit());
    EXPECT_TRUE(ended.load()) << "settled while the task's thread was still ending";
}

// Made first, so torn down last: if the exit handlers ran, its file would be written.
struct TornDownMark {
    std::string path;
    ~TornDownMark() {
        if (!path.empty()) platform::Files::atomicWrite(path, "torn down");
    }
};

TEST_F(TaskExit, WorkThatWillNotSettleEndsWithTheProcessWhichSkipsItsTearDown) {
    const std::string tornMark = mark("torn-down");
    EXPECT_EXIT(
        {
            static TornDownMark torn{tornMark};
            platform::Task::detached([] {
                for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            const bool settled = platform::Task::settleForExit(0.2);
            platform::Task::endProcess(settled ? 0 : 7, settled);
        },
        testing::ExitedWithCode(7), "1 background task\\(s\\) still running at exit");
    EXPECT_FALSE(platform::Files::exists(tornMark)) << "the objects were torn down under running work";
}

TEST_F(TaskExit, UnderTheVirtualClockTheLimitIsStillRealTime) {
    // The task waits on nothing the virtual clock drives, so moving the clock would not help it.
    EXPECT_EXIT(
        {
            platform::Clock::useVirtual();
            platform::Task::detached([] {
                for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            alarm(60);  // a wait without a limit ends here instead of hanging the suite
            const bool settled = platform::Task::settleForExit(0.2);
            platform::Task::endProcess(settled ? 0 : 7, settled);
        },
        testing::ExitedWithCode(7), "1 background task\\(s\\) still running at exit");
    EXPECT_EXIT(
        {
            platform::Clock::useVirtual();
            static platform::SerialQueue queue("murmelo.test.stuck");
            queue.async([] {
                for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            alarm(60);
            const bool settled = platform::Task::settleForExit(0.2);
            platform::Task::endProcess(settled ? 0 : 7, settled);
        },
        testing::ExitedWithCode(7), "queue \"murmelo.test.stuck\" still busy at exit");
}

// A source with nothing ever due.
struct QuietSource : platform::Clock::Source {
    std::optional<int64_t> nextDeadline() override { return std::nullopt; }
    void fireDue(int64_t) override {}
};

TEST_F(ClockExit, AThreadStillUsingTheClockOrTheSpeechLogWhileTheProcessEndsTouchesNothingDestroyed) {
    // A thread not settled by the exit (an object's destructor on a helper thread, say) may still add
    // and remove clock sources and read the virtual time while the exit handlers run. Under the
    // sanitizers a destroyed registry here is a use after free.
    EXPECT_EXIT(
        {
            platform::Clock::useVirtual();
            std::atomic<bool> started{false};
            std::thread([&started] {
                QuietSource source;
                for (;;) {
                    platform::Clock::addSource(&source);
                    platform::Clock::removeSource(&source);
                    (void)platform::Clock::now();
                    platform::Speech::note("warm-up");
                    platform::Speech::clearLog();
                    started = true;
                }
            }).detach();
            while (!started) std::this_thread::yield();
            // An exit that deadlocks on a destroyed lock ends here instead of hanging the suite.
            alarm(30);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
