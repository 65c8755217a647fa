// Option-Shift-W handed over: the move's note, console line and notice, the request notice's guards
// and the morning schedule's half-days.
#include "tests/app/launch/LaunchFixture.h"

#include "input/ZidorKey.h"
#include "platform/Files.h"
#include "platform/Privacy.h"
#include "tests/support/TestHome.h"
#include "window/MurmeloWindow.h"
#include "window/SettingsPane.h"

#include <QApplication>

namespace murmelo::test {
namespace {

class HandOver : public Launch {
protected:
    std::vector<std::string> changes;  // ZidorKey.changed objects, "(none)" for none
    platform::NotificationCenter::Token changedToken = 0;
    void SetUp() override {
        Launch::SetUp();
        changedToken = platform::NotificationCenter::defaultCenter().addObserver(
            ZidorKey::changed, [this](const platform::Notification& n) {
                changes.push_back(n.objectText().value_or("(none)"));
            });
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(changedToken);
        Launch::TearDown();
    }
    std::string menuText() const { return app->statusItem()->menu()->dump(); }
};

TEST_F(HandOver, AMoveShowsItsNoteAtOnceThenTheOutcomeAndPostsIt) {
    launch();
    app->moveZidorKey(true);
    EXPECT_TRUE(app->zidorKeyMoving());
    EXPECT_EQ(app->zidorKeyNote(), std::optional<std::string>("Moving Option-Shift-W to Murmelo…"));
    EXPECT_NE(menuText().find("Moving Option-Shift-W to Murmelo…"), std::string::npos);
    app->moveZidorKey(false);  // a second move while one runs is dropped
    EXPECT_EQ(app->zidorKeyNote(), std::optional<std::string>("Moving Option-Shift-W to Murmelo…"));
    // Zidor Flow's settings file is missing here: the move is refused, and ends like a done one.
    ASSERT_TRUE(advanceUntil([&] { return !app->zidorKeyMoving(); }, 30));
    EXPECT_EQ(app->zidorKeyNote(), std::optional<std::string>(ZidorKey::Text::unreadable));
    EXPECT_EQ(changes, std::vector<std::string>{ZidorKey::Text::unreadable});
    EXPECT_EQ(consoleWith("Murmelo: Zidor Flow"), std::vector<std::string>{std::string("Murmelo: ") + ZidorKey::Text::unreadable});
    EXPECT_NE(menuText().find(ZidorKey::Text::unreadable), std::string::npos);
}

TEST_F(HandOver, ARequestThatIsNotABooleanIsIgnoredAndOneForTheOwnerOnlyRefreshes) {
    launch();
    auto& centre = platform::NotificationCenter::defaultCenter();
    centre.post(ZidorKey::requested, std::string("yes"));
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(app->zidorKeyMoving());
    centre.post(ZidorKey::requested, false);  // Zidor Flow owns it already
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(changes, std::vector<std::string>{"(none)"});
    EXPECT_FALSE(app->zidorKeyMoving());
    centre.post(ZidorKey::requested, true);
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(app->zidorKeyMoving() || app->zidorKeyNote().has_value());
}

TEST_F(HandOver, TheToggleAndTheScheduleDoNothingDuringADictation) {
    platform::Defaults::standard().setString(ZidorKey::scheduleKey, "mornings");
    platform::Clock::setWallTime(1'800'000'000.0 - (1'800'000'000 % 86400) + 86400 + 9 * 3600);  // 09:00 UTC
    platform::EventsScript::setIdle(600);
    launch();
    app->session()->busy = true;
    app->toggleZidorKey();
    app->zidorKeyScheduleTick();
    EXPECT_FALSE(app->zidorKeyMoving());
    EXPECT_FALSE(app->zidorKeyNote().has_value());
    app->session()->busy = false;
}

TEST_F(HandOver, TheSettingsSwitchWaitsForTheApplicationsAnswer) {
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::granted);
    launch();
    SettingsPane pane(*app->mainWindow()->store(), SettingsPane::Section::settings);
    pane.show();
    QApplication::processEvents();
    const std::string standardOff = "Moves Zidor Flow's Option-Shift-W to Murmelo in one click, and back the same way.";
    auto text = [&] { return SettingsPane::optionShiftWText(pane.mirrors()); };
    auto flip = [&](bool on) {
        pane.flipOptionShiftW(on);
        EXPECT_EQ(text(), on ? "Moving Zidor Flow's key here…" : "Giving it back to Zidor Flow…");
    };
    auto drain = [] { platform::RunLoop::main().drainPosted(); };
    // Zidor Flow is not installed: the waiting text, then the refusal, and the switch goes back off.
    flip(true);
    drain();
    EXPECT_FALSE(app->zidorKeyMoving());
    EXPECT_FALSE(pane.mirrors().ownsOptionShiftW);
    EXPECT_EQ(text(), ZidorKey::Text::unreadable);
    // On then off at once: the second request matches the stored ownership and is answered without a
    // text, so the card settles on the standard text of the ownership that holds.
    flip(true);
    flip(false);
    drain();
    // The off request is answered first; the running move's refusal lands after it and holds.
    EXPECT_EQ(changes, (std::vector<std::string>{ZidorKey::Text::unreadable, "(none)", ZidorKey::Text::unreadable}));
    EXPECT_FALSE(pane.mirrors().ownsOptionShiftW);
    EXPECT_EQ(text(), ZidorKey::Text::unreadable);

