/*
 * Tests the pure answer rules of QMVoiceAnswer. seats reads the hearing server's answer and
 * gateway reads the gateway's; each maps a status, a JSON object and an optional set of accepted
 * hearers to a Verdict of better words, try again, or no. countsAsMiss sorts statuses and
 * retriesOnce sorts transport errors. checks reports the module's own named checks through a
 * callback, using the swappable rules() that tests replace and RulesBack restores.
 */
#include "dictionary/QMVoiceAnswer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace murmelo;
using nlohmann::json;
using QMVoiceAnswer::Hearers;
using QMVoiceAnswer::Verdict;
using platform::URLError;

namespace {

// nullopt accepts any hearer; a set accepts only the hearers named in it.
const Hearers any = std::nullopt;
const Hearers nemotronOnly = std::set<std::string>{"nemotron"};
const Hearers notNemotron = std::set<std::string>{"scribe"};

struct Case {
    const char* what;
    int code;
    const char* answer;  // JSON text, read as the server's object
    Hearers only;
    Verdict want;
};

// Each answer text goes through QMVoiceAnswer::object before the table is called, and a mismatch
// prints both verdicts through describe.
void runTable(const std::vector<Case>& cases, Verdict (*table)(int, const json&, const Hearers&)) {
    for (const auto& c : cases) {
        const Verdict got = table(c.code, QMVoiceAnswer::object(c.answer), c.only);
        EXPECT_EQ(got, c.want) << c.what << ": got " << got.describe() << ", want " << c.want.describe();
    }
}

struct RulesBack {
    // Puts the standard rules back when it goes out of scope, so a swapped rule never outlives one
    // loop pass, even when an expectation fails.
    ~RulesBack() { QMVoiceAnswer::rules() = QMVoiceAnswer::standardRules(); }
};

std::vector<std::string> failedChecks() {
    // Collects the names of failing checks in the order checks reports them.
    std::vector<std::string> failed;
    QMVoiceAnswer::checks([&](const std::string& n, bool ok) {
        if (!ok) failed.push_back(n);
    });
    return failed;
}

}  // namespace

TEST(QMVoiceAnswer, TheHearingServerTable) {
    const char* heard = R"({"hearer":"nemotron","heard":true,"text":"  hello\n"})";
    const char* whisper = R"({"hearer":"whisper","heard":true,"text":"x"})";
    const char* whisperFirst = R"({"hearer":"whisper","heard":true,"text":"x","whisper_first":"whispered"})";
    // Only status 200 reads the body. Text is trimmed, and a hearer outside the set is try later,
    // with its name in the reason. A non-empty whisper_first from whisper counts whoever is
    // accepted. Missing or false heard, or text that is only whitespace (including no-break and
    // line-separator spaces), is a no. 422 keeps a text refused. 400 and 403 are a no and other
    // statuses try later, with the code in the reason, so -1 gives "http--1".
    runTable(
        {
            {"heard, any hearer", 200, heard, any, Verdict::better("hello", "nemotron")},
            {"heard, the hearer accepted", 200, heard, nemotronOnly, Verdict::better("hello", "nemotron")},
            {"heard, the hearer not accepted", 200, heard, notNemotron, Verdict::again("heard by nemotron")},
            {"another hearer is try later", 200, whisper, nemotronOnly, Verdict::again("heard by whisper")},
            {"whisper first counts whoever is asked", 200, whisperFirst, nemotronOnly, Verdict::better("x", "whisper")},
            {"whisper first with an empty reason does not", 200,
             R"({"hearer":"whisper","heard":true,"text":"x","whisper_first":""})", nemotronOnly,
             Verdict::again("heard by whisper")},
            {"whisper first from another hearer does not", 200,
             R"({"hearer":"scribe","heard":true,"text":"x","whisper_first":"w"})", nemotronOnly,
             Verdict::again("heard by scribe")},
            {"no hearer and a set", 200, R"({"heard":true,"text":"x"})", nemotronOnly, Verdict::again("heard by nobody")},
            {"no hearer, any accepted", 200, R"({"heard":true,"text":"x"})", any, Verdict::better("x", "")},
            {"heard false", 200, R"({"hearer":"nemotron","heard":false,"text":"x"})", any, Verdict::no("not heard")},
            {"heard missing", 200, R"({"hearer":"nemotron","text":"x"})", any, Verdict::no("not heard")},
            {"text missing", 200, R"({"hearer":"nemotron","heard":true})", any, Verdict::no("not heard")},
            {"text of spaces", 200, R"({"hearer":"nemotron","heard":true,"text":" \t\n\u00a0\u2028"})", any,
             Verdict::no("not heard")},
            {"422 keeps the reason", 422, R"({"refused":"overlap"})", any, Verdict::no("overlap")},
            {"400 without a reason", 400, "{}", any, Verdict::no("http-400")},
            {"403 without a reason", 403, "{}", nemotronOnly, Verdict::no("http-403")},
            {"a reason that is not text", 422, R"({"refused":7})", any, Verdict::no("http-422")},
            {"503", 503, "{}", any, Verdict::again("http-503")},
            {"401", 401, R"({"refused":"x"})", any, Verdict::again("http-401")},
            {"201 is not 200", 201, heard, any, Verdict::again("http-201")},
            {"status 0", 0, "", any, Verdict::again("http-0")},
            {"status out of range", 1000, heard, any, Verdict::again("http-1000")},
            {"negative status", -1, heard, any, Verdict::again("http--1")},
        },
        &QMVoiceAnswer::seats);
}

