// The feed check and its install decision, the start at launch and the check requests, on the
// virtual clock, against a feed on disk and a signed build served over loopback https, with the
// install handed to a recording swap.
#include "update/QMUpdate.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/CodeSignature.h"
#include "platform/Crypto.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/HttpConfig.h"
#include "platform/LocalMessages.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/System.h"
#include "platform/Tools.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/LoopbackTls.h"
#include "tests/support/TestHome.h"
#include "tests/update/UpdateFixture.h"

using namespace murmelo;

extern char** environ;

namespace {

namespace cs = platform::CodeSignature;
using murmelo::test::LoopbackServer;
using murmelo::test::LoopbackTls;
using murmelo::test::logged;
using murmelo::test::murmeloInfo;
using murmelo::test::writeInfo;

// Counts captured log lines that contain `text` anywhere, one per line, so a test can demand that
// a message appeared exactly once or exactly N times rather than merely at all.
int loggedCount(const std::string& text) {
    int n = 0;
    for (const auto& l : platform::Log::captured()) n += l.find(text) != std::string::npos;
    return n;
}

// The separator the updater's statuses put between their parts, a middle dot with a space on each
// side, e.g. "checked 8:00am" + kDot + "up to date".
const std::string kDot = " \u00b7 ";

// Each case gets a virtual clock, a loopback https server serving one signed archive, a feed file
// on disk that offers it, and hooks that only record. The cases drive QMUpdate and then read the
// recording vectors below.
class Check : public ::testing::Test {
public:  // the cases' arrangements reach into it
    // The same value goes to the signing key below and to QMUpdate::setTeamID in wire, so the
    // served build is signed for the team the updater is told to expect.
    const std::string kTeam = "QMTEST1234";
    LoopbackServer server;
    // Built in SetUp rather than here because it needs the server's port.
    std::unique_ptr<LoopbackTls> tls;
    // A fresh Ed25519 key per case, tied to kTeam, that signs the build in signedArchive.
    cs::SigningKey maker{platform::Crypto::ed25519Generate().privateKey, kTeam};
    // Its private half notarizes the build; its public half is written to work/notary.pub, and
    // kNotaryKeyVariable points the updater at that file.
    platform::Crypto::Ed25519Key notary = platform::Crypto::ed25519Generate();
    // work is the scratch folder under the test home; installed is the bundle the updater treats
    // as the running copy; feedFolder is the feed base; archive holds the zip bytes the server
    // answers with.
    std::string work, installed, feedFolder, archive;
    // The JSON last written by offer; extra keys given to offer replace or add to its fields.
    nlohmann::json feed;
    // One recorded call of the startSwap hook, with the staged bundle path, whether to relaunch
    // and in front, and the version mark.
    struct Swap {
        std::string staged;
        bool relaunch, foreground;
        std::optional<std::string> mark;
    };
    std::vector<Swap> swaps;
    // One vector per recording hook in wire: onStatus, onPendingUpdate, presentNotice,
    // onNewerBuildInstalled and onJustUpdated.
    std::vector<std::string> statuses, announced, notices, newerOnDisk, justUpdated;
    std::vector<std::string> asked;
    // What presentConfirm returns. The default of false makes every question count as "Later"
    // unless a case replaces it.
    std::function<bool()> answer = [] { return false; };