    // Installed: the move runs until Zidor Flow's account sync has had its time.
    const std::string file = home() + "/zidor-settings.json";
    ASSERT_TRUE(platform::Files::atomicWrite(file, R"({"prefs":{"user":{"shortcuts":{"13+56+58":"popo"}}}})"));
    ZidorKey::environment().settingsFile = file;
    flip(true);
    drain();
    ASSERT_TRUE(app->zidorKeyMoving()) << (changes.empty() ? "" : changes.back());
    EXPECT_EQ(text(), "Moving Zidor Flow's key here…");
    // Back while the move runs: nothing new starts; the waiting text stays until the outcome.
    flip(false);
    drain();
    EXPECT_EQ(text(), "Giving it back to Zidor Flow…");
    ASSERT_TRUE(advanceUntil([&] { return !app->zidorKeyMoving(); }, 30));
    EXPECT_EQ(pane.mirrors().ownsOptionShiftW, ZidorKey::murmeloOwns());
    EXPECT_EQ(text(), changes.back());
    EXPECT_EQ(changes.back(), ZidorKey::Text::nowMurmelo);
    EXPECT_TRUE(pane.mirrors().ownsOptionShiftW);

    // A dictation running: answered at once, no move.
    const bool owns = ZidorKey::murmeloOwns();
    app->session()->busy = true;
    flip(!owns);
    drain();
    EXPECT_FALSE(app->zidorKeyMoving());
    EXPECT_EQ(pane.mirrors().ownsOptionShiftW, owns);
    EXPECT_EQ(text(), SettingsPane::optionShiftWText(SettingsPane::Mirrors::read()));
    app->session()->busy = false;
    ZidorKey::environment() = {};
}

TEST_F(HandOver, TheScheduleMovesOncePerHalfDayAndNotAfterAManualMove) {
    const double midnight = 1'800'000'000.0 - (1'800'000'000 % 86400) + 86400;
    struct Case {
        std::string schedule;
        double at;             // seconds after midnight UTC
        bool manualFirst;      // a manual move earlier in the same half-day
        bool moves;
    };
    for (const Case& c : {Case{"mornings", 9 * 3600, false, true}, Case{"mornings", 9 * 3600, true, false},
                          Case{"off", 9 * 3600, false, false}, Case{"", 9 * 3600, false, false},
                          Case{"mornings", 2 * 3600, false, false}}) {
        SCOPED_TRACE(c.schedule + " at " + std::to_string(c.at / 3600) + (c.manualFirst ? " after a manual move" : ""));
        auto& d = platform::Defaults::standard();
        d.remove(ZidorKey::appliedKey);
        d.setBool(ZidorKey::ownsKey, false);
        d.setString(ZidorKey::scheduleKey, c.schedule);
        platform::Clock::setWallTime(midnight + c.at);
        platform::EventsScript::setIdle(600);
        launch();
        if (c.manualFirst) {
            app->moveZidorKey(true);
            ASSERT_TRUE(advanceUntil([&] { return !app->zidorKeyMoving(); }, 30));
        }
        const auto noteBefore = app->zidorKeyNote();
        app->zidorKeyScheduleTick();
        EXPECT_EQ(app->zidorKeyMoving(), c.moves);
        if (!c.moves) {
            EXPECT_EQ(app->zidorKeyNote(), noteBefore);
        }
        advanceUntil([&] { return !app->zidorKeyMoving(); }, 30);
        endApp();
    }
    EXPECT_EQ(statCount("dezaduza.schedule.murmelo"), 1);
}

}  // namespace
}  // namespace murmelo::test
