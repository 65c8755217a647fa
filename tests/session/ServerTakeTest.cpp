// The hearing server on the road of a take: stretches sent while speaking, the race started at key-up,
// the server's early answer typed ahead of a slow stop, and the race's trace on every timing line.
// The server is scripted on the virtual clock; the rest is the real session.
#include "tests/session/SessionDesk.h"

#include "core/Prefs.h"
#include "session/TakeState.h"

using namespace murmelo;
using namespace murmelo::test;

namespace {

// A scripted hearing server as the session's hooks see it.
struct Server {
    // One stretch the session handed to a streamer: its words and their start and end seconds,
    // compared field by field so a whole list can be checked at once.
    struct Piece {
        std::string text;
        double start, end;
        bool operator==(const Piece&) const = default;
    };
    // What one streamer received. It is held by shared pointer so the ServerStream closures keep
    // it alive and each take's stream can be inspected after the take has ended.
    struct Stream {
        std::vector<Piece> pieces;
        int cancels = 0;
    };
    std::vector<std::shared_ptr<Stream>> streams;  // one per streamer begun, in order
    // Set before a take, this makes streamBegin throw before it records a stream, so no entry is
    // added to `streams`.
    bool streamThrows = false;
    // Set before a take, this makes raceStart throw before `races` is counted, so a throwing race
    // leaves `races` unchanged.
    bool raceThrows = false;

    // The race.
    int races = 0;
    // Counts calls to any race's cancel. The counter is shared by every race begun since the last
    // reset.
    int raceCancels = 0;
    // The sample count, live words, vocabulary and streamer passed to the latest raceStart; they
    // are overwritten by each race.
    size_t raceCount = 0;
    std::string raceHeard;
    Words raceVocabulary;
    std::shared_ptr<ServerStream> raceStream;
    // The early answer: its words after `aheadDelay` seconds; never answers with `aheadNever`.
    std::string aheadText = "Server words.";
    double aheadDelay = 0.1;
    bool aheadNever = false;
    bool aheadThrows = false;
    // Counted on entry, before the throw check, so a throwing ahead still counts as asked.
    int aheads = 0;
    double aheadLimit = -1;
    Words aheadVocabulary;
    // Empty until an ahead sleeps out its delay in full; it then holds what the gate's reader
    // answered.
    std::optional<bool> aheadClear;
    // The answer with no limit of its own (the wait after the stop): nothing unless scripted.
    std::optional<std::string> resultText;
    // Each race gets this pointer, so a test can write the server's answer into it after key-up
    // and read it back on the timing line.
    std::shared_ptr<HearTrace> trace = std::make_shared<HearTrace>();

