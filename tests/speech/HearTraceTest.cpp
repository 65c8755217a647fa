/*
 * Checks how HearTrace turns one dictation request into named figures and tags. Answers carry a
 * status code and a JSON body, and HTTP task metrics carry the request's moments; each figure is
 * read back in seconds from a key-up moment, in a fixed order. Figures carry over from one answer
 * or report to the next, while hearer, refusal, route and connection tags follow the latest one.
 * The rules that HearTrace::rules() holds are shared by every trace, so a test that swaps one must
 * put the standard rules back before the next case.
 */
#include "speech/HearTrace.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace murmelo;
using Tags = HearTrace::Tags;
using Numbers = HearTrace::Numbers;

namespace {

// Moments are given as offsets from this reference, so numbers(keyUp) reads them back as the
// offsets, e.g. keyUp + 0.25 reads back as 0.25.
constexpr double keyUp = 1'800'000'000.0;

// Wraps a single network-load transaction in task metrics, so each test states only the moments
// and connection facts it is about.
platform::HttpTaskMetrics oneTransaction(std::optional<double> start, std::optional<double> end,
                                         std::optional<double> first, bool reused,
                                         std::optional<std::string> proto) {
    platform::HttpTransactionMetrics m;
    m.requestStart = start;
    m.requestEnd = end;
    m.responseStart = first;
    m.reusedConnection = reused;
    m.networkProtocolName = std::move(proto);
    m.fetchType = platform::HttpTransactionMetrics::FetchType::networkLoad;
    return {{m}};
}

// Names must match exactly and in order, but values get a 1e-6 tolerance. At a magnitude near
// 1.8e9 a double steps by about 2.4e-7, so (keyUp + 0.1) - keyUp is not exactly 0.1.
void expectNumbers(const Numbers& got, const Numbers& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first);
        EXPECT_NEAR(got[i].second, want[i].second, 1e-6) << want[i].first;
    }
}

// Restores the shared rules on scope exit, even after a failed expectation, so that a decoy rule
// cannot leak into later cases or tests.
struct RulesBack {
    ~RulesBack() { HearTrace::rules() = HearTrace::standardRules(); }
};

