// The helper's life: the state table, finding the executable, the first line after a launch, a model
// change reusing the process, ids across relaunches, time limits, withdrawal, and every kind of end.
#include "tests/speech/refiner/HelperFixture.h"

#include "platform/Bundle.h"
#include "platform/HelperProcess.h"
#include "tests/support/CaseName.h"

namespace murmelo::test {
namespace {

using S = RefinerState;

TEST_F(HelperTest, StartShowsStartingAtOnceThenTheFirstLineIsTheLoad) {
    script({{"load", {{"hang", true}}}});
    platform::HelperProcess::Script::reset();
    refiner->start("small");
    EXPECT_EQ(refiner->state(), S::starting());  // on the caller's thread, before the launch ran
    ASSERT_TRUE(sentCount(1));
    const auto first = sent()[0];
    EXPECT_EQ(first, (nlohmann::json{{"op", "load"}, {"model", "small"}}));
    EXPECT_EQ(refiner->state(), S::starting());
    EXPECT_EQ(platform::HelperProcess::Script::launches(), 1);
}

TEST_F(HelperTest, NoExecutableGivesMissingAndNoProcess) {
    const std::string plain = platform::Paths::join(platform::Paths::home(), "not-a-program");
    ASSERT_TRUE(platform::Files::atomicWrite(plain, "#!/bin/sh\n", 0644));
    ::setenv("MURMELO_REFINER", plain.c_str(), 1);
    platform::Bundle::setBundlePath(platform::Paths::home());
    platform::HelperProcess::Script::reset();
    EXPECT_EQ(Refiner::helperURL(), std::nullopt);
    refiner->start("small");
    ASSERT_TRUE(becomes(S::missing()));
    EXPECT_EQ(platform::HelperProcess::Script::launches(), 0);
    Answer a;
    refiner->refine("/tmp/x.wav", "", "en", 2, std::nullopt, a.done());
    ASSERT_TRUE(a.answered());  // no process: none at once, no clock needed
    EXPECT_EQ(a.reply, std::nullopt);
    // From missing a new start shows starting again (the listener sees it even when the launch
    // attempt has already ended it by the time the caller looks).
    std::vector<RefinerState> seen;
    refiner->setOnState([&](const RefinerState& s) { seen.push_back(s); });
    refiner->start("small");
    ASSERT_TRUE(eventually([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen, (std::vector<RefinerState>{S::starting(), S::missing()}));
    platform::Bundle::resetToDefaults();
}

TEST_F(HelperTest, AHelperThatIsNotExecutableFallsBackToTheBundle) {
    const std::string plain = platform::Paths::join(platform::Paths::home(), "not-a-program");
    ASSERT_TRUE(platform::Files::atomicWrite(plain, "", 0644));
    ::setenv("MURMELO_REFINER", plain.c_str(), 1);
    const std::string bundle = platform::Paths::join(platform::Paths::home(), "Murmelo.app");
    const std::string inBundle = platform::Paths::join(bundle, "Contents/Helpers/murmelo-refiner");
    ASSERT_TRUE(platform::Files::makeDirs(platform::Paths::parent(inBundle)));
    ASSERT_TRUE(platform::Files::copyFile(MURMELO_REFINER_PATH, inBundle, 0755));
    platform::Bundle::setBundlePath(bundle);
    EXPECT_EQ(Refiner::helperURL(), inBundle);
    startReady("small");
    platform::Bundle::resetToDefaults();
}

TEST_F(HelperTest, ALaunchThatFailsGivesFailedWithItsReason) {
    platform::HelperProcess::Script::failNextLaunches(1, "no such file");
    refiner->start("small");
    ASSERT_TRUE(becomes(S::failed("could not start the accuracy model: no such file")));
    // Failed is left by a new start, which launches for real.
    startReady("small");
}

TEST_F(HelperTest, AModelChangeReusesTheRunningProcess) {
    platform::HelperProcess::Script::reset();
    startReady("small");
    refiner->start("small");  // already ready with it: nothing is sent
    refiner->start("medium");
    ASSERT_TRUE(becomes(S::ready("medium")));
    const auto loads = sentOps("load");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1].value("model", ""), "medium");
    EXPECT_EQ(platform::HelperProcess::Script::launches(), 1);
}

TEST_F(HelperTest, AModelChangeLeavesTheStateUntilTheHelperReports) {
    script({{"load", {{"lines", nlohmann::json::array()}}}});  // the helper says nothing on a load
    refiner->start("small");
    ASSERT_TRUE(sentCount(1));
    refiner->start("medium");
    ASSERT_TRUE(eventually([&] { return sentOps("load").size() == 2; }));
    EXPECT_EQ(refiner->state(), S::starting());
    EXPECT_EQ(sentOps("load")[1].value("model", ""), "medium");
}

TEST_F(HelperTest, IdsCountOnAcrossRelaunches) {
    startReady();
    Answer a, b, c;
    EXPECT_EQ(ask(a), "1");
    EXPECT_EQ(ask(b), "2");
    ASSERT_TRUE(a.answered() && b.answered());
    refiner->stop();
    ASSERT_TRUE(becomes(S::off()));
    startReady();
    EXPECT_EQ(ask(c), "3");
    ASSERT_TRUE(c.answered());
    EXPECT_EQ(c.reply->text, "scripted");
}

TEST_F(HelperTest, ATimeLimitAnswersNoneAndSendsOneCancelAndALateReplyIsIgnored) {
    // The helper answers once it has been told to cancel, and then marks the end.
    script(steps({{{"waitCancel", true},
                   {"lines", {R"(@@KQ {"id":"{id}","text":"late"})", R"(@@KQ {"event":"state","state":"failed","error":"done"})"}}}}));
    startReady();
    Answer a;
    const std::string id = ask(a, 1.5);
    ASSERT_TRUE(began(id));  // a cancel now reaches the running request, not one still queued
    platform::Clock::advance(1.49);
    EXPECT_EQ(a.count(), 0);
    platform::Clock::advance(0.01);
    ASSERT_TRUE(a.answered());
    EXPECT_EQ(a.reply, std::nullopt);
    ASSERT_TRUE(becomes(S::failed("done")));
    EXPECT_EQ(a.count(), 1);
    const auto cancels = sentOps("cancel");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0], (nlohmann::json{{"op", "cancel"}, {"id", id}}));
}