    // Points the session's hooks at this object. The lambdas capture `this`, so after `server =
    // Server{}` or a fresh set of fakes this must be called again.
    void install() {
        // Each streamer begun adds one entry to `streams`; its piece and cancel closures write
        // only to that entry.
        SessionHooks::streamBegin = [this](std::function<Samples()> samples, const Words&) -> std::shared_ptr<ServerStream> {
            if (streamThrows) throw std::runtime_error("stream");
            EXPECT_TRUE(samples);
            auto mine = std::make_shared<Stream>();
            streams.push_back(mine);
            auto s = std::make_shared<ServerStream>();
            s->piece = [mine](const std::string& t, double a, double b) { mine->pieces.push_back({t, a, b}); };
            s->cancel = [mine] { ++mine->cancels; };
            return s;
        };
        // Starts the race at key-up and records what the session passed in.
        SessionHooks::raceStart = [this](std::function<Samples()>, size_t count, const std::string& heard,
                                         const Words& vocabulary,
                                         const std::shared_ptr<ServerStream>& stream) -> std::shared_ptr<ServerRace> {
            if (raceThrows) throw std::runtime_error("race");
            ++races;
            raceCount = count, raceHeard = heard, raceVocabulary = vocabulary, raceStream = stream;
            auto race = std::make_shared<ServerRace>();
            race->heard = heard;
            // The audio length assumes 16000 samples per second: the default 16000 samples give
            // 1.0 s.
            race->audioSeconds = static_cast<double>(count) / 16000;
            race->trace = trace;
            race->cancel = [this] { ++raceCancels; };
            race->refusal = [] { return std::optional<std::string>(); };
            race->answerAt = [](double) { return std::optional<double>(); };
            // Answers only when `resultText` is scripted, after a 0.05 s sleep on the race's
            // cancel token.
            race->result = [this](const Cancel& c) -> Maybe<HearingReply> {
                if (!resultText) return std::nullopt;
                c.sleep(0.05);
                return HearingReply{*resultText, 0.05, "Whisper on Murmelo's server", false};
            };
            // The early answer, raced against the slow stop within `limit` seconds.
            race->ahead = [this](const Cancel& c, std::shared_future<std::string>, double limit, const Words& words,
                                 std::function<bool()> clear) -> Maybe<ServerRace::Typed> {
                ++aheads;
                aheadLimit = limit, aheadVocabulary = words;
                if (aheadThrows) throw std::runtime_error("ahead");
                // Never answering, it waits until the session calls it off.
                if (!c.sleep(aheadNever ? 1e6 : std::min(aheadDelay, limit))) return std::nullopt;
                // An answer slower than the limit gives nothing, even though the sleep ran out the
                // limit. For example, a delay of 0.8 against a limit of 0.45 sleeps 0.45 and
                // returns empty.
                if (aheadNever || aheadDelay > limit) return std::nullopt;
                // The gate is asked only once the answer is ready. A closed gate drops the answer,
                // and the reply is recorded for the test.
                aheadClear = clear();
                if (!*aheadClear) return std::nullopt;
                return ServerRace::Typed{aheadText, HearingReply{aheadText, aheadDelay, "Whisper on Murmelo's server", false}};
            };
            return race;
        };
    }
};

// The session with a scripted server, the accuracy pass on, the cloud chosen, and the studio
// always available.
class ServerTake : public SessionDesk {
protected:
    Server server;
    // Counts calls to studioWaitLeft.
    int waits = 0;

    // Whether the session's live writer existed just before key-up, as recorded by `speak`.
    bool liveAtKeyUp = false;
    // Atomic because it is set by the selection judge on a thread the session does not count,
    // while the test loop reads it.
    std::atomic<bool> judged{false};

    void SetUp() override {
        SessionDesk::SetUp();
        install();
    }
    // The hooks of this desk (again after fresh fakes, whose making resets the session's hooks).
    void install() {
        // These defaults put every take on the cloud route, so each take starts a streamer and a
        // race unless a test overrides them.
        Prefs::setAccuracyPass(true);
        TakeHooks::studioAvailable = [] { return true; };
        TakeHooks::shouldUseCloud = [](bool) { return true; };
        // The wait the race is given: what is left of half a second after key-up.
        SessionHooks::studioWaitLeft = [this](double since, double) {
            ++waits;
            return std::max(0.0, 0.45 - since);
        };
        server.install();
        // The vocabulary the race and the ahead are expected to receive.
        session->config.vocabulary = {"Norvane"};
    }
    void TearDown() override {
        // Clears the preference keys that rows set, so none of them carries over to the next test.
        for (const char* key : {"studioAhead", "instantShort", "draftFirst", "typeAsYouSpeak"})
            platform::Defaults::standard().remove(key);
        SessionDesk::TearDown();
    }
    // Key-down, the engine's pieces while the key is held, key-up; the finish is not yet run.
    void speak(const std::string& words, double hold = 2.0) {
        // The engine's final words become this Mac's answer when the server gives nothing.
        engine->finalText = words;
        engine->pieces = {words};
        session->beginDictation();
        settle();
        // The live words at key-up, which the race receives as `heard`.
        session->lastPartial = words;
        platform::Clock::advance(hold);
        settle();
        // Recorded before key-up, because endDictation may tear the live writer down.
        liveAtKeyUp = session->liveTyping != nullptr;
        session->endDictation();
    }
    // Fresh usage events and display for the next row of a table.
    void freshRow() {
        // The old fakes are released before new ones are made.
        fakes.reset();
        fakes = std::make_unique<Fakes>();
        display = Display{};
        display.install();
        install();
    }
    // Returns an empty string when no timing line has been written yet.
    std::string lastLine() {
        const auto lines = timingLines();
        return lines.empty() ? std::string() : lines.back();
    }
};

}  // namespace