// Returns what selftest printed and reports its verdict through `ok`.
std::string selftestOutput(bool& ok) {
    testing::internal::CaptureStdout();
    ok = HearTrace::selftest();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// Only 400, 409, 422 and 503 yield a code here. A reason keeps only ASCII letters, digits, '-' and
// '_', so "héard ünder" becomes "hardnder", and it is cut to 40 characters after filtering: 39
// spaces and 50 b's still give 40 b's. A reason that is missing, or empty after filtering, falls
// back to "http-<status>".
TEST(HearTrace, RefusalsAreShortCodesOfRefusingStatusesOnly) {
    const struct {
        int status;
        std::optional<std::string> reason;
        std::optional<std::string> code;
    } cases[] = {
        {422, "two_hearers_empty", "two_hearers_empty"},
        {422, std::nullopt, "http-422"},
        {422, "two hearers were empty", "twohearerswereempty"},
        {400, "Bad-Input_7!", "Bad-Input_7"},
        {409, "overlap", "overlap"},
        {503, "", "http-503"},
        {503, "?! ... ***", "http-503"},
        {422, "héard ünder", "hardnder"},
        {422, std::string(200, 'a'), std::string(40, 'a')},
        {422, std::string(39, ' ') + std::string(50, 'b'), std::string(40, 'b')},
        {200, "overlap", std::nullopt},
        {401, "overlap", std::nullopt},
        {429, "overlap", std::nullopt},
        {500, "overlap", std::nullopt},
        {0, "overlap", std::nullopt},
        {403, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HearTrace::refusalCode(c.status, c.reason), c.code) << c.status << " " << c.reason.value_or("(none)");
}

// Millisecond fields become seconds (svc_ms 120 gives 0.12), and studio_at is the answer moment
// minus keyUp. In the refused case, load_age 9 is stale, so the load is "unavailable" and no
// load_age tag appears.
TEST(HearTrace, AnAnswerBringsItsClocksRouteAndHearerFromKeyUp) {
    HearTrace trace;
    trace.answered(200,
                   R"({"text":"x","svc_ms":120,"queue_ms":5,"decode_ms":90,"load":41,"load_age":1.2,"hearer":"whisper"})",
                   "tunnel", keyUp + 0.25);
    EXPECT_EQ(trace.code(), 200);
    EXPECT_NEAR(trace.answerAt(keyUp).value_or(-1), 0.25, 1e-6);
    expectNumbers(trace.numbers(keyUp), {{"studio_at", 0.25}, {"svc", 0.12}, {"queue", 0.005}, {"decode", 0.09}});
    EXPECT_EQ(trace.tags(), (Tags{{"route", "tunnel"}, {"hearer", "whisper"}, {"load", "41"}, {"load_age", "1.2"}}));
    EXPECT_FALSE(trace.refusal());

    HearTrace refused;
    refused.answered(422, R"({"error":"x","refused":"overlap","load":41,"load_age":9})", "cable", keyUp + 1);
    EXPECT_EQ(refused.refusal(), "overlap");
    EXPECT_EQ(refused.tags(), (Tags{{"route", "cable"}, {"refused", "overlap"}, {"load", "unavailable"}}));
}

// The order is fixed whatever the JSON key order, and spool_ms is not a figure. The transport
// figures are sent = start − keyUp = 0.1, upload = end − start = 0.2 and wait = first byte − end =
// 0.4. Slashes in proto become dashes, load 7.9 truncates to "7", and an age of exactly 5 is still
// fresh and printed as "5.0".
TEST(HearTrace, NumbersAndTagsKeepTheirOrder) {
    HearTrace trace;
    trace.didFinishCollecting(oneTransaction(keyUp + 0.1, keyUp + 0.3, keyUp + 0.7, true, "http/1.1/x"));
    for (int i = 0; i < 3; ++i) trace.retried();
    trace.answered(409,
                   R"({"decode_ms":4,"queue_ms":3,"slot_ms":2,"recv_ms":1,"svc_ms":10,"spool_ms":99,
                      "hearer":"nemotron","refused":"busy now","load":7.9,"load_age":5})",
                   "cable", keyUp + 0.9);
    expectNumbers(trace.numbers(keyUp), {{"sent", 0.1},
                                         {"upload", 0.2},
                                         {"wait", 0.4},
                                         {"studio_at", 0.9},
                                         {"svc", 0.01},
                                         {"recv", 0.001},
                                         {"slot", 0.002},
                                         {"queue", 0.003},
                                         {"decode", 0.004}});
    EXPECT_EQ(trace.tags(), (Tags{{"route", "cable"},
                                  {"reused", "1"},
                                  {"proto", "http-1.1-x"},
                                  {"retries", "3"},
                                  {"hearer", "nemotron"},
                                  {"refused", "busynow"},
                                  {"load", "7"},
                                  {"load_age", "5.0"}}));
}

// Five seconds is the freshness limit: 5 passes and 5.01 does not. A negative value, a string, a
// null or an out-of-range load makes the load unavailable, and then load_age is omitted. An age of
// 0.04 prints as "0.0".
TEST(HearTrace, AStaleMissingOrOddLoadIsUnavailable) {
    const struct {
        const char* body;
        Tags load;
    } cases[] = {
        {R"({"load":41,"load_age":5})", {{"load", "41"}, {"load_age", "5.0"}}},
        {R"({"load":0,"load_age":0})", {{"load", "0"}, {"load_age", "0.0"}}},
        {R"({"load":41.99,"load_age":0.04})", {{"load", "41"}, {"load_age", "0.0"}}},
        {R"({"load":41,"load_age":5.01})", {{"load", "unavailable"}}},
        {R"({"load":41})", {{"load", "unavailable"}}},
        {R"({"load_age":1})", {{"load", "unavailable"}}},
        {R"({"load":41,"load_age":-1})", {{"load", "unavailable"}}},
        {R"({"load":-3,"load_age":1})", {{"load", "unavailable"}}},
        {R"({"load":1e300,"load_age":1})", {{"load", "unavailable"}}},
        {R"({"load":"41","load_age":1})", {{"load", "unavailable"}}},
        {R"({"load":41,"load_age":"1"})", {{"load", "unavailable"}}},
        {R"({"load":41,"load_age":null})", {{"load", "unavailable"}}},
    };
    for (const auto& c : cases) {
        HearTrace trace;
        trace.answered(200, c.body, "tunnel", keyUp);
        Tags tags = trace.tags();
        ASSERT_FALSE(tags.empty());
        // Route is always the first tag when an answer was recorded, so dropping it leaves only
        // the load tags.
        tags.erase(tags.begin());  // the route
        EXPECT_EQ(tags, c.load) << c.body;
    }
}

