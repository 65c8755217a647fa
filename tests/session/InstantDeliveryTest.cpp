// Early words at the finish and their swap at delivery, on the virtual desktop: when instant text types
// at key-up, what each way of finding the words again ends as (the row, the timing line, the offers,
// the recovery card and the automation's Return), and one take from the typed words to Undo.
#include "tests/session/InstantDesk.h"

#include "delivery/InstantText.h"
#include "platform/AXTree.h"
#include "platform/Workspace.h"

#include <chrono>
#include <thread>

using namespace murmelo;
using namespace murmelo::test;

namespace {

// The desk as a value, for tables that run one take per row.
class InstantTake : public InstantDesk {
public:
    void TestBody() override {}
    using InstantDesk::SetUp;
    using InstantDesk::TearDown;
    using InstantDesk::frontField;
    using InstantDesk::takeWith;
    using InstantDesk::polishTo;
    using InstantDesk::typedEarly;
    using InstantDesk::event;
    using InstantDesk::count;
    using InstantDesk::lastLine;
    using InstantDesk::chips;
    using InstantDesk::returns;
    using InstantDesk::display;
    using InstantDesk::session;
    using SessionDesk::has;
    using SessionDesk::text;
};


struct Blocker {
    const char* name;
    std::function<void(InstantTake&, const platform::AX::Element&)> setUp;
    std::string words;
};

}  // namespace

TEST_F(InstantDesk, ATakeWhoseWordsMayChangeIsTypedAtOnceAndLeftAsItIs) {
    const auto field = frontField("com.apple.TextEdit", "Dear Ann, ");
    takeWith("meet me at noon", [&] {
        // Typed at key-up, before any delivery: the display hides at once, the words are complete.
        EXPECT_EQ(text(field), "Dear Ann, meet me at noon.");
        EXPECT_TRUE(display.saw("hide"));
    });
    ASSERT_TRUE(typedEarly);
    EXPECT_EQ(text(field), "Dear Ann, meet me at noon.") << "typed once, never again";
    EXPECT_EQ(count("injection.typed"), 1);
    const auto line = lastLine();
    for (const char* part : {"instant=same", "outcome=typed", " first_at=", "app=com.apple.TextEdit"})
        EXPECT_TRUE(has(line, part)) << part << " in " << line;
    const auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "meet me at noon.");
    EXPECT_TRUE(rows[0].delivered);
    EXPECT_TRUE(display.cards.empty());
    EXPECT_TRUE(chips.empty());
    EXPECT_EQ(returns, std::vector<std::string>{"delivered"});
    EXPECT_TRUE(event("dictation.completed"));
}

TEST(InstantTextBlockers, EachConditionKeepsTheTakeToOneFinalDelivery) {
    const Blocker cases[] = {
        {"nothing can change the words after key-up", [](InstantTake&, const auto&) { Prefs::setCloudCleanup(false); },
         "meet me at noon"},
        {"a claim guards late inserts",
         [](InstantTake&, const auto&) { platform::Defaults::standard().setBool("cleanupAllowance", true); },
         "meet me at noon"},
        {"a silent take", [](InstantTake& d, const auto&) { d.session->nextSilent = true; }, "meet me at noon"},
        {"instant text switched off", [](InstantTake&, const auto&) { Prefs::setInstantText(false); }, "meet me at noon"},
        {"a password field",
         [](InstantTake&, const platform::AX::Element& f) { platform::AX::Script::setSubrole(f, "AXSecureTextField"); },
         "meet me at noon"},
        {"blank words", [](InstantTake&, const auto&) {}, "   "},
    };
    for (const auto& c : cases) {
        InstantTake t;
        t.SetUp();
        const auto field = t.frontField("com.apple.TextEdit");
        c.setUp(t, field);
        t.takeWith(c.words);
        EXPECT_FALSE(t.typedEarly) << c.name;
        EXPECT_FALSE(t.event("instant.typed")) << c.name;
        EXPECT_FALSE(InstantTake::has(t.lastLine(), "instant=")) << c.name;
        EXPECT_LE(t.count("injection.typed"), 1) << c.name;
        t.TearDown();
    }
}

TEST_F(InstantDesk, AnAppOnTheSkipListGetsItsWordsOnceAtTheEnd) {
    const auto field = frontField("com.apple.Terminal", "$ ");
    takeWith("list the files");
    EXPECT_FALSE(typedEarly);
    EXPECT_EQ(count("injection.typed"), 1);
    EXPECT_EQ(text(field), "$ list the files.");
}

// ---- finding the typed words again ----

struct Found {
    const char* name;
    std::function<void(InstantTake&, const platform::AX::Element&)> early;  // right after the words went in
    std::string outcome;      // the "instant" tag
    std::string field;        // what the field holds at the end
    std::string row;          // the history row
    std::string chip;         // the chip's words, empty for none
    std::string pressReturn;  // what the automation's armed Return was told
};