    // The order matters: reset first, TZ set to UTC so the formatted times in the statuses are
    // UTC, then the virtual clock, then TLS, which needs the server's port, and the CA file, so
    // https downloads accept the loopback certificate.
    void SetUp() override {
        QMUpdate::resetForTesting();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        platform::Clock::useVirtual(1'800'000'000.0);  // 2027-01-15 08:00 UTC
        tls = std::make_unique<LoopbackTls>(server.port());
        platform::HttpConfig::setCAFile(tls->caFile());
        work = murmelo::test::home() + "/work";
        platform::Files::makeDirs(work);
        // Each of the three tools at its system path becomes a symlink to MURMELO_MACTOOLS. The
        // old entry is removed first because symlink fails when the path already exists.
        for (const char* tool : {platform::Tools::kCodesign, platform::Tools::kSpctl, platform::Tools::kXattr}) {
            const std::string at = platform::Paths::system(tool);
            platform::Files::makeDirs(platform::Paths::parent(at));
            platform::Files::remove(at);
            ASSERT_EQ(::symlink(MURMELO_MACTOOLS, at.c_str()), 0) << at;
        }
        platform::Files::atomicWrite(work + "/notary.pub", platform::Crypto::base64(notary.publicKey));
        ::setenv(cs::kNotaryKeyVariable, (work + "/notary.pub").c_str(), 1);
        ::unsetenv("QM_UPDATE_OFF");

        // The installed copy is 1.5.0 (60) both on disk and in the bundle info the updater reads,
        // so the base feed entry 1.6.0 (70) is newer than it.
        installed = murmelo::test::home() + "/Applications/Murmelo.app";
        writeInfo(installed, murmeloInfo("1.5.0", "60"));
        platform::Bundle::setBundlePath(installed);
        platform::Bundle::setInfo("CFBundleName", "Murmelo");
        platform::Bundle::setInfo("CFBundleShortVersionString", "1.5.0");
        platform::Bundle::setInfo("CFBundleVersion", "60");

        // The archive is built before the first offer because offer puts its sha256 into the feed.
        archive = signedArchive();
        server.on("/builds/m.zip", LoopbackServer::Answer::ok(archive));
        feedFolder = work + "/feed";
        // The base state every case starts from: a feed offering 1.6.0 (70) at the loopback
        // archive URL.
        offer("1.6.0", 70);

        wire();
        // Capture starts last, so anything SetUp itself logs is not among what the cases count.
        platform::Log::startCapture();
    }
    // The teardown waits for any check, resets the updater, then moves the clock far ahead so an
    // armed retry fires against nothing, and flushes both queues.
    void TearDown() override {
        settle();
        QMUpdate::resetForTesting();  // the start's timers go, and the hooks that name this test
        platform::Clock::advance(100000);  // an armed retry finds nothing and ends
        QMUpdate::q().flush();
        QMUpdate::logQ().flush();
        // What the updater's queue handed the main loop runs now, not in a later case's hooks.
        platform::RunLoop::main().drainPosted();
        platform::Log::stopCapture();
        platform::Bundle::resetToDefaults();
        platform::HttpConfig::reset();
        // Puts the OS version the updater reads back to 26.0.0.
        platform::System::setOSVersion({26, 0, 0});
        ::unsetenv(cs::kNotaryKeyVariable);
        ::unsetenv("QM_UPDATE_OFF");
        ::unsetenv("TZ");
        ::tzset();
        // A second reset after the queues and posted work have run, so nothing they set survives
        // into the next case.
        QMUpdate::resetForTesting();
    }

    // The updater's settings and this test's recording hooks; `declare` says the app has no live work.
    void wire(bool declare = true) {
        // With this key the feed is read from feedFolder/murmelo, the folder offer writes
        // appcast.json into.
        QMUpdate::setAppKey("murmelo");
        QMUpdate::setTeamID(kTeam);
        QMUpdate::setFeedBase("file://" + feedFolder);
        // Swaps are only recorded, not performed. Only the end-to-end case resets this hook to
        // reach the real swap.
        QMUpdate::startSwap.set([this](const std::string& staged, bool relaunch, bool foreground,
                                       const std::optional<std::string>& mark) {
            swaps.push_back({staged, relaunch, foreground, mark});
        });
        QMUpdate::onStatus.set([this](const std::string& s) { statuses.push_back(s); });
        QMUpdate::onPendingUpdate.set([this](const std::string& v) { announced.push_back(v); });
        QMUpdate::onNewerBuildInstalled.set([this](const std::string& v) { newerOnDisk.push_back(v); });
        QMUpdate::onJustUpdated.set([this](const std::string& v) { justUpdated.push_back(v); });
        // The title and message are joined with " | " so a case can compare one string per notice.
        QMUpdate::presentNotice.set([this](const std::string& t, const std::string& m) { notices.push_back(t + " | " + m); });
        // The question is recorded the same way, with its two button labels, and answered from
        // `answer`.
        QMUpdate::presentConfirm.set([this](const std::string& t, const std::string& m, const std::string& yes,
                                            const std::string& no) {
            asked.push_back(t + " | " + m + " | " + yes + " | " + no);
            return answer();
        });
        // Declaring no live work is what keeps the undeclared live-work warning out of the log.
        // TheUndeclaredLiveWorkWarning case checks both sides of this.
        if (declare) QMUpdate::setHoldsNoLiveWork(true);
    }
    // resetForTesting clears the hooks and settings, so the fixture's wiring has to be applied
    // again after it.
    void qmupdateReset(bool declare = true) {
        QMUpdate::resetForTesting();
        wire(declare);
    }

    // The URL always names the one served archive, and the digest is that of the current archive.
    // `extra` can override the digest, for example with 64 zeros so it no longer matches, or add
    // keys such as pubdate or min_macos.
    void offer(const std::string& version, int64_t build, nlohmann::json extra = nlohmann::json::object()) {
        feed = {{"version", version}, {"build", build}, {"url", tls->url("/builds/m.zip")},
                {"sha256", platform::Crypto::sha256Hex(archive)}};
        feed.update(extra);
        platform::Files::makeDirs(feedFolder + "/murmelo");
        platform::Files::atomicWrite(feedFolder + "/murmelo/appcast.json", feed.dump());
    }

    // Builds a 1.6.0 (70) bundle, signs it with `maker`, notarizes it with the notary's private
    // key and zips it. The sign and notarize calls return no value on success, which the EXPECTs
    // check.
    std::string signedArchive() {
        const std::string dir = work + "/build";
        const std::string bundle = dir + "/Murmelo.app";
        writeInfo(bundle, murmeloInfo("1.6.0", "70"));
        // A real program, so the relaunched new build runs as a process of its own.
        platform::Files::atomicWrite(bundle + "/Contents/MacOS/Murmelo", platform::Files::read("/bin/sleep").value_or(""), 0755);
        EXPECT_EQ(cs::sign(bundle, maker), std::nullopt);
        EXPECT_EQ(cs::notarize(bundle, notary.privateKey), std::nullopt);
        // The zip runs from inside the build folder, so its entries start at Murmelo.app. The -y
        // flag keeps symlinks as links.
        const auto r = platform::Process::run("/bin/sh", {"-c", "cd '" + dir + "' && zip -qry ../m.zip ."});
        EXPECT_TRUE(r.started && r.status == 0);
        return platform::Files::read(work + "/m.zip").value_or("");
    }

    // The check's queue has finished and everything it posted to the main loop has run.
    void settle() {
        while (QMUpdate::isChecking()) {
            platform::RunLoop::main().drainPosted();
            std::this_thread::yield();
        }
        QMUpdate::q().flush();
        platform::RunLoop::main().drainPosted();
    }
    void check(bool interactive) {
        QMUpdate::checkNow(interactive);
        settle();
    }
    // The server serves only the archive, so any request at all means a download was started.
    bool downloaded() const { return !server.requests().empty(); }
};

// ---- the decision after a verified download ----

TEST_F(Check, EachRowOfTheInstallDecision) {
    // Each row fixes the settings and hooks and states the outcome. For example, "automatic, live
    // work" has install on and live work, so nothing swaps, the status is `holding`, the version
    // is announced and the live-work retry is armed.
    struct Case {
        const char* name;
        bool interactive;
        std::optional<bool> silent, install;  // none: the key absent
        // liveWork feeds mustNotInstallNow, inUse feeds shouldDeferInstall, and answer is what the
        // question returns if asked.
        bool liveWork, inUse, answer;
        // What follows: a swap (relaunch in front?), or a hold with its status, announced or not.
        std::optional<bool> swapInFront;
        std::string heldStatus;
        // announcedIt: onPendingUpdate fired; armed: the live-work retry is set; askedIt:
        // presentConfirm was called once.
        bool announcedIt, armed, askedIt;
    };
    const std::string ready = "v1.6.0 ready to install";
    const std::string holding = "v1.6.0 ready. Holding while this Mac is in use";
    const std::string notUsing = "v1.6.0 ready. Installs on its own when you're not using the app";
    const Case cases[] = {
        {"automatic, install stored off", false, true, false, false, false, false, std::nullopt, ready, true, false, false},
        {"automatic, live work", false, false, true, true, false, false, std::nullopt, holding, true, true, false},
        {"automatic, in use", false, std::nullopt, std::nullopt, false, true, false, std::nullopt, notUsing, true, true, false},
        {"automatic, nothing holds", false, false, true, false, false, false, false, "", false, false, false},
        {"automatic silent, live work", false, true, true, true, true, false, std::nullopt, holding, false, true, false},
        {"automatic silent, in use", false, true, true, false, true, false, false, "", false, false, false},
        {"interactive silent, live work", true, true, true, true, false, false, std::nullopt, holding, false, true, false},
        {"interactive silent", true, true, std::nullopt, false, true, false, false, "", false, false, false},
        {"interactive, asked, yes", true, false, true, true, true, true, true, "", false, false, true},
        {"interactive, asked, later", true, std::nullopt, true, false, false, false, std::nullopt, ready, true, false, true},
        {"interactive silent, install off, asked", true, true, false, false, false, true, true, "", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Claims any update an earlier row left pending. A held build would otherwise be installed
        // without a new download, and the "downloading" status below would never appear.
        QMUpdate::claimPending();
        swaps.clear(), statuses.clear(), announced.clear(), asked.clear();
        auto& store = QMUpdate::defaults();
        // An empty optional removes the key, so the row tests the updater's behaviour with the
        // setting unset.
        c.silent ? (void)store.setBool(QMUpdate::kSilentWhenActive, *c.silent) : (void)store.remove(QMUpdate::kSilentWhenActive);
        c.install ? (void)store.setBool(QMUpdate::kAutoInstall, *c.install) : (void)store.remove(QMUpdate::kAutoInstall);
        // The hooks capture the row's values by copy, so they stay valid after the loop moves on.
        QMUpdate::mustNotInstallNow.set([live = c.liveWork] { return live; });
        QMUpdate::shouldDeferInstall.set([use = c.inUse] { return use; });
        answer = [yes = c.answer] { return yes; };

        check(c.interactive);
        EXPECT_EQ(statuses.at(0), "downloading v1.6.0\u2026");
        EXPECT_EQ(asked.size(), c.askedIt ? 1u : 0u);
        if (c.askedIt) {
            EXPECT_EQ(asked[0], "A new version is available | v1.6.0 (70) is ready. Install it now? The app will relaunch. | "
                                "Install and Relaunch | Later");
        }
        if (c.swapInFront) {
            ASSERT_EQ(swaps.size(), 1u);
            EXPECT_TRUE(swaps[0].relaunch);
            EXPECT_EQ(swaps[0].foreground, *c.swapInFront);
            // The version mark handed to the swap is the feed version.
            EXPECT_EQ(swaps[0].mark, "1.6.0");
            EXPECT_EQ(statuses.back(), "installing v1.6.0\u2026");
            // A swap claims the pending update, so none is left pending afterwards.
            EXPECT_FALSE(QMUpdate::hasPendingUpdate());
        } else {
            EXPECT_TRUE(swaps.empty());
            EXPECT_EQ(statuses.back(), c.heldStatus);
            EXPECT_TRUE(QMUpdate::hasPendingUpdate());
            EXPECT_EQ(QMUpdate::pendingUpdateVersion(), "1.6.0");
        }
        EXPECT_EQ(announced, c.announcedIt ? std::vector<std::string>{"1.6.0"} : std::vector<std::string>{});
        EXPECT_EQ(QMUpdate::isLiveWorkRetryArmed(), c.armed);
        // The next case starts without a retry pending.
        QMUpdate::claimPending();
        platform::Clock::advance(QMUpdate::liveWorkRetryInterval());
        QMUpdate::q().flush();
    }
}

// The answer runs inside presentConfirm. It moves the clock past kConfirmWait, then waits until
// the check has already logged its held status, so the "yes" comes back too late and changes
// nothing.
TEST_F(Check, AQuestionAnsweredAfterFiveMinutesCountsAsLater) {
    QMUpdate::setSilentWhenActive(false);
    // The person answers "Install and Relaunch" only after the check stopped waiting.
    answer = [] {
        platform::Clock::advance(QMUpdate::kConfirmWait + 1);
        while (!logged("v1.6.0 ready to install")) std::this_thread::yield();
        return true;
    };
    check(true);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(swaps.empty());
    EXPECT_TRUE(QMUpdate::hasPendingUpdate());
    EXPECT_EQ(announced, std::vector<std::string>{"1.6.0"});
}

TEST_F(Check, TheUndeclaredLiveWorkWarningIsWrittenOnceAndOnlyWhenNothingWasDeclared) {
    // Left undeclared, both automatic checks swap with no hold, yet the warning appears only once.
    qmupdateReset(false);  // nothing declared
    const std::string warning = "[QMUpdate] live-work hook UNDECLARED for murmelo: this install relaunches the app with "
                                "no hold. Assign QMUpdate.mustNotInstallNow, or set QMUpdate.holdsNoLiveWork = true if "
                                "it holds none.";
    check(false);
    check(false);
    EXPECT_EQ(swaps.size(), 2u);
    EXPECT_EQ(loggedCount(warning), 1);

    qmupdateReset(true);
    // Restarting the capture leaves only the third check in the log, which now declares no live
    // work and so writes no warning.
    platform::Log::stopCapture();
    platform::Log::startCapture();
    check(false);
    EXPECT_EQ(loggedCount(warning), 0);
}

// The failure has two forms. The log keeps the exact reason, here the digest mismatch, while the
// status and the notice show only the plain sentence.
TEST_F(Check, AFailedVerificationOrSwapStartIsOnePlainSentence) {
    const std::string plain = "The update could not be installed. Try again in a moment; Murmelo keeps working as it is.";
    // A digest of 64 zeros does not match the archive, so the download fails verification and
    // nothing is left pending.
    offer("1.6.0", 70, {{"sha256", std::string(64, '0')}});
    check(true);
    EXPECT_TRUE(logged("update to v1.6.0 failed: sha256 mismatch"));
    EXPECT_TRUE(statuses.back().ends_with(kDot + "v1.6.0 failed: " + plain)) << statuses.back();
    EXPECT_EQ(notices, std::vector<std::string>{"Update failed | " + plain});
    EXPECT_FALSE(QMUpdate::hasPendingUpdate());

    offer("1.6.0", 70);
    notices.clear();
    // As in the table's silent rows, silent mode sends the automatic check straight on to
    // startSwap, where the thrown error stands for a swap that could not start.
    QMUpdate::setSilentWhenActive(true);
    QMUpdate::startSwap.set([](const std::string&, bool, bool, const std::optional<std::string>&) {
        throw QMUpdate::err("the shim could not start");
    });
    check(false);
    EXPECT_TRUE(logged("update to v1.6.0 failed: the shim could not start"));
    EXPECT_TRUE(statuses.back().ends_with("v1.6.0 failed: " + plain));
    // The automatic check logs and sets the status the same way but shows no notice.
    EXPECT_TRUE(notices.empty()) << "an automatic check shows no dialog";
}

// ---- the outcomes before any download ----

TEST_F(Check, OutcomesThatDownloadNothing) {
    struct Case {
        const char* name;
        std::function<void(Check&)> arrange;
        bool interactive;
        std::string statusEnd;  // after "checked 8:00am · "
        std::string notice;     // "" when none
        // Versions announced through onPendingUpdate. Only the case with downloads switched off
        // announces one.
        std::vector<std::string> announcedVersions = {};
    };
    const Case cases[] = {
        {"up to date, published today", [](Check& t) { t.offer("1.5.0", 60, {{"pubdate", "2027-01-15T07:40:00Z"}}); }, true,
         "up to date" + kDot + "build 60 is the newest published, published 7:40am",
         "You're up to date | Build 60 (v1.5.0) is the newest published build, published 7:40am."},
        {"up to date, published another day", [](Check& t) { t.offer("1.5.0", 60, {{"pubdate", "2027-01-03T20:40:00Z"}}); },
         false, "up to date" + kDot + "build 60 is the newest published, published Jan 3, 8:40pm", ""},
        {"ahead of the feed", [](Check& t) { t.offer("1.5.0", 59); }, true,
         "build 60 is newer than the published build 59",
         "This Mac is ahead of the update feed | This Mac runs build 60. The newest published build is 59, so other Macs "
         "will not see build 60 until it is published."},
        {"older version, higher build", [](Check& t) { t.offer("1.4.9", 99); }, false,
         "up to date" + kDot + "build 60 is the newest published", ""},
        {"newer on disk", [](Check& t) { writeInfo(t.installed, murmeloInfo("1.6.0", "70")); }, false,
         "a newer build is installed (v1.6.0); relaunch to use it", ""},
        {"swap failed three times", [](Check& t) {
             // Three recorded failed swaps of 1.6.0 pause automatic attempts at that version.
             QMUpdate::defaults().setString(QMUpdate::kSwapFailVersion, "1.6.0");
             QMUpdate::defaults().setInteger(QMUpdate::kSwapFailCount, 3);
             (void)t;
         }, false, "v1.6.0 could not be installed. Automatic retries are paused", ""},
        {"minimum macOS", [](Check& t) { t.offer("1.6.0", 70, {{"min_macos", "27.1"}}); }, true,
         "v1.6.0 needs macOS 27.1", "Update needs a newer macOS | v1.6.0 requires macOS 27.1."},
        {"download switched off", [](Check&) { QMUpdate::defaults().setBool(QMUpdate::kAutoDownload, false); }, false,
         "v1.6.0 available", "", {"1.6.0"}},
        {"feed unreachable, automatic", [](Check& t) { platform::Files::removeTree(t.feedFolder); }, false,
         "feed unreachable", ""},
        {"feed unreachable, asked", [](Check& t) { platform::Files::removeTree(t.feedFolder); }, true, "feed unreachable",
         "Couldn't reach the update feed | No update was applied. file://" + feedFolder +
             " may be unreachable from this network; the app keeps working as-is."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear(), notices.clear(), announced.clear(), newerOnDisk.clear();
        c.arrange(*this);
        check(c.interactive);
        // Each outcome sets exactly one status: "checked" with the clock's time, the separator and
        // the outcome.
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0], "checked 8:00am" + kDot + c.statusEnd);
        EXPECT_EQ(notices, c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
        EXPECT_EQ(announced, c.announcedVersions);
        EXPECT_FALSE(downloaded());
        // The check date is stamped even when nothing downloads. It equals the clock exactly
        // because nothing in a case advances it.
        EXPECT_EQ(QMUpdate::lastCheckDate(), platform::Clock::now());
        // Back to the base state.
        offer("1.6.0", 70);
        writeInfo(installed, murmeloInfo("1.5.0", "60"));
        for (const char* key : {QMUpdate::kSwapFailVersion, QMUpdate::kSwapFailCount, QMUpdate::kAutoDownload})
            QMUpdate::defaults().remove(key);
    }
}

TEST_F(Check, TheNewerBuildOnDiskIsNamedToTheApp) {
    // The disk holds 1.6.0 (71) and the feed offers 1.6.0 (70). The feed is not newer, so the
    // updater leaves it and names the build on disk to the app instead.
    writeInfo(installed, murmeloInfo("1.6.0", "71"));
    check(false);
    EXPECT_EQ(newerOnDisk, std::vector<std::string>{"1.6.0 (71)"});
    EXPECT_TRUE(logged("feed v1.6.0 (70) is not newer than the build on disk v1.6.0 (71); leaving it"));
}

TEST_F(Check, APausedVersionIsStillTriedWhenThePersonAsks) {
    // The same pause as in the outcome table, but an interactive request still reaches the swap.
    QMUpdate::defaults().setString(QMUpdate::kSwapFailVersion, "1.6.0");
    QMUpdate::defaults().setInteger(QMUpdate::kSwapFailCount, 3);
    QMUpdate::setSilentWhenActive(true);
    check(true);
    EXPECT_EQ(swaps.size(), 1u);
    // A count stored as text, or below zero, pauses nothing.
    for (const auto& value : {platform::DefaultsValue::string("7"), platform::DefaultsValue::integer(-4)}) {
        swaps.clear();
        QMUpdate::defaults().set(QMUpdate::kSwapFailCount, value);
        check(false);
        EXPECT_EQ(swaps.size(), 1u);
    }
}

// ---- the requests ----

TEST_F(Check, RequestsThatStartNoCheck) {
    // No product key.
    QMUpdate::setAppKey("");
    // With no product key even an interactive request shows no notice; it only logs.
    check(true);
    EXPECT_TRUE(logged("check requested but appKey is empty; updater disabled"));
    EXPECT_TRUE(notices.empty());
    QMUpdate::setAppKey("murmelo");

    // Not an installable copy: asked, a notice; automatic, the trace only.
    const std::string downloads = murmelo::test::home() + "/Downloads/Murmelo.app";
    // A target in ~/Downloads is not an installable location. The automatic request is refused
    // silently and the interactive one with a notice; both log the refusal, hence a count of 2.
    QMUpdate::setTargetBundlePath(downloads);
    check(false);
    EXPECT_TRUE(notices.empty());
    check(true);
    EXPECT_EQ(notices, std::vector<std::string>{"Updates install into Applications | This copy runs from " + downloads +
                                                ". Updates install only into a copy in /Applications or ~/Applications, "
                                                "so open that copy to update."});
    EXPECT_EQ(loggedCount("check refused: " + downloads + " is not an installable location"), 2);
    QMUpdate::setTargetBundlePath(std::nullopt);

    // A swap already scheduled.
    ASSERT_TRUE(QMUpdate::scheduleSwap());
    // With a swap scheduled, a request only sets one status and logs. Neither this nor the
    // refusals above stamps a check date.
    check(false);
    EXPECT_EQ(statuses, std::vector<std::string>{"an update is already installing"});
    EXPECT_TRUE(logged("check requested (interactive=false) after a swap was already scheduled; not started"));
    QMUpdate::unscheduleSwap();
    EXPECT_FALSE(downloaded());
    EXPECT_FALSE(QMUpdate::lastCheckDate());
}

TEST_F(Check, ASecondRequestWhileOneRunsStartsNothing) {
    std::mutex gate;
    // The gate is locked before the queue gets a block that waits on it. The first check's work
    // queues behind that block, so isChecking stays true while the eight callers run.
    gate.lock();
    QMUpdate::q().async([&] { std::lock_guard<std::mutex> wait(gate); });  // holds the queue
    QMUpdate::checkNow(false);
    EXPECT_TRUE(QMUpdate::isChecking());
    // Many at once, from many threads: none starts a second check.
    std::vector<std::thread> callers;
    // The callers with even indices, four of the eight, ask interactively. That is why there are
    // four notices while all eight refusals are logged.
    for (int i = 0; i < 8; ++i) callers.emplace_back([i] { QMUpdate::checkNow(i % 2 == 0); });
    for (auto& t : callers) t.join();
    gate.unlock();
    settle();
    EXPECT_EQ(loggedCount("check started (interactive=false, feed file://" + feedFolder + "/murmelo)"), 1);
    EXPECT_EQ(loggedCount("while a check is already in flight; not started"), 8);
    EXPECT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0], "Already checking for updates | A check started a moment ago is still running. If it finds a "
                          "newer build, it will offer to install it.");
    // One archive request shows only the first check downloaded.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(QMUpdate::isChecking());
}

TEST_F(Check, CheckIfStale) {
    int asks = 0;
    // The hook counts how often automatic checks are consulted. With download off, a check that
    // runs only announces.
    QMUpdate::autoEnabled.set([&] { ++asks; return true; });
    QMUpdate::defaults().setBool(QMUpdate::kAutoDownload, false);
    // With no check date the call is stale at once and checks: ask 1.
    QMUpdate::checkIfStale(21600);  // never checked
    settle();
    EXPECT_TRUE(QMUpdate::lastCheckDate());
    const double first = *QMUpdate::lastCheckDate();
    platform::Clock::advance(3600);
    // Only 3600 s have passed, under the 21600 s limit, so nothing runs, and the hook is not asked
    // because the staleness test comes first.
    QMUpdate::checkIfStale(21600);
    settle();
    EXPECT_EQ(QMUpdate::lastCheckDate(), first);
    platform::Clock::advance(21600);
    QMUpdate::autoEnabled.set([] { return false; });
    // Now stale, so the hook is asked a second time; it says no, and the date stays as it was.
    QMUpdate::checkIfStale(21600);
    settle();
    EXPECT_EQ(QMUpdate::lastCheckDate(), first);
    EXPECT_EQ(asks, 2);
}

// The location self-test returns its findings as strings; an empty list is expected.
TEST(UpdateLocation, TheSelfTestFindsNothing) { EXPECT_EQ(QMUpdate::locationSelftest(), std::vector<std::string>{}); }

// ---- the start ----

TEST_F(Check, AStartThatStopsSchedulesNothing) {
    struct Case {
        const char* name;
        std::function<void(Check&)> arrange;
        std::string line;
    };
    const std::string downloads = murmelo::test::home() + "/Downloads/Murmelo.app";
    const Case cases[] = {
        {"no key", [](Check&) { QMUpdate::setAppKey(""); }, "[QMUpdate] appKey not set; updater disabled"},
        {"switched off", [](Check&) { ::setenv("QM_UPDATE_OFF", "1", 1); },
         "[QMUpdate] QM_UPDATE_OFF=1: updater off for this process"},
        {"in Downloads", [&](Check&) { QMUpdate::setTargetBundlePath(downloads); },
         "running from " + downloads +
             ", which is not an installable location (outside /Applications and ~/Applications, or inside another app): "
             "updater off, so the feed cannot replace this copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmupdateReset();
        c.arrange(*this);
        // The timer count is taken before start, so any timer start scheduled would show up as a
        // difference.
        const size_t timers = platform::RunLoop::main().scheduledTimerCount();
        QMUpdate::start();
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(platform::RunLoop::main().scheduledTimerCount(), timers);
        ::unsetenv("QM_UPDATE_OFF");
    }
}

TEST_F(Check, TheFirstCheckIsDueAfterTwentySecondsAndThenEverySixHours) {
    // Only "1" switches the updater off, as the case above shows. The values "0", "true" and empty
    // leave it on.
    for (const char* off : {"0", "true", ""}) {
        SCOPED_TRACE(off);
        qmupdateReset();
        ::setenv("QM_UPDATE_OFF", off, 1);
        int asks = 0;
        QMUpdate::autoEnabled.set([&] { ++asks; return false; });
        QMUpdate::start();
        // Ignored, since asks would otherwise reach 2 at the first due time.
        QMUpdate::start();  // a second start is ignored
        // At 19.9 s nothing has been asked; at 20.0 s the first ask comes.
        platform::Clock::advance(19.9);
        EXPECT_EQ(asks, 0);
        platform::Clock::advance(0.1);
        EXPECT_EQ(asks, 1);
        // This puts the clock at 21600 + kCheckTolerance s after start, by which the six-hourly
        // ask must have come.
        platform::Clock::advance(21600 - 20 + QMUpdate::kCheckTolerance);
        EXPECT_EQ(asks, 2);
    }
    // With automatic checks on, the first one runs.
    qmupdateReset();
    // After a reset the automatic hook is back to its default and the check runs. With download
    // off it ends by announcing 1.6.0.
    QMUpdate::defaults().setBool(QMUpdate::kAutoDownload, false);
    QMUpdate::start();
    platform::Clock::advance(20);
    settle();
    EXPECT_TRUE(logged("check started (interactive=false"));
    EXPECT_EQ(announced, std::vector<std::string>{"1.6.0"});
}

TEST_F(Check, TheLaunchReportsTheLastSwap) {
    auto& store = QMUpdate::defaults();
    struct Case {
        const char* name;
        std::optional<platform::DefaultsValue> to, at;
        std::string trace;
        std::vector<std::string> just;
        std::optional<int64_t> count;  // the stored count afterwards
    };
    // The start time SetUp gave the virtual clock. No case here advances it, so stored times are
    // measured against it.
    const double now = 1'800'000'000.0;
    const Case cases[] = {
        {"took", platform::DefaultsValue::string("1.5.0"), platform::DefaultsValue::real(now - 7.44),
         "running v1.5.0 after a swap; update took 7.4 s (swap start to this launch)", {"1.5.0"}, std::nullopt},
        {"took, start 0", platform::DefaultsValue::string("1.5.0"), platform::DefaultsValue::real(0),
         "running v1.5.0 after a swap; update took (swap start not recorded)", {"1.5.0"}, std::nullopt},
        {"took, start in the future", platform::DefaultsValue::string("1.5.0"), platform::DefaultsValue::real(now + 50),
         "update took (swap start not recorded)", {"1.5.0"}, std::nullopt},
        {"took, start as text", platform::DefaultsValue::string("1.5.0"), platform::DefaultsValue::string("soon"),
         "update took (swap start not recorded)", {"1.5.0"}, std::nullopt},
        {"not taken", platform::DefaultsValue::string("1.6.0"), platform::DefaultsValue::real(now - 3),
         "swap to v1.6.0 did not take (attempt 1 of 3); still running v1.5.0", {}, 1},
        {"not taken again", platform::DefaultsValue::string("1.6.0"), std::nullopt,
         "swap to v1.6.0 did not take (attempt 2 of 3); still running v1.5.0", {}, 2},
        {"not taken a third time", platform::DefaultsValue::string("1.6.0"), std::nullopt,
         "swap to v1.6.0 did not take (attempt 3 of 3); still running v1.5.0", {}, 3},
        {"another version", platform::DefaultsValue::string("1.7.0"), std::nullopt,
         "swap to v1.7.0 did not take (attempt 1 of 3); still running v1.5.0", {}, 1},
        {"an empty version", platform::DefaultsValue::string(""), std::nullopt, "", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmupdateReset();
        justUpdated.clear(), statuses.clear();
        // Restarting the capture keeps each row's log check to that row's start alone.
        platform::Log::stopCapture();
        platform::Log::startCapture();
        if (c.to) store.set(QMUpdate::kJustUpdatedTo, *c.to);
        if (c.at) store.set(QMUpdate::kJustUpdatedAt, *c.at);
        QMUpdate::start();
        // Runs what start posted to the main loop, where onJustUpdated and the status hooks fire.
        platform::RunLoop::main().drainPosted();
        if (!c.trace.empty()) {
            EXPECT_TRUE(logged(c.trace));
        }
        EXPECT_EQ(justUpdated, c.just);
        // Start clears both keys in every row, whatever they held.
        EXPECT_FALSE(store.object(QMUpdate::kJustUpdatedTo));
        EXPECT_FALSE(store.object(QMUpdate::kJustUpdatedAt));
        EXPECT_EQ(store.integer(QMUpdate::kSwapFailCount), c.count);
        // Only the third failed attempt at one version posts the paused status.
        const bool paused = std::string(c.name) == "not taken a third time";
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(),
                             "v1.6.0 could not be installed after 3 attempts. Automatic retries are paused"),
                  paused ? 1 : 0);
    }
}

}  // namespace

