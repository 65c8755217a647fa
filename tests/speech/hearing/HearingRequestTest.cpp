// The hearing request against the loopback server: what it sends, how each answer ends, which failures
// send again, the misses and the rest.
#include "tests/speech/hearing/HearingFixture.h"

namespace murmelo::test {
namespace {

// The device id and epoch come from their files: "  MAC-DEVICE-0042\n" is sent trimmed as
// "MAC-DEVICE-0042", and "3\n" is sent as epoch 3. A plain take also carries keep true and leaves
// out background and style.
TEST_F(Hearing, TheRequestCarriesTwoHeadersAndTheBodyWithDeviceAndEpochFromTheirFiles) {
    signIn();
    seedAccess();
    ASSERT_TRUE(platform::Files::makeDirs(RazodiZedurid::folder()));
    ASSERT_TRUE(platform::Files::atomicWrite(RazodiZedurid::folder() + "/device-id", "  MAC-DEVICE-0042\n"));
    ASSERT_TRUE(platform::Files::atomicWrite(RazodiZedurid::epochFile(), "3\n"));
    server.on("/v1/polish", heard("Send the deck to Norvane."));
    HearTrace trace;

    // A trace is passed so the body's take field can be checked against the trace's own take.
    const auto got = hear(&trace);

    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "Send the deck to Norvane.");
    EXPECT_EQ(got->hearer, std::optional<std::string>("whisper"));
    const auto sent = at("/v1/polish");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(platform::findHeader(sent[0].headers, "Authorization"), std::optional<std::string>("Bearer rz_stored"));
    EXPECT_EQ(platform::findHeader(sent[0].headers, "Content-Type"), std::optional<std::string>("application/json"));
    const auto body = nlohmann::json::parse(sent[0].body);
    EXPECT_EQ(body["text"], "send the deck");
    EXPECT_EQ(body["audio"], "AQID");
    EXPECT_EQ(body["audio_type"], "flac");
    EXPECT_EQ(body["vocabulary"], nlohmann::json::array({"Norvane"}));
    EXPECT_EQ(body["client"], "mac");
    EXPECT_EQ(body["polish"], false);
    EXPECT_EQ(body["take"], trace.take());
    EXPECT_EQ(body["keep"], true);
    EXPECT_EQ(body["platform"], "mac");
    EXPECT_EQ(body["device"], "MAC-DEVICE-0042");
    EXPECT_EQ(body["epoch"], 3);
    EXPECT_EQ(body["hearing"], "whisper");
    EXPECT_FALSE(body.contains("background"));
    EXPECT_FALSE(body.contains("style"));
    // The note gives the hearer's time and the round trip, with the route in brackets.
    EXPECT_EQ(client->lastNote(), "heard on the Studio in 120 ms, 0.00 s round trip (tunnel)");
}

// Four requests, none carrying keep. The first is a background stretch (its body has background
// true) and the second sets the helper's last flag. The third is sent after the off marker is
// written, and the fourth under bench access, which sends client "bench" and the bench token.
TEST_F(Hearing, KeepIsLeftOutForBackgroundStretchesAndWhenTheSwitchIsOffAndTheBenchSaysSo) {
    signIn();
    seedAccess();
    server.on("/v1/polish", heard("ok"));
    hear(nullptr, true);
    hear(nullptr, false, 0, {"Norvane"}, true);
    ASSERT_TRUE(platform::Files::atomicWrite(RazodiZedurid::keepOffFile(), "off\n"));
    hear();
    RazodiZedurid::setBench(RazodiZedurid::Access{server.url(), "rz_bench", platform::Clock::now(), "bench"});
    hear();
    // Clears the bench access so the stored access is used again from here on.
    RazodiZedurid::setBench(std::nullopt);
    const auto sent = at("/v1/polish");
    ASSERT_EQ(sent.size(), 4u);
    for (const auto& r : sent) EXPECT_FALSE(nlohmann::json::parse(r.body).contains("keep"));
    EXPECT_EQ(nlohmann::json::parse(sent[0].body)["background"], true);
    EXPECT_EQ(nlohmann::json::parse(sent[3].body)["client"], "bench");
    EXPECT_EQ(platform::findHeader(sent[3].headers, "Authorization"), std::optional<std::string>("Bearer rz_bench"));
}

// Vocabulary over the limit is cut: 1200 names go out as 1000. Three names are sent exactly as
// given, in their given order (Zed, Abe, Mia), without sorting.
TEST_F(Hearing, AVocabularyOverTheLimitIsCutAndOneWithinItGoesAsGiven) {
    signIn();
    seedAccess();
    server.on("/v1/polish", heard("ok"));
    std::vector<std::string> many;
    for (int i = 0; i < 1200; ++i) many.push_back("name" + std::to_string(i));
    hear(nullptr, false, 0, many);
    std::vector<std::string> few = {"Zed", "Abe", "Mia"};
    hear(nullptr, false, 0, few);
    const auto sent = at("/v1/polish");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(sent[0].body)["vocabulary"].size(), 1000u);
    EXPECT_EQ(nlohmann::json::parse(sent[1].body)["vocabulary"], nlohmann::json(few));
}

