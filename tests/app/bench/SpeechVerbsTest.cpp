// The speech verbs as processes: each run gets a fresh HOME and a command-line desktop set-up that
// scripts the microphone, the recognizer's words, the grants and the system version.
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using murmelo::test::CommandRun;

const std::string kFixtures = MURMELO_FIXTURES;
const std::string kWindow = kFixtures + "/speech/open-the-window.wav";
const std::string kSilence = kFixtures + "/speech/silence-1s.wav";

// `setup` names a file in tests/fixtures/speechcli (empty: none); `env` adds environment values.
CommandRun murmelo(const std::string& arguments, const std::string& setup = "", const std::string& env = "",
                   bool withErrors = false) {
    // The command is one shell string: the assignments before the executable set HOME to the
    // test's scratch home and run Qt on its offscreen platform for that process only. `env` is
    // pasted in as given, so callers pass it already quoted, as helperScript does.
    std::string command = "HOME='" + murmelo::test::home() + "' QT_QPA_PLATFORM=offscreen " + env;
    // The desktop set-up variable is set only when a setup is named. With none it stays unset, as
    // in LocalesAreListedSorted.
    if (!setup.empty()) command += " MURMELO_DESKTOP_SETUP='" + kFixtures + "/speechcli/" + setup + "'";
    // The executable path is quoted on its own and the arguments follow raw, so each test quotes
    // its own paths inside `arguments`.
    return murmelo::test::runCommand(command + " '" + std::string(MURMELO_EXECUTABLE) + "' " + arguments, withErrors);
}

// Only the end of the line is pinned, through its trailing newline, so a match may begin mid-line.
// For example, has(out, "en") also matches an output containing "open\n".
bool has(const std::string& output, const std::string& line) {
    return output.find(line + "\n") != std::string::npos;
}

// `--dictate 1` listens for one second under the scripted recognizer. The live partial "open the"
// shows with a leading ellipsis, and the "would say" hint must never appear, because it is printed
// only when the take is too quiet.
TEST(SpeechVerbs, DictateTypesNothingAndPrintsTheLiveWordsAndTheText) {
    const auto r = murmelo("--dictate 1 --general", "scripted-window.json");
    EXPECT_EQ(r.status, 0) << r.output;
    // rfind with position 0 can only match at the very start, so comparing its result to 0 is a
    // starts-with check.
    EXPECT_EQ(r.output.rfind("module: general\n", 0), 0u) << r.output;
    EXPECT_TRUE(has(r.output, "listening for 1.0s\u2026")) << r.output;
    EXPECT_TRUE(has(r.output, "  \u2026 open the")) << r.output;
    // Timings and level change between runs, so the regex pins only their format: three decimals
    // for times, and four for the level against a fixed floor of 0.0500.
    EXPECT_TRUE(std::regex_search(r.output, std::regex("TAIL after stop: [0-9]+\\.[0-9]{3}s\nfirst partial at: [0-9]+\\.[0-9]{3}s\n"
                                                       "signal level: [0-9]\\.[0-9]{4} rms p80 \\(too-quiet floor 0\\.0500\\)\n")))
        << r.output;
    EXPECT_TRUE(has(r.output, "RAW:       Open the window.\nFORMATTED: Open the window.")) << r.output;
    EXPECT_EQ(r.output.find("would say"), std::string::npos);
}

TEST(SpeechVerbs, DictateWithTheMicrophoneDeniedStopsBeforeListening) {
    const auto r = murmelo("--dictate --general", "microphone-denied.json");
    EXPECT_EQ(r.status, 1);
    // The whole output is compared, so nothing may be printed after the denial, not even the
    // listening line.
    EXPECT_EQ(r.output, "module: general\nmicrophone denied\n");
}

