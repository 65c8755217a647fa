// The name check racing this Mac's own second hearing, on the virtual clock: who wins, when, and that
// the loser is called off and the caller hears exactly once.
#include "platform/Clock.h"
#include "session/NameCheckRace.h"
#include "speech/NameCheck.h"
#include "tests/session/SessionFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using murmelo::HearingReply;
using murmelo::NameCheck;
namespace Race = murmelo::NameCheckRace;

// One reading: after `delay` seconds on the clock it answers `text` (none when empty); when called
// off first it answers nothing and says so.
struct Reading {
    double delay;
    const char* text;  // nullptr: the reading answers none
};

struct RaceCase {
    const char* name;
    double limit;
    Reading online, local;
    const char* winner;  // nullptr: none
    bool online_;
    double decidedAt;  // seconds after the start
};

struct Outcome {
    std::atomic<int> calls{0};
    std::optional<HearingReply> reply;
    bool online = false;
    double at = -1;
    std::atomic<bool> onlineCalledOff{false}, localCalledOff{false}, onlineStarted{false}, localStarted{false};
};

// The reading holds the outcome it reports into, so a late one never outlives it.
Race::Reading reading(Reading r, const std::shared_ptr<Outcome>& out, bool online) {
    return [r, out, online](const murmelo::Cancel& c) -> murmelo::Maybe<HearingReply> {
        (online ? out->onlineStarted : out->localStarted) = true;
        if (!c.sleep(r.delay)) {
            (online ? out->onlineCalledOff : out->localCalledOff) = true;
            return std::nullopt;
        }
        if (!r.text) return std::nullopt;
        return HearingReply{r.text, r.delay, online ? "ElevenLabs Scribe" : "Whisper", !online};
    };
}

class NameCheckRaceTable : public ::testing::TestWithParam<RaceCase> {
protected:
    void SetUp() override { platform::Clock::useVirtual(); }
};

TEST_P(NameCheckRaceTable, DecidesOnceAndCallsOffTheLoser) {
    const auto& c = GetParam();
    auto out = std::make_shared<Outcome>();
    const double start = platform::Clock::monotonic();
    Race::run(c.limit, NameCheck::grace, reading(c.online, out, true),
              reading(c.local, out, false),
              [out, start](murmelo::Maybe<HearingReply> reply, bool online) {
                  out->reply = std::move(reply);
                  out->online = online;
                  out->at = platform::Clock::monotonic() - start;
                  ++out->calls;
              });
    murmelo::test::drive([&] { return out->calls > 0; });
    // Let both readings end and anything late reach the main loop: the caller still heard once.
    murmelo::test::drive([&] { return true; });
    platform::Clock::advance(5);
    murmelo::test::drive([&] { return true; });
    EXPECT_EQ(out->calls.load(), 1);
    if (c.winner) {
        ASSERT_TRUE(out->reply) << c.name;
        EXPECT_EQ(out->reply->text, c.winner) << c.name;
    } else {
        EXPECT_FALSE(out->reply) << c.name;
    }
    EXPECT_EQ(out->online, c.online_) << c.name;
    EXPECT_NEAR(out->at, c.decidedAt, 0.02) << c.name;
    // A reading still running when the race was decided is called off at once.
    if (c.online.delay > c.decidedAt + 0.02) {
        EXPECT_TRUE(out->onlineCalledOff) << c.name;
    }
    if (c.local.delay > c.decidedAt + 0.02) {
        EXPECT_TRUE(out->localCalledOff) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, NameCheckRaceTable,
    ::testing::Values(
        RaceCase{"online first", 3, {0.05, "online"}, {0.3, "local"}, "online", true, 0.05},
        RaceCase{"online past the grace", 3, {1.5, "online"}, {0.05, "local"}, "local", false, 0.40},
        RaceCase{"online inside the grace", 3, {0.2, "online"}, {0.05, "local"}, "online", true, 0.2},
        RaceCase{"failed online before the local reading", 3, {0.05, nullptr}, {0.3, "local"}, "local", false, 0.3},
        RaceCase{"failed online after the local reading", 3, {0.2, nullptr}, {0.05, "local"}, "local", false, 0.2},
        RaceCase{"a local none waits for the online reply", 3, {1.0, "online"}, {0.05, nullptr}, "online", true, 1.0},
        RaceCase{"both none", 3, {0.5, nullptr}, {0.1, nullptr}, nullptr, false, 0.5},
        RaceCase{"the deadline with a local none", 1, {5, "online"}, {0.1, nullptr}, nullptr, false, 1.0},
        RaceCase{"the deadline before either", 1, {5, "online"}, {5, "local"}, nullptr, false, 1.0}),
    [](const ::testing::TestParamInfo<RaceCase>& info) {
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(NameCheckRace, ALimitAtTheFloorStartsNeitherReading) {
    platform::Clock::useVirtual();
    auto out = std::make_shared<Outcome>();
    Race::run(0.05, NameCheck::grace, reading({0.01, "online"}, out, true),
              reading({0.01, "local"}, out, false),
              [out](murmelo::Maybe<HearingReply> reply, bool online) {
                  out->reply = std::move(reply);
                  out->online = online;
                  ++out->calls;
              });
    murmelo::test::drive([&] { return out->calls > 0; });
    EXPECT_EQ(out->calls.load(), 1);
    EXPECT_FALSE(out->reply);
    EXPECT_FALSE(out->online);
    EXPECT_FALSE(out->onlineStarted);
    EXPECT_FALSE(out->localStarted);
}

// The session's race is the name check's own, not a copy of its rules.
TEST(NameCheckRace, TheSessionRunsTheNameChecksOwnRace) {
    platform::Clock::useVirtual();
    auto out = std::make_shared<Outcome>();
    const uint64_t before = NameCheck::racesRun();
    Race::run(3, NameCheck::grace, reading({0.05, "online"}, out, true), reading({0.3, "local"}, out, false),
              [out](murmelo::Maybe<HearingReply> reply, bool online) {
                  out->reply = std::move(reply);
                  out->online = online;
                  ++out->calls;
              });
    murmelo::test::drive([&] { return out->calls > 0; });
    EXPECT_EQ(NameCheck::racesRun(), before + 1);
    ASSERT_TRUE(out->reply);
    EXPECT_EQ(out->reply->text, "online");
    EXPECT_EQ(out->reply->by, "ElevenLabs Scribe");
    EXPECT_FALSE(out->reply->onMac);
}

}  // namespace
