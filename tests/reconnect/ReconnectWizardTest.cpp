// The reconnect controller on the stand-in desktop with scripted connections: what each launch writes
// to the device record, when the window opens and comes forward, what closing it acknowledges, the
// events, and the command-line render with its failure lines.
#include "reconnect/QMDeviceMove.h"
#include "reconnect/QMReconnectWizard.h"
#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using murmelo::QMDeviceMove;
using murmelo::QMReconnectItem;
using murmelo::QMReconnectStatus;
using murmelo::QMReconnectWizard;
namespace fs = std::filesystem;

namespace {

// A connection whose check reads a flag the test sets.
struct Connection {
    std::string id;
    bool connected = false;
    bool optional = false;
    // The check captures `this` and reads `connected` each time it runs, so changing the flag
    // changes the next refresh's answer. A connected row reports the label "<id> on". The
    // Connection must outlive the item it returns, which holds for fixture members.
    QMReconnectItem item() {
        return QMReconnectItem{.id = id, .title = id, .isOptional = optional,
                               .check = [this](auto done) {
                                   done(connected ? QMReconnectStatus::connected(id + " on") : QMReconnectStatus::needsAction());
                               },
                               .action = [](auto done) { done(); }};
    }
};

class ReconnectWizard : public testing::Test {
protected:
    // The virtual clock makes lastSeen predictable. Each test gets a directory named by process id
    // and test name, and the record path points into it. The UUID and computer name are fixed, the
    // app is regular and active, and events are collected only after the wizard is reset.
    void SetUp() override {
        platform::Clock::useVirtual();
        dir = fs::temp_directory_path() / ("reconnect-wizard-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing the directory first means a record left by an earlier run with the same id and
        // name cannot be read as a previous device.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Every record load and save in these tests goes to this file, not to the real application
        // record.
        QMDeviceMove::recordURLOverride = (dir / "device.json").string();
        platform::System::setPlatformUUID("UUID-THIS-MAC");
        platform::System::setComputerName("Ilse's iMac");
        platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::regular);
        platform::Application::shared().activate();
        QMReconnectWizard::resetForTests();
        QMReconnectWizard::onEvent = [this](const std::string& e) { events.push_back(e); };
    }
    // The wizard is reset and posted work is drained while the override still points here; only
    // then is the override cleared and the directory removed.
    void TearDown() override {
        QMReconnectWizard::resetForTests();
        settle();
        QMDeviceMove::recordURLOverride.reset();
        platform::System::setPlatformUUID(std::nullopt);
        platform::System::setComputerName(std::nullopt);
        platform::Clock::useReal();
        fs::remove_all(dir);
    }
    // Runs everything posted to the main run loop. Tests call it after any step whose effect is
    // posted, such as a window being shown or closed.
    static void settle() { platform::RunLoop::main().drainPosted(); }
    // Each launch configures ax and mic as required connections and extra as optional.
    void launch() {
        QMReconnectWizard::configure({"Murmelo", "murmelo"}, [](bool) { return platform::Color::controlAccent(); },
                                     {ax.item(), mic.item(), extra.item()});
    }
    // A record written by another Mac.
    void movedFrom(std::optional<std::string> name, std::map<std::string, std::string> labels = {}) {
        QMDeviceMove::Record r;
        r.fingerprint = QMDeviceMove::fingerprint("UUID-OTHER-MAC", "murmelo");
        r.deviceName = std::move(name);
        r.lastSeen = 1'700'000'000;
        r.lastConnected = std::move(labels);
        QMDeviceMove::save(r, "murmelo");
    }
    std::optional<QMDeviceMove::Record> stored() const { return QMDeviceMove::load("murmelo"); }
    // The fingerprint that a record written on this device should carry.
    std::string thisMac() const { return QMDeviceMove::fingerprint("UUID-THIS-MAC", "murmelo"); }
    int count(const std::string& e) const { return int(std::count(events.begin(), events.end(), e)); }

    fs::path dir;
    std::vector<std::string> events;
    // extra is not connected and is optional.
    Connection ax{"ax"}, mic{"mic"}, extra{"extra", false, true};
};

TEST_F(ReconnectWizard, FirstLaunchWritesTheRecordAndOpensNothing) {
    launch();
    auto r = stored();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fingerprint, thisMac());
    EXPECT_EQ(r->deviceName, "Ilse's iMac");
    EXPECT_EQ(r->lastSeen, platform::Clock::now());
    // Nothing was connected at the first launch, so there are no stored labels.
    EXPECT_TRUE(r->lastConnected.empty());
    EXPECT_FALSE(QMReconnectWizard::presentIfMoved());
    settle();
    EXPECT_EQ(QMReconnectWizard::window, nullptr);
    EXPECT_TRUE(events.empty());
}

