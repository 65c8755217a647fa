// Tighten: when it is offered and why, the take-back phrases against plain speech, and the run on both
// routes (scripted AI plans; the own key against a provider on 127.0.0.1) keeping only a strictly
// shorter text that passes the full check.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/HttpConfig.h"
#include "platform/Task.h"
#include "polish/Polish.h"
#include "polish/Tidy.h"
#include "polish/Tighten.h"
#include "tests/support/LoopbackServer.h"

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

using namespace murmelo;
using Route = PolishServe::Route;
using Why = Tighten::Why;

namespace {

// Joins the pieces with single spaces and no leading or trailing space, so repeated("word", 150)
// is exactly 150 words.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (out.empty() ? "" : " ") + piece;
    return out;
}

// Fourteen copies of a 13-word piece make 182 words, past the long threshold, with no take-back
// phrase in it.
const std::string kRamble = repeated("we should look at the numbers for the third quarter before Friday and", 14);
const std::string kTakeBack = "Let's meet Tuesday at the office, I mean Wednesday, and bring the deck for Priya";

// The raw values are lower-case words; parsing is case-sensitive, so "Long" and the empty string
// both give nullopt.
TEST(Tighten, TablesAndRawWords) {
    EXPECT_EQ(Tighten::longWords, 150);
    EXPECT_EQ(Tighten::takeBacks().size(), 9u);
    EXPECT_EQ(Tighten::takeBacks().front(), (std::vector<std::string>{"i", "mean"}));
    EXPECT_EQ(Tighten::takeBacks().back(), (std::vector<std::string>{"let", "me", "rephrase"}));
    EXPECT_EQ(rawValue(Why::longTake), "long");
    EXPECT_EQ(rawValue(Why::corrected), "corrected");
    EXPECT_EQ(tightenWhyFromRaw("corrected"), Why::corrected);
    EXPECT_EQ(tightenWhyFromRaw("Long"), std::nullopt);
    EXPECT_EQ(tightenWhyFromRaw(""), std::nullopt);
}

TEST(Tighten, OfferedOnlyForARambleOrATakeBackAtALightPlaceWithSomeoneToServeIt) {
    const struct {
        const char* name;
        std::string said;
        PolishLevel landing;
        CleanupLevel level;
        Route route;
        std::optional<Why> want;
    } rows[] = {
        {"ramble on the plans", kRamble, PolishLevel::light, CleanupLevel::polished, Route::seats, Why::longTake},
        {"take-back on the plans", kTakeBack, PolishLevel::light, CleanupLevel::polished, Route::seats, Why::corrected},
        {"take-back on the own key", kTakeBack, PolishLevel::light, CleanupLevel::polished, Route::key, Why::corrected},
        {"a take-back wins over length", kRamble + " I mean", PolishLevel::light, CleanupLevel::polished, Route::seats,
         Why::corrected},
        {"short and clean", "Can you send the deck to Priya before Friday please, thanks.", PolishLevel::light,
         CleanupLevel::polished, Route::seats, std::nullopt},
        {"a take-back in seven words", "Monday, I mean Tuesday, works", PolishLevel::light, CleanupLevel::polished,
         Route::seats, std::nullopt},
        {"Full place", kRamble, PolishLevel::full, CleanupLevel::polished, Route::seats, std::nullopt},
        {"Every word place", kRamble, PolishLevel::everyWord, CleanupLevel::polished, Route::seats, std::nullopt},
        {"light cleanup", kRamble, PolishLevel::light, CleanupLevel::light, Route::seats, std::nullopt},
        {"medium cleanup", kRamble, PolishLevel::light, CleanupLevel::medium, Route::seats, std::nullopt},
        {"no cleanup", kRamble, PolishLevel::light, CleanupLevel::none, Route::seats, std::nullopt},
        {"nobody serves it", kRamble, PolishLevel::light, CleanupLevel::polished, Route::none, std::nullopt},
        {"149 words", repeated("word", 149), PolishLevel::light, CleanupLevel::polished, Route::seats, std::nullopt},
        {"150 words", repeated("word", 150), PolishLevel::light, CleanupLevel::polished, Route::seats, Why::longTake},
    };
    // The rows show that an offer needs a Light landing, Polished cleanup and a route other than
    // none; a take-back is reported before length when both hold, a too-short take-back gets
    // nothing, and 149 against 150 words pins the long threshold.
    for (const auto& r : rows) EXPECT_EQ(Tighten::why(r.said, r.landing, r.level, r.route), r.want) << r.name;
}