// Every answer that is not a success counts as a miss, except the 422 decline, which is noted as a
// judgement of this Mac's words. Only the 401 removes the stored access. The trace records the
// answer's status in every case.
TEST_F(Hearing, EachAnswerEndsWithItsResultMissAndNote) {
    struct Case {
        const char* name;
        Answer answer;
        bool text;
        const char* note;  // after one such answer from a new client
        bool accessKept;
    };
    const Case cases[] = {
        {"heard", heard("Fine."), true, "heard on the Studio in 120 ms, 0.00 s round trip (tunnel)", true},
        {"heard without hear_ms", Answer::ok(R"({"heard":true,"text":"Fine."})"), true,
         "heard on the Studio in 0 ms, 0.00 s round trip (tunnel)", true},
        {"not heard", Answer::ok(R"({"heard":false,"text":"Fine."})"), false, "Studio missed (answered 200), 1 in a row",
         true},
        {"empty text", Answer::ok(R"({"heard":true,"text":"  "})"), false, "Studio missed (answered 200), 1 in a row",
         true},
        {"declined", Answer::withStatus(422, R"({"refused":"too_short"})"), false,
         "the Studio heard it and kept this Mac's words (422)", true},
        {"busy", Answer::withStatus(503), false, "Studio missed (answered 503), 1 in a row", true},
        {"too many", Answer::withStatus(429), false, "Studio missed (answered 429), 1 in a row", true},
        {"not json", Answer::ok("<html>"), false, "Studio missed (answered 200), 1 in a row", true},
        {"unauthorised", Answer::withStatus(401), false, "Studio missed (answered 401), 1 in a row", false},
    };
    signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case, so its miss count starts at zero and each note reads "1 in a
        // row".
        client = std::make_unique<RazodiZedurid>();
        seedAccess();
        server.on("/v1/polish", c.answer);
        HearTrace trace;
        const auto got = hear(&trace);
        EXPECT_EQ(got.has_value(), c.text);
        EXPECT_EQ(client->lastNote(), c.note);
        // Checks whether the stored access survived the answer: of all the cases, only the 401
        // removes it.
        EXPECT_EQ(RazodiZedurid::load().has_value(), c.accessKept);
        EXPECT_EQ(trace.code(), c.answer.status);
    }
}

// The 422 between the two 503s resets the count, so the second 503 is only "1 in a row" and does
// not start a rest. The next 503 makes two in a row, which rests the Studio for ten minutes.
TEST_F(Hearing, ADeclineClearsTheMissesSoTwoFailuresAroundItDoNotRest) {
    signIn();
    seedAccess();
    server.on("/v1/polish", Answer::withStatus(503));
    hear();
    server.on("/v1/polish", Answer::withStatus(422));
    hear();
    server.on("/v1/polish", Answer::withStatus(503));
    hear();
    EXPECT_FALSE(client->restingNow());
    hear();
    EXPECT_TRUE(client->restingNow());
    EXPECT_EQ(client->lastNote(), "Studio missed (answered 503), 2 in a row, resting it for 10 minutes");
}

// After two misses the Studio rests. A take's request is then not sent at all, while a background
// request still goes out, and its failure leaves the note (and so the miss count) unchanged. The
// rest ends between 599 and 600.5 seconds, that is, at ten minutes.
TEST_F(Hearing, WhileRestingOnlyBackgroundRequestsGoAndTheirFailuresAreNoMisses) {
    signIn();
    seedAccess();
    server.on("/v1/polish", Answer::withStatus(503));
    hear();
    hear();
    ASSERT_TRUE(client->restingNow());
    const size_t before = at("/v1/polish").size();
    EXPECT_FALSE(hear());
    EXPECT_EQ(at("/v1/polish").size(), before) << "a take's request while resting is never sent";
    const auto note = client->lastNote();
    EXPECT_FALSE(hear(nullptr, true));
    EXPECT_EQ(at("/v1/polish").size(), before + 1) << "a background request still goes";
    EXPECT_EQ(client->lastNote(), note) << "and its failure is no miss";
    // At 599 seconds the ten-minute rest is still running. The extra 1.5 seconds bring the total
    // to 600.5, past the end.
    platform::Clock::advance(599);
    EXPECT_TRUE(client->restingNow());
    platform::Clock::advance(1.5);
    EXPECT_FALSE(client->restingNow());
}

