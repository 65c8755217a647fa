// What the helper says, line by line: each row of the message table, with missing and mistyped keys,
// and the lines that must change nothing.
#include "tests/speech/refiner/HelperFixture.h"
#include "tests/support/CaseName.h"

#include <chrono>
#include <thread>

namespace murmelo::test {
namespace {

using S = RefinerState;
// This line closes every script, so each run ends in a known failed state that becomes() can wait
// for.
const std::string kEnd = R"(@@KQ {"event":"state","state":"failed","error":"end of script"})";
// This is the model passed to start. Rows whose ready line has no usable model expect ready with
// this name, which is the requested model.
const std::string kWanted = "large-v3-v20240930";

struct EventRow {
    const char* name;
    std::vector<std::string> lines;
    // The listener gets no report for a change to an equal state, so a repeated identical event
    // adds no entry here.
    std::vector<RefinerState> states;  // what onState reports after `starting`, before the end marker
    // This is the expected lastLoadSeconds. It is 0 unless a ready line carries a numeric
    // loadSecs.
    double loadSeconds = 0;
};

// gtest prints the row by its name, so a failure names the case instead of dumping its bytes.
void PrintTo(const EventRow& r, std::ostream* os) { *os << r.name; }

class MessageTable : public HelperTest, public testing::WithParamInterface<EventRow> {};

// The row's lines, then kEnd, are the helper's whole answer to the load. The listener records
// every reported state, and the list must equal starting, then the row's states, then the end
// marker's failure.
TEST_P(MessageTable, StateEventsFollowTheTable) {
    const EventRow& row = GetParam();
    std::vector<std::string> lines = row.lines;
    lines.push_back(kEnd);
    script({{"load", {{"lines", lines}}}});
    std::vector<RefinerState> seen;
    refiner->setOnState([&](const RefinerState& s) { seen.push_back(s); });
    refiner->start(kWanted);
    ASSERT_TRUE(becomes(S::failed("end of script"))) << refiner->state().describe();
    // Listener calls go through the main run loop, so this delivers any that are still queued
    // before seen is compared.
    platform::RunLoop::main().drainPosted();
    std::vector<RefinerState> want{S::starting()};
    want.insert(want.end(), row.states.begin(), row.states.end());
    want.push_back(S::failed("end of script"));
    ASSERT_EQ(seen.size(), want.size());
    // The index and describe() locate the first state that differs.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(seen[i], want[i]) << i << ": " << seen[i].describe();
    EXPECT_DOUBLE_EQ(refiner->lastLoadSeconds(), row.loadSeconds);
}

// A progress that is text, or missing, reads as 0. Two equal downloading(0.5) events report once,
// so three events give two reports. A mistyped loadSecs or model falls back to 0 and to kWanted. A
// missing or numeric error becomes "unknown error". An unknown or missing state, or any
// undecodable line, changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, MessageTable,
    testing::Values(
        EventRow{"loading", {R"(@@KQ {"event":"state","state":"loading"})"}, {S::loading()}},
        EventRow{"downloading", {R"(@@KQ {"event":"state","state":"downloading","progress":0.25})"}, {S::downloading(0.25)}},
        EventRow{"downloading without progress", {R"(@@KQ {"event":"state","state":"downloading"})"}, {S::downloading(0)}},
        EventRow{"downloading with text progress", {R"(@@KQ {"state":"downloading","event":"state","progress":"half"})"},
                 {S::downloading(0)}},
        EventRow{"equal downloading events report once",
                 {R"(@@KQ {"event":"state","state":"downloading","progress":0.5})",
                  R"(@@KQ {"event":"state","state":"downloading","progress":0.5})",
                  R"(@@KQ {"event":"state","state":"downloading","progress":0.75})"},
                 {S::downloading(0.5), S::downloading(0.75)}},
        EventRow{"ready", {R"(@@KQ {"event":"state","state":"ready","loadSecs":2.5,"model":"small"})"}, {S::ready("small")}, 2.5},
        EventRow{"ready without model or time", {R"(@@KQ {"event":"state","state":"ready"})"}, {S::ready(kWanted)}, 0},
        EventRow{"ready with mistyped keys", {R"(@@KQ {"event":"state","state":"ready","loadSecs":"2","model":7})"},
                 {S::ready(kWanted)}, 0},
        EventRow{"failed", {R"(@@KQ {"event":"state","state":"failed","error":"disk full"})"}, {S::failed("disk full")}},
        EventRow{"failed without error", {R"(@@KQ {"event":"state","state":"failed"})"}, {S::failed("unknown error")}},
        EventRow{"failed with a number for error", {R"(@@KQ {"event":"state","state":"failed","error":5})"},
                 {S::failed("unknown error")}},
        EventRow{"another state is ignored", {R"(@@KQ {"event":"state","state":"sleeping"})"}, {}},
        EventRow{"no state is ignored", {R"(@@KQ {"event":"state"})"}, {}},
        EventRow{"a line without the prefix is ignored", {R"({"event":"state","state":"loading"})"}, {}},
        EventRow{"a prefix without its blank is ignored", {R"(@@KQ{"event":"state","state":"loading"})"}, {}},
        EventRow{"noise, bad JSON and a non-object are ignored",
                 {"loading the model, please wait", "@@KQ {\"event\":", "@@KQ [\"event\",\"state\"]", "@@KQ 42", "@@KQ "},
                 {}}),
    ByName());

struct ReplyRow {
    const char* name;
    // The first request gets this step, and the second one gets the "marker" text.
    nlohmann::json step;                       // the helper's answer to the request
    std::optional<RefinerReply> reply;         // what the caller gets
    // This is set when the helper's reply never matches the request. The caller then gets none
    // only at the 2 s limit, and one cancel is sent for it.
    bool atLimit = false;                      // answered only when its time limit passes
};

void PrintTo(const ReplyRow& r, std::ostream* os) { *os << r.name; }

class ReplyTable : public HelperTest, public testing::WithParamInterface<ReplyRow> {};

TEST_P(ReplyTable, RepliesFollowTheTable) {
    const ReplyRow& row = GetParam();
    script(steps({row.step, {{"text", "marker"}}}));
    startReady();
    Answer a;
    const std::string id = ask(a, 2.0);
    // This is the first request since the start, so its id is "1". Ids count from 1.
    EXPECT_EQ(id, "1");
    if (row.atLimit) {
        // Whatever the helper wrote was read before the limit passes: a marker request proves it.
        Answer marker;
        ask(marker, 2.0);
        ASSERT_TRUE(marker.answered());
        EXPECT_EQ(a.count(), 0);
        // This advances the virtual clock exactly to the 2 s limit. That answers none and makes
        // the refiner send a cancel naming this request's id.
        platform::Clock::advance(2.0);
        ASSERT_TRUE(eventually([&] { return sentOps("cancel").size() == 1; }));
        EXPECT_EQ(sentOps("cancel")[0].value("id", ""), id);
    } else {
        // A reply that matches, or one without usable text, answers before any clock advance, and
        // no cancel is sent.
        ASSERT_TRUE(a.answered());
        EXPECT_TRUE(sentOps("cancel").empty());
    }
    // In both branches the caller is answered exactly once.
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(a.reply, row.reply);
}

// "{id}" in a line stands for the request's id. A matched reply always carries by "Whisper" and
// onMac true, and a missing or textual secs gives 0. Any event value still counts as a reply once
// the string id matches. An unquoted numeric id, or another id, leaves the request to its limit.
// Split writes are joined into one line, and several lines in one write are cut apart.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReplyTable,
    testing::Values(
        ReplyRow{"text and time", {{"text", "Hello there."}, {"secs", 0.5}}, RefinerReply{"Hello there.", 0.5, "Whisper", true}},
        ReplyRow{"no time", {{"lines", {R"(@@KQ {"id":"{id}","text":"hi"})"}}}, RefinerReply{"hi", 0, "Whisper", true}},
        ReplyRow{"time as text", {{"lines", {R"(@@KQ {"id":"{id}","text":"hi","secs":"1"})"}}}, RefinerReply{"hi", 0, "Whisper", true}},
        ReplyRow{"no text answers none at once", {{"noText", true}}, std::nullopt},
        ReplyRow{"text as a number answers none at once", {{"lines", {R"(@@KQ {"id":"{id}","text":3})"}}}, std::nullopt},
        ReplyRow{"another event still counts as a reply",
                 {{"lines", {R"(@@KQ {"event":"progress","id":"{id}","text":"hi"})"}}}, RefinerReply{"hi", 0, "Whisper", true}},
        ReplyRow{"a numeric event still counts as a reply",
                 {{"lines", {R"(@@KQ {"event":1,"id":"{id}","text":"hi"})"}}}, RefinerReply{"hi", 0, "Whisper", true}},
        ReplyRow{"a numeric id never matches", {{"lines", {R"(@@KQ {"id":{id},"text":"hi"})"}}}, std::nullopt, true},
        ReplyRow{"another id is ignored", {{"lines", {R"(@@KQ {"id":"7","text":"hi"})"}}}, std::nullopt, true},
        ReplyRow{"a reply among noise",
                 {{"lines", {"whisper: decoding", R"(@@KQ {"id":)", R"(@@KQ {"id":"{id}","text":"found","secs":1.25})", "done"}}},
                 RefinerReply{"found", 1.25, "Whisper", true}},
        ReplyRow{"a reply split over three writes",
                 {{"writes", {R"(@@KQ {"id":"{id}",)", R"("text":"sp)", "lit\"}\n"}}, {"pauseMs", 30}},
                 RefinerReply{"split", 0, "Whisper", true}},
        ReplyRow{"three lines in one write",
                 {{"writes", {"noise\n@@KQ {\"event\":\"state\",\"state\":\"loading\"}\n@@KQ {\"id\":\"{id}\",\"text\":\"joined\"}\n"}}},
                 RefinerReply{"joined", 0, "Whisper", true}}),
    ByName());

// A listener cleared before its change reaches the main loop is not called with it: whoever set it
// may be gone.
TEST_F(HelperTest, AClearedStateListenerHearsNoLateChange) {
    // calls counts every time the listener runs. The test expects it to stay 0.
    int calls = 0;
    refiner->setOnState([&](const RefinerState&) { ++calls; });
    refiner->start(kWanted);
    // The change is made (and its event posted) without the main loop turning.
    const auto t0 = std::chrono::steady_clock::now();
    // The loop spins without turning the main loop, for at most 10 s, until the change away from
    // off has been made and its event posted.
    while (refiner->state() == RefinerState::off() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::yield();
    ASSERT_NE(refiner->state(), RefinerState::off());
    // The listener is cleared while its event is still queued.
    refiner->setOnState(nullptr);
    // Running the queued event now must find no listener, so calls stays 0.
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace murmelo::test