namespace {

// A datagram to every socket in the messages folder, sent by another process (python), optionally
// with a payload that is not the name.
int sendFromAnotherProcess(const std::string& payload) {
    // The Python script sends the payload as one datagram to every entry in the messages folder.
    // The function returns the interpreter's exit status, or -1 if it did not start.
    const std::string script =
        "import os, socket, sys\n"
        "d = sys.argv[1]\n"
        "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
        "for f in os.listdir(d):\n"
        "    s.sendto(os.fsencode(sys.argv[2]), os.path.join(d, f))\n";
    const auto r = platform::Process::run("/usr/bin/python3", {"-c", script, platform::LocalMessages::folder(), payload});
    return r.started ? r.status : -1;
}

TEST_F(Check, ACheckRequestFromAnotherProcessOfThisUserStartsAnAutomaticCheck) {
    QMUpdate::defaults().setBool(QMUpdate::kAutoDownload, false);
    QMUpdate::start();
    const double began = platform::Clock::monotonic();
    // Garbage and another app's name are not a request.
    ASSERT_EQ(sendFromAnotherProcess("\xff\x01 not a name"), 0);
    ASSERT_EQ(sendFromAnotherProcess("qmupdate.other.checkForUpdates"), 0);
    // The real request, posted by a second process.
    ASSERT_EQ(sendFromAnotherProcess(QMUpdate::backgroundCheckNotification()), 0);
    // The request comes from a real socket, so the main loop runs until the log shows it, for up
    // to 30.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([] { return logged("background check requested by notification"); }, 30));
    settle();
    EXPECT_EQ(loggedCount("background check requested by notification"), 1);
    EXPECT_TRUE(logged("check started (interactive=false"));
    EXPECT_TRUE(notices.empty());
    // Posting from this process reaches the same observer.
    EXPECT_EQ(platform::LocalMessages::post(QMUpdate::backgroundCheckNotification()), 1u);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [] { return loggedCount("background check requested by notification") == 2; }, 30));
    settle();
    EXPECT_EQ(loggedCount("check started (interactive=false"), 2);
    // Less time has passed than the first check's delay, so the two checks cannot have come from
    // the start's timer.
    EXPECT_LT(platform::Clock::monotonic() - began, QMUpdate::kFirstCheckDelay) << "the checks came from the requests";
    // Once the updater stops listening, nothing hears it and its socket is gone.
    QMUpdate::resetForTesting();
    EXPECT_EQ(platform::LocalMessages::post(QMUpdate::backgroundCheckNotification()), 0u);
}

}  // namespace

