// "--namecheck-probe" in process, against a loopback gateway, signed in through the account hook.
#include "app/Harness.h"
#include "app/NameCheckProbe.h"
#include "app/probes/SignedInGate.h"
#include "core/Stats.h"
#include "platform/AudioFile.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Paths.h"
#include "speech/NameCheck.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using murmelo::NameCheck;
using murmelo::test::LoopbackServer;
namespace Probe = murmelo::NameCheckProbe;

// Returned by the account hook and remembered in SetUp, so runs start signed in with a known
// token.
constexpr const char* kToken = "nv-probe-token";

class NameCheckProbeTest : public ::testing::Test {
protected:
    // Points the gateway at the loopback server, signs in through the hook, and writes the heard
    // text and a names file holding padded, empty and spaces-only lines.
    void SetUp() override {
        platform::Http::reset();
        platform::HttpConfig::reset();
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::gateway, server.url()));
        NameCheck::setAccountSource([] { return std::optional<std::string>(kToken); });
        // Health is cleared, then the token is recorded with a true result, so each test starts
        // from the same check state.
        NameCheck::health().reset();
        NameCheck::remember(true, kToken);
        dir = murmelo::test::home();
        heard = write("heard.txt", "we asked nor vane about the launch plan");
        // Five lines, two of them blank or spaces only; the term count of 3 later shows blanks are
        // dropped and names trimmed.
        names = write("names.txt", "Norvane\n  Ada Lovelace \n\n   \nMurmelo");
        audio = std::string(MURMELO_FIXTURES) + "/speech/open-the-window.wav";
    }
    // Waits up to five seconds, polling every 2 ms, for a check still in flight before clearing
    // the account hook, then drains the stats queue so nothing runs against the next test.
    void TearDown() override {
        server.release();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (NameCheck::asking() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        murmelo::Stats::waitForQueue();
        NameCheck::setAccountSource(nullptr);
        platform::HttpConfig::reset();
        platform::Bundle::resetToDefaults();
    }
    // Writes a file under the test home atomically, records a failed write without stopping the
    // test, and returns its path.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = platform::Paths::join(dir, name);
        EXPECT_TRUE(platform::Files::atomicWrite(path, text));
        return path;
    }
    LoopbackServer server;
    std::string dir, heard, names, audio;
};

// No values, only two values, or a heard or names file that cannot be read all give no object, the
// usage line, status 2 and no request.
TEST_F(NameCheckProbeTest, UsageForMissingValuesOrUnreadableTextFiles) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {audio, heard},
        {audio, dir + "/missing.txt", names},
        {audio, heard, dir + "/missing.txt"},
    };
    for (const auto& args : cases) {
        const auto o = Probe::run(args);
        EXPECT_FALSE(o.object);
        EXPECT_EQ(o.line, Probe::usage);
        EXPECT_EQ(o.status, 2);
    }
    EXPECT_TRUE(server.requests().empty());
}

// A sentence asking for a pin is held before any audio or network work: the object names the held
// category, status stays 0, and nothing is sent.
TEST_F(NameCheckProbeTest, APinSentenceIsHeldAndNothingIsSent) {
    const auto pin = write("pin.txt", "ok now enter your pin before the door opens");
    const auto o = Probe::run({audio, pin, names});
    ASSERT_TRUE(o.object);
    EXPECT_EQ(murmelo::outLine(*o.object), R"({"held":["codes"]})");
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(server.requests().empty());
}

// Both a file that is not audio and a missing file give the same error object, with no request
// made.
TEST_F(NameCheckProbeTest, UnreadableAudioIsReportedAsAnObject) {
    const auto notAudio = write("not-audio.wav", "RIFF? no");
    for (const auto& path : {notAudio, dir + "/missing.wav"}) {
        const auto o = Probe::run({path, heard, names});
        ASSERT_TRUE(o.object);
        EXPECT_EQ(murmelo::outLine(*o.object), R"({"error":"unreadable audio"})");
    }
    EXPECT_TRUE(server.requests().empty());
}