// svc 0.1 from the first answer survives a later null svc_ms, and a non-number queue_ms adds
// nothing. The hearer disappears because the latest body names none. The refusal is cleared by a
// 200, despite "refused" in its body.
TEST(HearTrace, FiguresLastAcrossAnswersWhileHearerAndRefusalFollowTheLatest) {
    HearTrace trace;
    trace.answered(503, R"({"svc_ms":100,"hearer":"whisper","refused":"busy"})", "tunnel", keyUp + 1);
    EXPECT_EQ(trace.refusal(), "busy");
    trace.answered(200, R"({"queue_ms":"slow","svc_ms":null,"refused":"x"})", "cable", keyUp + 2);
    EXPECT_EQ(trace.code(), 200);
    EXPECT_FALSE(trace.refusal());
    expectNumbers(trace.numbers(keyUp), {{"studio_at", 2}, {"svc", 0.1}});
    EXPECT_EQ(trace.tags(), (Tags{{"route", "cable"}, {"load", "unavailable"}}));
}

// Even an unparsable body records the code and the answer moment. The refusal falls back to the
// status code, and the hearer of the earlier answer is dropped.
TEST(HearTrace, ABodyThatIsNotAnObjectStillRecordsTheAnswer) {
    for (const char* body : {"", "not json", "[1,2]", "\"text\"", "{\"hearer\":", "null"}) {
        HearTrace trace;
        trace.answered(200, R"({"hearer":"whisper"})", "tunnel", keyUp);
        trace.answered(422, body, "cable", keyUp + 0.5);
        EXPECT_EQ(trace.code(), 422) << body;
        EXPECT_EQ(trace.refusal(), "http-422") << body;
        EXPECT_EQ(trace.tags(), (Tags{{"route", "cable"}, {"refused", "http-422"}, {"load", "unavailable"}})) << body;
        EXPECT_NEAR(trace.answerAt(keyUp).value_or(-1), 0.5, 1e-6);
    }
    // Fields of the wrong JSON type are ignored, just like absent ones.
    HearTrace wrongKinds;
    wrongKinds.answered(422, R"({"hearer":["x"],"refused":42})", "cable", keyUp);
    EXPECT_EQ(wrongKinds.refusal(), "http-422");
    EXPECT_EQ(wrongKinds.tags(), (Tags{{"route", "cable"}, {"refused", "http-422"}, {"load", "unavailable"}}));
}

TEST(HearTrace, MetricsFillOnlyWhatTheyKnow) {
    HearTrace trace;
    // Metrics without transactions add no figures, but the load tag is present on every trace.
    trace.didFinishCollecting({});
    EXPECT_TRUE(trace.numbers(keyUp).empty());
    EXPECT_EQ(trace.tags(), (Tags{{"load", "unavailable"}}));

    // The figures read back later are upload 0.2 − 0.1 = 0.1 and wait 0.4 − 0.2 = 0.2.
    trace.didFinishCollecting(oneTransaction(keyUp + 0.1, keyUp + 0.2, keyUp + 0.4, false, "h2"));
    // A later report without moments keeps the earlier ones, but says what it knows of the connection.
    trace.didFinishCollecting(oneTransaction(std::nullopt, std::nullopt, std::nullopt, true, std::nullopt));
    // The proto tag is gone, because the later report had none: connection tags are replaced while
    // moments are kept.
    expectNumbers(trace.numbers(keyUp), {{"sent", 0.1}, {"upload", 0.1}, {"wait", 0.2}});
    EXPECT_EQ(trace.tags(), (Tags{{"reused", "1"}, {"load", "unavailable"}}));

    // Only the last transaction counts (an earlier one was a redirect).
    HearTrace redirected;
    // The last transaction knows only its start, keyUp + 1, so only sent = 1 appears. The first
    // transaction's moments at +5 and its protocol are ignored.
    auto metrics = oneTransaction(keyUp + 5, keyUp + 5, keyUp + 5, false, "http/1.1");
    metrics.transactions.push_back(oneTransaction(keyUp + 1, std::nullopt, std::nullopt, true, "h2").transactions[0]);
    redirected.didFinishCollecting(metrics);
    expectNumbers(redirected.numbers(keyUp), {{"sent", 1}});
    EXPECT_EQ(redirected.tags(), (Tags{{"reused", "1"}, {"proto", "h2"}, {"load", "unavailable"}}));
}

