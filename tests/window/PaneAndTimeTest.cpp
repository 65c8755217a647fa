// The panes list, the settings pane's short past-time label and the compact display preview.
#include "tests/window/WindowFixture.h"

#include "core/Prefs.h"
#include "display/CompactHUDView.h"
#include "window/CompactHUDPreview.h"
#include "window/Pane.h"
#include "window/SettingsPane.h"

namespace murmelo::test {
namespace {

// The order matches the stepping order; shortcutNumber is the one-based position, and fromRaw
// accepts only the exact lowercase raw value.
TEST(Panes, SevenPanesInSidebarOrderAndOnlyTheirExactRawValues) {
    struct Row {
        Pane pane;
        const char* raw;
        const char* title;
        const char* symbol;
    };
    const Row rows[] = {{Pane::dictations, "dictations", "Dictations", "waveform"},
                        {Pane::insights, "insights", "Insights", "chart.bar"},
                        {Pane::dictionary, "dictionary", "Dictionary", "character.book.closed"},
                        {Pane::snippets, "snippets", "Snippets", "scissors"},
                        {Pane::style, "style", "Style", "textformat"},
                        {Pane::transforms, "transforms", "Transforms", "wand.and.stars"},
                        {Pane::settings, "settings", "Settings", "gearshape"}};
    const auto all = Panes::allCases();
    ASSERT_EQ(all.size(), 7u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], rows[i].pane);
        EXPECT_EQ(rawValue(all[i]), rows[i].raw);
        EXPECT_EQ(Panes::title(all[i]), rows[i].title);
        EXPECT_EQ(Panes::symbol(all[i]), rows[i].symbol);
        EXPECT_EQ(Panes::shortcutNumber(all[i]), static_cast<int>(i + 1));
        EXPECT_EQ(Panes::fromRaw(rows[i].raw), rows[i].pane);
    }
    // Title case, empty text, upper case, surrounding spaces and an unknown word all yield no
    // pane.
    for (const char* other : {"Settings", "", "DICTATIONS", " settings", "settings ", "pane"})
        EXPECT_FALSE(Panes::fromRaw(other)) << "'" << other << "'";
}

class ShortWhen : public WindowTest {};

// The cases imply a zone one hour ahead of UTC: 14:00Z reads 3pm. A time on the same local day
// shows only the time and drops ":00" on the hour. 23:00Z on the 14th is local midnight on the
// 15th, so it shows 12am with no weekday. Any other day gets its weekday, even when more than a
// week back.
TEST_F(ShortWhen, OnTheHourOffTheHourMidnightAndOtherDays) {
    // Now: Friday 15 January 2027, 16:30 in Berlin.
    const double now = 1'800'031'800.0;  // 2027-01-15T15:30:00Z
    struct Case {
        const char* when;
        const char* label;
    };
    const Case cases[] = {
        {"2027-01-15T14:00:00Z", "3pm"},
        {"2027-01-15T14:05:00Z", "3:05pm"},
        {"2027-01-14T23:00:00Z", "12am"},           // midnight today, local
        {"2027-01-15T11:00:00Z", "12pm"},
        {"2027-01-15T14:00:59Z", "3pm"},            // seconds do not make the minute
        {"2027-01-13T08:00:00Z", "Wednesday 9am"},  // two days ago
        {"2027-01-14T22:59:00Z", "Thursday 11:59pm"},
        {"2027-01-05T08:05:00Z", "Tuesday 9:05am"},  // more than a week back: still only the weekday
    };
    for (const auto& c : cases) EXPECT_EQ(SettingsPane::shortWhen(*IsoJson::parseDate(c.when), now), c.label) << c.when;
}

TEST_F(ShortWhen, TheWordsStayEnglishWhateverTheLocale) {
    UErrorCode status = U_ZERO_ERROR;
    // With a German default locale, 14:05Z on the 13th (15:05 local, a Wednesday) still gives
    // English words and the am/pm form.
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    EXPECT_EQ(SettingsPane::shortWhen(*IsoJson::parseDate("2027-01-13T14:05:00Z"), kNow), "Wednesday 3:05pm");
}

TEST(SettingsSections, FourSectionsByRawText) {
    EXPECT_EQ(allCases<SettingsPane::Section>(),
              (std::vector<SettingsPane::Section>{SettingsPane::Section::settings, SettingsPane::Section::style,
                                                  SettingsPane::Section::transforms, SettingsPane::Section::dictionary}));
    // Raw values are matched exactly, so "Style" with a capital is rejected.
    EXPECT_EQ(enumFromRaw<SettingsPane::Section>("transforms"), SettingsPane::Section::transforms);
    EXPECT_FALSE(enumFromRaw<SettingsPane::Section>("Style"));
}

class Preview : public WindowTest {};

// The preview reads the wave once, when it is built, and ignores handValues afterwards. Taking it
// down stops the animation, and destroying it takes it down too, which removes its timer.
TEST_F(Preview, ALyingPillThatAnimatesUntilTakenDownAndIgnoresLaterValues) {
    Prefs::setHudWave(HUDWave::beads);
    auto preview = std::make_unique<CompactHUDPreview>(HUDStyle::ribbon, HUDSize::large);
    Prefs::setHudWave(HUDWave::aurora);  // a later change of the stored look leaves the preview as it is
    CompactHUDView* pill = preview->pill();
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->style, HUDStyle::ribbon);
    EXPECT_EQ(pill->hudSize, HUDSize::large);
    EXPECT_EQ(pill->wave(), HUDWave::beads);
    EXPECT_FALSE(pill->vertical);
    EXPECT_TRUE(pill->demo);
    EXPECT_TRUE(pill->animating());

    const auto before = pill->redraws();
    // Advancing the clock and draining the posted work is what drives the animation timer here.
    platform::Clock::advance(0.5);
    platform::RunLoop::main().drainPosted();
    EXPECT_GT(pill->redraws(), before) << "it animates on its own, no microphone";

    preview->handValues(HUDStyle::orb, HUDSize::small, HUDWave::bars);
    EXPECT_EQ(preview->pill(), pill);
    EXPECT_EQ(pill->style, HUDStyle::ribbon);
    EXPECT_EQ(pill->wave(), HUDWave::beads);

    preview->takeDown();
    EXPECT_FALSE(pill->animating());
    const auto stopped = pill->redraws();
    platform::Clock::advance(2);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(pill->redraws(), stopped) << "no redraw follows once it is taken down";

    // The timer count rises by building the second preview and returns to the earlier number once
    // it is destroyed.
    const size_t timers = platform::RunLoop::main().scheduledTimerCount();
    auto second = std::make_unique<CompactHUDPreview>(HUDStyle::caption, HUDSize::small, HUDWave::wave);
    EXPECT_GT(platform::RunLoop::main().scheduledTimerCount(), timers);
    second.reset();  // leaving the view tree takes it down
    EXPECT_EQ(platform::RunLoop::main().scheduledTimerCount(), timers);
}

}  // namespace
}  // namespace murmelo::test
