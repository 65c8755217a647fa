// Text for a remote viewer is pasted across, and its clipboard waits until the viewer has read it.
#include "DeliveryFixture.h"

#include "core/Stats.h"
#include "delivery/Injector.h"
#include "delivery/PasteRestore.h"
#include "input/RemoteSeat.h"
#include "platform/Files.h"

using murmelo::InjectionMode;
using murmelo::Injector;
namespace RemoteSeat = murmelo::RemoteSeat;

// The table pins the readiness rule. At 6 s the wait is over with no answers at all, but not at
// 5.99 s. Before that it needs at least 1 s elapsed, at least two answers and elapsed minus last
// of at least 0.25. So 1.0 s with a last of 0.75 is ready while 0.8 is not, and 0.9 s is not ready
// even with five answers.
TEST(RemoteSeatWait, ReadinessRule) {
    struct Case {
        double elapsed;
        int answers;
        std::optional<double> last;
        bool ready;
    };
    const std::vector<Case> cases{
        {6.0, 0, std::nullopt, true}, {0.9, 5, 0.1, false}, {1.0, 2, 0.8, false}, {1.1, 2, 0.8, true},
        {2.0, 1, 1.0, false},         {2.0, 2, std::nullopt, false}, {1.0, 2, 0.75, true}, {5.99, 0, std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteSeat::RestoreWait::ready(c.elapsed, c.answers, c.last), c.ready)
            << c.elapsed << " s, " << c.answers << " answers";
}

// `isRemoteViewer` matches the viewer identifiers exactly, so a longer helper identifier and a
// missing one are refused. For `remoteDriven`, the second case shows the source value alone
// suffices without a name, and the third that the process name alone suffices. The last shows a
// zero first argument refuses even with that name.
TEST(RemoteSeatRule, ViewersAndInjectedKeys) {
    EXPECT_TRUE(RemoteSeat::isRemoteViewer(std::string("com.norvane.ternwickdesktop")));
    EXPECT_TRUE(RemoteSeat::isRemoteViewer(std::string("com.norvane.ternwick")));
    EXPECT_FALSE(RemoteSeat::isRemoteViewer(std::string("com.norvane.ternwick.helper")));
    EXPECT_FALSE(RemoteSeat::isRemoteViewer(std::nullopt));
    EXPECT_TRUE(RemoteSeat::remoteDriven(812, 0x544E574B, std::string("Ternwick Desktop")));
    EXPECT_TRUE(RemoteSeat::remoteDriven(812, 0x434F4845, std::nullopt));
    EXPECT_TRUE(RemoteSeat::remoteDriven(640, 0, std::string("screensharingd")));
    EXPECT_FALSE(RemoteSeat::remoteDriven(455, 0, std::string("Tavelin")));
    EXPECT_FALSE(RemoteSeat::remoteDriven(0, 0x544E574B, std::string("screensharingd")));
}

// `normalRestoreDelay` is a replaceable hook. A 1.0 s delay makes the selftest fail, and putting
// back `PasteRestore::delay` makes it pass. Stdout is captured across both runs, so the FAIL line
// from the first run is still found.
TEST(RemoteSeatRule, SelftestFailsWithoutTheRestoreDelayAndWithADelayTooLong) {
    testing::internal::CaptureStdout();
    RemoteSeat::normalRestoreDelay = [] { return 1.0; };
    EXPECT_FALSE(RemoteSeat::selftest());
    // The hook is left on the real restore delay for the tests after this one.
    RemoteSeat::normalRestoreDelay = [] { return Injector::PasteRestore::delay; };
    EXPECT_TRUE(RemoteSeat::selftest());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("FAIL remote-seat: restore stays inside Ternwick's restore window"), std::string::npos);
}

namespace {
// Waits for queued stat writes first, so the count includes the insert just made. A missing or
// undecodable file, or an absent id, reads as 0.
int64_t counted(const std::string& id) {
    murmelo::Stats::waitForQueue();
    const auto text = platform::Files::read(murmelo::Stats::currentFile());
    const auto store = text ? murmelo::Stats::decode(*text) : std::nullopt;
    if (!store) return 0;
    auto it = store->counts.find(id);
    return it == store->counts.end() ? 0 : it->second;
}
}  // namespace

// Each test starts with a field in front inside the viewer and "old clipboard" copied by the
// person, so `restored()` holds only once that earlier content is back.
class RemotePaste : public DeliveryTest {
protected:
    pid_t viewer = 0;
    platform::AX::Element field;
    void SetUp() override {
        DeliveryTest::SetUp();
        field = frontField("com.norvane.ternwickdesktop");
        viewer = field.pid;
        general()->personCopies("old clipboard");
    }
    bool restored() { return clipboard() == "old clipboard"; }
};