TEST(SpeechVerbs, DictateOnASilentMicrophoneSaysTooQuietAndFails) {
    const std::string saved = murmelo::test::home() + "/take.wav";
    // --save names a file in the scratch home. Its "saving audio to" line is still expected even
    // though the run fails with status 1 on empty text.
    const auto r = murmelo("--dictate 1 --save '" + saved + "'", "silent-microphone.json");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(has(r.output, "saving audio to: " + saved)) << r.output;
    EXPECT_TRUE(has(r.output, "would say: Too quiet to hear. Move closer, or raise input volume.\nRAW:       \nFORMATTED: "))
        << r.output;
}

TEST(SpeechVerbs, DictateListensForTheSecondsAsGiven) {
    // Each value is echoed with at least one decimal and none is refused: "0" shows as "0.0",
    // "0.25" keeps both decimals, and "-1" shows as "-1.0".
    for (const auto& [given, shown] : {std::pair{"0", "0.0"}, {"0.25", "0.25"}, {"-1", "-1.0"}}) {
        const auto r = murmelo(std::string("--dictate ") + given, "scripted-window.json");
        EXPECT_TRUE(has(r.output, std::string("listening for ") + shown + "s\u2026")) << given << ": " << r.output;
    }
}

TEST(SpeechVerbs, BenchRunsEveryPassAndReportsTheBest) {
    const auto r = murmelo("--bench '" + kWindow + "' 3", "scripted-window.json");
    EXPECT_EQ(r.status, 0) << r.output;
    // Three passes each print a tail line, and only pass 1 carries the cold model-load note. The
    // audio line expects about 3.0 s, the length of the window recording.
    EXPECT_TRUE(std::regex_search(r.output, std::regex("  pass 1/3: tail [0-9.]+s  \\(cold: model load, not what anyone "
                                                       "experiences\\)\n  pass 2/3: tail [0-9.]+s\n  pass 3/3: tail [0-9.]+s\n")))
        << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("audio:                   3\\.0[0-9]s\n"))) << r.output;
    EXPECT_TRUE(has(r.output, "RAW:       Open the window.\nDELIVERED: Open the window.")) << r.output;
}

TEST(SpeechVerbs, BenchWithAPassCountThatIsNotOneRunsOnePassWithoutPassLines) {
    // A zero, a non-number and a following flag in the count position each give one pass with no
    // "pass" lines. The silent recording yields empty text, which makes the status 1.
    for (const char* count : {"0", "x", "--vocab"}) {
        const auto r = murmelo("--bench '" + kSilence + "' " + count, "silent-microphone.json");
        EXPECT_EQ(r.output.find("pass "), std::string::npos) << count << ": " << r.output;
        EXPECT_TRUE(has(r.output, "RAW:       \nDELIVERED: ")) << r.output;
        EXPECT_EQ(r.status, 1) << "an empty text fails: " << r.output;
    }
}

// The older-system set-up refuses each verb, but not alike: --bench and --voice-ab print the
// version line, --locales exits 1, and --voicegate-bench prints a NOT MEASURED line with status 4.
TEST(SpeechVerbs, OlderSystemsAreRefused) {
    auto r = murmelo("--bench '" + kWindow + "'", "older-mac.json");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "needs macOS 26\n");
    r = murmelo("--voicegate-bench -3 '" + kWindow + "'", "older-mac.json");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.output, "NOT MEASURED: needs the macOS 26 engine\n");
    r = murmelo("--locales", "older-mac.json");
    EXPECT_EQ(r.status, 1);
    r = murmelo("--voice-ab", "older-mac.json");
    EXPECT_EQ(r.output, "needs macOS 26\n");
}

TEST(SpeechVerbs, LocalesAreListedSorted) {
    // With no set-up named, the listing shows one installed and one supported locale, each with
    // its count in parentheses.
    const auto r = murmelo("--locales");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "installed (1): en-US\nsupported (1): en-US\n");
}

