// The recovery card on the virtual desktop: its size for one line and at the cap, where it sits, Copy
// (plain text only, "Copied", the hide 1.6 s later and a new show cancelling it), dismiss, the history
// hint, and the render check's hooks.
#include "delivery/RecoveryPanel.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "platform/AppWindow.h"  // not with platform/Events.h: the two event stand-ins share names
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

using murmelo::RecoveryPanel;

namespace {

// The virtual clock lets runFor advance time exactly. The pasteboards are reset on both sides of
// each test, and the stats queue is drained before the last reset.
class RecoveryTest : public testing::Test {
public:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Pasteboard::resetAll();
    }
    void TearDown() override {
        murmelo::Stats::waitForQueue();
        platform::Pasteboard::resetAll();
    }
    static std::shared_ptr<platform::Pasteboard> general() { return platform::Pasteboard::general(); }
    static std::string clipboard() { return general()->string().value_or("<none>"); }
    // Reads one counter from the stats file after the queue drains. A missing file, undecodable
    // contents or an absent id all read as 0.
    static int64_t count(const std::string& id) {
        murmelo::Stats::waitForQueue();
        const auto text = platform::Files::read(murmelo::Stats::currentFile());
        if (!text) return 0;
        const auto store = murmelo::Stats::decode(*text);
        if (!store) return 0;
        auto it = store->counts.find(id);
        return it == store->counts.end() ? 0 : it->second;
    }
    // Builds "word0 word1 …", with single spaces between the words and none at the start.
    static std::string longText(int words) {
        std::string out;
        for (int i = 0; i < words; ++i) out += (i ? " " : "") + std::string("word") + std::to_string(i);
        return out;
    }
};

TEST_F(RecoveryTest, OneLineAndACappedBodyGiveTheTwoHeights) {
    struct Case {
        const char* name;
        std::string text;
        double height;
    };
    // The card is always 460 wide. It is 126 high for a single line, which covers empty and
    // space-only text, and 216 at the cap, whether from many words or one unbroken word.
    const Case cases[] = {
        {"one line", "Move the board memo to Thursday.", 126},
        {"empty", "", 126},
        {"only spaces", "   ", 126},
        {"far over six lines", longText(400), 216},
        {"one long unbroken word", std::string(600, 'x'), 216},
    };
    for (const auto& c : cases) {
        RecoveryPanel card;
        card.show(c.text);
        ASSERT_NE(card.window(), nullptr) << c.name;
        EXPECT_EQ(card.window()->frame().width, 460) << c.name;
        EXPECT_EQ(card.window()->frame().height, c.height) << c.name;
        EXPECT_FALSE(card.titleIsTruncated()) << c.name;
        EXPECT_FALSE(card.bodyIsTruncated()) << c.name;  // at the cap the body counts as whole
    }
    // Two lines sit between the two heights.
    RecoveryPanel two;
    // Fourteen words wrap to two lines in 460 points, so the height falls strictly between 126 and
    // 216 and is still a whole number.
    two.show(longText(14));
    EXPECT_GT(two.window()->frame().height, 126);
    EXPECT_LT(two.window()->frame().height, 216);
    EXPECT_EQ(two.window()->frame().height, std::ceil(two.window()->frame().height));
}

TEST_F(RecoveryTest, SitsInTheBottomRightCornerAsAFloatingPanelThatNeverActivates) {
    RecoveryPanel card;
    card.show("Hello");
    const auto* w = card.window();
    ASSERT_NE(w, nullptr);
    const auto vf = platform::Screens::main()->visibleFrame;
    // The card's right edge sits 24 points inside the visible frame's right edge, and its y is 24
    // above the visible frame's origin.
    EXPECT_EQ(w->frame().x, vf.x + vf.width - 460 - 24);
    EXPECT_EQ(w->frame().y, vf.y + 24);
    EXPECT_TRUE(w->nonActivating());
    EXPECT_EQ(w->level(), 3);
    EXPECT_TRUE(w->joinsAllSpaces);
    EXPECT_TRUE(w->fullScreenAuxiliary);
    EXPECT_TRUE(card.isVisible());
    EXPECT_FALSE(w->isKey());
    EXPECT_EQ(count("recovery.shown"), 1);
}