namespace {

// Every process whose executable is the file at `exe`.
std::vector<pid_t> processesOf(const std::string& exe) {
    // Scans the numeric entries of /proc and matches each process's exe link target to `exe` by
    // device and inode. An entry that cannot be stat'd is skipped, and so is everything if `exe`
    // itself cannot be.
    std::vector<pid_t> out;
    struct stat want {};
    if (::stat(exe.c_str(), &want) != 0) return out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat got {};
        if (::stat((entry.path() / "exe").c_str(), &got) == 0 && got.st_dev == want.st_dev && got.st_ino == want.st_ino)
            out.push_back(std::stoi(name));
    }
    return out;
}

TEST_F(Check, OneUpdateEndToEndThroughTheRealSwapScript) {
    // The Mac tools the script runs, and an "open" that records its arguments and starts the bundle.
    for (const char* tool : {platform::Tools::kPlistBuddy, platform::Tools::kDefaults, platform::Tools::kLaunchctl}) {
        const std::string at = platform::Tools::mappedPath(tool);
        platform::Files::makeDirs(platform::Paths::parent(at));
        platform::Files::remove(at);
        ASSERT_EQ(::symlink(MURMELO_MACTOOLS, at.c_str()), 0) << at;
    }
    const std::string openLog = work + "/open.log", openTool = work + "/open";
    platform::Files::atomicWrite(openTool,
                                 "#!/bin/sh\n"
                                 "for last; do :; done\n"
                                 "printf '%s\\n' \"$*\" >> " + QMUpdate::shellQuote(openLog) + "\n"
                                 "\"$last/Contents/MacOS/Murmelo\" 300 </dev/null >/dev/null 2>&1 &\n"
                                 "exit 0\n",
                                 0755);
    ::setenv("MURMELO_OPEN_TOOL", openTool.c_str(), 1);
    // Short poll and pause times keep the real swap script's waits brief.
    QMUpdate::SwapTimings fast;
    fast.poll = 0.05;
    fast.failedOpenPause = 0.05;
    QMUpdate::setSwapTimingsForTesting(fast);

    // The running copy: a child started from the installed bundle, named to the updater.
    const std::string exe = installed + "/Contents/MacOS/Murmelo";
    // The installed bundle gets a real program, and a child is spawned from it, so the swap has a
    // live process to wait on.
    platform::Files::atomicWrite(exe, platform::Files::read("/bin/sleep").value_or(""), 0755);
    pid_t copy = 0;
    const char* argv[] = {exe.c_str(), "300", nullptr};
    ASSERT_EQ(::posix_spawn(&copy, exe.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    QMUpdate::setTargetBundlePath(installed);
    QMUpdate::setTargetPID(copy);
    // Resetting the hook restores the real swap in place of the fixture's recorder.
    QMUpdate::startSwap.reset();  // the real swap
    std::optional<int> exited;
    // The exit is replaced so the quit it asks for is only recorded, not performed on the test
    // process.
    QMUpdate::exitProcess.set([&](int code) { exited = code; });

    check(false);
    EXPECT_EQ(statuses.back(), "installing v1.6.0\u2026");
    const auto shim = QMUpdate::lastShimPid();
    ASSERT_TRUE(shim);
    // The app is asked to quit; it ends through the replaceable exit after the grace time.
    platform::Clock::advance(QMUpdate::kQuitGrace);
    EXPECT_EQ(exited, 0);
    ::kill(copy, SIGTERM);
    ::waitpid(copy, nullptr, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(*shim, &status, 0), *shim);
    // The shim ended on its own with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const auto info = platform::PropertyList::parse(platform::Files::read(installed + "/Contents/Info.plist").value_or(""));
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["CFBundleShortVersionString"], "1.6.0");
    EXPECT_NE(platform::Files::read(openLog).value_or("").find(installed), std::string::npos) << "the new build was opened";
    EXPECT_EQ(QMUpdate::defaults().string(QMUpdate::kJustUpdatedTo), "1.6.0");
    QMUpdate::logQ().flush();
    // The updater's log file holds lines from both the app and the shim.
    const std::string log = platform::Files::read(QMUpdate::logPath()).value_or("");
    EXPECT_NE(log.find(" app: installing v1.6.0"), std::string::npos) << log;
    EXPECT_NE(log.find(" shim: "), std::string::npos) << log;

    // The relaunched build now lives at the same executable path, so it is found by that file's
    // inode and killed.
    for (const pid_t pid : processesOf(exe)) ::kill(pid, SIGKILL);  // the relaunched build
    ::unsetenv("MURMELO_OPEN_TOOL");
    QMUpdate::setSwapTimingsForTesting(QMUpdate::SwapTimings{});
}

}  // namespace

