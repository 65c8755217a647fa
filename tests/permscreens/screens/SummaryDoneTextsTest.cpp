// The summary's and the done screen's words: title, lead and footnote of the summary for the product's
// optional texts and permission counts, its row marks; the done screen's title and message for every
// mix of outstanding permissions, the English list, and the footnote's exact bytes.
#include "ScreensFixture.h"

#include "permscreens/DoneScreen.h"
#include "permscreens/SummaryScreen.h"

namespace murmelo::test {
namespace {

// Both fixtures add nothing to ScreensTest. They only give the summary and done text checks their
// own names on the shared setup.
class SummaryTexts : public ScreensTest {};
class DoneTexts : public ScreensTest {};

// Each case shows a different rule. The lead counts required and optional permissions apart: two
// required gives "two permissions", and one of each gives "one permission ... one more is
// optional". A headline takes the title and moves "Set up Murmelo" into the lead. A lead of only
// white space falls back to the default wording. A given lead is trimmed.
TEST_F(SummaryTexts, TitleLeadAndFootnoteFollowTheProduct) {
    // req and opt differ only in the pane and the optional flag. The id doubles as the title, so
    // every permission's texts stay distinct.
    const auto req = [](const std::string& id) { return plain(id, id, Pane::microphone()); };
    const auto opt = [](const std::string& id) { return plain(id, id, Pane::camera(), true); };
    struct Case {
        const char* name;
        QMWizardProduct product;
        std::vector<QMPermission> permissions;
        std::string title, lead, footnoteEnd;
    };
    const std::vector<Case> cases = {
        {"plain, two required", murmelo(), {req("a"), req("b")}, "Set up Murmelo",
         "Murmelo needs two permissions from macOS. Here is what each one is for.", "or from Murmelo Settings."},
        {"one required, one optional", murmelo(), {req("a"), opt("b")}, "Set up Murmelo",
         "Murmelo needs one permission from macOS, and one more is optional. Here is what each one is for.",
         "or from Murmelo Settings."},
        {"headline, no lead", {"Murmelo", "murmelo", std::nullopt, std::nullopt, "Welcome aboard"}, {req("a"), req("b")},
         "Welcome aboard", "Set up Murmelo. It needs two permissions from macOS. Here is what each one is for.",
         "or from Murmelo Settings."},
        {"lead of white space counts as absent", {"Murmelo", "murmelo", std::nullopt, " \n\t "}, {req("a")},
         "Set up Murmelo", "Murmelo needs one permission from macOS. Here is what it is for.", "or from Murmelo Settings."},
        {"lead and reopen hint", {"Murmelo", "murmelo", "the menu bar icon", "  Dictation for every app.\n"}, {req("a")},
         "Set up Murmelo", "Dictation for every app. It needs one permission from macOS. Here is what it is for.",
         "or from the menu bar icon."},
        {"name with quotes", {"\"Quoted\" App", "q"}, {opt("a")}, "Set up \"Quoted\" App",
         "\"Quoted\" App works better with one optional permission from macOS. Here is what it adds.",
         "or from \"Quoted\" App Settings."},
    };
    for (const auto& c : cases) {
        // The screen is built with an empty map of readings and two null callbacks. Only the text
        // accessors are called on it.
        const SummaryScreen s(brand(), c.product, c.permissions, {}, nullptr, nullptr);
        EXPECT_EQ(s.title(), c.title) << c.name;
        EXPECT_EQ(s.lead(), c.lead) << c.name;
        // The footnote is a fixed opening plus an ending. The ending is the reopen hint when the
        // product has one ("the menu bar icon"), and otherwise the product name followed by "
        // Settings".
        EXPECT_EQ(s.footnote(), "You can change any of these later in System Settings, " + c.footnoteEnd) << c.name;
    }
}

// Only a reading that is present and true gives the filled tick. A false reading ("off") and an id
// absent from the map ("missing") both give the plain circle, and neither id is among the screen's
// permissions.
TEST_F(SummaryTexts, RowMarkIsATickOnlyForATrueReading) {
    const SummaryScreen s(brand(), murmelo(), {mic()}, {{"mic", true}, {"off", false}}, nullptr, nullptr);
    EXPECT_EQ(s.rowSymbol("mic"), "checkmark.circle.fill");
    EXPECT_EQ(s.rowSymbol("off"), "circle");
    EXPECT_EQ(s.rowSymbol("missing"), "circle");
}

TEST_F(DoneTexts, EnglishList) {
    using L = std::vector<std::string>;
    // An empty list gives an empty string, not a separator.
    EXPECT_EQ(DoneScreen::englishList(L{}), "");
    EXPECT_EQ(DoneScreen::englishList(L{"Camera"}), "Camera");
    // Two names are joined by " and " with no comma.
    EXPECT_EQ(DoneScreen::englishList(L{"Camera", "Calendar"}), "Camera and Calendar");
    // Three or more names are joined by commas, with a serial comma before "and", as the four-name
    // case below also shows.
    EXPECT_EQ(DoneScreen::englishList(L{"Camera", "Calendar", "Location"}), "Camera, Calendar, and Location");
    EXPECT_EQ(DoneScreen::englishList(L{"A", "B", "C", "D"}), "A, B, C, and D");
}

// The title is "All set." only when nothing is outstanding, and that includes an empty permission
// list. If any required permission is outstanding, the message names only the required ones, in
// list order. If only optional ones are outstanding, a single one uses its trimmed cost of
// skipping when that is not blank. Two or more are listed by name and their costs are ignored.
TEST_F(DoneTexts, TitleAndMessageForWhatIsStillOff) {
    auto req = [](const std::string& title) { return plain(title, title, Pane::microphone()); };
    // opt sets costOfSkipping on the built permission, so one helper covers the cases with a cost
    // and without one.
    auto opt = [](const std::string& title, std::optional<std::string> cost = std::nullopt) {
        auto p = plain(title, title, Pane::camera(), true);
        p.costOfSkipping = std::move(cost);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<QMPermission> permissions;
        // Ids equal titles here, so the readings map is keyed by the same strings the message
        // prints.
        std::map<std::string, bool> granted;
        std::string title, message;
    };
    // In "two required, in order", Microphone reads false and Accessibility has no reading at all.
    // Both count as outstanding, and both are named in the order of the permission list.
    const std::vector<Case> cases = {
        {"nothing outstanding", {req("Microphone")}, {{"Microphone", true}}, "All set.", "Murmelo has everything it needs."},
        {"no permissions at all", {}, {}, "All set.", "Murmelo has everything it needs."},
        {"one required", {req("Microphone"), req("Accessibility")}, {{"Microphone", true}}, "Ready when you are.",
         "Murmelo needs Accessibility to work. Go back to turn it on, or turn it on any time later."},
        {"two required, in order", {req("Microphone"), req("Accessibility")}, {{"Microphone", false}}, "Ready when you are.",
         "Murmelo needs Microphone and Accessibility to work. Go back to turn them on, or turn them on any time later."},
        {"one required and one optional: only the required is named", {opt("Camera"), req("Accessibility")}, {},
         "Ready when you are.",
         "Murmelo needs Accessibility to work. Go back to turn it on, or turn it on any time later."},
        {"one optional with a cost, trimmed", {opt("Camera", "  Without it no snapshots.\n")}, {}, "Ready when you are.",
         "Murmelo works now. Camera is still off. Without it no snapshots."},
        {"one optional with a cost of spaces", {opt("Camera", " \n ")}, {}, "Ready when you are.",
         "Murmelo works now. Camera is still off. You can turn it on any time."},
        {"one optional without a cost", {opt("Camera")}, {}, "Ready when you are.",
         "Murmelo works now. Camera is still off. You can turn it on any time."},
        {"three optional: costs are not used", {opt("A", "cost"), opt("B"), opt("C")}, {}, "Ready when you are.",
         "Murmelo works now. A, B, and C are still off. You can turn them on any time."},
    };
    for (const auto& c : cases) {
        // DoneScreen takes the readings before the permissions. The null callback is passed
        // because only title and message are read.
        const DoneScreen d(brand(), murmelo(), c.granted, c.permissions, nullptr);
        EXPECT_EQ(d.title(), c.title) << c.name;
        EXPECT_EQ(d.message(), c.message) << c.name;
    }
}

// A permission with no entry in the readings ("c") is outstanding just like one that reads false
// ("b"). The result keeps the permissions' order.
TEST_F(DoneTexts, AMissingReadingCountsAsOutstanding) {
    const DoneScreen d(brand(), murmelo(), {{"a", true}, {"b", false}},
                       {plain("a", "A", Pane::camera()), plain("b", "B", Pane::camera()), plain("c", "C", Pane::camera())},
                       nullptr);
    const auto left = d.outstanding();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, "b");
    EXPECT_EQ(left[1].id, "c");
}

// The path after "System Settings" is bound with no-break spaces, and the reopen hint takes the
// place of "Murmelo Settings" just as in the summary footnote.
TEST_F(DoneTexts, FootnoteKeepsThePathTogetherWithNoBreakSpaces) {
    // nb is the UTF-8 encoding of the no-break space, U+00A0.
    const std::string nb = "\xC2\xA0";
    EXPECT_EQ(DoneScreen::footnoteText(murmelo()),
              "Change these any time from Murmelo Settings, or in System Settings" + nb + "\xE2\x80\xBA" + nb + "Privacy" +
                  nb + "&" + nb + "Security.");
    const QMWizardProduct hinted("Murmelo", "murmelo", "the menu bar icon");
    const std::string text = DoneScreen::footnoteText(hinted);
    // rfind starting at position 0 can only match at index 0, so this checks a prefix.
    EXPECT_EQ(text.rfind("Change these any time from the menu bar icon, or in System Settings", 0), 0u) << text;
    // Exactly four no-break spaces; "System Settings" keeps its ordinary one.
    size_t count = 0;
    // The loop counts every occurrence, starting each new search one byte past the last hit.
    // Traced on the expected text, the four come after "Settings", after the separator, after
    // "Privacy" and after "&".
    for (size_t at = text.find(nb); at != std::string::npos; at = text.find(nb, at + 1)) ++count;
    EXPECT_EQ(count, 4u);
    // The first no-break space follows "System Settings" directly, while the space inside that
    // name stays an ordinary one.
    EXPECT_NE(text.find("System Settings" + nb), std::string::npos);
}

}  // namespace
}  // namespace murmelo::test