// A reply yields an object with exactly the text, the elapsed seconds and the term count.
TEST_F(NameCheckProbeTest, AReplyPrintsTextSecondsAndTheTermCount) {
    server.on("/v1/speech/transcribe", LoopbackServer::Answer::ok(R"({"text":"We asked Norvane about the launch plan"})"));
    const auto o = Probe::run({audio, heard, names});
    ASSERT_TRUE(o.object) << o.line;
    EXPECT_EQ((*o.object)["text"], "We asked Norvane about the launch plan");
    // Three terms from the five lines of the names file.
    EXPECT_EQ((*o.object)["terms"], 3);
    EXPECT_TRUE((*o.object)["seconds"].is_number());
    EXPECT_EQ(o.object->size(), 3u);
    // The names file's lines, trimmed and without blanks, went as key terms.
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    // A trimmed name sits alone as a part value between the blank line and the next line break.
    EXPECT_NE(sent[0].body.find("\r\n\r\nAda Lovelace\r\n"), std::string::npos);
    // The padded form never appears, so trimming happens before sending.
    EXPECT_EQ(sent[0].body.find(" Ada Lovelace "), std::string::npos);
}

// Signed out, no request goes out; the object reports elapsed time, the error and that the check
// is not ready.
TEST_F(NameCheckProbeTest, NoAnswerSaysHowLongAndWhetherTheCheckIsReady) {
    NameCheck::setAccountSource(nullptr);  // a command-line run is signed out
    const auto o = Probe::run({audio, heard, names});
    ASSERT_TRUE(o.object);
    EXPECT_EQ((*o.object)["error"], "no answer");
    EXPECT_EQ((*o.object)["ready"], false);
    EXPECT_TRUE((*o.object)["after"].is_number());
    const std::string line = murmelo::outLine(*o.object);
    // The keys come out in the order after, error, ready.
    EXPECT_LT(line.find("\"after\""), line.find("\"error\""));
    EXPECT_LT(line.find("\"error\""), line.find("\"ready\""));
    EXPECT_TRUE(server.requests().empty());
}

// Checks that --signed-in is refused for a bundle outside the installed location, before any value
// is read, and that from the installed location the gate opens once.
TEST_F(NameCheckProbeTest, SignedInRunsOnlyFromTheInstalledApp) {
    // A bundle under a build folder is refused with status 2.
    platform::Bundle::setBundlePath("/Users/dev/Build/Murmelo.app");
    const auto o = Probe::run({audio, heard, names, "--signed-in"});
    EXPECT_FALSE(o.object);
    EXPECT_EQ(o.line, murmelo::SignedInGate::refusedLine);
    EXPECT_EQ(o.status, 2);
    // Refused before reading anything: even missing values do not reach the usage line.
    EXPECT_EQ(Probe::run({"--signed-in"}).line, murmelo::SignedInGate::refusedLine);

    // Counts how often the gate hook runs; it is reset to null at the end so other tests do not
    // call into this lambda.
    int opened = 0;
    murmelo::SignedInGate::openAccountGate = [&] { ++opened; };
    platform::Bundle::setBundlePath("/Applications/Murmelo.app");
    // Once admitted, the missing values fall through to the usage line.
    EXPECT_EQ(Probe::run({"--signed-in"}).line, Probe::usage);
    EXPECT_EQ(opened, 1);
    murmelo::SignedInGate::openAccountGate = nullptr;
}

// The converted sample count should be frames × 16000 / source rate: at 44100 Hz, 44100 frames
// give 16000 samples; the tolerance allows 1100 samples either way.
TEST_F(NameCheckProbeTest, TheRecordingIsConvertedToSixteenKilohertzMono) {
    const auto info = platform::AudioFileReader::info(std::string(MURMELO_FIXTURES) + "/speech/open-the-window-44k-stereo.flac");
    ASSERT_TRUE(info);
    const auto samples = Probe::samples16k(std::string(MURMELO_FIXTURES) + "/speech/open-the-window-44k-stereo.flac");
    ASSERT_TRUE(samples);
    const double want = double(info->first) * 16000.0 / info->second;
    EXPECT_NEAR(double(samples->size()), want, 1100);
}

}  // namespace
