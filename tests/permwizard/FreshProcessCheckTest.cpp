// The fresh-process question: the answer read from a child's output, small fake children for the
// parent's side (chatter past a pipe buffer, a sleeper past the deadline, a child that cannot start),
// the child's own answer, and the accessibility ask rule.
#include "tests/permissions/PermissionsFixture.h"

#include "permissions/QMPermissionProbes.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/HelperProcess.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <algorithm>

#include <chrono>
#include <cstdlib>

namespace murmelo::test {
namespace {

using W = QMPermissionWizard;
using Grants = std::map<std::string, bool>;
namespace Pane = QMPermissionProbes::Pane;

// The last line starting with an opening brace decides the answer. It counts only as a JSON object
// whose values are all booleans. An invalid last line, a number or string value, an array, or a
// brace after other text all give no answer, even when a valid line came earlier.
TEST(FreshAnswer, TheLastLineBeginningWithABraceDecides) {
    // mib is 1 << 20 = 1,048,576 bytes of 'x'. After a brace it makes a line that does not parse;
    // before a newline it is chatter ahead of a valid answer.
    const std::string mib(1 << 20, 'x');
    struct Case {
        const char* what;
        std::string output;
        std::optional<Grants> want;
    } cases[] = {
        {"the example", "{\"accessibility\":true,\"microphone\":false}\n",
         Grants{{"accessibility", true}, {"microphone", false}}},
        {"log lines around it", "starting\n{\"a\":true}\nbye\n\n", Grants{{"a", true}}},
        {"no trailing line feed", "{\"a\":false}", Grants{{"a", false}}},
        {"an empty object", "{}\n", Grants{}},
        {"nothing", "", std::nullopt},
        {"only log lines", "one\ntwo\n", std::nullopt},
        {"an invalid line after a valid one", "{\"a\":true}\n{oops\n", std::nullopt},
        {"a number", "{\"a\":1}\n", std::nullopt},
        {"a mixed object", "{\"a\":true,\"b\":\"x\"}\n", std::nullopt},
        {"an array", "[true]\n", std::nullopt},
        {"a line of 1 MiB", "{" + mib + "\n", std::nullopt},
        {"1 MiB of chatter before the answer", mib + "\n{\"a\":true}\n", Grants{{"a", true}}},
        {"invalid UTF-8", "\xff\xfe\n{\"a\":true}\n", std::nullopt},
        {"a brace not at the start", "log {\"a\":true}\n", std::nullopt},
    };
    // The expected values compare as optionals, so an empty object (an empty map) stays distinct
    // from no answer at all.
    for (const auto& c : cases) EXPECT_EQ(W::parseFreshAnswer(c.output), c.want) << c.what;
}

// FreshChild installs a real script as the fresh-process executable. The sandbox variable is
// cleared at both ends because askFreshChild starts no child while it is set.
class FreshChild : public PermissionsTest {
protected:
    void SetUp() override {
        PermissionsTest::SetUp();
        folder = platform::Paths::temporaryDirectory() + "/fresh-child";
        platform::Files::makeDirs(folder);
        ::unsetenv("APP_SANDBOX_CONTAINER_ID");
    }
    void TearDown() override {
        W::freshChildExecutable.reset();
        ::unsetenv("APP_SANDBOX_CONTAINER_ID");
        platform::Clock::useReal();
        platform::Files::removeTree(folder);
        PermissionsTest::TearDown();
    }
    // A child that runs `body` under dash; it also notes each start.
    void child(const std::string& body) {
        const std::string path = folder + "/child";
        // Each run first appends one line to "starts", so starts() can count launches by counting
        // line feeds. Mode 0700 lets the script be executed.
        platform::Files::atomicWrite(path, "#!/bin/sh\necho started >> '" + folder + "/starts'\n" + body + "\n", 0700);
        W::freshChildExecutable = path;
    }
    // A missing "starts" file reads as empty, which means zero launches.
    int starts() const {
        const auto text = platform::Files::read(folder + "/starts").value_or("");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    std::string folder;
};

// The first case shows the child gets --permission-check as its only argument. Only standard
// output is parsed: output on the error stream alone, an exit of 2 with nothing printed, or an
// invalid last line give no answer.
TEST_F(FreshChild, AnswersFromWhatTheChildPrintsWithTheCheckFlag) {
    struct Case {
        const char* what;
        std::string body;
        std::optional<Grants> want;
    } cases[] = {
        {"the flag is the only argument", "[ \"$#\" = 1 ] && [ \"$1\" = --permission-check ] && echo '{\"a\":true}'",
         Grants{{"a", true}}},
        {"log lines first", "echo hello; echo '{\"a\":false,\"b\":true}'; echo done", Grants{{"a", false}, {"b", true}}},
        // More than a pipe buffer of chatter: read while the child runs, never a stall to the deadline.
        {"1 MiB of chatter", "head -c 1048576 /dev/zero | tr '\\0' x; echo; echo '{\"a\":true}'", Grants{{"a", true}}},
        {"a child that exits 2 without output", "exit 2", std::nullopt},
        {"only the error stream", "echo '{\"a\":true}' >&2", std::nullopt},
        {"an invalid last line", "echo '{\"a\":true}'; echo '{oops'", std::nullopt},
    };
    for (const auto& c : cases) {
        child(c.body);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(W::askFreshChild(60), c.want) << c.what;
        // The 30 s bound is half the 60 s deadline. It shows each case ended when the child
        // exited, not on the timeout, including the 1 MiB one.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30)) << c.what;
    }
}

TEST_F(FreshChild, ASleeperIsEndedAtTheDeadline) {
    // The child prints a valid answer and then keeps sleeping. The expected result is no answer,
    // so a child still running at the deadline yields nothing, whatever it printed.
    child("echo '{\"a\":true}'; exec sleep 60");
    // Virtual time: the 50 ms polls move the clock on this thread, so the deadline comes at once.
    platform::Clock::useVirtual();
    // Clock::monotonic reads the virtual clock here, so the wait is the sum of the poll steps.
    // With 50 ms steps that must reach 1.0 s, it lands at or past 1.0 and below 1.2.
    const double before = platform::Clock::monotonic();
    EXPECT_EQ(W::askFreshChild(1.0), std::nullopt);
    const double waited = platform::Clock::monotonic() - before;
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 1.2);
}

// A set sandbox variable, or a deadline of zero or below, returns before any launch, and the
// launch count stays 0. The same script then answers with exactly one launch.
TEST_F(FreshChild, NoChildStartsWhenSandboxedOrWithoutTime) {
    child("echo '{\"a\":true}'");
    ::setenv("APP_SANDBOX_CONTAINER_ID", "com.norvane.murmelo", 1);
    EXPECT_EQ(W::askFreshChild(60), std::nullopt);
    ::unsetenv("APP_SANDBOX_CONTAINER_ID");
    EXPECT_EQ(W::askFreshChild(0), std::nullopt);
    EXPECT_EQ(W::askFreshChild(-1), std::nullopt);
    EXPECT_EQ(starts(), 0);
    EXPECT_EQ(W::askFreshChild(60), (Grants{{"a", true}})) << "the same child answers once allowed";
    EXPECT_EQ(starts(), 1);
}

// Both a missing executable and a launch failure injected through HelperProcess::Script give no
// answer.
TEST_F(FreshChild, AChildThatCannotStartIsNoAnswer) {
    W::freshChildExecutable = folder + "/missing";
    EXPECT_EQ(W::askFreshChild(60), std::nullopt);
    child("echo '{\"a\":true}'");
    // Only the next launch is made to fail. The reset afterwards keeps the injection from leaking
    // into later tests.
    platform::HelperProcess::Script::failNextLaunches(1);
    EXPECT_EQ(W::askFreshChild(60), std::nullopt);
    platform::HelperProcess::Script::reset();
}

// Before enableFreshProcessCheck, every ask check is false, even for a configured pane. After it,
// the checks hold only for panes a configured permission owns, so camera stays false.
TEST_F(FreshChild, TheHooksAreOffUntilTheCheckIsEnabled) {
    W::setConfigured({"Murmelo", "murmelo"}, {entry(Pane::accessibility()), entry(Pane::microphone(), "microphone")});
    EXPECT_FALSE(W::canAskFresh(Pane::accessibility()));
    EXPECT_FALSE(W::canAskFreshForAccessibility());
    W::enableFreshProcessCheck();
    EXPECT_TRUE(W::canAskFreshForAccessibility());
    EXPECT_TRUE(W::canAskFresh(Pane::microphone()));
    EXPECT_FALSE(W::canAskFresh(Pane::camera())) << "a pane no permission owns";
    EXPECT_EQ(W::accessibilityID(), "accessibility");

    // The installed hook is a real fresh child with the feature's limit.
    child("echo '{\"accessibility\":true,\"microphone\":false}'");
    // The hook was installed before child() pointed at this script, yet calling it returns the
    // script's output. So the executable is read when the hook runs.
    ASSERT_TRUE(W::freshProcessGrants && *W::freshProcessGrants);
    EXPECT_EQ((*W::freshProcessGrants)(), (Grants{{"accessibility", true}, {"microphone", false}}));
}

TEST_F(FreshChild, TheAccessibilityAskReachesTheChildAndAnswersOnTheMainLoop) {
    W::setConfigured({"Murmelo", "murmelo"}, {entry(Pane::accessibility()), entry(Pane::microphone(), "microphone")});
    W::enableFreshProcessCheck();
    child("echo log; echo '{\"accessibility\":true}'");
    // Nested optionals tell "callback not called yet" (the outer one empty) apart from "called
    // with no answer" (the inner one empty).
    std::optional<std::optional<bool>> access, mic;
    W::askFreshAboutAccessibility([&](std::optional<bool> a) { access = a; });
    W::askFresh(Pane::microphone(), [&](std::optional<bool> a) { mic = a; });
    // Both callbacks arrive only after the background task finishes and the main loop's posted
    // work is drained.
    EXPECT_FALSE(access || mic) << "never from inside the call";
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
    ASSERT_TRUE(access && mic);
    EXPECT_EQ(*access, std::optional<bool>(true));
    // The child's map has no "microphone" key, so that ask yields no answer rather than false.
    EXPECT_EQ(*mic, std::nullopt) << "the map lacks the asked id";
}

TEST_F(FreshChild, TheChildPrintsItsReadingsSorted) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Before setConfigured, the check prints nothing on standard output, prints a reason on
    // standard error, and returns 2.
    EXPECT_EQ(W::runPermissionCheckCLI(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "permission-check: NOT MEASURED (configure() has not run)\n");

    auto mic = entry(Pane::microphone(), "microphone");
    mic.probe = [] { return false; };
    // Microphone is configured first, yet the printed line puts accessibility first: the keys come
    // out sorted. The accessibility entry keeps the fixture's probe, which reads true in this
    // output.
    W::setConfigured({"Murmelo", "murmelo"}, {mic, entry(Pane::accessibility())});
    testing::internal::CaptureStdout();
    EXPECT_EQ(W::runPermissionCheckCLI(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\"accessibility\":true,\"microphone\":false}\n");
}

// In these rows, silent gives nothing regardless of the other two. Otherwise, a fresh reading of
// true with available set gives restart, and no fresh reading with available set gives askFresh. A
// fresh reading of true without available, or a fresh reading of false, gives prompt.
TEST(AccessibilityAsk, FirstMatchingRowWins) {
    using A = W::AccessibilityAsk;
    struct Case {
        bool silent;
        std::optional<bool> fresh;
        bool available;
        A want;
    } cases[] = {
        {true, false, true, A::nothing},        {true, std::nullopt, false, A::nothing},
        {false, true, false, A::prompt},        {false, std::nullopt, true, A::askFresh},
        {false, true, true, A::restart},        {false, false, true, A::prompt},
    };
    // The failure message prints an absent fresh reading as -1, so every row is told apart.
    for (const auto& c : cases)
        EXPECT_EQ(W::askDecision(c.silent, c.fresh, c.available), c.want)
            << c.silent << " " << (c.fresh ? int(*c.fresh) : -1) << " " << c.available;
}

}  // namespace
}  // namespace murmelo::test
