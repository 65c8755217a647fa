// The scripted desktop a running application can be started with: the reader's refusals, what the
// set-up puts on the machine, and the schedule of key movements and the field watch on the virtual clock.
#include "platform/AudioHardware.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/DesktopScenario.h"
#include "platform/DesktopScenarioRun.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/FocusedField.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/SpeechBackend.h"
#include "platform/Workspace.h"

#include "tests/support/CaseName.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::DesktopScenario;
using platform::DesktopScenarioRun;
using platform::EventType;

// Fixture paths are built from the MURMELO_SOURCE_DIR macro, so the scenario files are read from
// the source tree wherever the tests run.
const std::string kFixtures = std::string(MURMELO_SOURCE_DIR) + "/tests/fixtures";
const std::string kScripted = kFixtures + "/desktop/dictate-scripted.json";
const std::string kSphinx = kFixtures + "/desktop/dictate-pocketsphinx.json";

// A minimal valid scenario with one part replaced.
std::string scenarioWith(const std::string& key, const std::string& value) {
    // The value text is parsed as JSON before it replaces or adds the top-level key. A text value
    // therefore arrives quoted, and malformed JSON throws here rather than in the reader.
    nlohmann::json j = nlohmann::json::parse(R"({"app": {"name": "TextEdit"}, "schedule": {"press": 0.5, "release": 2}})");
    j[key] = nlohmann::json::parse(value);
    return j.dump();
}

// One refusal row: the scenario text, and a piece the error message must contain.
struct BadRow {
    std::string name;
    std::string text;
    std::string says;  // part of the one-line error
};
// Makes gtest print the row's name instead of its raw bytes when a row fails.
void PrintTo(const BadRow& r, std::ostream* os) { *os << r.name; }

class BadScenario : public testing::TestWithParam<BadRow> {};