TEST_F(ReconnectWizard, SameMacRewritesLastSeenAndMergesLabels) {
    launch();  // first run
    // ax connects before the second launch, while mic stays off.
    ax.connected = true;
    {
        auto r = *stored();
        // Makes it look as if mic was on when the record was last written.
        r.lastConnected = {{"mic", "Microphone was on"}};
        QMDeviceMove::save(r, "murmelo");
    }
    // Moving the clock on an hour makes a rewritten lastSeen differ from the first one.
    platform::Clock::advance(3600);
    launch();
    EXPECT_FALSE(QMReconnectWizard::presentIfMoved());
    settle();
    EXPECT_EQ(QMReconnectWizard::window, nullptr);
    const auto r = stored();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lastSeen, platform::Clock::now());
    // The disconnected microphone keeps the label it last had.
    EXPECT_EQ(r->lastConnected, (std::map<std::string, std::string>{{"ax", "ax on"}, {"mic", "Microphone was on"}}));
}

TEST_F(ReconnectWizard, MoveWithEverythingRequiredConnectedIsAcknowledgedWithoutAWindow) {
    ax.connected = mic.connected = true;  // the optional one is missing: it does not matter
    movedFrom("Jonas's MacBook Air");
    launch();
    // presentIfMoved reports the move even though no window opens.
    EXPECT_TRUE(QMReconnectWizard::presentIfMoved());
    settle();
    EXPECT_EQ(QMReconnectWizard::window, nullptr);
    // Only the all-clear event is emitted; no window means no shown event.
    EXPECT_EQ(events, std::vector<std::string>{"reconnect_all_clear"});
    EXPECT_EQ(stored()->fingerprint, thisMac());
    // The record now carries this device's fingerprint, so the next launch reads as the same
    // device.
    launch();
    EXPECT_EQ(QMReconnectWizard::pendingMove, QMDeviceMove::Result::sameDevice());
}

TEST_F(ReconnectWizard, MoveWhileInactiveBuildsTheWindowOffScreenAndTheNextActivationShowsIt) {
    movedFrom("Jonas's MacBook Air", {{"ax", "Allowed"}});
    launch();
    // Presenting while inactive builds the window but keeps it hidden until the next activation.
    platform::Application::shared().resignActive();
    EXPECT_TRUE(QMReconnectWizard::presentIfMoved());
    settle();
    auto* w = QMReconnectWizard::window;
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(QMReconnectWizard::model->movedFrom(), "Jonas's MacBook Air");
    const auto style = w->styleMask();
    using namespace platform::WindowStyle;
    // Titled, closable and full-size content, with no other style bits.
    EXPECT_EQ(style, titled | closable | fullSizeContentView);
    EXPECT_FALSE(w->isReleasedWhenClosed());
    EXPECT_DOUBLE_EQ(w->frame().width, 540);
    platform::Application::shared().activate();
    settle();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(count("reconnect_shown"), 1);
    // Quitting with the window open leaves the other Mac's fingerprint: the window returns next launch.
    EXPECT_NE(stored()->fingerprint, thisMac());
    launch();  // the next launch, the window never closed
    // Because the record still holds the other device's fingerprint, the move is pending again.
    EXPECT_EQ(QMReconnectWizard::pendingMove.kind(), QMDeviceMove::Result::Kind::moved);
}

TEST_F(ReconnectWizard, EverythingConnectedBeforeTheActivationFinishesTheWindowUnseen) {
    movedFrom("Jonas's MacBook Air");
    launch();
    platform::Application::shared().resignActive();
    ASSERT_TRUE(QMReconnectWizard::presentIfMoved());
    settle();
    auto* w = QMReconnectWizard::window;
    ASSERT_NE(w, nullptr);
    ax.connected = mic.connected = true;
    // Calls refresh directly, the way the poll would, while the window is still hidden.
    QMReconnectWizard::model->refresh();  // the poll's refresh
    settle();
    platform::Application::shared().activate();
    settle();
    // The activation finds everything connected, so the window is finished without being shown: it
    // emits done_all_clear and stores this device's fingerprint along with the new labels.
    EXPECT_EQ(QMReconnectWizard::window, nullptr);
    EXPECT_EQ(count("reconnect_done_all_clear"), 1);
    EXPECT_EQ(stored()->fingerprint, thisMac());
    EXPECT_EQ(stored()->lastConnected.at("ax"), "ax on");
}