TEST(Tighten, TakeBacksAgainstPlainSpeech) {
    // Each phrase is matched inside a sentence whatever its case, as "I MEAN" shows.
    for (const char* phrase :
         {"I mean", "scratch that", "strike that", "no wait", "wait no", "actually no", "or rather", "let me rephrase",
          "what I meant was", "I MEAN"})
        EXPECT_TRUE(Tighten::corrected(Tidy::words(std::string("Send it Monday, ") + phrase + ", send it Tuesday.")))
            << phrase;
    for (const char* speech :
         {"no", "I meant to call you about it", "No, sorry I missed your call", "No, actually I like it",
          "Actually the plan works, sorry for the delay.", "Send it Monday, actually, send it Tuesday.",
          "the mean of the numbers", "scratch the paint", "", "mean I"})
        EXPECT_FALSE(Tighten::corrected(Tidy::words(speech))) << speech;
    // A phrase may fill the whole word list, but a list holding only the start of a phrase does
    // not match.
    EXPECT_TRUE(Tighten::corrected({"let", "me", "rephrase"})) << "the whole list may be the phrase";
    EXPECT_FALSE(Tighten::corrected({"let", "me"}));
}

// Twenty-six words that meet on Wednesday, name a colleague from the dictionary and count 3 charts.
const std::string kSaid = "I was thinking that we could meet on Wednesday with Priya and go over the 3 charts that she "
                          "sent around last week if that works";
// The vocabulary holds the colleague's name, which a tighter text must keep.
const std::vector<std::string> kVocabulary = {"Priya"};
// Fewer words than kSaid, keeping Wednesday, Priya and the 3.
const std::string kTighter = "Let's meet Wednesday with Priya to go over the 3 charts she sent last week.";

// Records every request and time limit the run hands to its ask and returns the one scripted
// reply; the mutex is there because the ask is called from the run's worker thread.
struct Service {
    std::mutex m;
    std::vector<Seats::Request> requests;
    std::vector<double> limits;
    Seats::Result reply;
    PolishServe::Ask ask() {
        return [this](const Seats::Request& r, double limit, const platform::Cancellation&) {
            std::lock_guard g(m);
            requests.push_back(r);
            limits.push_back(limit);
            return reply;
        };
    }
};
// A successful answer from the plans carrying the given text, with no failure.
Seats::Result answer(std::string text) { return {Seats::Answer{std::move(text), "claude", {}, {}, {}, {}}, {}}; }

// Off the main thread the run's race never moves the virtual clock, so a scripted answer always counts.
std::optional<std::string> runOffMain(const std::string& said, const std::vector<std::string>& vocabulary, Route route,
                                      const PolishServe::Ask& ask = {}) {
    std::optional<std::string> out;
    // The worker is joined before returning, so out is set by then.
    std::thread worker([&] { out = Tighten::run(said, vocabulary, route, ask); });
    worker.join();
    return out;
}

