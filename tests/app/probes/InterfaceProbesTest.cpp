// The keyring probe against the keychain stand-in's script face, and the meeting snapshot probe on the
// virtual clock with modelled meeting windows and scripted text recognition; both also as processes
// of the executable under a scratch HOME.
#include "app/probes/KeyringProbe.h"
#include "app/probes/SnapshotProbe.h"
#include "meetings/SnapshotTaker.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/DomainError.h"
#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/ScreenCapture.h"
#include "platform/Task.h"
#include "platform/TextRecognizer.h"
#include "platform/WindowList.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

using platform::Keychain;
namespace KS = platform::KeychainStatus;
namespace SC = platform::ScreenCapture;
namespace WL = platform::WindowList;
namespace OCR = platform::TextRecognizer;
namespace SP = murmelo::SnapshotProbe;

class KeyringProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        murmelo::test::freshHome();
        Keychain::Script::reset();
        savedTeam = platform::Bundle::teamIdentifier();
        platform::Bundle::setTeamIdentifier("ABCDE12345");
        Keychain::Script::entitle(group, true);
    }
    void TearDown() override {
        Keychain::Script::entitle(group, false);
        Keychain::Script::reset();
        platform::Bundle::setTeamIdentifier(savedTeam);
    }
    std::pair<int, std::string> probe() {
        std::ostringstream out;
        const int status = murmelo::KeyringProbe::run(out);
        return {status, out.str()};
    }
    const std::string group = "ABCDE12345.app.norvane.keyring";
    std::optional<std::string> savedTeam;
};

TEST_F(KeyringProbeTest, TheQueryAsksForTheSharedItemsAttributesInTheTeamsGroup) {
    const auto q = murmelo::KeyringProbe::query();
    EXPECT_EQ(q.service, "app.norvane.keyring");
    EXPECT_EQ(q.account, "keyring");
    EXPECT_EQ(q.accessGroup, group);
    EXPECT_EQ(q.sync, Keychain::Sync::any);
    EXPECT_TRUE(q.dataProtection);

    EXPECT_EQ(probe(), (std::pair<int, std::string>{0, "keyring: reachable (not on this Mac yet)\n"}));
    const auto log = Keychain::Script::log();
    ASSERT_EQ(log.size(), 1u) << "one call, nothing else read";
    EXPECT_EQ(log[0].op, Keychain::Op::copy);
    EXPECT_EQ(log[0].service, "app.norvane.keyring");
    EXPECT_EQ(log[0].account, "keyring");
    EXPECT_EQ(log[0].group, group);
    EXPECT_EQ(log[0].status, KS::itemNotFound);
    EXPECT_FALSE(platform::Files::exists(Keychain::filePath())) << "the probe writes nothing";

    platform::Bundle::setTeamIdentifier(std::nullopt);
    EXPECT_EQ(murmelo::KeyringProbe::accessGroup(), ".app.norvane.keyring") << "unsigned: no team prefix";
}

TEST_F(KeyringProbeTest, EachKeychainStatusHasItsLineAndExit) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int status;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"stored (synchronised)",
         [&] {
             Keychain::Item item;
             item.service = "app.norvane.keyring";
             item.account = "keyring";
             item.accessGroup = group;
             item.synchronizable = true;
             item.dataProtection = true;
             item.value = "nvk_secret";
             Keychain::Script::seed(item);
         },
         0, "keyring: reachable (present)"},
        {"entitlement off", [&] { Keychain::Script::entitle(group, false); }, 1,
         "keyring: REFUSED by the signature (OSStatus -34018)"},
        {"locked", [] { Keychain::Script::setLocked(true); }, 3, "keyring: NOT MEASURED (OSStatus -25308)"},
        {"io error", [] { Keychain::Script::failNext(Keychain::Op::copy, KS::ioError); }, 3,
         "keyring: NOT MEASURED (OSStatus -36)"},
        {"no team in the build", [] { platform::Bundle::setTeamIdentifier(std::nullopt); }, 1,
         "keyring: REFUSED by the signature (OSStatus -34018)"},
    };
    for (const auto& c : cases) {
        SetUp();
        c.arrange();
        const auto [status, out] = probe();
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(out, c.line + "\n") << c.name;
        EXPECT_EQ(out.find("nvk_secret"), std::string::npos);
        Keychain::Script::setLocked(false);
        TearDown();
    }
}

