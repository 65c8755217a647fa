// The warning chip: placement beside the display, timed dismissal on the virtual clock, the Switch mic
// menu and its confirmation, and the layout self-test.
#include "core/Prefs.h"
#include "input/MicRoute.h"
#include "input/MicWarningChip.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include "tests/input/audio/AudioFixture.h"

#include <QAction>
#include <QMenu>

using namespace murmelo;

// Exercises the mic warning chip on the virtual clock: the static placement rule and layout
// self-test, the view's 44-point targets and how confirm() reflows it, show and dismiss with timed
// fades, and the switch-mic menu. The tests share state through the AudioTest fixture, the
// scripted audio hardware, Prefs and the default notification center, so the menu test removes its
// observer before it returns. Timed cases call Clock::useVirtual before making the chip and move
// time only with Clock::advance, so the test decides when each timer can fire.
class ChipTest : public AudioTest {};

TEST_F(ChipTest, LayoutSelftestPasses) { EXPECT_TRUE(MicWarningChip::layoutSelftest()); }

TEST_F(ChipTest, PlacementBesideTheDisplay) {
    const QRectF visible(0, 0, 1440, 900);
    // Worked: the display's right edge is 600+200=800, and an 8-point gap puts the chip at x 808;
    // in all three cases y equals the display's vertical middle less 22, here 830-22=808.
    EXPECT_EQ(MicWarningChip::placement(QRectF(600, 800, 200, 60), visible, 300), QPointF(808, 808));
    // To the right the chip would need 1408+300 points, past the 1440 width, so it goes to the
    // left instead: 1200-8-300=892.
    EXPECT_EQ(MicWarningChip::placement(QRectF(1200, 100, 200, 40), visible, 300), QPointF(892, 98))
        << "near the right edge the chip stands to the left";
    // Placing it to the left gives 100-8-300=-208, so x is pinned at 4; y is 120.5-22=98.5, which
    // rounds to 99.
    EXPECT_EQ(MicWarningChip::placement(QRectF(100, 100, 1300, 41), visible, 300), QPointF(4, 99))
        << "never closer than 4 points to the left edge; halves round away from zero";
}

TEST_F(ChipTest, TargetsStayAtLeast44Points) {
    MicWarningView v("No sound from your mic");
    EXPECT_GE(v.switchButton()->width(), 44);
    EXPECT_EQ(v.switchButton()->height(), 44);
    EXPECT_EQ(v.closeButton()->size(), QSize(44, 44));
    const double before = v.preferredSize().width();
    // confirm() hides the switch button and replaces the words, so the preferred width changes;
    // the close button then sits one 8-point gap after the words frame, which starts 16 points in.
    v.confirm("Next dictation: automatic mic");
    EXPECT_TRUE(v.switchButton()->isHidden());
    EXPECT_EQ(v.closeButton()->x(), int(16 + v.wordsFrame().width() + 8)) << "the close button moves up to the words";
    EXPECT_NE(v.preferredSize().width(), before);
}