TEST_F(ReconnectWizard, PresentTwiceKeepsOneWindowAndActivatesTheApp) {
    launch();
    // present(true) with no move opens the window for this device. Presenting again while inactive
    // reuses the same window, reactivates the app and emits shown a second time.
    QMReconnectWizard::present(true);
    settle();
    auto* first = QMReconnectWizard::window;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(QMReconnectWizard::model->movedFrom());  // the window for this Mac: "Connections"
    platform::Application::shared().resignActive();
    QMReconnectWizard::present(true);
    settle();
    EXPECT_EQ(QMReconnectWizard::window, first);
    EXPECT_TRUE(platform::Application::shared().isActive());
    EXPECT_EQ(count("reconnect_shown"), 2);
    int windows = 0;
    // first must appear exactly once among all the app's windows.
    for (auto* w : platform::AppWindows::all()) windows += w == first;
    EXPECT_EQ(windows, 1);
}

TEST_F(ReconnectWizard, TheCloseButtonRecordsAndEmitsNoDoneEventAndASecondCloseChangesNothing) {
    // The stored record has no device name, so movedFrom is empty even though this is a move.
    movedFrom(std::nullopt, {{"mic", "Microphone was on"}});  // a Mac that stored no name
    launch();
    ASSERT_TRUE(QMReconnectWizard::presentIfMoved());
    settle();
    auto* w = QMReconnectWizard::window;
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(QMReconnectWizard::model->movedFrom());
    // The close button acknowledges the move: the record gets this device's fingerprint and keeps
    // the stored mic label, but neither done event is emitted.
    w->performClose();
    settle();
    EXPECT_EQ(QMReconnectWizard::window, nullptr);
    EXPECT_EQ(QMReconnectWizard::model, nullptr);
    EXPECT_EQ(count("reconnect_done_pending") + count("reconnect_done_all_clear"), 0);
    const auto r = stored();
    EXPECT_EQ(r->fingerprint, thisMac());
    EXPECT_EQ(r->lastConnected.at("mic"), "Microphone was on");
    const auto before = *stored();
    platform::Clock::advance(10);
    // A teardown after the close, with the clock 10 seconds later, must leave the record exactly
    // as it was, including lastSeen.
    QMReconnectWizard::teardown();
    settle();
    EXPECT_EQ(*stored(), before);
    launch();
    EXPECT_FALSE(QMReconnectWizard::presentIfMoved());
}

TEST_F(ReconnectWizard, DoneEmitsItsEventAndTheActivationAfterwardsDoesNothing) {
    launch();
    QMReconnectWizard::present(true);
    settle();
    // finish acts like Done: nothing is connected, so it emits done_pending, and it clears the
    // window, the poll and the activation observer, so a later activation opens nothing.
    QMReconnectWizard::finish();
    settle();
    EXPECT_EQ(count("reconnect_done_pending"), 1);
    EXPECT_EQ(QMReconnectWizard::window, nullptr);
    EXPECT_FALSE(QMReconnectWizard::poll);
    EXPECT_FALSE(QMReconnectWizard::activeObserver);
    platform::Application::shared().resignActive();
    platform::Application::shared().activate();
    settle();
    EXPECT_EQ(QMReconnectWizard::window, nullptr);
}

TEST_F(ReconnectWizard, WithoutAPlatformIdentifierNothingIsWrittenAndTheMenuStillWorks) {
    // Without a UUID, a launch writes no record and reports no move, and the window still opens
    // and finishes from the menu without creating the file.
    platform::System::setPlatformUUID(std::nullopt);
    launch();
    EXPECT_FALSE(QMReconnectWizard::presentIfMoved());
    settle();
    EXPECT_FALSE(fs::exists(dir / "device.json"));
    QMReconnectWizard::present(true);
    settle();
    EXPECT_NE(QMReconnectWizard::window, nullptr);
    QMReconnectWizard::finish();
    settle();
    EXPECT_FALSE(fs::exists(dir / "device.json"));
}

TEST(ReconnectWizardRules, FrontAndActivation) {
    struct Case { bool a, b, front, activates; };
    // The app fronts on launch only when the first flag is false and the second is true.
    // Presenting activates whenever either flag is set.
    for (const auto& c : std::vector<Case>{{false, false, false, false}, {false, true, true, true},
                                           {true, false, false, true}, {true, true, false, true}}) {
        EXPECT_EQ(QMReconnectWizard::shouldFrontOnLaunch(c.a, c.b), c.front) << c.a << c.b;
        EXPECT_EQ(QMReconnectWizard::activatesOnPresent(c.a, c.b), c.activates) << c.a << c.b;
    }
}