TEST(InstantSwapAtDelivery, EachWayOfFindingTheWordsEndsAsItShould) {
    const std::string polished = "Meet me at noon, please.";
    const Found cases[] = {
        {"untouched words are swapped and the polish is offered", nullptr, "swapped", "Memo: " + polished, polished,
         "Murmelo polished this", "delivered"},
        {"the person went to another app",
         [](InstantTake& d, const auto&) { d.frontField("com.apple.Notes", "elsewhere"); }, "moved-on",
         "Memo: Meet me at noon.", "Meet me at noon.", "", "disarmed"},
        {"the person typed after the words",
         [](InstantTake&, const platform::AX::Element& f) { platform::AX::Script::setValue(f, "Memo: Meet me at noon. Ok"); },
         "untracked", "Memo: Meet me at noon. Ok", "Meet me at noon.", "", "disarmed"},
        {"the app dropped the typed words",
         [](InstantTake&, const platform::AX::Element& f) { platform::AX::Script::setValue(f, "Memo: "); }, "unseen",
         "Memo: ", "Meet me at noon.", "", "disarmed"},
        {"the person pressed a key once the words were found",
         [](InstantTake&, const auto&) {
             platform::Clock::advance(0.1);
             platform::RunLoop::main().drainPosted();
             platform::EventsScript::noteInput(platform::Events::InputKind::keyDown);
         },
         "touched", "Memo: Meet me at noon.", "Meet me at noon.", "", "disarmed"},
    };
    for (const auto& c : cases) {
        InstantTake t;
        t.SetUp();
        const auto field = t.frontField("com.apple.TextEdit", "Memo: ");
        t.polishTo(polished, 0.5);
        t.takeWith("meet me at noon", c.early ? [&] { c.early(t, field); } : std::function<void()>());
        ASSERT_TRUE(t.typedEarly) << c.name;
        const auto line = t.lastLine();
        EXPECT_TRUE(InstantTake::has(line, "instant=" + c.outcome)) << c.name << ": " << line;
        // Instant text typed the formatted words whole: the timing says typed whatever happened next.
        EXPECT_TRUE(InstantTake::has(line, "outcome=typed")) << c.name << ": " << line;
        EXPECT_EQ(InstantTake::text(field), c.field) << c.name;
        const auto rows = Transcript::all();
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].text, c.row) << c.name;
        EXPECT_TRUE(rows[0].delivered) << c.name;
        EXPECT_EQ(t.chips.empty() ? std::string() : t.chips.back().words, c.chip) << c.name;
        EXPECT_TRUE(t.display.cards.empty()) << c.name << ": complete words never go to the card";
        EXPECT_EQ(t.returns, std::vector<std::string>{c.pressReturn}) << c.name;
        EXPECT_EQ(t.count("dictation.completed"), 1) << c.name;
        t.TearDown();
    }
}

// The stand-in apps: a TextEdit-like field takes the swap through its selected text, a web-like one
// (whose fields are typed into) gets the differing stretch typed.
TEST_F(InstantDesk, TextEditLikeAndWebLikeFieldsBothTakeTheSwapInPlace) {
    const struct {
        const char* bundle;
        std::string tag;
    } apps[] = {{"com.apple.TextEdit", "instant=swapped-selected-text"}, {"com.google.Chrome", "instant=swapped-typed"}};
    for (const auto& app : apps) {
        SCOPED_TRACE(app.bundle);
        std::remove(Transcript::url().c_str());
        const auto field = frontField(app.bundle, "Memo: ");
        polishTo("Meet me at noon, please.");
        takeWith("meet me at noon");
        EXPECT_TRUE(typedEarly);
        EXPECT_TRUE(has(lastLine(), app.tag)) << lastLine();
        EXPECT_EQ(text(field), "Memo: " + Transcript::all().back().text);
        EXPECT_TRUE(has(text(field), "please"));
    }
}

TEST_F(InstantDesk, WordsNotFoundCountAMissAndASecondMissRetiresTheApp) {
    for (int i = 0; i < 2; ++i) {
        const auto field = frontField("com.apple.TextEdit", "Memo: ");
        polishTo("Meet me at noon, please.");
        takeWith("meet me at noon", [&] { platform::AX::Script::setValue(field, "Memo: changed"); });
        EXPECT_TRUE(typedEarly) << i;
        EXPECT_EQ(InstantText::misses()["com.apple.TextEdit"], i + 1);
    }
    const auto field = frontField("com.apple.TextEdit", "Memo: ");
    takeWith("meet me at noon");
    EXPECT_FALSE(typedEarly) << "a retired app gets its words once, at the end";
    EXPECT_EQ(text(field), "Memo: Meet me at noon, please.");
}