// Transfer failures: which send once more, on what, and what is counted.
TEST_F(Hearing, OnlyADroppedConnectionWithATraceSendsOnceMore) {
    using platform::URLError;
    struct Case {
        URLError error;
        int failures;  // how many transfers fail
        bool withTrace;
        int transfers;  // transfers the server saw
        bool text;
        const char* note;
        int retries;
    };
    // The first three errors, each failing once with a trace, are sent once more and answered. The
    // server sees only the successful transfer, because the failed one never reached it. Without a
    // trace the same error is not resent. A second failure ends the take after one resend. Being
    // offline, a cancel or a timeout is never resent.
    const Case cases[] = {
        {URLError::networkConnectionLost, 1, true, 1, true, nullptr, 1},
        {URLError::cannotConnectToHost, 1, true, 1, true, nullptr, 1},
        {URLError::secureConnectionFailed, 1, true, 1, true, nullptr, 1},
        {URLError::networkConnectionLost, 1, false, 0, false, "Studio missed (offline), 1 in a row", 0},
        {URLError::networkConnectionLost, 2, true, 0, false, "Studio missed (offline), 1 in a row", 1},
        {URLError::notConnectedToInternet, 1, true, 0, false, "Studio missed (offline), 1 in a row", 0},
        {URLError::cancelled, 1, true, 0, false, "Studio missed (offline), 1 in a row", 0},
        {URLError::timedOut, 1, true, 0, false, "Studio missed (timed out), 1 in a row", 0},
    };
    signIn();
    seedAccess();
    server.on("/v1/polish", heard("Fine."));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(platform::urlErrorName(c.error)) + " x" + std::to_string(c.failures));
        client = std::make_unique<RazodiZedurid>();
        const size_t before = at("/v1/polish").size();
        // The next given number of transfers fail with the given error before any data reaches the
        // server.
        platform::Http::failNext(c.failures, c.error);
        HearTrace trace;
        const auto got = hear(c.withTrace ? &trace : nullptr);
        // Clears any failures the case did not use up, so they cannot spill into the next case.
        platform::Http::failNext(0, c.error);
        EXPECT_EQ(got.has_value(), c.text);
        EXPECT_EQ(static_cast<int>(at("/v1/polish").size() - before), c.transfers);
        if (c.note) {
            EXPECT_EQ(client->lastNote(), c.note);
        }
        const auto tags = trace.tags();
        const auto r = std::find_if(tags.begin(), tags.end(), [](const auto& t) { return t.first == "retries"; });
        // A trace without a retries tag counts as zero retries.
        EXPECT_EQ(r == tags.end() ? 0 : std::stoi(r->second), c.retries);
    }
}

// With a 0.25 s limit the one transfer times out, and a timeout is not resent, so the server sees
// exactly one request.
TEST_F(Hearing, AServerThatNeverAnswersTimesOutOnceAndIsNotAskedAgain) {
    signIn();
    seedAccess();
    server.on("/v1/polish", Answer::neverAnswers());
    HearTrace trace;
    const auto got = hear(&trace, false, 0.25);
    EXPECT_FALSE(got);
    EXPECT_EQ(at("/v1/polish").size(), 1u);
    EXPECT_EQ(client->lastNote(), "Studio missed (timed out), 1 in a row");
}

TEST_F(Hearing, TheSeamAnswersThroughTheClientOnceTheLaunchPutsItThere) {
    signIn();
    seedAccess();
    server.on("/v1/polish", heard("Through the seam."));
    // With no backend installed the shared seam reports itself signed out, even though the client
    // itself is signed in.
    RazodiZedurid::setBackend(std::nullopt);
    EXPECT_FALSE(RazodiZedurid::signedIn());
    RazodiZedurid::setBackend(RazodiZedurid::serverBackend(*client));
    EXPECT_TRUE(RazodiZedurid::signedIn());
    // The last argument gives 50 seconds of audio. That is past the 45 s where whisper stops, so
    // the seam sends the take to nemotron.
    const auto text = run<std::optional<std::string>>(
        [] { return RazodiZedurid::shared().transcribe({1}, "through the seam", {}, 5, 50); });
    // The backend is cleared before the checks, so a failed expectation cannot leave this client
    // installed in the seam.
    RazodiZedurid::setBackend(std::nullopt);
    EXPECT_EQ(text, std::optional<std::string>("Through the seam."));
    const auto sent = at("/v1/polish");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sent[0].body)["hearing"], "nemotron") << "50 s of audio goes to nemotron";
}

}  // namespace
}  // namespace murmelo::test
