// The place card over a test store: its rows and defaults, level writes (each followed by a save and
// one usage event), the older "none" setting, the route line under the link and key states, the app
// icons of a row, and the Every word suggestions with their button.
#include "tests/polishsettings/CardsFixture.h"

#include <QPushButton>

#include <stdexcept>

#include "format/AppRules.h"

#include "polish/Polish.h"
#include "polish/PolishPrefs.h"
#include "polishsettings/PolishSegments.h"

using namespace murmelo;
using namespace murmelo::test;
using L = PolishLevel;
using P = PolishPlace;

namespace {

// Apps of the work place, used to check which of its icons a row shows.
const std::string slack = "com.tinyspeck.slackmacgap", teams2 = "com.microsoft.teams2", teams = "com.microsoft.teams",
                  linkedin = "com.linkedin.LinkedIn";

class PolishCardTest : public CardsTest {
protected:
    // The plan as the card would see it: the store's config read together with the older
    // "cleanupLevel" default.
    PolishPlan plan() const { return PolishPrefs::plan(store.config, platform::Defaults::standard().string("cleanupLevel")); }
    // Looks up a row by place, throwing instead of handing back a bad reference when no row
    // matches. Tests call it again after each write because the rows are redrawn from the store.
    const PolishCard::Row& rowOf(const PolishCard& card, P place) {
        for (const auto& r : card.rows())
            if (r.place == place) return r;
        throw std::runtime_error("no row");
    }
};

}  // namespace

// The rows run ai, personal, work, email, other. AI chats default to Every word and the rest to
// Light, and only the last row has no divider.
TEST_F(PolishCardTest, FivePlaceRowsInOrderWithTheirDefaultsAndNoDividerAfterTheLast) {
    PolishCard card(store.hooks());
    const auto& rows = card.rows();
    ASSERT_EQ(rows.size(), 5u);
    const P order[] = {P::ai, P::personal, P::work, P::email, P::other};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].place, order[i]);
        EXPECT_EQ(rows[i].level, i == 0 ? L::everyWord : L::light);
        EXPECT_EQ(rows[i].segments->label(), PolishPlaces::title(order[i]));
        EXPECT_EQ(rows[i].segments->level(), rows[i].level);
        EXPECT_EQ(rows[i].dividerAfter, i < 4) << i;
        EXPECT_TRUE(rows[i].asks.empty());
    }
    // With no link and no key, the route line is routeNone. The tick starts at 0.
    EXPECT_EQ(card.routeLine(), PolishCard::routeNone);
    EXPECT_EQ(card.tick(), 0);
    EXPECT_TRUE(store.log.empty());  // showing writes nothing
}

TEST_F(PolishCardTest, EveryClickWritesThePlaceSavesAndCountsOnce) {
    // Each case is the place clicked, the segment index, and the level that must be stored.
    // Personal is never clicked, which is why four places end up stored.
    const struct {
        P place;
        size_t segment;
        L wanted;
    } rows[] = {
        {P::ai, 0, L::everyWord},  // the selected segment still writes
        {P::work, 2, L::full},
        {P::email, 0, L::everyWord},
        {P::other, 1, L::light},   // selected: stores the default explicitly
    };
    PolishCard card(store.hooks());
    int64_t counted = 0;
    for (const auto& row : rows) {
        store.log.clear();
        rowOf(card, row.place).segments->click(row.segment);
        EXPECT_EQ(store.log, (std::vector<std::string>{"change", "save"}));
        // rawValue gives the strings used as the stored key and value.
        EXPECT_EQ(store.config.polishPlaces.at(std::string(rawValue(row.place))), rawValue(row.wanted));
        EXPECT_EQ(rowOf(card, row.place).level, row.wanted);  // redrawn from the store
        EXPECT_EQ(events("polish.level.changed"), ++counted);
    }
    EXPECT_EQ(store.config.polishPlaces.size(), 4u);  // only the places chosen
}

TEST_F(PolishCardTest, LegacyNoneReadsEveryWordAndTheFirstChangeStoresAllFivePlaces) {
    // The older "none" setting turns every place into Every word.
    platform::Defaults::standard().setString("cleanupLevel", "none");
    PolishCard card(store.hooks());
    for (const auto& r : card.rows()) EXPECT_EQ(r.level, L::everyWord) << rawValue(r.place);
    // The first change stores all five places, the other four at Every word, so they keep the
    // level the older setting gave them and work still reads Every word.
    rowOf(card, P::email).segments->click(2);
    EXPECT_EQ(store.config.polishPlaces,
              (std::map<std::string, std::string>{{"ai", "everyWord"}, {"personal", "everyWord"}, {"work", "everyWord"},
                                                  {"email", "full"}, {"other", "everyWord"}}));
    EXPECT_EQ(rowOf(card, P::email).level, L::full);
    EXPECT_EQ(rowOf(card, P::work).level, L::everyWord);
    EXPECT_EQ(store.log, (std::vector<std::string>{"change", "save"}));
}

