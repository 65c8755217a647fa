// The end of a process: background work still running (a detached task, a queued job using an object
// made after its queue) finishes before the process's objects go away.
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"
#include "platform/Task.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::atomic<bool>& gate() {
    static std::atomic<bool> g{false};
    return g;
}

// Held until the main thread has begun to end the process, so the work is surely still running then.
void holdUntilExitBegins() {
    while (!gate().load()) std::this_thread::yield();
}

TEST(TaskExit, WorkStillRunningWhenTheProcessEndsFinishesFirst) {
    const std::string taskMark = platform::Paths::join(platform::Paths::home(), "task-done");
    const std::string jobMark = platform::Paths::join(platform::Paths::home(), "job-done");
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

TEST(TaskExit, SettlingFollowsWorkThatStartsMoreWork) {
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

}  // namespace