// Type mode still goes out to the viewer as one cmd-v paste. Because the viewer answers, the
// restore comes at the 1 s minimum, within a 0.15 s margin.
TEST_F(RemotePaste, TypeModeStillPastesAndAnsweringViewerIsRestoredAfterOneSecond) {
    Injector::insert("hello remote", InjectionMode::type);
    EXPECT_EQ(platform::EventsScript::postedLog(), (std::vector<std::string>{"cmd-v"}));
    EXPECT_EQ(text(field), "hello remote");
    EXPECT_TRUE(Injector::hasPendingRemote());
    // The result is read as the seconds until `restored()` held, with 7 s as the ceiling.
    const double took = runUntil([&] { return restored(); }, 7);
    EXPECT_GE(took, 1.0);
    EXPECT_LE(took, 1.15);
    EXPECT_FALSE(Injector::hasPendingRemote());
    EXPECT_EQ(counted("injection.ternwick.pasted"), 1);
}

TEST_F(RemotePaste, BusyViewerIsRestoredAtTheCap) {
    // With every probe this slow the viewer never answers in time, so the restore falls to the 6 s
    // cap.
    platform::AX::Script::setLatency(viewer, 30);  // every probe ends with -25204 after 0.5 s
    Injector::insert("hello remote", InjectionMode::paste);
    const double took = runUntil([&] { return restored(); }, 8);
    EXPECT_GE(took, 6.0);
    EXPECT_LE(took, 6.7);
}

TEST_F(RemotePaste, ViewerThatQuitsLeavesOnlyTheMinimum) {
    platform::AX::Script::setLatency(viewer, 30);
    Injector::insert("hello remote", InjectionMode::paste);
    // A quit viewer has no process left to probe, so only the 1 s minimum is waited.
    platform::RunningApps::terminate(viewer);
    const double took = runUntil([&] { return restored(); }, 8);
    EXPECT_GE(took, 1.0);
    EXPECT_LE(took, 1.15);
}

TEST_F(RemotePaste, SecondPasteBeforeTheFirstRestoreKeepsTheOriginalClipboard) {
    Injector::insert("first ", InjectionMode::paste);
    // Draining the serial queue after 0.3 s runs the first paste's queued work before the second
    // paste is made.
    platform::Clock::advance(0.3);
    platform::SerialQueue::drainAll();
    // The second wait is timed from here, its own paste.
    const double second = platform::Clock::monotonic();
    Injector::insert("second", InjectionMode::paste);
    EXPECT_EQ(text(field), "first second");
    EXPECT_EQ(clipboard(), "second");
    // The first wait ends and its restore finds the pasteboard moved on: the second text stays.
    runUntil([] { return false; }, 1.0);
    EXPECT_EQ(clipboard(), "second");
    EXPECT_TRUE(Injector::hasPendingRemote());
    // What comes back is the person's clipboard, not "first ".
    ASSERT_GE(runUntil([&] { return restored(); }, 7), 0);
    // The second wait queues behind the first, but its time counts from its own paste.
    const double took = platform::Clock::monotonic() - second;
    EXPECT_GE(took, 1.0);
    EXPECT_LE(took, 1.5);
    EXPECT_FALSE(Injector::hasPendingRemote());
}

TEST_F(RemotePaste, ProtectedClipboardSendsTheTextToUndelivered) {
    // The person's clipboard carries a concealed-type marker next to its text.
    general()->personWrites({{{platform::Pasteboard::typeString, "pw"}, {platform::Pasteboard::typeConcealed, ""}}});
    Injector::insert("words for the card", InjectionMode::type);
    EXPECT_TRUE(platform::EventsScript::posted().empty()) << "nothing is typed into the viewer";
    EXPECT_EQ(text(field), "");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].name, "MurmeloInjectorInserted");
    EXPECT_EQ(notes[1].name, "MurmeloInjectorUndelivered");
    EXPECT_EQ(notes[1].object, "words for the card");
    EXPECT_FALSE(Injector::hasPendingRemote());
    EXPECT_EQ(counted("injection.ternwick.protected"), 1);
    EXPECT_EQ(counted("injection.ternwick.pasted"), 0);
}

TEST_F(RemotePaste, ViewerNotInFrontAnyMoreWaitsTheMinimum) {
    // This paste is made with the viewer in front, so its wait has a process to watch.
    Injector::pasteIntoRemoteViewer("late");
    // A paste made while no viewer is in front has no process to watch.
    platform::Workspace::Script::clearFront();
    Injector::pasteIntoRemoteViewer("later");
    // Its wait starts once the first one's body went out (about 1.0 s), then needs one poll.
    const double took = runUntil([&] { return restored(); }, 8);
    EXPECT_GE(took, 1.0);
    // The extra 0.1 s over the other minimum cases leaves room for the one poll after the first
    // wait's body.
    EXPECT_LE(took, 1.25);
}