// ---- a held build is never taken away by a later check ----

namespace {

// Every entry under `root` with its kind and, for a file, its bytes.
std::map<std::string, std::string> treeOf(const std::string& root) {
    namespace fs = std::filesystem;
    // Maps each relative path to "folder", "link <target>" or "file <bytes>". Comparing two maps
    // therefore compares whole trees byte for byte. An error ends the walk, and a missing root
    // gives an empty map.
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().lexically_relative(root).string();
        if (it->is_symlink()) entries[name] = "link " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) entries[name] = "folder";
        else entries[name] = "file " + platform::Files::read(it->path().string()).value_or("(unreadable)");
    }
    return entries;
}

// Fills only version and build; the tests pass the result to stagingFolder to find where that
// build is staged.
QMUpdate::Appcast entryOf(const std::string& version, int64_t build) {
    QMUpdate::Appcast e;
    e.version = version;
    e.build = build;
    return e;
}

}  // namespace

// HeldBuild holds 1.6.0 (70) as a pending update and then checks again. It compares the staged
// folder with the snapshot taken when the build was held.
class HeldBuild : public Check {
public:
    std::string held, heldFolder;
    std::map<std::string, std::string> heldTree;

    void SetUp() override {
        Check::SetUp();
        heldFolder = QMUpdate::stagingFolder(entryOf("1.6.0", 70));
        held = heldFolder + "/Murmelo.app";
    }
    // 1.6.0 (70) downloaded, verified and held: automatic install is off, or live work holds it.
    void holdIt(bool liveWork) {
        // With live work, the hold is the live-work one, which arms the retry. Otherwise automatic
        // install is off and the build simply waits, ready.
        if (liveWork) {
            QMUpdate::defaults().remove(QMUpdate::kAutoInstall);
            QMUpdate::mustNotInstallNow.set([] { return true; });
        } else {
            QMUpdate::setAutoInstall(false);
        }
        check(false);
        ASSERT_TRUE(QMUpdate::hasPendingUpdate());
        ASSERT_EQ(QMUpdate::pendingUpdateVersion(), "1.6.0");
        // The snapshot every later comparison uses, taken only once the bundle's executable is
        // known to be in it.
        heldTree = treeOf(heldFolder);
        ASSERT_TRUE(heldTree.count("Murmelo.app/Contents/MacOS/Murmelo")) << "the held build is whole";
        statuses.clear(), announced.clear();
    }
    int archiveRequests() const {
        int n = 0;
        // Counts only archive requests, so the feed read and any other path are left out.
        for (const auto& r : server.requests()) n += r.path == "/builds/m.zip";
        return n;
    }
    // Still pending, with its folder byte for byte as it was held.
    void expectHeldIntact() {
        EXPECT_TRUE(QMUpdate::hasPendingUpdate());
        EXPECT_EQ(QMUpdate::pendingUpdateVersion(), "1.6.0");
        EXPECT_EQ(treeOf(heldFolder), heldTree);
    }
};