class ReconnectWindowshot : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("reconnect-shot-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        // The directory is removed but not recreated, so the command must create any missing
        // folders itself.
        fs::remove_all(dir);
    }
    void TearDown() override {
        // One test turns drawn buttons off, so the flag is set back to true for the next test.
        QMReconnectWizard::windowshotDrawnButtons = true;
        fs::remove_all(dir);
    }
    std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    fs::path dir;
};

TEST_F(ReconnectWindowshot, WritesBothAppearancesIntoAFolderWithSpaces) {
    // Two folders that do not exist yet, one with a space in its name, are created along the
    // output path.
    const auto out = dir / "two words" / "deeper";
    std::ostringstream text;
    EXPECT_EQ(QMReconnectWizard::runWindowshotCLI(out.string(), std::nullopt, QMReconnectWizard::sampleMacName, text), 0);
    const auto l = lines(text.str());
    ASSERT_EQ(l.size(), 2u) << text.str();
    for (const std::string scheme : {"light", "dark"}) {
        const auto path = (out / ("reconnect-" + scheme + ".png")).string();
        EXPECT_GT(fs::file_size(path), 1000u);
        // Each line starts with "wrote <path> 540x", light first and then dark, and each file is
        // larger than 1000 bytes.
        EXPECT_EQ(l[scheme == "light" ? 0 : 1].rfind("wrote " + path + " 540x", 0), 0u) << l[0];
    }
}

TEST_F(ReconnectWindowshot, AFolderThatIsAFileFailsBothWrites) {
    fs::create_directories(dir);
    // A regular file where the folder should be makes both writes fail with status 1, and each
    // FAIL line carries the sandbox hint.
    std::ofstream(dir / "file") << "x";
    std::ostringstream text;
    EXPECT_EQ(QMReconnectWizard::runWindowshotCLI((dir / "file").string(), std::nullopt, "x", text), 1);
    const auto l = lines(text.str());
    ASSERT_EQ(l.size(), 2u) << text.str();
    for (const auto& line : l) {
        EXPECT_EQ(line.rfind("FAIL could not write ", 0), 0u) << line;
        EXPECT_NE(line.find("(a sandboxed app writes only inside ~/Library/Containers/<bundle id>/Data)"), std::string::npos);
    }
}

TEST_F(ReconnectWindowshot, NativeButtonsShowAsPlaceholderPixelsAndTheFileIsStillWritten) {
    // With native buttons, the light render's placeholder pixels give a FAIL line and status 1,
    // yet a wrote line follows and the dark PNG exists.
    QMReconnectWizard::windowshotDrawnButtons = false;
    std::ostringstream text;
    EXPECT_EQ(QMReconnectWizard::runWindowshotCLI(dir.string(), std::nullopt, "x", text), 1);
    const auto l = lines(text.str());
    ASSERT_EQ(l.size(), 4u) << text.str();
    EXPECT_EQ(l[0].rfind("FAIL light: ", 0), 0u) << l[0];
    EXPECT_NE(l[0].find(" pixels of the ImageRenderer placeholder (a view it cannot draw)"), std::string::npos);
    EXPECT_EQ(l[1].rfind("wrote ", 0), 0u);
    EXPECT_TRUE(fs::exists(dir / "reconnect-dark.png"));
}

TEST(ReconnectSampleRows, GoogleReadsConfirmAndAccessibilityWasPreviouslyAllowed) {
    const auto rows = QMReconnectWizard::sampleItems();
    // The model has a named previous device and a stored "Allowed" label for ax. Draining the main
    // loop makes sure the refresh's completion ran before anything is read.
    murmelo::QMReconnectModel model({"App", "app"}, rows, std::string("x"), {{"ax", "Allowed"}});
    bool done = false;
    model.refresh([&] { done = true; });
    platform::RunLoop::main().drainPosted();
    ASSERT_TRUE(done);
    ASSERT_EQ(rows.size(), 3u);
    // The second sample row's status reads "Confirm", while a needs-action status labelled
    // "Waiting" gives "Open".
    EXPECT_EQ(murmelo::QMReconnectView::buttonTitle(rows[1], model.statuses().at("google")), "Confirm");
    EXPECT_EQ(murmelo::QMReconnectView::buttonTitle(rows[1], QMReconnectStatus::needsAction("Waiting")), "Open");
    // The ax row's subtitle comes from the stored "Allowed" label, and the account row names the
    // sample account.
    EXPECT_EQ(model.subtitle(rows[2]), "Previously allowed");
    EXPECT_EQ(model.subtitle(rows[0]), std::string("Signed in with ") + QMReconnectWizard::sampleAccount);
}

}  // namespace