TEST(QMVoiceAnswer, KeysOfTheWrongKindCountAsMissing) {
    // A boolean given as text or a number counts as missing, so heard "true" is not heard. A
    // hearer given as a list is no hearer at all.
    runTable(
        {
            {"heard as text", 200, R"({"hearer":"nemotron","heard":"true","text":"x"})", any, Verdict::no("not heard")},
            {"heard as a number", 200, R"({"hearer":"nemotron","heard":1,"text":"x"})", any, Verdict::no("not heard")},
            {"text as a number", 200, R"({"hearer":"nemotron","heard":true,"text":5})", any, Verdict::no("not heard")},
            {"hearer as a list", 200, R"({"hearer":["nemotron"],"heard":true,"text":"x"})", nemotronOnly,
             Verdict::again("heard by nobody")},
            {"refused as a number", 400, R"({"refused":1})", any, Verdict::no("http-400")},
            {"an answer that is a list", 200, R"([{"heard":true,"text":"x"}])", any, Verdict::no("not heard")},
            {"an answer that is not JSON", 200, "<html>", any, Verdict::no("not heard")},
        },
        &QMVoiceAnswer::seats);
    // In the gateway, retry as text is no retry key at all, so the why gives try later. A numeric
    // why with retry false falls back to "judged". Heard as text does not set the answer aside,
    // and a numeric raw yields no words.
    runTable(
        {
            {"retry as text", 200, R"({"hearer":"none","retry":"false","why":"w"})", any, Verdict::again("w")},
            {"why as a number", 200, R"({"hearer":"none","retry":false,"why":3})", any, Verdict::no("judged")},
            {"heard as text does not set aside", 200, R"({"hearer":"scribe","heard":"false","text":"x"})", any,
             Verdict::better("x", "scribe")},
            {"raw as a number", 200, R"({"hearer":"scribe","raw":1})", any, Verdict::again("no hearer")},
        },
        &QMVoiceAnswer::gateway);
    // A value that is not an object at all reads like an empty one.
    EXPECT_EQ(QMVoiceAnswer::seats(200, json("text")), Verdict::no("not heard"));
    // A bare string or number reads as an empty object in both tables.
    EXPECT_EQ(QMVoiceAnswer::gateway(200, json(42)), Verdict::again("no hearer"));
}

TEST(QMVoiceAnswer, TheGatewayTable) {
    // An empty text is taken as the words, so raw is used only when the text key is absent, and
    // empty words are try later. A hearer outside the set or no hearer at all is try later. Heard
    // false sets the answer aside: retry true gives again with the why. Retry false without a why
    // is no("judged"), even for another hearer's words. Unlike seats, a 422 ignores refused.
    runTable(
        {
            {"words from text", 200, R"({"hearer":"scribe","text":" y "})", any, Verdict::better("y", "scribe")},
            {"an empty text is taken, raw is not consulted", 200, R"({"hearer":"scribe","text":"","raw":"y"})", any,
             Verdict::again("no hearer")},
            {"raw when text is missing", 200, R"({"hearer":"scribe","raw":"y"})", any, Verdict::better("y", "scribe")},
            {"neither text nor raw", 200, R"({"hearer":"scribe"})", any, Verdict::again("no hearer")},
            {"a missing heard does not set aside", 200, R"({"hearer":"scribe","text":"y"})", notNemotron,
             Verdict::better("y", "scribe")},
            {"a hearer the caller does not accept", 200, R"({"hearer":"scribe","text":"y"})", nemotronOnly,
             Verdict::again("no hearer")},
            {"heard false sets aside", 200, R"({"hearer":"scribe","heard":false,"text":"y","retry":true,"why":"w"})",
             any, Verdict::again("w")},
            {"hearer none", 200, R"({"hearer":"none","retry":false,"why":"studio_422"})", any, Verdict::no("studio_422")},
            {"no hearer is none", 200, R"({"text":"y"})", any, Verdict::again("no hearer")},
            {"never again without a why", 200, R"({"hearer":"whisper","text":"x","retry":false})",
             std::set<std::string>{"nemotron", "scribe"}, Verdict::no("judged")},
            {"no retry key is try later", 200, R"({"hearer":"whisper","text":"x"})",
             std::set<std::string>{"nemotron", "scribe"}, Verdict::again("no hearer")},
            {"an accepted hearer", 200, R"({"hearer":"scribe","text":"x","retry":false})",
             std::set<std::string>{"nemotron", "scribe"}, Verdict::better("x", "scribe")},
            {"words of spaces with retry false", 200, R"({"hearer":"scribe","text":"  ","retry":false})", any,
             Verdict::no("judged")},
            {"422 never reads refused", 422, R"({"refused":"overlap"})", any, Verdict::no("http-422")},
            {"403", 403, "{}", any, Verdict::no("http-403")},
            {"500", 500, R"({"hearer":"scribe","text":"x"})", any, Verdict::again("http-500")},
        },
        &QMVoiceAnswer::gateway);
}

