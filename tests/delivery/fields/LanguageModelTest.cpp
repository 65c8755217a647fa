/*
 * Tests a language model wrapper whose availability, replies and request log live in static state.
 * A responder installed by the test turns each request into a scripted answer, a failure or
 * endless thinking. The Clock's virtual time decides when a delayed answer arrives. SetUp and
 * TearDown both reset, so each test starts unavailable with an empty log. Cancellation is checked
 * through a session reply and on its own, where its sleep waits on the virtual clock.
 */
#include "platform/LanguageModel.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <thread>

using platform::Cancellation;
using platform::Clock;
using platform::LanguageModel;

namespace {

class LanguageModelTest : public testing::Test {
protected:
    // The model state is process-wide, so a responder or log left by one test would leak into the
    // next; hence reset on both ends.
    void SetUp() override { LanguageModel::reset(); }
    void TearDown() override { LanguageModel::reset(); }
};

TEST_F(LanguageModelTest, UnavailableByDefaultWithAPlainReason) {
    // With no responder installed the model is unavailable, and the reason text is reused as the
    // error of any reply, as checked below.
    const auto a = LanguageModel::availability();
    EXPECT_FALSE(a.available);
    EXPECT_EQ(a.reason, "The on-device language model is not available on this Mac.");
    const LanguageModel::Session s("Be brief.");
    const auto r = s.respond("Hello", {});
    EXPECT_EQ(r.kind, LanguageModel::Reply::Kind::failed);
    EXPECT_EQ(r.error, a.reason);
    // Even a request refused for unavailability is logged, so the log holds exactly one entry.
    ASSERT_EQ(LanguageModel::requests().size(), 1u);
    LanguageModel::setUnavailable("Apple Intelligence is off.");
    EXPECT_EQ(LanguageModel::availability().reason, "Apple Intelligence is off.");
}

TEST_F(LanguageModelTest, ScriptedAnswerArrivesAfterItsDelayOnTheClock) {
    // Virtual time: the 0.7-second scripted delay passes only through Clock::advance, never by
    // real waiting.
    Clock::useVirtual();
    LanguageModel::installResponder([](const LanguageModel::Request& r) {
        return LanguageModel::Script::answering("echo: " + r.prompt, 0.7);
    });
    EXPECT_TRUE(LanguageModel::availability().available);
    std::optional<LanguageModel::Reply> reply;
    // respond blocks until the delay has passed, so it runs on its own thread while the main
    // thread drives the clock.
    std::thread t([&] {
        LanguageModel::Options o;
        o.maxTokens = 6;
        reply = LanguageModel::Session("rules").respond("hi", o);
    });
    while (Clock::parkedCount() == 0) std::this_thread::yield();
    // 0.69 of the 0.7 seconds leaves the reply still waiting; the further 0.01 reaches exactly 0.7
    // and releases it.
    Clock::advance(0.69);
    EXPECT_FALSE(reply.has_value());
    Clock::advance(0.01);
    t.join();
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->answered());
    EXPECT_EQ(reply->text, "echo: hi");
    // The log keeps the session's instructions and the options as passed, so the test can see
    // maxTokens 6.
    const auto req = LanguageModel::requests().at(0);
    EXPECT_EQ(req.instructions, "rules");
    EXPECT_EQ(req.options.maxTokens, 6);
}

TEST_F(LanguageModelTest, ErrorsAndCancellationEndTheRequest) {
    LanguageModel::installResponder([](const LanguageModel::Request& r) {
        if (r.prompt == "fail") return LanguageModel::Script::failing("The model could not answer.");
        // Any other prompt never finishes, so cancellation is the only way to end it.
        return LanguageModel::Script::thinkingForever();
    });
    const LanguageModel::Session s("x");
    const auto failed = s.respond("fail", {});
    EXPECT_EQ(failed.kind, LanguageModel::Reply::Kind::failed);
    EXPECT_EQ(failed.error, "The model could not answer.");

    const Cancellation cancel;
    std::optional<LanguageModel::Reply> reply;
    std::thread t([&] { reply = s.respond("think", {}, cancel); });
    cancel.cancel();
    t.join();
    EXPECT_EQ(reply->kind, LanguageModel::Reply::Kind::cancelled);
    EXPECT_TRUE(reply->text.empty());
    // outcomes lists each finished request's kind in order: the failing prompt first, then the
    // cancelled one.
    EXPECT_EQ(LanguageModel::outcomes(), (std::vector<std::string>{"failed", "cancelled"}));
}

TEST(Cancellation, SleepEndsEarlyAndHandlersRunOnce) {
    Clock::useVirtual();
    const Cancellation c;
    int ran = 0;
    c.onCancel([&] { ++ran; });
    std::optional<bool> slept;
    std::thread t([&] { slept = c.sleep(5); });
    while (Clock::parkedCount() == 0) std::this_thread::yield();
    c.cancel();
    // A second cancel must not run the handler again; ran stays at 1.
    c.cancel();
    t.join();
    EXPECT_EQ(slept, false);
    EXPECT_EQ(ran, 1);
    c.onCancel([&] { ++ran; });  // already called off: runs at once
    EXPECT_EQ(ran, 2);
    // Nothing advances the virtual clock here, so this call can only return because an already
    // cancelled token ends sleep at once with false.
    EXPECT_FALSE(c.sleep(1));
    const Cancellation fresh;
    std::optional<bool> full;
    std::thread u([&] { full = fresh.sleep(0.5); });
    while (Clock::parkedCount() == 0) std::this_thread::yield();
    // Advancing exactly the full 0.5 seconds lets the sleep complete, so it returns true.
    Clock::advance(0.5);
    u.join();
    EXPECT_EQ(full, true);
}

}  // namespace