TEST_F(HelperTest, WithdrawalByTagAnswersNoneOnceAndOnlyWhileWaiting) {
    script(steps({{{"hang", true}}}));
    startReady();
    Answer a;
    const std::string id = ask(a, 3.0, "early");
    refiner->cancel("early");
    ASSERT_TRUE(a.answered());
    EXPECT_EQ(a.reply, std::nullopt);
    ASSERT_TRUE(eventually([&] { return sentOps("cancel").size() == 1; }));
    EXPECT_EQ(sentOps("cancel")[0].value("id", ""), id);
    refiner->cancel("early");  // withdrawn already: the tag is gone
    refiner->cancel("never used");
    platform::Clock::advance(3.0);  // the time limit finds nothing left
    EXPECT_EQ(a.count(), 1);
    // A later request shows every earlier line has been written: still one cancel line.
    Answer marker;
    ask(marker, 10.0);
    EXPECT_EQ(sentOps("cancel").size(), 1u);
}

TEST_F(HelperTest, WithdrawingARequestThatEndedSendsNothing) {
    startReady();
    Answer a, b;
    ask(a, 2.0, "plain");
    ASSERT_TRUE(a.answered());
    refiner->cancel("plain");
    ask(b, 2.0);  // written after the withdrawal would have been
    ASSERT_TRUE(b.answered());
    EXPECT_TRUE(sentOps("cancel").empty());
}

struct EndRow {
    const char* name;
    nlohmann::json step;
};

void PrintTo(const EndRow& r, std::ostream* os) { *os << r.name; }

class HelperEnds : public HelperTest, public testing::WithParamInterface<EndRow> {};

TEST_P(HelperEnds, EveryWaitingCallerGetsNoneAtOnceAndTheStateIsFailed) {
    // The first request ends the helper a moment after the second has been sent.
    nlohmann::json step = GetParam().step;
    step["delay"] = 0.3;
    script(steps({step}));
    startReady();
    Answer first, second;
    ask(first, 3.0);
    ask(second, 3.0);
    ASSERT_TRUE(first.answered());
    ASSERT_TRUE(second.answered());
    EXPECT_EQ(first.reply, std::nullopt);
    EXPECT_EQ(second.reply, std::nullopt);
    EXPECT_TRUE(becomes(S::failed("the accuracy model stopped unexpectedly")));
    platform::Clock::advance(3.0);
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(second.count(), 1);
    EXPECT_TRUE(sentOps("cancel").empty());
    // No automatic relaunch; a new start launches a new process.
    Answer after;
    refiner->refine("/tmp/x.f32", "", "en", 2, std::nullopt, after.done());
    ASSERT_TRUE(after.answered());
    script({});
    startReady();
}

INSTANTIATE_TEST_SUITE_P(Rows, HelperEnds,
                         testing::Values(EndRow{"exit", {{"exit", 3}}}, EndRow{"exit0", {{"exit", 0}}},
                                         EndRow{"abort", {{"abort", true}}},
                                         EndRow{"reply_then_exit", {{"noText", true}, {"exit", 1}}}),
                         ByName());

TEST_F(HelperTest, ExitingOnTheLoadFailsTheStart) {
    script({{"load", {{"exit", 1}}}});
    refiner->start("small");
    EXPECT_TRUE(becomes(S::failed("the accuracy model stopped unexpectedly")));
}