TEST_F(ChipTest, ShowDismissAndTimedDismissal) {
    platform::Clock::useVirtual();
    MicWarningChip chip;
    chip.dismiss(4.0);  // hidden: no timer
    EXPECT_EQ(platform::RunLoop::main().scheduledTimerCount(), 0u);
    // The name's bracketed suffix does not appear in the words, as the next check shows.
    chip.show(std::optional<std::string>("DJI Mic 3 TX-Zidor (Bluetooth)"), QRectF(100, 100, 200, 40), true);
    ASSERT_TRUE(chip.showing());
    EXPECT_EQ(chip.view()->words(), "No sound from DJI Mic 3 TX-Zidor");
    // Right after show the panel sits far off-screen, and half a second later it is still fully
    // transparent there.
    EXPECT_EQ(chip.panel()->pos(), QPoint(-30000, -30000));
    platform::Clock::advance(0.5);
    EXPECT_EQ(chip.panel()->windowOpacity(), 0.0) << "offscreen stays transparent";
    // The dismissal is timed from t=0.5: 7.5 s later the chip still shows, 8.5 s later it does
    // not, and a further 0.5 s of fade ends with the panel hidden.
    chip.dismiss(8.0);
    platform::Clock::advance(7.5);
    EXPECT_TRUE(chip.showing());
    platform::Clock::advance(1.0);
    EXPECT_FALSE(chip.showing());
    platform::Clock::advance(0.5);
    EXPECT_FALSE(chip.panel()->isVisible()) << "the fade ends by ordering the panel out";

    // These three calls happen at the same instant; the 4-second dismissal belongs to the first
    // show, so ten seconds later it must not have hidden the second.
    chip.show(std::string("Could not use your mic"), QRectF(100, 100, 200, 40), true);
    chip.dismiss(4.0);
    chip.show(std::string("No sound from your mic"), QRectF(100, 100, 200, 40), true);  // a new generation
    platform::Clock::advance(10);
    EXPECT_TRUE(chip.showing()) << "an older dismissal timer does not touch a later show";
    // Passing false hides the panel at once, with no clock advance.
    chip.dismiss(false);
    EXPECT_FALSE(chip.panel()->isVisible());
}

TEST_F(ChipTest, SwitchMicMenuStoresTheChoiceAndConfirms) {
    // A two-channel virtual input with MicRoute's special UID; the menu lists it only while the
    // app with MicRoute's bundle ID is running.
    platform::AudioHardware::Device c;
    c.id = 85;
    c.name = "Corvinet";
    c.uid = MicRoute::corvinetUID;
    c.inputChannels = 2;
    c.transport = platform::kAudioDeviceTransportTypeVirtual;
    platform::AudioHardware::Script::addDevice(c);
    int posted = 0;
    // Counts posts of the choice-changed notification; the handler captures posted by reference,
    // so it is removed at the end, before posted goes out of scope.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "MurmeloMicChoiceChanged", [&](const platform::Notification&) { ++posted; });
    MicWarningChip chip;
    chip.show(std::optional<std::string>(), QRectF(100, 100, 200, 40), true);
    QMenu* menu = chip.makeMicMenu();
    auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3) << "the microphone, a separator and Automatic; Corvinet is not running";
    EXPECT_EQ(actions[0]->text(), "MacBook Pro Microphone");
    EXPECT_FALSE(actions[0]->isChecked());
    EXPECT_TRUE(actions[2]->isChecked()) << "Automatic is ticked when nothing is chosen";
    // Picking the mic stores both its UID and its display name in Prefs and posts one change
    // notification. It also swaps the chip to its confirmation, which hides the switch button and
    // sizes the panel to the ceiling of the view's preferred width.
    actions[0]->trigger();
    EXPECT_EQ(Prefs::micChoiceUID(), std::optional<std::string>("BuiltInMicrophoneDevice"));
    EXPECT_EQ(Prefs::micChoiceName(), std::optional<std::string>("MacBook Pro Microphone"));
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(chip.view()->words(), "From now on: MacBook Pro Microphone. Change it in Settings, Microphone.");
    EXPECT_TRUE(chip.view()->switchButton()->isHidden());
    EXPECT_EQ(chip.panel()->width(), int(std::ceil(chip.view()->preferredSize().width())));
    // makeMicMenu hands back a new menu on each call, and the test deletes it itself.
    delete menu;

    platform::RunningApps::launch({MicRoute::corvinetBundleID, std::string("Corvinet")});
    menu = chip.makeMicMenu();
    actions = menu->actions();
    ASSERT_EQ(actions.size(), 4) << "Corvinet is listed while it runs";
    // With the mic now stored, its entry is ticked and Automatic, last of four, is not; choosing
    // Automatic clears both Prefs keys.
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_FALSE(actions[3]->isChecked());
    actions[3]->trigger();
    EXPECT_FALSE(Prefs::micChoiceUID().has_value());
    EXPECT_FALSE(Prefs::micChoiceName().has_value());
    EXPECT_EQ(chip.view()->words(), "Next dictation: automatic mic");
    delete menu;
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}