TEST(HearTrace, AFreshTraceHasATakeAndNoFigures) {
    HearTrace a;
    HearTrace b;
    // The take is 36 characters of uppercase hex digits and dashes, and differs between instances.
    EXPECT_EQ(a.take().size(), 36u);
    EXPECT_NE(a.take(), b.take());
    for (char c : a.take()) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << a.take();
    EXPECT_EQ(a.code(), 0);
    EXPECT_TRUE(a.numbers(keyUp).empty());
    EXPECT_FALSE(a.answerAt(keyUp));
    EXPECT_FALSE(a.refusal());
    EXPECT_EQ(a.tags(), (Tags{{"load", "unavailable"}}));
    a.setCode(503);
    EXPECT_EQ(a.code(), 503);
}

// Reports, answers and reads run at once. The end state must still hold every retry (500) and
// whole figure sets, e.g. wait 0.3 − 0.2 = 0.1.
TEST(HearTrace, MetricsAndAnswersFromOtherThreadsLeaveAWholeRecord) {
    HearTrace trace;
    std::thread metrics([&] {
        for (int i = 0; i < 500; ++i) trace.didFinishCollecting(oneTransaction(keyUp + 0.1, keyUp + 0.2, keyUp + 0.3, true, "h2"));
    });
    std::thread answers([&] {
        for (int i = 0; i < 500; ++i) {
            trace.retried();
            trace.answered(200, R"({"svc_ms":10})", "tunnel", keyUp + 1);
        }
    });
    for (int i = 0; i < 500; ++i) {
        (void)trace.tags();
        (void)trace.numbers(keyUp);
    }
    metrics.join();
    answers.join();
    expectNumbers(trace.numbers(keyUp), {{"sent", 0.1}, {"upload", 0.1}, {"wait", 0.1}, {"studio_at", 1}, {"svc", 0.01}});
    // Index 3 is retries because route, reused and proto come before it.
    EXPECT_EQ(trace.tags()[3], (std::pair<std::string, std::string>{"retries", "500"}));
}

// Each decoy replaces one rule. selftest must then fail and name the check that caught it,
// followed by an overall FAIL line.
TEST(HearTrace, SelftestPassesAndEachDecoyFailsByName) {
    bool ok = false;
    EXPECT_EQ(selftestOutput(ok),
              "PASS heartrace: the request's own clocks, the Studio's load only when fresh, refusals as codes\n");
    EXPECT_TRUE(ok);

    const struct {
        const char* what;
        std::function<void(HearTrace::Rules&)> oldRule;
        std::string lines;
    } cases[] = {
        {"every character of a reason kept", [](HearTrace::Rules& r) { r.keepsInRefusal = [](char) { return true; }; },
         "FAIL heartrace/a-reason-is-a-code-never-words (decoy)\nFAIL heartrace\n"},
        {"a load stated whatever its age", [](HearTrace::Rules& r) { r.loadIsFresh = [](double) { return true; }; },
         "FAIL heartrace/a-stale-load-is-unavailable (decoy)\nFAIL heartrace\n"},
        {"no load ever stated", [](HearTrace::Rules& r) { r.loadIsFresh = [](double) { return false; }; },
         "FAIL heartrace/a-fresh-load-is-stated\nFAIL heartrace\n"},
    };
    for (const auto& c : cases) {
        RulesBack back;
        // rules() hands back the shared rules for writing, so the change is live when selftest
        // runs.
        c.oldRule(HearTrace::rules());
        EXPECT_EQ(selftestOutput(ok), c.lines) << c.what;
        EXPECT_FALSE(ok) << c.what;
    }
}