murmelo::test::CommandRun murmelo(const std::string& arguments) {
    return murmelo::test::runCommand("HOME='" + murmelo::test::home() + "' QT_QPA_PLATFORM=offscreen '" +
                                     std::string(MURMELO_EXECUTABLE) + "' " + arguments);
}

TEST(InterfaceProbeVerbs, TheKeyringProbeOfALocalBuildIsRefusedAndWritesNoKeychain) {
    murmelo::test::freshHome();
    // A local build is signed ad hoc: its signature lists no keychain access group.
    const auto r = murmelo("--selftest-keyring");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, "keyring: REFUSED by the signature (OSStatus -34018)\n");
    EXPECT_FALSE(platform::Files::exists(murmelo::test::home() + "/Library/Keychains"));
}

TEST(InterfaceProbeVerbs, TheSnapshotProbeWithoutTheScreenRecordingGrantMeasuresNothing) {
    murmelo::test::freshHome();
    const auto r = murmelo("--snapshot-probe 1");
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_EQ(r.output, "NOT MEASURED: this process has no Screen Recording grant\n");
}

TEST(SnapshotProbeValues, SecondsFolderAndMatchAreReadAsTheProbeReadsThem) {
    struct Case {
        std::vector<std::string> args;
        double seconds;
        std::string folder;
        std::optional<std::string> match;
    };
    const std::vector<Case> cases = {
        {{"--snapshot-probe"}, 20, "snapshot-probe", std::nullopt},
        {{"--snapshot-probe", "5"}, 5, "snapshot-probe", std::nullopt},
        {{"--snapshot-probe", "0.5", "out"}, 0.5, "out", std::nullopt},
        {{"--snapshot-probe", "abc"}, 20, "snapshot-probe", std::nullopt},
        {{"--snapshot-probe", "-5"}, 20, "snapshot-probe", std::nullopt},
        {{"--snapshot-probe", "inf"}, 20, "snapshot-probe", std::nullopt},
        {{"--snapshot-probe", "--window", "Zoom"}, 20, "Zoom", "zoom"},
        {{"--snapshot-probe", "3", "out", "--window"}, 3, "out", std::nullopt},
        {{"--window", "Meet Call", "--snapshot-probe"}, 20, "snapshot-probe", "meet call"},
    };
    for (const auto& c : cases) {
        const size_t at = size_t(std::find(c.args.begin(), c.args.end(), "--snapshot-probe") - c.args.begin());
        const auto v = SP::values(c.args, at);
        EXPECT_DOUBLE_EQ(v.seconds, c.seconds) << c.args.size();
        EXPECT_EQ(v.folder, c.folder);
        EXPECT_EQ(v.match, c.match);
    }
}

TEST(SnapshotProbeValues, ShownTextIsEightyCharactersWithLineEndsAsSlashes) {
    EXPECT_EQ(SP::shownText("Agenda\nQ3 numbers\r\nNext"), "Agenda / Q3 numbers / Next");
    EXPECT_EQ(SP::shownText(std::string(100, 'x')), std::string(80, 'x'));
    std::string flags;
    for (int i = 0; i < 81; ++i) flags += "\U0001F1E9\U0001F1EA";  // one character of two scalars each
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += "\U0001F1E9\U0001F1EA";
    EXPECT_EQ(SP::shownText(flags), eighty);
    EXPECT_EQ(SP::shownText(std::string(79, 'y') + "\nz"), std::string(79, 'y') + " / ");
    EXPECT_EQ(SP::shownText(""), "");
}