TEST_F(PolishCardTest, PlanValuesThatAreNoLevelShowThePlaceDefault) {
    // "extreme" is not a level, so work shows its Light default, while the valid "full" for email
    // is shown as stored.
    store.config.polishPlaces = {{"work", "extreme"}, {"email", "full"}};
    PolishCard card(store.hooks());
    EXPECT_EQ(rowOf(card, P::work).level, L::light);
    EXPECT_EQ(rowOf(card, P::email).level, L::full);
}

TEST_F(PolishCardTest, TheRouteLineFollowsTheLinkFirstThenTheKey) {
    // Each case gives link state, key state and the line expected. A link shows the seats line
    // whether or not a key is saved; without a link, a saved key gives the key line.
    const struct {
        bool linked, key;
        const char* line;
    } rows[] = {
        {true, true, PolishCard::routeSeats},
        {true, false, PolishCard::routeSeats},
        {false, true, PolishCard::routeKey},
        {false, false, PolishCard::routeNone},
    };
    for (const auto& row : rows) {
        link(row.linked);
        if (row.key)
            ASSERT_TRUE(Polish::save(Polish::Config{"anthropic", "sk-test", "claude-test"}));
        else
            Polish::clearConfig();
        // Posted notices are run before the card is built, so the card starts from the new link
        // and key state.
        platform::RunLoop::main().drainPosted();
        PolishCard card(store.hooks());
        EXPECT_EQ(card.served(), row.linked);
        EXPECT_EQ(card.routeLine(), row.line) << row.linked << row.key;
    }
}

TEST_F(PolishCardTest, ALinkDropWhileShownSwitchesToTheOwnKeyAtTheNextNotice) {
    ASSERT_TRUE(Polish::save(Polish::Config{"anthropic", "sk-test", "claude-test"}));
    link(true);
    platform::RunLoop::main().drainPosted();
    PolishCard card(store.hooks());
    EXPECT_EQ(card.routeLine(), PolishCard::routeSeats);
    // The card hears of the drop only once the posted notice runs. It then falls back to the saved
    // key.
    link(false);  // posts "MurmeloSeatsChanged"
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(card.served());
    EXPECT_EQ(card.routeLine(), PolishCard::routeKey);
    // The key is read on every redraw.
    Polish::clearConfig();
    card.redraw();
    EXPECT_EQ(card.routeLine(), PolishCard::routeNone);
}

TEST_F(PolishCardTest, FacesShowTheFirstThreeInstalledAppsAndKeepTheirFrameWhenNone) {
    // Each case gives the work apps installed and the icons expected. At most three are shown, in
    // the place's own order.
    const struct {
        std::vector<std::string> installed;
        std::vector<std::string> shown;
    } rows[] = {
        {{slack, teams2, teams, linkedin}, {slack, teams2, teams}},
        {{linkedin}, {linkedin}},
        {{}, {}},
        {{linkedin, teams}, {teams, linkedin}},  // in the place's order, not the install order
    };
    for (const auto& row : rows) {
        for (const auto& id : {slack, teams2, teams, linkedin}) platform::InstalledApps::uninstall(id);
        // Each app's display name is the last part of its identifier.
        for (const auto& id : row.installed) platform::InstalledApps::install(id, id.substr(id.rfind('.') + 1));
        platform::Clock::advance(3600);  // past every cached look-up
        PolishCard card(store.hooks());
        const auto& work = rowOf(card, P::work);
        EXPECT_EQ(work.faces, row.shown);
        EXPECT_EQ(work.facesFrame->width(), 62);
        const auto icons = work.facesFrame->findChildren<QWidget*>();
        ASSERT_EQ(icons.size(), row.shown.size());
        for (qsizetype i = 0; i < icons.size(); ++i) {
            EXPECT_EQ(icons[i]->width(), 24);
            // Icons sit at 0, 18 and 36, so three of them end at 60 inside the 62-wide frame. The
            // frame keeps that width even with no icons.
            EXPECT_EQ(icons[i]->x(), static_cast<int>(i) * 18);  // 24-point icons overlapping by 6
            EXPECT_EQ(icons[i]->toolTip().toStdString(), AppRules::displayName(row.shown[i]));
        }
    }
    // The system's own apps are always there: Mail for email, Notes and TextEdit for everywhere else.
    PolishCard card(store.hooks());
    EXPECT_EQ(rowOf(card, P::email).faces, std::vector<std::string>{"com.apple.mail"});
    EXPECT_EQ(rowOf(card, P::other).faces, (std::vector<std::string>{"com.apple.Notes", "com.apple.TextEdit"}));
}