// Each row sets the accuracy pass, the cloud choice, the name check and the studio, then counts
// the streamers and races one take began.
TEST_F(ServerTake, TheStreamerAndTheRaceBeginOnlyOnTheirRoutesAndTheCapOnlyWithARace) {
    struct Row {
        const char* name;
        bool pass, cloud, nameReady, studio;
        size_t streams;
        int races;
    } rows[] = {
        {"a cloud take", true, true, false, true, 1, 1},
        {"heard again on this Mac", true, false, false, true, 0, 0},
        {"accuracy pass off", false, true, false, true, 0, 0},
        {"the name check races this Mac", true, false, true, false, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh server per row, reinstalled so the hooks point at its new counters.
        server = Server{};
        server.install();
        Prefs::setAccuracyPass(r.pass);
        SessionHooks::refinerReady = [] { return true; };
        SessionHooks::nameCheckReady = [&] { return r.nameReady; };
        TakeHooks::studioAvailable = [&] { return r.studio; };
        TakeHooks::shouldUseCloud = [&](bool) { return r.cloud; };
        // The engine is shared by the rows, so the cap left by an earlier race is cleared here.
        engine->finalCap.reset();
        frontField("com.apple.TextEdit");
        speak("ship the build");
        EXPECT_EQ(server.streams.size(), r.streams);
        EXPECT_EQ(server.races, r.races);
        EXPECT_EQ(engine->finalCap.has_value(), r.races > 0) << "this Mac's final words are capped only for a race";
        if (r.races) {
            // This Mac's final words get 0.25 s when they race the server.
            EXPECT_DOUBLE_EQ(*engine->finalCap, 0.25);
            EXPECT_EQ(server.raceCount, engine->samples.size());
            EXPECT_EQ(server.raceHeard, "ship the build") << "the live words at key-up";
            EXPECT_EQ(server.raceVocabulary, Words{"Norvane"});
            EXPECT_TRUE(server.raceStream) << "the race finishes the take's streamer";
        }
        finish();
        // Each row's take is released exactly once; the counter is zeroed for the next row.
        EXPECT_EQ(releases, 1);
        releases = 0;
    }
}

// Pieces are fed straight through the engine's callback, so their order and timing come from the
// test alone.
TEST_F(ServerTake, PiecesReachTheTakesStreamerInOrderAndNoneAfterKeyUpOrACancel) {
    frontField("com.apple.TextEdit");
    engine->finalText = "one two three";
    session->beginDictation();
    settle();
    ASSERT_EQ(server.streams.size(), 1u);
    engine->onPiece("one", 0.0, 0.4);
    engine->onPiece("two", 0.4, 0.9);
    engine->onPiece("three", 0.9, 1.5);
    session->endDictation();
    // This arrives after endDictation and must not reach the streamer.
    engine->onPiece("late", 1.5, 1.8);  // a piece the engine hands on after key-up
    finish();
    const std::vector<Server::Piece> want{{"one", 0.0, 0.4}, {"two", 0.4, 0.9}, {"three", 0.9, 1.5}};
    EXPECT_EQ(server.streams[0]->pieces, want);
    EXPECT_EQ(server.streams[0]->cancels, 0) << "the race, not the session, finishes the stretches of a delivered take";

    // A canceled take's stretches are called off, and its later pieces go nowhere.
    session->beginDictation();
    settle();
    ASSERT_EQ(server.streams.size(), 2u);
    engine->onPiece("keep", 0.0, 0.5);
    session->cancelDictation();
    engine->onPiece("gone", 0.5, 0.9);
    // Waits until a canceled take has let go of every hold.
    drive([this] { return holds == 0; });
    EXPECT_EQ(server.streams[1]->pieces, (std::vector<Server::Piece>{{"keep", 0.0, 0.5}}));
    EXPECT_EQ(server.streams[1]->cancels, 1);
    // This still counts the first take's race only.
    EXPECT_EQ(server.races, 1) << "no race for a canceled take";

    // A take whose engine never started leaves its streamer; the next key-down calls it off.
    engine->startThrows = [](int) { throw std::runtime_error("no mic"); };
    session->beginDictation();
    settle();
    // A start that throws leaves the session idle, but its streamer has already begun.
    ASSERT_FALSE(session->busy);
    ASSERT_EQ(server.streams.size(), 3u);
    engine->startThrows = nullptr;
    session->beginDictation();
    settle();
    // The fourth key-down cancels the stranded third streamer before beginning its own.
    EXPECT_EQ(server.streams[2]->cancels, 1);
    EXPECT_EQ(server.streams.size(), 4u);
    // Cancels the fourth take so TearDown finds no hold left.
    session->cancelDictation();
    drive([this] { return holds == 0; });
}

TEST_F(ServerTake, AStreamerOrARaceThatThrowsCountsAsNoServerAndTheTakeIsDelivered) {
    const auto field = frontField("com.apple.TextEdit");
    server.streamThrows = true;
    speak("first take");
    finish();
    // Without a streamer the race still begins; it receives a null stream.
    EXPECT_EQ(server.races, 1);
    EXPECT_FALSE(server.raceStream) << "the race runs without stretches";
    server.streamThrows = false;
    server.raceThrows = true;
    speak("second take");
    finish();
    // The throwing race fails before it is counted, so `races` stays 1 and no second race can have
    // capped the engine.
    EXPECT_FALSE(engine->finalCap.has_value() && server.races > 1);
    // Both takes fall back to this Mac's words, and each is written with a capital and a full
    // stop.
    EXPECT_EQ(text(field), "First take. Second take.");
    EXPECT_EQ(releases, 2);
}

// Each row breaks one condition, and only rows marked `road` expect the ahead to be asked.
TEST_F(ServerTake, EachConditionOfTheTypedAheadRoadTurnsItOff) {
    struct Row {
        const char* name;
        std::function<void()> set;
        double hold;
        bool road;
    } rows[] = {
        {"every condition holds", nullptr, 2.0, true},
        {"studioAhead off", [] { setBool("studioAhead", false); }, 2.0, false},
        {"studioAhead stored as text",
         [] { platform::Defaults::standard().set("studioAhead", platform::DefaultsValue::string("true")); },
         2.0, false},
        {"a source label", [this] { session->nextSource = "link"; }, 2.0, false},
        {"silent", [this] { session->nextSilent = true; }, 2.0, false},
        {"a selection",
         [this] {
             // A selection in the field brings in the type-assist judge; its log hook marks that
             // it was asked.
             TakeHooks::selectionSpot = [] { return std::optional<TakeHooks::SelectionSpot>(TakeHooks::SelectionSpot{"x"}); };
             judged = false;
             TakeHooks::typeAssistLog = [this](const std::string&, const std::string&, const std::optional<std::string>&,
                                               int64_t) { judged = true; };
         },
         2.0, false},
        {"a draft open", [] { setBool("draftFirst", true); }, 2.0, false},
        {"type-as-you-speak", [] { setBool("typeAsYouSpeak", true); }, 2.0, false},
        {"held under a second", nullptr, 0.9, false},
        {"a short take typed at once", [] { setBool("instantShort", true); }, 2.0, false},
        {"typed at once only for short takes",
         [this] {
             setBool("instantShort", true);
             // 40 seconds of samples make the take too long to be typed at once, so the ahead road
             // stays open.
             engine->samples.assign(16000 * 40, 0.1f);
         },
         2.0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        setBool("studioAhead", true);
        server.aheads = 0;
        // One second of samples per row, unless the row changes it after this line.
        engine->samples.assign(16000, 0.1f);
        // The slow stop gives the ahead something to race against.
        engine->stopDelay = 1.0;
        if (r.set) r.set();
        // An app of its own per row: no earlier take's word on the app (a retired instant text) carries over.
        frontField(std::string("org.example.") + std::to_string(&r - rows));
        speak("send the deck", r.hold);
        if (std::string(r.name) == "type-as-you-speak") {
            EXPECT_TRUE(liveAtKeyUp) << "the writer ran";
        }
        if (std::string(r.name) == "a selection") {
            // The judge is asked once the recognizer's stop has ended, which the clock has to reach, and
            // works on a thread the session does not count: however slowly that thread starts, the
            // clock moves on only while the session's work waits on it, and the bound is real time (a
            // judge that waits out its limit still answers).
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The clock is advanced in 5 ms steps only while the session is quiet and something is
            // parked on it; otherwise the loop yields real time. The wait gives up after 30 s.
            while (!judged && std::chrono::steady_clock::now() < giveUp) {
                platform::RunLoop::main().drainPosted();
                if (SessionWork::quiet() && platform::Clock::parkedCount() > 0)
                    platform::Clock::advance(0.005);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(judged);
        }
        finish();
        EXPECT_EQ(server.aheads, r.road ? 1 : 0);
        EXPECT_EQ(event("studiofirst.ahead"), r.road);
        // A row that opened a draft has it dismissed, so the take can release its hold.
        if (display.draft) session->cancelDraft();
        drive([this] { return holds == 0; });
        for (const char* key : {"studioAhead", "instantShort", "draftFirst", "typeAsYouSpeak"})
            platform::Defaults::standard().remove(key);
        // Restores the hooks the selection row replaced before the next row builds its fakes.
        TakeHooks::selectionSpot = [] { return std::optional<TakeHooks::SelectionSpot>(); };
        TakeHooks::typeAssistLog = [](const std::string&, const std::string&, const std::optional<std::string>&, int64_t) {};
        freshRow();
    }
}

// With a one-second stop, the server's answer arrives within the 0.45 s limit and is typed first.
// The take then waits for the stop before it ends.
TEST_F(ServerTake, TheServersAnswerIsTypedAheadOfASlowStopAndTheTakeEndsOnceAfterTheStop) {
    setBool("studioAhead", true);
    const auto field = frontField("com.apple.TextEdit");
    engine->stopDelay = 1.0;
    server.aheadText = "Send the deck to Norvane.";
    speak("send the deck to nor vane");
    const double keyUp = platform::Clock::now();
    const int take = InsertOwner::take();
    drive([&] { return text(field) == "Send the deck to Norvane."; });
    // Typing comes from the ahead, not from the stop, so it lands under a second after key-up.
    EXPECT_LT(platform::Clock::now() - keyUp, 1.0) << "typed before the stop ended";
    EXPECT_EQ(holds, 1) << "the take waits for its stop before it ends";
    EXPECT_EQ(session->pastKeyUpTake, take);
    session->lastPartial = "kept";
    // A partial arriving after the typed answer must leave lastPartial untouched.
    engine->onPartial("send the deck to nor vane later");
    EXPECT_EQ(session->lastPartial, "kept") << "later partials of the take are dropped";
    finish();
    EXPECT_EQ(releases, 1);
    // The engine is stopped once, even though the words were typed earlier.
    EXPECT_EQ(engine->stops.load(), 1);
    EXPECT_EQ(text(field), "Send the deck to Norvane.");
    EXPECT_NEAR(server.aheadLimit, 0.45, 0.02) << "the wait left after key-up";
    EXPECT_EQ(server.aheadVocabulary, Words{"Norvane"});
    // The gate's reader returned true, matching ScriptedEngine::gateClear.
    EXPECT_EQ(server.aheadClear, true) << "the gate's reader is the engine's";
    EXPECT_TRUE(event("studiofirst.ahead"));
    EXPECT_TRUE(event("studiofirst.typed"));
    EXPECT_FALSE(event("studiofirst.ahead.gatelate"));
    const auto line = lastLine();
    // The startup and first_audio values are the scripted engine's fixed 0.05 s and 0.02 s.
    for (const char* part : {" ahead=", " startup=0.050", " first_audio=0.020", " studio=typed", " outcome=typed"})
        EXPECT_TRUE(has(line, part)) << part << " in " << line;
    EXPECT_FALSE(has(line, " stop=")) << "the road ends before the stop mark";
}

// The gate's verdict keeps the first piece and drops the second, so it counts as a change.
TEST_F(ServerTake, AGateThatChangesTheTakeAfterItsWordsWereTypedIsCountedOnlyForTheCurrentTake) {
    setBool("studioAhead", true);
    VoiceGate::Verdict changed;
    changed.keepPiece = {true, false};
    changed.reason = "far";
    ASSERT_TRUE(changed.changed());
    for (bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "a newer take began" : "still the current take");
        freshRow();
        frontField("com.apple.TextEdit");
        engine->stopDelay = 1.0;
        engine->gate = changed;
        speak("open the window");
        // Waits until the ahead has typed and no delivery is in flight, while the stop is still
        // running.
        drive([&] { return event("studiofirst.ahead") && session->delivering == 0; });
        if (newer) {
            session->beginDictation();
            settle();
        }
        drive([this] { return releases == 1; });
        // The late gate change is counted only when no newer take has begun in the meantime.
        EXPECT_EQ(event("studiofirst.ahead.gatelate"), !newer);
        if (newer) {
            // Lets the newer take stop at once, so its cancel finishes quickly.
            engine->stopDelay = 0;
            session->cancelDictation();
            drive([this] { return holds == 0; });
        }
        releases = 0;
    }
}

// Each row makes the ahead fail a different way. The take must then be typed from this Mac's final
// words on the ordinary road.
TEST_F(ServerTake, AnAheadThatIsLateNeverAnswersOrThrowsLeavesThisMacsWords) {
    setBool("studioAhead", true);
    struct Row {
        const char* name;
        std::function<void(Server&)> set;
    } rows[] = {
        {"answers after the wait", [](Server& s) { s.aheadDelay = 0.8; }},
        {"never answers", [](Server& s) { s.aheadNever = true; }},
        {"throws", [](Server& s) { s.aheadThrows = true; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The fresh server is installed by freshRow, which calls install.
        server = Server{};
        r.set(server);
        freshRow();
        const auto field = frontField("com.apple.TextEdit");
        engine->stopDelay = 1.0;
        speak("file the report");
        finish();
        EXPECT_EQ(text(field), "File the report.");
        EXPECT_FALSE(event("studiofirst.ahead"));
        // The ahead must not have marked the current take as past key-up.
        EXPECT_FALSE(session->pastKeyUpTake.has_value() && *session->pastKeyUpTake == InsertOwner::take());
        EXPECT_EQ(releases, 1);
        EXPECT_TRUE(has(lastLine(), " stop=")) << "the ordinary road";
        releases = 0;
    }
}

// An empty half-second tap and a voice the gate drops both still begin a race, but each calls it
// and its stretches off.
TEST_F(ServerTake, AQuickTapAndAFarVoiceCallOffTheRaceAndTheStretches) {
    frontField("com.apple.TextEdit");
    speak("", 0.5);
    finish();
    ASSERT_EQ(server.races, 1);
    EXPECT_TRUE(event("dictation.quickPolish"));
    EXPECT_EQ(server.raceCancels, 1);
    EXPECT_EQ(server.streams.back()->cancels, 1);

    VoiceGate::Verdict far;
    far.dropAll = true;
    far.reason = "far";
    engine->gate = far;
    speak("across the room");
    finish();
    EXPECT_EQ(server.races, 2);
    EXPECT_EQ(server.raceCancels, 2);
    // This is the second take's own streamer, canceled once.
    EXPECT_EQ(server.streams.back()->cancels, 1);
    EXPECT_EQ(releases, 2);
}

// Each row ends a take differently; every ending's timing line must carry the trace the server
// answered into.
TEST_F(ServerTake, EveryEndingCarriesTheRacesTraceOnItsTimingLine) {
    struct Row {
        const char* name;
        std::function<void()> set;
        std::string words;
        std::string outcome;  // empty: no outcome field
    } rows[] = {
        {"typed", [this] { frontField("com.apple.TextEdit"); }, "print it", " outcome=typed"},
        {"the recovery card", [] { platform::Workspace::Script::clearFront(); }, "print it",
         " outcome=none"},
        {"silent", [this] { session->nextSilent = true; }, "print it", ""},
        {"nothing heard", [this] { frontField("com.apple.TextEdit"); }, "", " outcome=none"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.set) r.set();
        // A new trace per row, so an earlier row's answer cannot leak into this line.
        server.trace = std::make_shared<HearTrace>();
        speak(r.words);
        // Stamped 0.2 s past the clock, which speak leaves at key-up, so it shows as
        // studio_at=0.200. A service time of 310 ms shows as svc=0.310.
        server.trace->answered(200, R"({"hearer":"whisper","svc_ms":310})", "tunnel", platform::Clock::now() + 0.2);
        finish();
        const auto line = lastLine();
        for (const char* part : {" studio_at=0.200", " svc=0.310", " route=tunnel", " hearer=whisper"})
            EXPECT_TRUE(has(line, part)) << part << " in " << line;
        if (!r.outcome.empty()) EXPECT_TRUE(has(line, r.outcome)) << line;
        else EXPECT_FALSE(has(line, " outcome="));
    }

    // A take without a race writes its line as before.
    TakeHooks::shouldUseCloud = [](bool) { return false; };
    frontField("com.apple.TextEdit");
    speak("print it");
    finish();
    EXPECT_FALSE(has(lastLine(), "route=")) << lastLine();
    EXPECT_FALSE(has(lastLine(), "studio_at=")) << lastLine();
}