TEST(QMVoiceAnswer, OnlyADeclineIsNotAMiss) {
    // Every status but 422 counts as a miss, including 0 and 200.
    for (int code : {0, 200, 400, 403, 429, 500, 503}) EXPECT_TRUE(QMVoiceAnswer::countsAsMiss(code)) << code;
    EXPECT_FALSE(QMVoiceAnswer::countsAsMiss(422));
}

TEST(QMVoiceAnswer, OnlyFiveTransportErrorsRetryOnce) {
    const struct {
        URLError code;
        bool retries;
    } cases[] = {
        {URLError::networkConnectionLost, true},   {URLError::cannotConnectToHost, true},
        {URLError::secureConnectionFailed, true},  {URLError::cannotParseResponse, true},
        {URLError::badServerResponse, true},       {URLError::timedOut, false},
        {URLError::cancelled, false},              {URLError::notConnectedToInternet, false},
        {URLError::unknown, false},                {URLError::badURL, false},
        {URLError::unsupportedURL, false},         {URLError::cannotFindHost, false},
        {URLError::dnsLookupFailed, false},        {URLError::httpTooManyRedirects, false},
        {URLError::internationalRoamingOff, false}, {URLError::dataNotAllowed, false},
    };
    // Exactly five of these errors retry; timedOut and the rest do not.
    for (const auto& c : cases)
        EXPECT_EQ(QMVoiceAnswer::retriesOnce(c.code), c.retries) << platform::urlErrorName(c.code);
    // The enumerator keeps the platform's raw error code, and urlErrorName gives the enumerator's
    // own spelling.
    EXPECT_EQ(static_cast<int>(URLError::cannotParseResponse), -1017);
    EXPECT_EQ(platform::urlErrorName(URLError::cannotParseResponse), "cannotParseResponse");
}

TEST(QMVoiceAnswer, ChecksPassInTheirOrder) {
    std::vector<std::string> names;
    QMVoiceAnswer::checks([&](const std::string& n, bool ok) {
        names.push_back(n);
        EXPECT_TRUE(ok) << n;
    });
    const std::vector<std::string> want = {
        "answer: better words",
        "answer: only the named hearer counts",
        "answer: DECOY a restart is try later, never a no",
        "answer: a whisper heard by Whisper on purpose is better words",
        "answer: the service's reason is kept",
        "answer: not heard is a no",
        "answer: a 503 is try later",
        "answer: the gateway's words",
        "answer: the gateway's own no",
        "answer: DECOY another hearer's words, and the gateway says never again: a no, not another send",
        "answer: a decline is not a miss",
        "answer: a timeout never retries (decoy)",
    };
    // Compared as an ordered list, so renaming, reordering or adding a check fails here as well as
    // in EachDecoyCatchesItsOldRule.
    EXPECT_EQ(names, want);
}

TEST(QMVoiceAnswer, EachDecoyCatchesItsOldRule) {
    const struct {
        const char* what;
        std::function<void(QMVoiceAnswer::Rules&)> oldRule;
        std::string caught;
    } cases[] = {
        {"a restart read as a no",
         [](QMVoiceAnswer::Rules& r) { r.notAccepted = [](const std::string& why) { return Verdict::no(why); }; },
         "answer: DECOY a restart is try later, never a no"},
        {"never again heard only with the gateway's reason",
         [](QMVoiceAnswer::Rules& r) {
             // This older rule gives a no only when the gateway supplied a why, so "never again"
             // without one became try later instead of no("judged").
             r.setAside = [](bool never, const std::optional<std::string>& why) {
                 return never && why ? Verdict::no(*why) : Verdict::again(why.value_or("no hearer"));
             };
         },
         "answer: DECOY another hearer's words, and the gateway says never again: a no, not another send"},
        {"a timeout retried",
         [](QMVoiceAnswer::Rules& r) {
             // This older rule also retried timeouts, which is what the timeout decoy check
             // catches.
             r.retries = [](URLError c) { return c == URLError::timedOut || c == URLError::networkConnectionLost; };
         },
         "answer: a timeout never retries (decoy)"},
    };
    for (const auto& c : cases) {
        // Declared before the rule is swapped, so the standard rules are restored after
        // failedChecks has run.
        RulesBack back;
        c.oldRule(QMVoiceAnswer::rules());
        // Exactly one check, its own decoy, must fail for each older rule; any other failure means
        // the checks overlap.
        EXPECT_EQ(failedChecks(), std::vector<std::string>{c.caught}) << c.what;
    }
    // After the loop the standard rules are back, and every check passes again.
    EXPECT_TRUE(failedChecks().empty());
}