TEST_F(HeldBuild, ASecondCheckOfTheSameBuildDownloadsNothingAndKeepsItWhateverTheArchiveWouldAnswer) {
    const std::string holding = "v1.6.0 ready. Holding while this Mac is in use";
    const struct {
        const char* name;
        std::optional<LoopbackServer::Answer> archive;  // none: as it was
        bool wrongDigest, liveWork;
        std::string heldStatus;
        bool announcedAgain;
    } cases[] = {
        {"the archive still there", std::nullopt, false, false, "v1.6.0 ready to install", true},
        {"the archive answers 500", LoopbackServer::Answer::withStatus(500), false, true, holding, true},
        {"the feed's digest no longer matches", std::nullopt, true, false, "v1.6.0 ready to install", true},
    };
    // Each row reinstates the working archive and the base feed before holding, since the previous
    // row left a 500 answer or a bad digest behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmupdateReset();
        swaps.clear();
        server.on("/builds/m.zip", LoopbackServer::Answer::ok(archive));
        offer("1.6.0", 70);
        holdIt(c.liveWork);
        const int before = archiveRequests();
        if (c.archive) server.on("/builds/m.zip", *c.archive);
        if (c.wrongDigest) offer("1.6.0", 70, {{"sha256", std::string(64, '0')}});

        // The second check finds the same build held. It downloads nothing, repeats the held
        // status and the announcement, and leaves the folder untouched, even when the archive
        // answers 500 or the feed's digest changed.
        check(false);
        EXPECT_EQ(archiveRequests(), before) << "nothing downloaded";
        expectHeldIntact();
        EXPECT_EQ(statuses, std::vector<std::string>{c.heldStatus}) << "no download status, and the held build's own";
        EXPECT_EQ(announced, std::vector<std::string>{"1.6.0"});
        EXPECT_EQ(QMUpdate::isLiveWorkRetryArmed(), c.liveWork) << "the held retry goes on as before";
        EXPECT_TRUE(swaps.empty());
        QMUpdate::claimPending();
        platform::Clock::advance(QMUpdate::liveWorkRetryInterval());  // the armed retry finds nothing
        QMUpdate::q().flush();
    }
}

