// Option-Shift-W handed over: the move's note, console line and notice, the request notice's guards
// and the morning schedule's half-days.
#include "tests/launch/LaunchFixture.h"

#include "input/ZidorKey.h"

namespace murmelo::test {
namespace {

// Launch fixture that also records every ZidorKey::changed notification by its object text, or
// "(none)" when it has none. This shows what each move or request posted.
class HandOver : public Launch {
protected:
    std::vector<std::string> changes;  // ZidorKey.changed objects, "(none)" for none
    platform::NotificationCenter::Token changedToken = 0;
    void SetUp() override {
        Launch::SetUp();
        // The token is kept so TearDown removes the observer before the base fixture tears down.
        changedToken = platform::NotificationCenter::defaultCenter().addObserver(
            ZidorKey::changed, [this](const platform::Notification& n) {
                changes.push_back(n.objectText().value_or("(none)"));
            });
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(changedToken);
        Launch::TearDown();
    }
    // The status menu's full text, searched for notes and outcomes.
    std::string menuText() const { return app->statusItem()->menu()->dump(); }
};

TEST_F(HandOver, AMoveShowsItsNoteAtOnceThenTheOutcomeAndPostsIt) {
    launch();
    // The moving flag and the note are set at once, before any clock advance.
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
    // Exactly one console line, with the prefix, carries the outcome text.
    EXPECT_EQ(consoleWith("Murmelo: Zidor Flow"), std::vector<std::string>{std::string("Murmelo: ") + ZidorKey::Text::unreadable});
    EXPECT_NE(menuText().find(ZidorKey::Text::unreadable), std::string::npos);
}

TEST_F(HandOver, ARequestThatIsNotABooleanIsIgnoredAndOneForTheOwnerOnlyRefreshes) {
    launch();
    auto& centre = platform::NotificationCenter::defaultCenter();
    // A string is not a boolean, so nothing is posted and no move starts.
    centre.post(ZidorKey::requested, std::string("yes"));
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(app->zidorKeyMoving());
    centre.post(ZidorKey::requested, false);  // Zidor Flow owns it already
    platform::RunLoop::main().drainPosted();
    // A request for the side that already holds the key only posts a changed notification with no
    // object.
    EXPECT_EQ(changes, std::vector<std::string>{"(none)"});
    EXPECT_FALSE(app->zidorKeyMoving());
    centre.post(ZidorKey::requested, true);
    platform::RunLoop::main().drainPosted();
    // The move may already have answered by the time the drain returns, so a running move or a
    // note both count.
    EXPECT_TRUE(app->zidorKeyMoving() || app->zidorKeyNote().has_value());
}

TEST_F(HandOver, TheToggleAndTheScheduleDoNothingDuringADictation) {
    platform::Defaults::standard().setString(ZidorKey::scheduleKey, "mornings");
    // Dropping the remainder of the day and adding one gives the next midnight UTC; nine hours on
    // is 09:00. With 600 s idle, the schedule's other conditions are met here.
    platform::Clock::setWallTime(1'800'000'000.0 - (1'800'000'000 % 86400) + 86400 + 9 * 3600);  // 09:00 UTC
    platform::EventsScript::setIdle(600);
    launch();
    // busy marks a dictation in progress and is cleared again at the end of the test.
    app->session()->busy = true;
    app->toggleZidorKey();
    app->zidorKeyScheduleTick();
    EXPECT_FALSE(app->zidorKeyMoving());
    EXPECT_FALSE(app->zidorKeyNote().has_value());
    app->session()->busy = false;
}

TEST_F(HandOver, TheScheduleMovesOncePerHalfDayAndNotAfterAManualMove) {
    // Next midnight UTC after 1'800'000'000; each case's time counts from it.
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
        // appliedKey and ownsKey are cleared each case so an earlier case cannot block or redirect
        // this one's move.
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
        // A tick that does not move must leave the note as it was.
        if (!c.moves) {
            EXPECT_EQ(app->zidorKeyNote(), noteBefore);
        }
        advanceUntil([&] { return !app->zidorKeyMoving(); }, 30);
        // The app is ended between cases so each launch starts fresh.
        endApp();
    }
    // Only the first case starts a scheduled move, and the manual move is not counted, so exactly
    // one schedule stat is recorded across all five cases.
    EXPECT_EQ(statCount("dezaduza.schedule.murmelo"), 1);
}

}  // namespace
}  // namespace murmelo::test