TEST_F(InstantDesk, AnEmptyDeliveredTextLeavesTheTypedWordsAndKeepsThemInTheRow) {
    const auto field = frontField("com.apple.TextEdit");
    polishTo("", 0.3);
    // A pass that answers nothing leaves the words; an empty final text comes from the judge's reading.
    SessionHooks::localPolish = [](const std::string&, const Words&, double, const Cancel&) -> Maybe<std::string> {
        return std::string(" ");
    };
    takeWith("meet me at noon");
    ASSERT_TRUE(typedEarly);
    const auto line = lastLine();
    EXPECT_TRUE(has(line, "outcome=typed")) << line;
    EXPECT_TRUE(has(line, "instant=same")) << line;
    EXPECT_EQ(text(field), "Meet me at noon.");
    ASSERT_EQ(Transcript::all().size(), 1u);
    EXPECT_EQ(Transcript::all()[0].text, "Meet me at noon.");
    EXPECT_TRUE(display.cards.empty());
}

// One take end to end: typed at once, a cleanup pass that changes words, the swap in place, the chip's
// Undo puts the said words back.
TEST_F(InstantDesk, ATypedTakeIsPolishedInPlaceAndUndoPutsTheSaidWordsBack) {
    const auto field = frontField("com.apple.TextEdit", "Hi Bo, ");
    polishTo("Meet me at noon, please.");
    takeWith("meet me at noon", [&] { EXPECT_EQ(text(field), "Hi Bo, meet me at noon."); });
    EXPECT_EQ(text(field), "Hi Bo, meet me at noon, please.");
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].words, "Murmelo polished this");
    EXPECT_EQ(chips[0].seconds, std::optional<double>(6));
    EXPECT_TRUE(chips[0].undo && chips[0].changes);
    EXPECT_FALSE(chips[0].tighten);
    for (const char* id : {"instant.undo.offered", "polish.offered"}) EXPECT_EQ(count(id), 1) << id;

    chips[0].changes();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].title, "What Murmelo polished");
    EXPECT_EQ(panels[0].said, "meet me at noon.");
    EXPECT_EQ(panels[0].polished, "meet me at noon, please.");
    panels[0].keep();
    EXPECT_EQ(count("polish.changes.opened"), 1);
    EXPECT_EQ(count("polish.changes.kept"), 1);

    chips[0].undo();
    settle();
    EXPECT_EQ(text(field), "Hi Bo, meet me at noon.");
    for (const char* id : {"instant.undo.used", "polish.undo.used"}) EXPECT_EQ(count(id), 1) << id;
    EXPECT_TRUE(display.cards.empty());
}

// The polish offer is counted under the place's key: the page's host in a browser (read at key-down
// and carried to key-up), else the app's bundle id in lower case.
TEST_F(InstantDesk, APolishOfferIsCountedUnderThePagesHostOrTheApp) {
    const struct {
        const char* bundle;
        std::optional<std::string> page;
        std::string key;
    } cases[] = {{"com.google.Chrome", std::string("https://mail.google.com/mail/u/0/#inbox"), "mail.google.com"},
                 {"com.apple.TextEdit", std::nullopt, "com.apple.textedit"}};
    std::vector<std::optional<std::string>> counted;
    SessionHooks::polishLearnOffered = [&](const std::optional<std::string>& key) { counted.push_back(key); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        counted.clear();
        const auto field = frontField(c.bundle, "Memo: ");
        if (c.page) {
            const auto pid = *platform::Workspace::frontPid();
            const auto page = platform::AX::Script::makeElement(pid, "AXWebArea");
            platform::AX::Script::setAttribute(page, "AXURL", platform::AX::AttributeValue::ofURL(*c.page));
            platform::AX::Script::setAttribute(field, "AXParent", platform::AX::AttributeValue::ofElement(page));
        }
        polishTo("Meet me at noon, please.");
        engine->finalText = "meet me at noon";
        engine->pieces = {"meet me at noon"};
        session->beginDictation();
        settle();
        // The host read of key-down runs on its own thread; the place is done once it has answered.
        ASSERT_TRUE(session->utterancePlace);
        for (int i = 0; i < 20000 && !session->utterancePlace->done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(session->utterancePlace->done());
        EXPECT_EQ(session->utterancePlace->host(), c.page ? std::optional<std::string>(c.key) : std::nullopt);
        platform::Clock::advance(1.0);
        settle();
        session->endDictation();
        finish();
        EXPECT_TRUE(has(text(field), "please")) << text(field);
        EXPECT_EQ(counted, (std::vector<std::optional<std::string>>{c.key}));
    }
}