TEST_F(HeldBuild, OnceNothingHoldsItTheCheckInstallsTheKeptBuildAndAFailedStartGivesItBack) {
    holdIt(true);
    const int before = archiveRequests();
    QMUpdate::mustNotInstallNow.set([] { return false; });
    // The first swap start throws and the second goes through. Inside the hook the update is
    // already claimed, which the EXPECT checks.
    std::deque<bool> failures{true, false};
    QMUpdate::startSwap.set([&](const std::string& staged, bool relaunch, bool foreground,
                                const std::optional<std::string>& mark) {
        swaps.push_back({staged, relaunch, foreground, mark});
        EXPECT_FALSE(QMUpdate::hasPendingUpdate()) << "claimed while it is handed over";
        const bool fail = failures.front();
        failures.pop_front();
        if (fail) throw QMUpdate::err("the shim could not start");
    });

    check(false);
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0].staged, held);
    // After the failed start the build is pending again with its folder unchanged; the second
    // check hands the same path over without downloading.
    expectHeldIntact();  // the failed start gave it back

    check(false);
    ASSERT_EQ(swaps.size(), 2u);
    EXPECT_EQ(swaps[1].staged, held);
    EXPECT_FALSE(QMUpdate::hasPendingUpdate()) << "handed over";
    EXPECT_EQ(archiveRequests(), before);
}

