// What the reconnect window shows, read from its content: the wording after a move and from the
// menu, the sections with their headers and dividers, each row's trailing element, and the Done
// button's three renderings.
#include "reconnect/QMReconnectContrast.h"
#include "reconnect/QMReconnectView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using murmelo::QMReconnectItem;
using murmelo::QMReconnectModel;
using murmelo::QMReconnectStatus;
using V = murmelo::QMReconnectView;
using platform::Color;

namespace {

// The check calls `done` only when `answer` is set, so passing nullopt leaves the row unanswered.
// The fix never calls `done`, so once a row's fix starts it stays running.
QMReconnectItem item(std::string id, std::optional<std::string> group, std::optional<QMReconnectStatus> answer,
                     bool optional = false) {
    QMReconnectItem it{.id = id, .title = id + " title", .isOptional = optional, .group = std::move(group)};
    it.check = [answer](std::function<void(QMReconnectStatus)> done) {
        if (answer) done(*answer);
    };
    it.action = [](std::function<void()>) {};  // a fix that never finishes
    return it;
}

// The same gold in both appearances.
const V::Accent kGold = [](bool) { return Color::sRGB(0.79, 0.64, 0.29); };

TEST(ReconnectView, WordsTheWindowAfterAMoveAndFromTheMenu) {
    struct Case {
        std::optional<std::string> movedFrom;
        std::string title, sentence;
    };
    // A named previous device gives the move wording with the name in curly quotes. An empty name
    // still gets the "Welcome back" title but the general sentence. No move at all titles the
    // window "Connections".
    const Case cases[] = {
        {"Studio", "Welcome back",
         "Murmelo came over from \u201CStudio\u201D. A few quick steps get it working on this Mac the way you had it."},
        {"", "Welcome back",
         "Here is everything Murmelo connects to, and a one-click fix for anything that needs it."},
        {std::nullopt, "Connections",
         "Here is everything Murmelo connects to, and a one-click fix for anything that needs it."},
    };
    for (const auto& c : cases) {
        // No rows are needed: the title and sentence are read from the app names and movedFrom.
        QMReconnectModel model({"Murmelo", "murmelo"}, {}, c.movedFrom);
        EXPECT_EQ(V::title(model), c.title);
        EXPECT_EQ(V::sentence(model), c.sentence);
    }
}

TEST(ReconnectView, SectionsFollowTheFirstItemOfEachGroup) {
    QMReconnectModel model({"Murmelo", "murmelo"},
                           {item("account", "Accounts", std::nullopt), item("ax", "Permissions", std::nullopt),
                            item("google", "Accounts", std::nullopt), item("loose", std::nullopt, std::nullopt)},
                           std::nullopt);
    // The later Accounts item joins the first section instead of opening a new one, so sections
    // follow the order of each group's first item, and the ungrouped item makes a third,
    // headerless section.
    const auto c = V::content(model, kGold, false, false);
    ASSERT_EQ(c.sections.size(), 3u);
    // Headers are the group names in upper case. The first section has 0 space above it and the
    // next has 18.
    EXPECT_EQ(c.sections[0].header, "ACCOUNTS");
    EXPECT_EQ(c.sections[0].spaceAbove, 0);
    EXPECT_EQ(c.sections[1].header, "PERMISSIONS");
    EXPECT_EQ(c.sections[1].spaceAbove, 18);
    EXPECT_EQ(c.sections[2].header, "");  // no group: no header
    ASSERT_EQ(c.sections[0].rows.size(), 2u);
    EXPECT_EQ(c.sections[0].rows[0].id, "account");
    EXPECT_EQ(c.sections[0].rows[1].id, "google");
    // A divider after every row but a section's last.
    EXPECT_TRUE(c.sections[0].rows[0].dividerAfter);
    EXPECT_FALSE(c.sections[0].rows[1].dividerAfter);
    // The only row of a section is also its last, so it has no divider.
    EXPECT_FALSE(c.sections[1].rows[0].dividerAfter);

    QMReconnectModel ungrouped({"Murmelo", "murmelo"}, {item("a", std::nullopt, std::nullopt), item("b", std::nullopt, std::nullopt)},
                               std::nullopt);
    const auto u = V::content(ungrouped, kGold, false, false);
    // Items with no group all share one section with an empty header.
    ASSERT_EQ(u.sections.size(), 1u);
    EXPECT_EQ(u.sections[0].header, "");
    EXPECT_EQ(u.sections[0].rows.size(), 2u);
}

TEST(ReconnectView, EachRowEndsInSpinnerCheckOrButton) {
    auto google = item("google", std::nullopt, QMReconnectStatus::needsAction("Opened on this Mac at 2:46pm. Confirm once it works"));
    google.actionLabel = "Open";
    // The button text depends on the status: a label starting with "Opened" gives "Confirm", and
    // anything else gives "Open".
    google.labelFor = [](const QMReconnectStatus& s) {
        return s.label() && s.label()->rfind("Opened", 0) == 0 ? std::string("Confirm") : std::string("Open");
    };
    QMReconnectModel model({"Murmelo", "murmelo"},
                           {item("pending", std::nullopt, std::nullopt),
                            item("ok", std::nullopt, QMReconnectStatus::connected("Allowed")),
                            item("ax", std::nullopt, QMReconnectStatus::needsAction()), google},
                           std::nullopt);
    model.refresh();  // "pending" never answers, so the rest wait too
    const auto before = V::content(model, kGold, false, false).sections[0].rows;
    for (const auto& r : before) EXPECT_EQ(r.trailing, V::Trailing::spinner) << r.id;

    // Copies items 1 to 3, leaving out the one that never answers, so this model's refresh can
    // finish.
    QMReconnectModel answered({"Murmelo", "murmelo"}, {model.items().begin() + 1, model.items().end()}, std::nullopt);
    answered.refresh();
    auto rows = V::content(answered, kGold, false, false).sections[0].rows;
    EXPECT_EQ(rows[0].trailing, V::Trailing::connected);
    EXPECT_EQ(rows[1].trailing, V::Trailing::button);
    // A row that needs action but has no label gets the default button "Reconnect" and the
    // subtitle "Ready to set up on this Mac".
    EXPECT_EQ(rows[1].buttonTitle, "Reconnect");
    EXPECT_EQ(rows[1].subtitle, "Ready to set up on this Mac");
    // labelFor takes precedence over the row's actionLabel "Open".
    EXPECT_EQ(rows[2].buttonTitle, "Confirm");
    // While its fix runs a row shows the spinner, even though it last needed action.
    answered.run(answered.items()[1]);
    rows = V::content(answered, kGold, false, false).sections[0].rows;
    EXPECT_EQ(rows[1].trailing, V::Trailing::spinner);
}

TEST(ReconnectView, TheDoneButtonFollowsTheAccent) {
    namespace C = murmelo::QMReconnectContrast;
    const Color gold = Color::sRGB(0.79, 0.64, 0.29), navy = Color::sRGB(0.12, 0.15, 0.33);
    struct Case {
        const char* name;
        Color accent;
        bool drawn;
        V::DoneRendering rendering;
        Color fill;
    };
    // The system accent keeps the standard button. Any other accent, including a pattern, gets a
    // prominent button filled with that accent. The drawn flag gives the drawn rendering whatever
    // the accent. The fill always equals the accent, and each case is checked in light and dark.
    const Case cases[] = {
        {"system accent", Color::controlAccent(), false, V::DoneRendering::standard, Color::controlAccent()},
        {"gold", gold, false, V::DoneRendering::prominent, gold},
        {"navy", navy, false, V::DoneRendering::prominent, navy},
        {"drawn, system accent", Color::controlAccent(), true, V::DoneRendering::drawn, Color::controlAccent()},
        {"drawn, gold", gold, true, V::DoneRendering::drawn, gold},
        {"pattern", Color::pattern("stripes"), false, V::DoneRendering::prominent, Color::pattern("stripes")},
    };
    for (const auto& c : cases) {
        for (bool dark : {false, true}) {
            const auto b = V::doneButton(c.accent, dark, c.drawn);
            EXPECT_EQ(b.rendering, c.rendering) << c.name;
            EXPECT_EQ(b.fill, c.fill) << c.name;
            // The label follows the contrast rule for the fill and the appearance, and the minimum
            // width is always 64.
            EXPECT_EQ(b.label, C::label(c.fill, dark)) << c.name;
            EXPECT_EQ(b.minWidth, 64) << c.name;
        }
    }
    // With those rules, gold takes the dark ink, while navy and the striped pattern take white.
    EXPECT_EQ(V::doneButton(gold, false, false).label, C::ink());
    EXPECT_EQ(V::doneButton(navy, false, false).label, Color::white(1));
    EXPECT_EQ(V::doneButton(Color::pattern("stripes"), false, false).label, Color::white(1));
}

TEST(ReconnectView, ColoursOfTheWindow) {
    // Grey levels: 0.62 in dark and 0.40 in light.
    EXPECT_EQ(V::secondaryGrey(true), Color::white(0.62));
    EXPECT_EQ(V::secondaryGrey(false), Color::white(0.40));
    EXPECT_EQ(V::connectedGreen(), Color::sRGB(0.2, 0.66, 0.33));
    EXPECT_EQ(V::sparkleGold(), Color::sRGB(0.96, 0.74, 0.2));
    // The drawn fix fill's alpha is 0.85 × 0.07 = 0.0595 in light and 0.85 × 0.16 = 0.136 in dark;
    // in dark its red is 1.
    EXPECT_NEAR(V::drawnFixFill(false).srgb(false)->a, 0.85 * 0.07, 1e-9);
    EXPECT_NEAR(V::drawnFixFill(true).srgb(true)->a, 0.85 * 0.16, 1e-9);
    EXPECT_EQ(V::drawnFixFill(true).srgb(true)->r, 1);
}

}  // namespace