// Every row must throw DesktopScenario::Error, and its message must contain the row's piece with
// no line feed anywhere. "/base" is the folder that relative paths in the scenario would resolve
// from.
TEST_P(BadScenario, IsRefusedWithOneLineSayingWhy) {
    const auto& row = GetParam();
    try {
        DesktopScenario::parse(row.text, "/base");
        // Reaching this line means parse returned, which fails the row. An exception of any other
        // type leaves the test body, and gtest reports it as a failure.
        FAIL() << "accepted";
    } catch (const DesktopScenario::Error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(row.says), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

// Rows cover the JSON shape, the app, unknown keys, the hold key, schedule times and starts,
// grants, defaults, microphone, speech backend and results, and expectField. ByName supplies the
// instance names.
INSTANTIATE_TEST_SUITE_P(
    Reader, BadScenario,
    testing::Values(
        BadRow{"not json", "{\"app\": ", "not JSON"}, BadRow{"an array", "[1, 2]", "must be a JSON object"},
        BadRow{"no app", R"({"schedule": {"press": 1, "release": 2}})", "app is missing"},
        BadRow{"app not object", scenarioWith("app", "\"TextEdit\""), "app must be an object"},
        BadRow{"empty app name", scenarioWith("app", R"({"name": ""})"), "app.name must not be empty"},
        BadRow{"misspelt key", scenarioWith("holdkey", "\"fn\""), "unknown key \"holdkey\""},
        BadRow{"unknown hold key", scenarioWith("holdKey", "\"capsLock\""), "holdKey must be"},
        BadRow{"no schedule", R"({"app": {"name": "TextEdit"}})", "schedule is missing"},
        BadRow{"release before press", scenarioWith("schedule", R"({"press": 2, "release": 1})"), "must come after"},
        BadRow{"no release", scenarioWith("schedule", R"({"press": 2})"), "needs press and release"},
        BadRow{"negative time", scenarioWith("schedule", R"({"press": -1, "release": 1})"), "between 0 and"},
        BadRow{"time as text", scenarioWith("schedule", R"({"press": "1", "release": 2})"), "must be a number"},
        BadRow{"unknown start", scenarioWith("schedule", R"({"press": 1, "release": 2, "from": "login"})"), "launch or ready"},
        BadRow{"huge wait", scenarioWith("schedule", R"({"press": 1, "release": 2, "waitForField": 1e300})"), "between 0 and"},
        BadRow{"empty release file", scenarioWith("schedule", R"({"press": 1, "release": 2, "releaseWhen": ""})"), "must name a file"},
        BadRow{"unknown grant", scenarioWith("grants", R"(["Camera"])"), "unknown service \"Camera\""},
        BadRow{"grants not list", scenarioWith("grants", R"("ListenEvent")"), "grants must be a list"},
        BadRow{"defaults not object", scenarioWith("defaults", R"(["accuracyPass"])"), "defaults must be an object"},
        BadRow{"default not a switch", scenarioWith("defaults", R"({"accuracyPass": "no"})"),
               "defaults: \"accuracyPass\" must be true or false"},
        // A line feed in a key is written escaped inside quotes: the refusal stays one line.
        BadRow{"line feed in a default's key", scenarioWith("defaults", R"({"accuracy\nPass": "no"})"),
               R"(defaults: "accuracy\nPass" must be true or false)"},
        BadRow{"line feed in an unknown key", scenarioWith("hold\nKey", "\"fn\""), R"(unknown key "hold\nKey")"},
        BadRow{"microphone without file", scenarioWith("microphone", "{}"), "microphone.file must name"},
        BadRow{"microphone start", scenarioWith("microphone", R"({"file": "a.wav", "startsAt": "noon"})"), "startsAt"},
        BadRow{"unknown backend", scenarioWith("speech", R"({"backend": "whisper"})"), "speech.backend must be"},
        BadRow{"scripted without results", scenarioWith("speech", R"({"backend": "scripted"})"), "speech.results must list"},
        BadRow{"results for pocketsphinx", scenarioWith("speech", R"({"results": [{"text": "a"}]})"), "scripted backend only"},
        BadRow{"result without text", scenarioWith("speech", R"({"backend": "scripted", "results": [{"start": 0}]})"),
               "speech.results[0].text must be text"},
        BadRow{"result ends before start",
               scenarioWith("speech", R"({"backend": "scripted", "results": [{"text": "a", "start": 2, "end": 1}]})"),
               "end comes before its start"},
        BadRow{"final not bool", scenarioWith("speech", R"({"backend": "scripted", "results": [{"text": "a", "final": 1}]})"),
               "must be true or false"},
        BadRow{"expect not text", scenarioWith("expectField", "3"), "expectField must be text"}),
    murmelo::test::ByName{});

// load resolves relative paths from the scenario file's own folder. The path is joined as written,
// with "../" left in place rather than normalised.
TEST(DesktopScenarioReader, ReadsEveryPartAndResolvesPathsFromTheFileFolder) {
    const auto s = DesktopScenario::load(kScripted);
    EXPECT_EQ(s.app.name, "TextEdit");
    EXPECT_EQ(s.app.bundleId, "com.apple.TextEdit");
    EXPECT_EQ(s.app.fieldText, "");
    ASSERT_TRUE(s.microphone);
    EXPECT_EQ(s.microphone->file, kFixtures + "/desktop/../speech/open-the-window.wav");
    EXPECT_TRUE(s.microphone->startsAtKeyDown);
    ASSERT_TRUE(s.speech.scripted);
    ASSERT_EQ(s.speech.take.steps.size(), 2u);
    EXPECT_FALSE(s.speech.take.steps[0].result.isFinal);
    EXPECT_DOUBLE_EQ(s.speech.take.steps[0].after, 0.8);
    EXPECT_TRUE(s.speech.take.steps[1].result.isFinal);
    EXPECT_TRUE(s.speech.take.steps[1].atFinalize);
    EXPECT_EQ(s.speech.take.steps[1].result.plain(), "open the window please");
    EXPECT_EQ(s.grants.size(), 4u);
    EXPECT_EQ(s.defaults, (std::vector<std::pair<std::string, bool>>{{"accuracyPass", false}}))
        << "the exact-words run keeps this Mac's reading: no second hearing may replace it";
    // Press and release are lists of key movements. This fixture's hold key goes down in one
    // movement, key 61 with both option flags, and comes up in one movement with no flags.
    ASSERT_EQ(s.pressMoves.size(), 1u);
    EXPECT_EQ(s.pressMoves[0].keyCode, 61);
    EXPECT_EQ(s.pressMoves[0].flags, platform::EventFlag::option | platform::EventFlag::rightOption);
    EXPECT_EQ(s.releaseMoves[0].flags, 0u);
    EXPECT_TRUE(s.expectField);

    const auto p = DesktopScenario::load(kSphinx);
    EXPECT_FALSE(p.speech.scripted);
    EXPECT_TRUE(p.schedule.fromReady) << "the demo's takes wait for the application to be ready";
    // A scenario without "from" in its schedule starts its timings without waiting for ready.
    EXPECT_FALSE(DesktopScenario::parse(scenarioWith("grants", "[]"), "").schedule.fromReady);
    EXPECT_FALSE(p.expectField);
}

// This hold key involves two keys, so pressing takes two movements and releasing takes two, each
// movement changing the flags by one key.
TEST(DesktopScenarioReader, TheTwoKeyHoldKeyGoesDownAndUpOneKeyAtATime) {
    const auto s = DesktopScenario::parse(scenarioWith("holdKey", "\"rightCommandOption\""), "");
    ASSERT_EQ(s.pressMoves.size(), 2u);
    ASSERT_EQ(s.releaseMoves.size(), 2u);
    EXPECT_EQ(s.pressMoves[1].flags & 0x50, 0x50u);      // both right-hand bits once the second is down
    EXPECT_EQ(s.releaseMoves[0].flags & 0x40, 0u);       // Option comes up first
    EXPECT_EQ(s.releaseMoves[1].flags, 0u);
}

// Each load failure names the scenario file first: an absent scenario, a microphone file that
// exists but is not audio, and one that does not exist. The relative audio names are checked
// against the scenario's folder at load time.
TEST(DesktopScenarioReader, FileErrorsNameTheScenarioFile) {
    const std::string home = platform::Paths::home();
    const std::string noFile = home + "/absent.json";
    const std::string badAudio = home + "/bad-audio.json";
    ASSERT_TRUE(platform::Files::atomicWrite(home + "/not-audio.wav", "RIFF but not really"));
    ASSERT_TRUE(platform::Files::atomicWrite(badAudio, scenarioWith("microphone", R"({"file": "not-audio.wav"})")));
    const std::string missingAudio = home + "/missing-audio.json";
    ASSERT_TRUE(platform::Files::atomicWrite(missingAudio, scenarioWith("microphone", R"({"file": "nowhere.wav"})")));
    for (const auto& [path, says] : std::vector<std::pair<std::string, std::string>>{
             {noFile, "cannot be read"}, {badAudio, "not-audio.wav\" is not readable audio"}, {missingAudio, "nowhere.wav\" is not readable audio"}}) {
        try {
            DesktopScenario::load(path);
            ADD_FAILURE() << path << " accepted";
        } catch (const DesktopScenario::Error& e) {
            const std::string what = e.what();
            // rfind with position 0 matches only at the very start, so this checks a prefix.
            EXPECT_EQ(what.rfind("desktop scenario " + path + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(says), std::string::npos) << what;
        }
    }
}

// A scenario played on the virtual clock with its report kept and its ending caught.
class ScenarioRun : public testing::Test {
protected:
    // Audio hardware is reset and the default machine loaded, so the run's set-up finds a default
    // input device to attach the scenario's file to.
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::EventsScript::reset();
        platform::AX::Script::reset();
        platform::Workspace::Script::reset();
        platform::RunningApps::reset();
        platform::AudioHardware::Script::reset();
        platform::AudioHardware::Script::loadDefaultMachine();
    }
    // The run is destroyed first, then the default speech backend is restored, so a scripted
    // engine installed by one scenario does not carry over into the next test.
    void TearDown() override {
        run.reset();
        platform::Speech::useDefaultBackend();
    }
    // The run reports its exit status to `status` and each report line to `lines`. make calls
    // setUp only, and each test calls start() itself when it wants the schedule to begin.
    DesktopScenarioRun& make(DesktopScenario s) {
        run = std::make_unique<DesktopScenarioRun>(std::move(s), [this](int st) { status = st; },
                                                   [this](const std::string& l) { lines.push_back(l); });
        run->setUp();
        return *run;
    }
    // Moves the clock in small steps, turning the main loop as the application would.
    void runFor(double seconds) {
        // Steps of 0.01 s. The 1e-9 keeps accumulated float error from adding an extra step, so
        // runFor(0.3) makes 30 steps. Timings checked later therefore have 0.01 s resolution,
        // which is why several checks allow about 0.011 s.
        for (double t = 0; t < seconds - 1e-9; t += 0.01) {
            platform::Clock::advance(0.01);
            // Runs the work posted to the main loop after each tick, as the application's own loop
            // would.
            platform::RunLoop::main().drainPosted();
        }
    }
    // TextEdit with the key held from 0.5 s to `release`, a 5 s wait for the field and a 1 s settle,
    // started.
    DesktopScenarioRun& startTextEdit(double release, std::optional<std::string> expect) {
        // Settle 1 means the field must stay unchanged for 1 s before it is judged. waitForField 5
        // bounds how long the run waits for any text at all.
        auto s = DesktopScenario::parse(
            R"({"app": {"name": "TextEdit"}, "grants": ["ListenEvent"],
                "schedule": {"press": 0.5, "release": )" + std::to_string(release) +
                R"(, "waitForField": 5, "settle": 1}})", "");
        // Set after parsing: nullopt leaves the field's text unchecked.
        s.expectField = std::move(expect);
        auto& r = make(std::move(s));
        r.start();
        return r;
    }
    // Matches a substring in any report line collected so far.
    bool said(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::unique_ptr<DesktopScenarioRun> run;
    std::vector<std::string> lines;
    std::optional<int> status;
};

// setUp alone, with no start(), launches the app under a virtual pid and puts it in front. It also
// focuses an empty field, grants input monitoring and accessibility, attaches the microphone file,
// installs the scripted engine, and already reports the app's facts and the scripted text.
TEST_F(ScenarioRun, SetUpPutsTheAppInFrontWithItsFieldGrantsMicrophoneAndEngine) {
    auto& r = make(DesktopScenario::load(kScripted));
    const auto front = platform::Workspace::frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, r.appPid());
    EXPECT_GE(front->pid, platform::RunningApps::firstVirtualPid);
    EXPECT_EQ(front->bundleIdentifier, "com.apple.TextEdit");
    EXPECT_EQ(front->localizedName, "TextEdit");
    EXPECT_TRUE(platform::Workspace::processExists(r.appPid()));
    const auto field = platform::AX::focusedElement(1.0);
    ASSERT_TRUE(field);
    EXPECT_EQ(*field, r.field());
    EXPECT_EQ(platform::AX::value(*field, 1.0), "");
    EXPECT_EQ(platform::Privacy::state(platform::Privacy::inputMonitoring), platform::Privacy::State::granted);
    EXPECT_TRUE(platform::AX::isProcessTrusted());

    platform::AudioDeviceID mic = 0;
    ASSERT_EQ(platform::AudioHardware::defaultInputDevice(mic), 0);
    double rate = 0;
    platform::AudioHardware::nominalSampleRate(mic, rate);
    EXPECT_EQ(rate, 16000);  // the file plays at its own rate

    // The scripted engine hears the scenario's take.
    EXPECT_EQ(platform::Speech::backend().installedLocales(), std::vector<std::string>{"en-US"});
    EXPECT_TRUE(said("TextEdit (com.apple.TextEdit, pid "));
    EXPECT_TRUE(said("\"open the window please\""));
}

// What the microphone hears in one device cycle now.
float loudestNow(platform::AudioDeviceID mic) {
    platform::AudioHardware::Device d;
    EXPECT_TRUE(platform::AudioHardware::deviceForCycle(mic, d));
    std::vector<float> buf(16000);
    float* ch[1] = {buf.data()};
    if (d.source) d.source->render(ch, 1, uint32_t(buf.size()), d.nominalRate);
    float peak = 0;
    for (float v : buf) peak = std::max(peak, std::fabs(v));
    return peak;
}

TEST_F(ScenarioRun, KeysMoveOnScheduleAndTheFilePlaysFromKeyDown) {
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::granted);
    std::vector<std::pair<double, platform::KeyEvent>> heard;
    double t0 = platform::Clock::monotonic();
    auto tap = platform::EventTap::create(platform::EventTap::Options::listenOnly,
                                          platform::eventMaskBit(EventType::flagsChanged),
                                          [&](EventType, const platform::KeyEvent& e) {
                                              heard.emplace_back(platform::Clock::monotonic() - t0, e);
                                              return true;
                                          });
    ASSERT_TRUE(tap);
    tap->addToMainRunLoop();
    tap->enable(true);

    auto& r = make(DesktopScenario::load(kSphinx));
    platform::AudioDeviceID mic = 0;
    platform::AudioHardware::defaultInputDevice(mic);
    r.start();
    runFor(5);
    EXPECT_TRUE(heard.empty()) << "the key waits for the application to be ready";
    // Reset so that times heard from here on count from ready().
    t0 = platform::Clock::monotonic();
    r.ready();
    EXPECT_TRUE(said("ready to listen at 5.00 s"));
    runFor(0.95);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(loudestNow(mic), 0.0f);  // silence until the key goes down
    runFor(0.1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NEAR(heard[0].first, 1.0, 0.011);
    EXPECT_EQ(heard[0].second.keyCode, 61);
    EXPECT_EQ(heard[0].second.flags, platform::EventFlag::option | platform::EventFlag::rightOption);
    EXPECT_GT(loudestNow(mic), 0.05f);  // the recording, from its start
    runFor(3.5);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NEAR(heard[1].first, 4.5, 0.011);
    EXPECT_EQ(heard[1].second.flags, 0u);
    EXPECT_NEAR(*r.releasedAt() - *r.pressedAt(), 3.5, 1e-6);
    EXPECT_FALSE(status);
}

struct EndingRow {
    std::string name;
    std::optional<std::string> typed;   // what lands in the field 0.5 s after key-up
    std::optional<std::string> expect;  // the scenario's expected text
    int status;
    std::string says;
};
void PrintTo(const EndingRow& r, std::ostream* os) { *os << r.name; }

class ScenarioEnding : public ScenarioRun, public testing::WithParamInterface<EndingRow> {};

TEST_P(ScenarioEnding, ReportsTheFieldAndEndsWithItsStatus) {
    const auto& row = GetParam();
    // Key down at 0.5 s and up at 2 s. runFor(2.5) then brings the clock to 2.5 s, so the text
    // lands 0.5 s after key-up.
    auto& r = startTextEdit(2, row.expect);
    runFor(2.5);
    if (row.typed) {
        // Converted to UTF-16 with ICU, so the halves split on the same units the field stores.
        const auto units = icu::UnicodeString::fromUTF8(*row.typed);
        // Typed in two chunks 0.3 s apart: the report waits until the field settles.
        const std::u16string all(units.getBuffer(), size_t(units.length()));
        const size_t half = all.size() / 2;
        platform::AX::Script::insertOverSelection(r.field(), all.substr(0, half), platform::Clock::monotonic());
        runFor(0.3);
        platform::AX::Script::insertOverSelection(r.field(), all.substr(half), platform::Clock::monotonic());
        // The second half lands at 2.8 s. After 0.9 s more, the field has been quiet for less than
        // the 1 s settle, so no status is allowed yet.
        runFor(0.9);
        EXPECT_FALSE(status) << "reported before the field settled";
    }
    // 5.5 s more brings the clock to 8 s. That covers the settle and, in the nothing-typed row,
    // the 5 s wait for text after key-up.
    runFor(5.5);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, row.status);
    EXPECT_TRUE(said(row.says)) << testing::PrintToString(lines);
    if (row.typed) {
        EXPECT_TRUE(said("first change 0.5")) << testing::PrintToString(lines);  // seen within one look (0.05 s)
        EXPECT_TRUE(said("into TextEdit (com.apple.TextEdit, pid " + std::to_string(r.appPid()) + "), its focused field"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schedule, ScenarioEnding,
    testing::Values(EndingRow{"typed", "Open the window.", std::nullopt, 0, "typed \"Open the window.\""},
                    EndingRow{"typed as expected", "Hello there.", "Hello there.", 0, "holds exactly the expected text"},
                    EndingRow{"typed otherwise", "Hello there", "Hello there.", 1,
                              "expected \"Hello there.\" but the field holds \"Hello there\""},
                    EndingRow{"quotes stay on one line", "a \"b\"\nc", std::nullopt, 0, "typed \"a \\\"b\\\"\\nc\""},
                    EndingRow{"nothing typed", std::nullopt, std::nullopt, 1, "nothing was typed into TextEdit's field within 5.00 s"}),
    murmelo::test::ByName{});

TEST_F(ScenarioRun, WordsTypedWhileHeldLeaveTheFieldUnjudgedUntilTheKeyUpTextCame) {
    // Type as you speak: words land while the key is held, long before key-up, and the key-up's own
    // text follows later. The field is judged only once it stayed quiet for the settle after key-up.
    auto& r = startTextEdit(3, "Open the window.");
    runFor(1.0);
    platform::AX::Script::insertOverSelection(r.field(), u"Open the", platform::Clock::monotonic());
    runFor(2.5);  // key-up 0.5 s ago, the field quiet for 2.5 s
    ASSERT_TRUE(r.releasedAt());
    EXPECT_FALSE(status) << "judged before the key-up's text came: " << testing::PrintToString(lines);
    platform::AX::Script::insertOverSelection(r.field(), u" window.", platform::Clock::monotonic());
    // The 0.9 s and 0.2 s steps bracket the 1 s settle from the last insertion at 3.5 s.
    runFor(0.9);
    EXPECT_FALSE(status) << "reported before the field settled";
    runFor(0.2);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << testing::PrintToString(lines);
    EXPECT_TRUE(said("holds exactly the expected text")) << testing::PrintToString(lines);
    EXPECT_TRUE(said("s before key-up")) << "the first change is the held words: " << testing::PrintToString(lines);
}

// The words reach the field at once, while the application still finishes the take (a second
// hearing, its history row): the field alone would end the application before the take's row is
// kept, so the run waits while the application says the take is under way, up to the field's wait.
struct UnderWayRow {
    // Seconds after key-up at which the take stops being under way.
    std::string name;
    std::optional<double> endsAfterKeyUp;  // none: the take never ends
    // Seconds after key-up at which the status is expected, within 0.06 s.
    double judgedAfterKeyUp;
    // Whether the report must mention that the take was still finishing.
    bool saysStillFinishing;
};
void PrintTo(const UnderWayRow& r, std::ostream* os) { *os << r.name; }

class TakeUnderWay : public ScenarioRun, public testing::WithParamInterface<UnderWayRow> {};

// The text lands about 0.2 s after key-up. Rows: take ends at 0.5 s, so the field settles at 1.2 s
// and is judged then; take ends at 3.0 s, after the field settled, so it is judged at 3.0 s; take
// never ends, so it is judged at about 6 s and the report says the take was still finishing.
TEST_P(TakeUnderWay, TheFieldIsJudgedOnlyOnceTheTakeHasEnded) {
    const auto& row = GetParam();
    bool underWay = true;
    // The hook is set on the class rather than on one run, so it is cleared to nullptr below
    // before the captured local goes away.
    DesktopScenarioRun::setTakeUnderWay([&underWay] { return underWay; });
    auto& r = startTextEdit(2, "Open the window.");
    runFor(2.2);
    ASSERT_TRUE(r.releasedAt());
    platform::AX::Script::insertOverSelection(r.field(), u"Open the window.", platform::Clock::monotonic());
    const double keyUp = *r.releasedAt();
    // Steps 0.01 s at a time for up to 10 s after key-up, turning underWay off once the row's end
    // time arrives. The 1e-9 absorbs accumulated float error.
    while (!status && platform::Clock::monotonic() - keyUp < 10) {
        if (row.endsAfterKeyUp && platform::Clock::monotonic() - keyUp >= *row.endsAfterKeyUp - 1e-9) underWay = false;
        runFor(0.01);
    }
    DesktopScenarioRun::setTakeUnderWay(nullptr);
    ASSERT_TRUE(status) << testing::PrintToString(lines);
    EXPECT_EQ(*status, 0) << testing::PrintToString(lines);
    EXPECT_NEAR(platform::Clock::monotonic() - keyUp, row.judgedAfterKeyUp, 0.06) << testing::PrintToString(lines);
    EXPECT_EQ(said("the application was still finishing the take"), row.saysStillFinishing) << testing::PrintToString(lines);
    EXPECT_TRUE(said("holds exactly the expected text"));
}

INSTANTIATE_TEST_SUITE_P(
    Schedule, TakeUnderWay,
    testing::Values(UnderWayRow{"ended within the settle", 0.5, 1.2, false},
                    UnderWayRow{"ended after the field settled", 3.0, 3.0, false},
                    UnderWayRow{"never ended", std::nullopt, 6.0, true}),
    murmelo::test::ByName{});

// start() writes the scenario's defaults to the standard defaults, so they can be read as soon as
// it returns.
TEST_F(ScenarioRun, TheSwitchesAreWrittenBeforeTheRunStarts) {
    auto& r = make(DesktopScenario::parse(scenarioWith("defaults", R"({"accuracyPass": false, "draftFirst": true})"), ""));
    r.start();
    EXPECT_EQ(platform::Defaults::standard().boolean("accuracyPass"), false);
    EXPECT_EQ(platform::Defaults::standard().boolean("draftFirst"), true);
}

// releaseWhen names a file relative to the folder given to parse. The key goes down at 0.5 s and
// the file appears at 5 s. The next look, within 0.1 s, releases the key, so it was held for about
// 4.55 s.
TEST_F(ScenarioRun, AKeyHeldUntilToldComesUpOnlyOnceItsFileExists) {
    const std::string letGo = murmelo::test::home() + "/let-go";
    auto& r = make(DesktopScenario::parse(
        scenarioWith("schedule", R"({"press": 0.5, "release": 1, "releaseWhen": "let-go"})"), murmelo::test::home()));
    r.start();
    runFor(5);
    ASSERT_TRUE(r.pressedAt());
    EXPECT_FALSE(r.releasedAt()) << "the key stays down past its release time until the file is there";
    ASSERT_TRUE(platform::Files::atomicWrite(letGo, "", 0644));
    runFor(0.1);
    ASSERT_TRUE(r.releasedAt());
    EXPECT_NEAR(*r.releasedAt() - *r.pressedAt(), 4.55, 0.06);
}

// With readyWithin 3 and no ready() call, there is no status at 2.9 s. Status 1 arrives by 3.1 s,
// and the key never goes down.
TEST_F(ScenarioRun, AnApplicationThatNeverSaysItIsReadyFailsTheRun) {
    auto& r = make(DesktopScenario::parse(scenarioWith("schedule", R"({"from": "ready", "readyWithin": 3, "press": 1, "release": 2})"), ""));
    r.start();
    runFor(2.9);
    EXPECT_FALSE(status);
    runFor(0.2);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_FALSE(r.pressedAt()) << "the key never went down";
    EXPECT_TRUE(said("did not say it was ready to listen within 3.00 s"));
}

// The focused field is removed 0.2 s after start. Within the next 0.1 s the run ends with status 1
// and reports the field as gone.
TEST_F(ScenarioRun, AGoneFieldEndsTheRun) {
    auto& r = make(DesktopScenario::parse(scenarioWith("grants", "[]"), ""));
    r.start();
    runFor(0.2);
    platform::AX::Script::removeElement(r.field());
    runFor(0.1);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_TRUE(said("is gone"));
}

}  // namespace