TEST_F(HeldBuild, AHeldBuildWhoseFolderIsIncompleteIsDroppedBeforeTheCheckDownloadsAgain) {
    holdIt(false);
    // Removing the executable leaves the held folder incomplete. The check drops it and downloads
    // again, and the 500 answer then leaves nothing pending.
    platform::Files::remove(held + "/Contents/MacOS/Murmelo");
    const int before = archiveRequests();
    server.on("/builds/m.zip", LoopbackServer::Answer::withStatus(500));
    check(false);
    EXPECT_EQ(archiveRequests(), before + 1);
    EXPECT_FALSE(QMUpdate::hasPendingUpdate()) << "no update is offered whose folder cannot install";
    EXPECT_TRUE(logged("the held build at " + held + " is gone or incomplete; dropped"));

    // Gone altogether, then downloaded again: held and whole.
    platform::Files::removeTree(heldFolder);
    server.on("/builds/m.zip", LoopbackServer::Answer::ok(archive));
    check(false);
    EXPECT_TRUE(QMUpdate::hasPendingUpdate());
    EXPECT_EQ(treeOf(heldFolder), heldTree);
}

TEST_F(HeldBuild, ANewerBuildThatFailsLeavesTheHeldOneAndOneThatVerifiesTakesItsPlace) {
    holdIt(false);
    const std::string newerFolder = QMUpdate::stagingFolder(entryOf("1.7.0", 80));
    // A newer 1.7.0 that fails, by a 500 answer or a wrong digest, leaves the held 1.6.0 and its
    // folder as they were, and no 1.7.0 folder remains.
    for (const char* failure : {"500", "digest"}) {
        SCOPED_TRACE(failure);
        if (std::string(failure) == "500") {
            server.on("/builds/m.zip", LoopbackServer::Answer::withStatus(500));
            offer("1.7.0", 80);
        } else {
            server.on("/builds/m.zip", LoopbackServer::Answer::ok(archive));
            offer("1.7.0", 80, {{"sha256", std::string(64, '0')}});
        }
        check(false);
        EXPECT_NE(statuses.back().find("v1.7.0 failed: "), std::string::npos) << statuses.back();
        expectHeldIntact();
        EXPECT_FALSE(std::filesystem::exists(newerFolder)) << "nothing of the refused build is left";
    }
    // Nothing the downloads worked in is left beside the staging folders either.
    for (const auto& name : platform::Files::list(platform::Paths::temporaryDirectory()))
        EXPECT_EQ(name.find(".download-"), std::string::npos) << name;

    server.on("/builds/m.zip", LoopbackServer::Answer::ok(archive));
    offer("1.7.0", 80);
    // Once 1.7.0 verifies it becomes the pending update, and the 1.6.0 folder it replaces is
    // removed.
    check(false);
    EXPECT_EQ(QMUpdate::pendingUpdateVersion(), "1.7.0");
    const auto claim = QMUpdate::claimPending();
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->staged, newerFolder + "/Murmelo.app");
    EXPECT_TRUE(treeOf(newerFolder).count("Murmelo.app/Contents/MacOS/Murmelo"));
    EXPECT_FALSE(std::filesystem::exists(heldFolder)) << "the replaced build is cleared away once the new one is pending";
}

TEST_F(HeldBuild, AQuitWhileADownloadUnpacksNeverHandsTheSwapTheFolderBeingWritten) {
    // An unpacker that says it started, then waits to be let go.
    const std::string started = work + "/unzip.started", go = work + "/unzip.go", unzip = work + "/unzip";
    platform::Files::atomicWrite(unzip,
                                 "#!/bin/sh\n: > " + QMUpdate::shellQuote(started) + "\nwhile [ ! -e " +
                                     QMUpdate::shellQuote(go) + " ]; do sleep 0.01; done\nexec /usr/bin/unzip \"$@\"\n",
                                 0755);
    // Resets the unzip path when the test leaves scope, even after a failed ASSERT.
    struct Restore {
        ~Restore() { platform::Tools::setUnzipPath(std::nullopt); }
    } restore;
    const struct {
        const char* name;
        bool sameBuildIncomplete;  // else a newer build downloads beside the held one
        bool handsOverHeld;
        std::string pendingAfter;
    } cases[] = {
        {"a newer build unpacks beside the held one", false, true, "1.7.0"},
        {"the held build, found incomplete, unpacks again", true, false, "1.6.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmupdateReset();
        swaps.clear();
        platform::Files::remove(started);
        platform::Files::remove(go);
        // The default unzip is used while holdIt downloads, so that download does not wait on the
        // gate.
        platform::Tools::setUnzipPath(std::nullopt);
        offer("1.6.0", 70);
        holdIt(false);
        // Either the held build is broken so it unpacks again under its own name, or the feed
        // moves to 1.7.0 so a newer build unpacks beside it.
        if (c.sameBuildIncomplete) {
            platform::Files::remove(held + "/Contents/MacOS/Murmelo");
        } else {
            offer("1.7.0", 80);
        }
        const auto before = treeOf(heldFolder);
        platform::Tools::setUnzipPath(unzip);

        QMUpdate::checkNow(false);
        // Real time, bounded: the unpacker is a process of its own.
        for (int i = 0; i < 6000 && !std::filesystem::exists(started); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(started)) << "the download reached its unpacking";

        // The quit comes while the download is blocked in unzip. A whole held build is handed over
        // with no relaunch; a folder being unpacked again is not.
        QMUpdate::installPendingOnQuitIfAny();
        if (c.handsOverHeld) {
            ASSERT_EQ(swaps.size(), 1u);
            EXPECT_EQ(swaps[0].staged, held);
            EXPECT_FALSE(swaps[0].relaunch);
        } else {
            EXPECT_TRUE(swaps.empty()) << "nothing whole is pending while the download runs";
        }
        EXPECT_EQ(treeOf(heldFolder), before) << "nothing writes under the held build's name while it unpacks";

        // Creating `go` lets the unpacker finish. The download then verifies and becomes the
        // pending update.
        platform::Files::atomicWrite(go, "");
        settle();
        EXPECT_EQ(QMUpdate::pendingUpdateVersion(), c.pendingAfter) << "the download verified and waits";
        if (c.handsOverHeld) {
            // The folder of the build handed to the swap is left as it was, even though a newer
            // one is now pending.
            EXPECT_EQ(treeOf(heldFolder), before) << "the build handed to the swap is not cleared away under it";
        } else {
            EXPECT_EQ(treeOf(heldFolder), heldTree) << "staged whole under its name once verified";
        }
    }
}