TEST(SpeechVerbs, VoiceGateBenchTakesTheLevelFirstAndSkipsFlagsAmongTheRecordings) {
    // -3 is read as the level because it directly follows the verb. --words sits between the two
    // recordings and is skipped, so both recordings run, in the order given.
    auto r = murmelo("--voicegate-bench -3 '" + kWindow + "' --words '" + kSilence + "'", "scripted-window.json");
    EXPECT_EQ(r.status, 0) << r.output;
    const auto a = r.output.find("== open-the-window.wav (3.0 s)\n   before: Open the window.\n   after:  Open the window.\n");
    const auto b = r.output.find("== silence-1s.wav (1.0 s)\n");
    ASSERT_NE(a, std::string::npos) << r.output;
    ASSERT_NE(b, std::string::npos) << r.output;
    // a before b checks that the recordings are reported in command-line order.
    EXPECT_LT(a, b);
    EXPECT_TRUE(std::regex_search(r.output, std::regex("   verdict: kept \\(near -?[0-9]+\\.[0-9] dB, kept 1\\)\n"
                                                       "       0\\.10-  1\\.20  Open the window\\.\n")))
        << r.output;
    // The silent take is far from the learned -3 dB: the whole take goes.
    EXPECT_TRUE(std::regex_search(r.output, std::regex("== silence-1s\\.wav \\(1\\.0 s\\)\n   before: Open the window\\.\n   after:  \n"
                                                       "   verdict: whole take far[^\n]*kept 0\\)\n")))
        << r.output;

    // Two recordings straight after the verb: the first is read as the level, so only the second runs.
    r = murmelo("--voicegate-bench '" + kWindow + "' '" + kSilence + "'", "scripted-window.json");
    // Here the window recording was consumed as the level, so it gets no "==" block of its own.
    EXPECT_EQ(r.output.find("== open-the-window.wav"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("== silence-1s.wav (1.0 s)"), std::string::npos) << r.output;
}

// Adds only a way to script the accuracy helper; each test passes the returned assignment as
// murmelo's `env`.
class VoiceAB : public ::testing::Test {
protected:
    // The accuracy helper answers from a script.
    std::string helperScript(const std::string& json) {
        // The script lives in the scratch home and is written atomically. The returned assignment
        // quotes the path so it can be pasted into the command.
        const std::string path = murmelo::test::home() + "/helper-script.json";
        EXPECT_TRUE(platform::Files::atomicWrite(path, json));
        return "MURMELO_REFINER_SCRIPT='" + path + "'";
    }
};

TEST_F(VoiceAB, ReadsOnDeviceTwiceThenJudgesTheSecondPass) {
    const auto r = murmelo("--voice-ab '" + kWindow + "'", "scripted-window.json",
                           helperScript(R"({"steps":[{"text":"Open the window.","secs":0.4}]})"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.rfind("fixture: open-the-window.wav  3.0s @ 16000Hz\n", 0), 0u) << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("signal: 0\\.[0-9]{4} rms p80  \\(ordinary floor 0\\.0500\\)\n\n"))) << r.output;
    EXPECT_TRUE(has(r.output, "ON-DEVICE personal : Open the window.\nON-DEVICE general  : Open the window.")) << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("SECOND PASS [^:\n]+: Open the window\\.\n {21}0\\.40s for 3\\.0s of audio; "
                                                       "verdict: (use|keep)\\(\"[^\"]*\"\\)\n")))
        << r.output;
}

TEST_F(VoiceAB, AHelperThatCannotLoadIsNotMeasured) {
    const auto r = murmelo(
        "--voice-ab '" + kWindow + "'", "scripted-window.json",
        helperScript(R"({"load":{"lines":["@@KQ {\"event\":\"state\",\"state\":\"failed\",\"error\":\"no model here\"}"]}})"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "SECOND PASS        : NOT MEASURED (failed(\"no model here\"))")) << r.output;
}

TEST_F(VoiceAB, AnUnreadableRecordingIsNamed) {
    // No set-up is named, and the file does not exist in the scratch home. The output is exactly
    // one line naming the path, with status 1.
    const auto r = murmelo("--voice-ab '" + murmelo::test::home() + "/none.wav'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "could not read " + murmelo::test::home() + "/none.wav\n");
}

}  // namespace