TEST_F(PolishCardTest, SuggestionsFromTheUndoHistoryNameTheAppOrTheHost) {
    platform::InstalledApps::install(slack, "Slack");
    // Each key is marked as undone often. Slack maps to work, the Gmail host to email, and the
    // unknown identifier to everywhere else.
    undoneOften(slack);
    undoneOften("mail.google.com");
    undoneOften("com.example.unknown");
    PolishCard card(store.hooks());
    EXPECT_EQ(rowOf(card, P::work).asks, std::vector<std::string>{slack});
    EXPECT_EQ(rowOf(card, P::work).askLines,
              std::vector<std::string>{"You often undo in Slack. Switch it to Every word?"});
    EXPECT_EQ(rowOf(card, P::email).askLines,
              std::vector<std::string>{"You often undo in mail.google.com. Switch it to Every word?"});
    EXPECT_EQ(rowOf(card, P::other).asks, std::vector<std::string>{"com.example.unknown"});
    // An app that is neither installed nor known is named from the last part of its identifier.
    EXPECT_EQ(rowOf(card, P::other).askLines,
              std::vector<std::string>{"You often undo in Unknown. Switch it to Every word?"});
    EXPECT_TRUE(rowOf(card, P::ai).asks.empty());
    ASSERT_EQ(rowOf(card, P::work).askButtons.size(), 1u);
    EXPECT_EQ(rowOf(card, P::work).askButtons[0]->text().toStdString(), "Every word there");
    // A place already at Every word asks nothing of its apps.
    store.config.polishPlaces["work"] = "everyWord";
    card.redraw();
    EXPECT_TRUE(rowOf(card, P::work).asks.empty());
}

TEST_F(PolishCardTest, FixtureSuggestionsReplaceWhateverTheHistoryHolds) {
    undoneOften(slack);
    // Once fixture suggestions are set, the Slack history is ignored, and only the fixture's one
    // work suggestion appears.
    PolishCard::fixtureSuggestions = std::vector<PolishCard::Suggestion>{{"com.apple.finder.sample", P::work}};
    PolishCard card(store.hooks());
    EXPECT_EQ(card.suggestions(), *PolishCard::fixtureSuggestions);
    EXPECT_EQ(rowOf(card, P::work).asks, std::vector<std::string>{"com.apple.finder.sample"});
    EXPECT_EQ(rowOf(card, P::work).askLines,
              std::vector<std::string>{"You often undo in Sample. Switch it to Every word?"});
    for (P other : {P::ai, P::personal, P::email, P::other}) EXPECT_TRUE(rowOf(card, other).asks.empty());
}

TEST_F(PolishCardTest, EveryWordThereAddsAnExceptionForgetsTheHistoryAndLeavesThePlace) {
    platform::InstalledApps::install(slack, "Slack");
    undoneOften(slack);
    undoneOften("docs.example.com");
    // Work is at Full, so the suggestion button is offered for Slack.
    store.config.polishPlaces["work"] = "full";
    PolishCard card(store.hooks());
    ASSERT_EQ(rowOf(card, P::work).askButtons.size(), 1u);
    // The button adds a Slack exception at Every word and leaves the work place at Full. It
    // forgets Slack in the learned history, counts "polish.suggest.taken" rather than a level
    // change, and moves the tick to 1.
    rowOf(card, P::work).askButtons[0]->click();
    EXPECT_EQ(store.log, (std::vector<std::string>{"change", "save"}));
    EXPECT_EQ(store.config.polishPlan().apps, (std::map<std::string, std::string>{{slack, "everyWord"}}));
    EXPECT_EQ(store.config.polishPlaces.at("work"), "full");
    EXPECT_EQ(rowOf(card, P::work).level, L::full);
    EXPECT_TRUE(rowOf(card, P::work).asks.empty());
    EXPECT_EQ(PolishLearn::recent().count(slack), 0u);
    EXPECT_EQ(PolishLearn::recent().count("docs.example.com"), 1u);  // only that key forgotten
    EXPECT_EQ(events("polish.suggest.taken"), 1);
    EXPECT_EQ(events("polish.level.changed"), 0);
    EXPECT_EQ(card.tick(), 1);
}