TEST_F(RecoveryTest, CopyPutsOnlyThePlainWordsOnThePasteboardAndHidesAfterOnePointSixSeconds) {
    // HTML is placed on the pasteboard first, so the check below shows that Copy replaces it with
    // plain text as the only type.
    general()->setData("<b>old</b>", "public.html");
    RecoveryPanel card;
    const std::string all = longText(400);
    card.show(all);
    card.copyText();
    EXPECT_EQ(clipboard(), all);  // the whole text, not the six lines shown
    EXPECT_EQ(general()->types(0), std::vector<std::string>{platform::Pasteboard::typeString});
    auto* copy = dynamic_cast<QPushButton*>(card.viewWithTag(RecoveryPanel::copy));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), "Copied");
    EXPECT_FALSE(copy->isEnabled());
    // At 1.5 s the card is still up. By 1.7 s, past the 1.6 s hide, it is gone.
    platform::RunLoop::main().runFor(1.5);
    EXPECT_TRUE(card.isVisible());
    platform::RunLoop::main().runFor(0.2);
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(count("recovery.copied"), 1);
}

TEST_F(RecoveryTest, ANewShowWithinTheHideCancelsItAndResetsCopy) {
    RecoveryPanel card;
    card.show("first words");
    card.copyText();
    platform::RunLoop::main().runFor(1.0);
    card.show("second words");
    // By now 3.0 s have passed since Copy, well beyond 1.6 s. The card still being visible shows
    // the second show cancelled the pending hide.
    platform::RunLoop::main().runFor(2.0);
    EXPECT_TRUE(card.isVisible());
    EXPECT_EQ(card.text(), "second words");
    auto* copy = dynamic_cast<QPushButton*>(card.viewWithTag(RecoveryPanel::copy));
    EXPECT_EQ(copy->text(), "Copy");
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_TRUE(card.copyButtonIsUsable());
}

TEST_F(RecoveryTest, DismissHidesAtOnceAndLeavesThePasteboard) {
    general()->setString("mine");
    RecoveryPanel card;
    card.show("words");
    // Dismiss hides the card and leaves the person's "mine" untouched. The card can be shown again
    // afterwards.
    card.dismiss();
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(clipboard(), "mine");
    EXPECT_EQ(count("recovery.dismissed"), 1);
    card.show("again");
    EXPECT_TRUE(card.isVisible());
}

TEST_F(RecoveryTest, TheHintFollowsTheHistorySettingAtEachShow) {
    RecoveryPanel card;
    murmelo::Prefs::setKeepHistory(false);
    card.show("words");
    auto* hint = dynamic_cast<QLabel*>(card.viewWithTag(RecoveryPanel::hint));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->text().isEmpty());
    murmelo::Prefs::setKeepHistory(true);
    // Changing the setting alone does not touch the label. The hint is read again only at the next
    // show.
    EXPECT_TRUE(hint->text().isEmpty());
    card.show("words");
    EXPECT_EQ(hint->text(), "Also saved in your history");
}

TEST_F(RecoveryTest, TheRenderHooksReadTheCardAsItIs) {
    // A card never shown reads as truncated and unusable, and has no view to render.
    RecoveryPanel none;
    EXPECT_TRUE(none.titleIsTruncated());
    EXPECT_TRUE(none.bodyIsTruncated());
    EXPECT_FALSE(none.copyButtonIsUsable());
    EXPECT_EQ(none.renderableView(), nullptr);
    EXPECT_TRUE(RecoveryPanel::titleOverflows(nullptr));

    RecoveryPanel card;
    // A short text of two words and a joined emoji sequence fits the body, and Copy is usable.
    card.show("\u05E9\u05DC\u05D5\u05DD \U0001F468\u200D\U0001F469\u200D\U0001F467 \u0645\u0631\u062D\u0628\u0627");
    EXPECT_TRUE(card.copyButtonIsUsable());
    EXPECT_FALSE(card.bodyIsTruncated());
    auto* copy = dynamic_cast<QPushButton*>(card.viewWithTag(RecoveryPanel::copy));
    // An empty button title makes Copy count as unusable, as does disableCopyForSelftest.
    copy->setText("");
    EXPECT_FALSE(card.copyButtonIsUsable());
    copy->setText("Copy");
    card.disableCopyForSelftest();
    EXPECT_FALSE(card.copyButtonIsUsable());

    // A body squeezed below what its text needs reads as cut off.
    auto* body = card.viewWithTag(RecoveryPanel::body);
    card.show(longText(30));
    // Squeezing the body to 18 points after showing 30 words makes it read as cut off.
    body->resize(body->width(), 18);
    EXPECT_TRUE(card.bodyIsTruncated());
}

}  // namespace