TEST(TightenRun, ThroughThePlansOnlyAShorterTextThatKeepsTheFactsLands) {
    platform::Clock::useVirtual();
    const struct {
        const char* name;
        std::string said;
        Seats::Result reply;
        std::optional<std::string> want;
    } rows[] = {
        {"keeps the day, the name and the 3", kSaid, answer(kTighter), kTighter},
        {"drops the 3", kSaid, answer("Let's meet Wednesday with Priya to go over the charts she sent last week."),
         std::nullopt},
        {"drops the colleague", kSaid, answer("Let's meet Wednesday to go over the 3 charts she sent last week."),
         std::nullopt},
        {"no fewer words", "Please send the final report to the team today.",
         answer("Please send the final report to the team today."), std::nullopt},
        {"slow", kSaid, Seats::Result{std::nullopt, {Seats::Failure::Kind::slow}}, std::nullopt},
        {"refused", kSaid, Seats::Result{std::nullopt, {Seats::Failure::Kind::refused}}, std::nullopt},
    };
    // Every row, accepted or refused, must have sent exactly one request, asked at the full level.
    for (const auto& r : rows) {
        Service s;
        s.reply = r.reply;
        EXPECT_EQ(runOffMain(r.said, kVocabulary, Route::seats, s.ask()), r.want) << r.name;
        ASSERT_EQ(s.requests.size(), 1u) << r.name;
        EXPECT_EQ(s.requests[0].level, "full") << "asked at the full level: " << r.name;
    }
    // The limit is the medium level's for the take's length: 26 words are 4 s, 150 words 7 s.
    Service s;
    s.reply = answer(kTighter);
    runOffMain(kSaid, kVocabulary, Route::seats, s.ask());
    // The second run has an empty vocabulary; only the limit it was given is checked.
    runOffMain(repeated("word", 150), {}, Route::seats, s.ask());
    ASSERT_EQ(s.limits.size(), 2u);
    EXPECT_DOUBLE_EQ(s.limits[0], 4.0);
    EXPECT_DOUBLE_EQ(s.limits[1], 7.0);

    // The same Service is used for both calls below, so its empty request list proves that neither
    // the none route nor the short take reached the ask.
    Service none;
    none.reply = answer(kTighter);
    EXPECT_EQ(runOffMain(kSaid, kVocabulary, Route::none, none.ask()), std::nullopt);
    EXPECT_TRUE(none.requests.empty()) << "nobody to ask";
    EXPECT_EQ(runOffMain("too short to tighten", {}, Route::seats, none.ask()), std::nullopt);
    EXPECT_TRUE(none.requests.empty()) << "a short take is not sent";
    // Waits for the background tasks the runs started before the next test.
    platform::Task::waitAll();
}

using murmelo::test::LoopbackServer;
using platform::HttpConfig;

TEST(TightenRun, OnTheOwnKeyTheRewriteIsAskedAndChecked) {
    platform::Clock::useVirtual();
    LoopbackServer server;
    HttpConfig::reset();
    // The anthropic base address points at the local server and a key is saved, so the key route
    // sends real HTTP requests to it.
    ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, server.url()));
    ASSERT_TRUE(Polish::save({"anthropic", "sk-test-tighten", "claude-test"}));
    auto reply = [](const std::string& text) {
        // The reply body holds one text block in a content array, the shape the run reads the
        // rewrite from.
        return LoopbackServer::Answer::ok(nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump());
    };
    server.on("/v1/messages", reply(kTighter));
    EXPECT_EQ(Tighten::run(kSaid, kVocabulary, Route::key), kTighter);
    // This rewrite is shorter and keeps the 3 and Wednesday but puts "her" in place of Priya.
    server.on("/v1/messages", reply("Let's meet Wednesday with her to go over the 3 charts she sent last week."));
    EXPECT_EQ(Tighten::run(kSaid, kVocabulary, Route::key), std::nullopt) << "the full check refuses a lost name";
    // One request per run: the refused rewrite was still asked for.
    EXPECT_EQ(server.requests().size(), 2u);
    // Releasing the server and resetting the HTTP settings leaves later tests on the default
    // addresses.
    server.release();
    HttpConfig::reset();
}

// As the battery runs it: on the real clock, where the scripted answers come well inside the limit.
TEST(TightenSelftest, PrintsItsLine) {
    platform::Clock::useReal();
    testing::internal::CaptureStdout();
    // The self-test runs with stdout captured, so its single line can be compared exactly below.
    const bool ok = Tighten::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out, "PASS tighten: offered for a 150+ word ramble or a take-back in a Light app only; the tighter text "
                   "keeps numbers and names or is refused\n");
    platform::Task::waitAll();
}

}  // namespace