TEST_F(HelperTest, ABrokenInputFailsWhatWaitsAndNeverKillsTheApp) {
    // The helper closes its input when the first request arrives and then hangs.
    script(steps({{{"closeInput", true}, {"hang", true}}}));
    startReady();
    Answer a, b;
    ask(a, 3.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the helper closes its input after logging
    refiner->refine("/tmp/y.f32", "", "en", 3.0, std::nullopt, b.done());  // this write breaks
    ASSERT_TRUE(a.answered());
    ASSERT_TRUE(b.answered());
    EXPECT_EQ(a.reply, std::nullopt);
    EXPECT_EQ(b.reply, std::nullopt);
    EXPECT_TRUE(becomes(S::failed("the accuracy model stopped unexpectedly")));
}

TEST_F(HelperTest, AClosedOutputLeavesRequestsToTheirTimeLimit) {
    script(steps({{{"closeOutput", true}, {"hang", true}}}));
    startReady();
    Answer a;
    const std::string id = ask(a, 2.0);
    EXPECT_EQ(a.count(), 0);
    platform::Clock::advance(2.0);
    ASSERT_TRUE(a.answered());
    EXPECT_EQ(a.reply, std::nullopt);
    ASSERT_TRUE(eventually([&] { return sentOps("cancel").size() == 1; }));
    EXPECT_EQ(sentOps("cancel")[0].value("id", ""), id);
    EXPECT_TRUE(refiner->isReady());
}

TEST_F(HelperTest, StopAnswersWhatWaitsAndTheEndThatFollowsIsNoFailure) {
    script(steps({{{"hang", true}}}));
    startReady();
    std::vector<RefinerState> seen;
    refiner->setOnState([&](const RefinerState& s) { seen.push_back(s); });
    Answer a;
    ask(a, 5.0);
    refiner->stop();
    ASSERT_TRUE(a.answered());
    EXPECT_EQ(a.reply, std::nullopt);
    ASSERT_TRUE(becomes(S::off()));
    // Give the process's end time to arrive; it must change nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(seen, std::vector<RefinerState>{S::off()});
    EXPECT_EQ(a.count(), 1);
}

TEST_F(HelperTest, WaitUntilSettledReturnsAtOnceWhenSettledAndPollsOtherwise) {
    const double t0 = platform::Clock::monotonic();
    EXPECT_EQ(refiner->waitUntilSettled(900), S::off());
    EXPECT_EQ(platform::Clock::monotonic(), t0);

    script({{"load", {{"lines", {R"(@@KQ {"event":"state","state":"loading"})"}}, {"hang", true}}}});
    refiner->start("small");
    ASSERT_TRUE(becomes(S::loading()));
    const double t1 = platform::Clock::monotonic();
    EXPECT_EQ(refiner->waitUntilSettled(1.0), S::loading());
    EXPECT_NEAR(platform::Clock::monotonic() - t1, 1.0, 1e-6);
}

TEST_F(HelperTest, WaitUntilSettledSeesReadyWithoutWaitingOut) {
    startReady();
    const double t0 = platform::Clock::monotonic();
    EXPECT_EQ(refiner->waitUntilSettled(1800), S::ready("large-v3-v20240930"));
    EXPECT_EQ(platform::Clock::monotonic(), t0);
}

TEST_F(HelperTest, PromptsAndPathsWithQuotesAndNonAsciiArriveAsValidJson) {
    startReady();
    Answer a;
    const std::string prompt = "Zoë, \"Ångström\" \\ naïve\ttab, 東京";
    const std::string path = "/tmp/a \"quoted\" \\ folder/Ünïcode.f32";
    refiner->refine(path, prompt, "de", 2, std::nullopt, a.done());
    ASSERT_TRUE(a.answered());
    const auto refine = sentOps("refine");
    ASSERT_EQ(refine.size(), 1u);
    EXPECT_EQ(refine[0], (nlohmann::json{{"op", "refine"}, {"id", "1"}, {"audio", path}, {"prompt", prompt}, {"language", "de"}}));
}

TEST_F(HelperTest, ARequestThatCannotBeWrittenAsJsonWaitsForItsLimit) {
    startReady();
    Answer a;
    refiner->refine("/tmp/x.f32", std::string("bad \xff bytes"), "en", 2, std::nullopt, a.done());
    Answer marker;
    ask(marker, 2.0);  // the next request is written: the bad one never was
    ASSERT_TRUE(marker.answered());
    EXPECT_EQ(sentOps("refine").size(), 1u);
    EXPECT_EQ(a.count(), 0);
    platform::Clock::advance(2.0);
    ASSERT_TRUE(a.answered());
    EXPECT_EQ(a.reply, std::nullopt);
}

}  // namespace
}  // namespace murmelo::test