// Two meeting windows on the screen, each showing a still slide.
class SnapshotProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        murmelo::test::freshHome();
        platform::Clock::useVirtual();
        platform::Privacy::Script::reset();
        platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::granted);
        SC::Script::reset();
        WL::Script::reset();
        OCR::Script::useScripted();
        OCR::Script::reset();
        zoom = WL::Script::add(window(4242, "zoom.us", "us.zoom.xos", "Zoom Meeting", 1000, 700),
                               WL::ImageSource::fromImage(murmelo::SnapshotTaker::drawSlide("Revenue", 0), zoomText));
        teams = WL::Script::add(window(4343, "Microsoft Teams", "com.microsoft.teams2", "Weekly sync | Microsoft Teams",
                                       1200, 800),
                                WL::ImageSource::fromImage(murmelo::SnapshotTaker::drawSlide("Hiring", 0.3), "Hiring plan for spring\nThree engineers two designers\nInterviews start in March soon"));
    }
    void TearDown() override {
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        OCR::Script::useTesseract();
        WL::Script::reset();
        SC::Script::reset();
        platform::Privacy::Script::reset();
        platform::Clock::useReal();
    }
    static WL::Entry window(pid_t pid, const std::string& owner, const std::string& bundle, const std::string& title,
                            double width, double height) {
        WL::Entry e;
        e.ownerPID = pid;
        e.ownerName = owner;
        e.bundleIdentifier = bundle;
        e.title = title;
        e.frame = {100, 100, width, height};
        return e;
    }
    std::pair<int, std::string> probe(std::vector<std::string> args) {
        args.insert(args.begin(), "--snapshot-probe");
        std::ostringstream out;
        const int status = SP::run(args, 0, out);
        return {status, out.str()};
    }
    std::string folder() const { return murmelo::test::home() + "/shots"; }
    // The kept lines: "kept: n" then n lines of a file name, ": " and the shown text.
    static void expectKeptLines(const std::string& out, const std::string& text) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("kept: ([0-9]+)\n"))) << out;
        const int n = std::stoi(m[1]);
        EXPECT_GE(n, 1) << out;
        const std::string rest = m.suffix();
        std::istringstream lines(rest);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count)
            EXPECT_TRUE(std::regex_match(line, std::regex("  [0-9]{2}-[0-9]{6}\\.png: " + text))) << line;
        EXPECT_EQ(count, n) << out;
    }
    const std::string zoomText = "Quarterly revenue review\nGrowth in every region this year\nNext steps and owners for today";
    uint32_t zoom = 0, teams = 0;
};

TEST_F(SnapshotProbeTest, AMatchPinsItsWindowAndTheRunReportsWhatItKept) {
    const auto [status, out] = probe({"20", folder(), "--window", "ZOOM"});
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.rfind("window: " + std::to_string(zoom) + "\nwatched: zoom.us: Zoom Meeting\n", 0), 0u) << out;
    expectKeptLines(out, "Quarterly revenue review / Growth in every region this year / Next steps and owners ");
    EXPECT_FALSE(platform::Files::list(folder()).empty());

    const auto teamsRun = probe({"20", folder() + "-teams", "--window", "weekly"});
    EXPECT_EQ(teamsRun.second.rfind("window: " + std::to_string(teams) + "\nwatched: Microsoft Teams: Weekly sync", 0), 0u)
        << teamsRun.second;
}

TEST_F(SnapshotProbeTest, NoMatchingWindowStillTakesSnapshotsOfWhatTheTakerFinds) {
    const auto [status, out] = probe({"20", folder(), "--window", "xyz"});
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.rfind("window: none matched 'xyz'\nwatched: ", 0), 0u) << out;
    EXPECT_NE(out.find("kept: "), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("kept: ([1-9][0-9]*)\n"))) << out;
}

TEST_F(SnapshotProbeTest, AFailingContentQueryLosesOnlyThePinAndAnUnmakeableFolderOnlyTheFiles) {
    SC::Script::failContent(platform::DomainError("com.apple.ScreenCaptureKit.SCStreamErrorDomain", -3801, "declined"));
    auto r = probe({"5", folder(), "--window", "zoom"});
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.second.rfind("watched: ", 0), 0u) << "no window line: " << r.second;

    ASSERT_TRUE(platform::Files::atomicWrite(murmelo::test::home() + "/file", "x"));
    r = probe({"20", murmelo::test::home() + "/file/shots"});
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.second.rfind("watched: ", 0), 0u) << r.second;
    EXPECT_NE(r.second.find("\nkept: 0\n"), std::string::npos) << r.second;
}

TEST_F(SnapshotProbeTest, WithoutTheGrantNothingIsTaken) {
    platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::denied);
    const auto r = probe({"20", folder()});
    EXPECT_EQ(r, (std::pair<int, std::string>{3, "NOT MEASURED: this process has no Screen Recording grant\n"}));
    EXPECT_FALSE(platform::Files::exists(folder()));
}

}  // namespace
