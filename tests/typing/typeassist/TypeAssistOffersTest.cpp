// Offers on the virtual desktop and clock: the automatic request for an improved message (its checks,
// the conversation and the 38 s limit, its five outcomes), using the offer in a field written through
// accessibility or by typed keys, putting back a used offer or a proofread fix, and recall.
#include "tests/typing/typeassist/TypeAssistDesk.h"

#include "delivery/Injector.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "typing/SuggestionHistory.h"

using namespace murmelo;
using namespace murmelo::test;
using platform::AX::Element;
namespace AX = platform::AX;

namespace {

// The message every scenario types unless given other text; at four characters per 0.3 s tick its
// 46 characters take 12 ticks, 3.6 s of clock after the 0.6 s opening pause.
constexpr const char* message = "can we meet tomorrow at noon instead of friday";
// The scripted improved form; tests compare the field or clipboard with exactly this string, so a
// script's text must match it after any trimming.
constexpr const char* better = "Can we meet tomorrow at noon instead of Friday?";

// Runs offer scenarios with proofreading off and suggestions on, so a pause in typing leads to an
// improve request rather than a proofread fix.
class Offers : public TypeAssistDesk {
public:
    // Runs the desk's set-up first, because it installs the scripted backends and builds the
    // controller; the two preferences set here overwrite the desk's automatic-on, suggest-off
    // choice.
    void SetUp() override {
        TypeAssistDesk::SetUp();
        auto& d = platform::Defaults::standard();
        d.set(TypeAssistPrefs::autoKey, platform::DefaultsValue::boolean(false));
        d.set(TypeAssistPrefs::suggestKey, platform::DefaultsValue::boolean(true));
        // The clipboard and the suggestion history file are cleared, and the shared history is
        // rebuilt on that file, so each test starts with no entries and can check entries()[0] or
        // entries().empty().
        platform::Pasteboard::resetAll();
        platform::Files::remove(SuggestionHistory::defaultURL());
        SuggestionHistory::shared() = SuggestionHistory(SuggestionHistory::defaultURL());
        // Mail is launched and "mail" joins the watched apps so the quoted-text case can be asked
        // from a Mail field.
        mail = platform::RunningApps::launch({.bundleIdentifier = "com.apple.mail", .localizedName = "Mail"});
        auto watched = TypeAssistPrefs::apps();
        watched.insert("mail");
        TypeAssistPrefs::setApps(watched);
        // Counts live in the stats file and carry over between tests, so a baseline is taken here;
        // if offered stood at 4 and one offer follows, count gives 5 and counted gives 1.
        for (const char* id : {"typeassist.offered", "typeassist.used", "typeassist.putback", "typeassist.recalled"})
            before[id] = count(id);
    }
    int64_t counted(const std::string& id) { return count(id) - before[id]; }
    // The person types the message in `pid`'s field and pauses until the decision step asks.
    Element typeMessage(pid_t pid, Script reply, const std::string& text = message) {
        // Queued before typing, because answer() takes the front script for the next request.
        scripts.push_back(std::move(reply));
        auto el = focus(pid);
        ta->start();
        type(el, text);
        // Two seconds with no keys is the pause after which the request is made and, with no
        // script delay, answered within the same ticks.
        pass(2);
        return el;
    }
    // Until a typed write has landed.
    void landTyped() {
        // Always ticks at least twice, so a write that has not begun yet is not missed, and stops
        // at 60 ticks (6 s of clock) even if writing never clears.
        for (int i = 0; i < 60 && (ta->writing || i < 2); ++i) pass(0.1);
    }
    // Gives "<no note>" when the card shows an offer or nothing, so a wrong card kind shows up as
    // a failed text comparison.
    std::string note() const {
        const auto& c = ta->card.content();
        return c && c->kind == TypeAssistCard::Content::Kind::note ? c->text : "<no note>";
    }

    pid_t mail = 0;
    std::map<std::string, int64_t> before;
};

}  // namespace

TEST_F(Offers, AnOfferIsAskedShownUsedAndPutBackWithWhatWasTypedAfterIt) {
    const auto el = typeMessage(messages, {better});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].task, "improve");
    EXPECT_EQ(asked[0].text, message);
    // The backend receives the improve timeout; answer() compares each script's delay with it to
    // decide whether the reply ends slow.
    EXPECT_EQ(timeouts[0], MacSeatsCall::improveTimeout);
    auto l = lines("suggest");
    ASSERT_EQ(l.size(), 1u) << platform::Files::read(log).value_or("");
    EXPECT_EQ(l[0]["code"], "offered");
    EXPECT_EQ(l[0]["app"], "messages");
    EXPECT_EQ(l[0]["seat"], "claude");
    EXPECT_TRUE(l[0].contains("ms"));
    EXPECT_EQ(counted("typeassist.offered"), 1);
    ASSERT_EQ(SuggestionHistory::shared().entries().size(), 1u);
    const auto entry = SuggestionHistory::shared().entries()[0];
    EXPECT_EQ(entry.original, message);
    EXPECT_EQ(entry.improved, better);
    EXPECT_EQ(entry.seat, Seats::seatName("claude"));
    ASSERT_TRUE(ta->offer);
    ASSERT_TRUE(ta->card.content());
    EXPECT_EQ(ta->card.content()->kind, TypeAssistCard::Content::Kind::offer);
    EXPECT_TRUE(ta->card.content()->offer.canUse);
    EXPECT_EQ(textOf(el), message) << "an offer never touches the field by itself";

    // Messages is written through accessibility, so the use lands at once, with no ticks needed.
    ta->card.onUse();
    EXPECT_EQ(textOf(el), better);
    l = lines("suggest");
    EXPECT_EQ(l.back()["code"], "used");
    EXPECT_TRUE(l.back().contains("how"));
    EXPECT_EQ(counted("typeassist.used"), 1);
    EXPECT_TRUE(SuggestionHistory::shared().entries()[0].used);
    ASSERT_TRUE(ta->taken);
    EXPECT_EQ(*ta->card.content(), TypeAssistCard::Content::replaced());

    // Text typed after the used offer; putting back must restore the original message while
    // keeping this tail.
    AX::Script::setValue(el, std::string(better) + " ok?");
    ta->card.onPutBack();
    EXPECT_EQ(textOf(el), std::string(message) + " ok?");
    l = lines("suggest");
    EXPECT_EQ(l.back()["code"], "put-back");
    EXPECT_EQ(l.back()["app"], "messages");
    EXPECT_EQ(counted("typeassist.putback"), 1);
    EXPECT_FALSE(ta->card.isShown);
    EXPECT_FALSE(ta->taken);
}

// Slack is written by typed keys, so using the offer only starts a write, and the field is checked
// after landTyped.
TEST_F(Offers, UsingAnOfferInSlackTypesIt) {
    const auto el = typeMessage(slack, {better});
    ASSERT_TRUE(ta->offer);
    ta->card.onUse();
    EXPECT_TRUE(ta->writing);
    landTyped();
    EXPECT_EQ(textOf(el), better);
    EXPECT_EQ(lines("suggest").back()["code"], "used");
    EXPECT_EQ(lines("suggest").back()["how"], "typed");
}

TEST_F(Offers, UseAfterThePersonTypedOnMovesOnAndARefusedUseCopiesTheFittedText) {
    auto el = typeMessage(messages, {better});
    ASSERT_TRUE(ta->offer);
    // The field no longer holds the message the offer was made for, so using it writes nothing and
    // drops the offer.
    AX::Script::setValue(el, std::string(message) + "!");
    ta->card.onUse();
    EXPECT_EQ(textOf(el), std::string(message) + "!");
    EXPECT_EQ(lines("suggest").back()["code"], "moved-on");
    EXPECT_FALSE(ta->card.isShown);
    EXPECT_FALSE(ta->offer);

    // Refused: the text to write goes on the clipboard, the note says so, the entry stays unused.
    TearDown();
    SetUp();
    AX::WritePolicy refuses;
    refuses.mode = AX::WritePolicy::Mode::refuses;
    AX::Script::setWritePolicy(messages, refuses);
    // The reply carries trailing spaces; the clipboard is expected to hold the text without them.
    el = typeMessage(messages, {std::string(better) + "  "});
    ASSERT_TRUE(ta->offer);
    ta->card.onUse();
    EXPECT_EQ(textOf(el), message);
    EXPECT_EQ(platform::Pasteboard::general()->string(), better);
    EXPECT_EQ(note(), "This app would not let Murmelo change the text, so the improved message is copied. Press Command-V to paste it.");
    EXPECT_EQ(lines("suggest").back()["code"], "write-refused");
    EXPECT_FALSE(SuggestionHistory::shared().entries()[0].used);
    AX::Script::setWritePolicy(messages, {});
}

TEST_F(Offers, TheAutomaticRequestsSilentOutcomes) {
    struct Case {
        const char* name;
        Script reply;
        int during;  // 0: nothing; 1: the person types on; 2: a dictation lands
        const char* code;
        bool seat;
    };
    // Delay 39 is past the limit, so answer() sleeps only up to the timeout and reports slow; the
    // padded copy of the message tests trimming; the last two use a 1 s delay so the change lands
    // while the request is running.
    const Case cases[] = {
        {"server failure", {std::nullopt, "", {Seats::Failure::Kind::server, 503}}, 0, "no-answer", false},
        {"past the 38 s limit", {std::string(better), "claude", {}, 39}, 0, "no-answer", false},
        {"the same message", {std::string("  ") + message + "\n"}, 0, "unchanged", true},
        {"typed on while it ran", {std::string(better), "claude", {}, 1}, 1, "moved-on", true},
        {"a dictation landed", {std::string(better), "claude", {}, 1}, 2, "stale", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture so one case's log lines, history and counts cannot leak
        // into the next.
        TearDown();
        SetUp();
        const auto el = typeMessage(messages, c.reply);
        if (c.during == 1) AX::Script::setValue(el, std::string(message) + " or");
        if (c.during == 2)
            platform::NotificationCenter::defaultCenter().post(Injector::inserted);
        // Long enough for the delayed answer to arrive, e.g. 39.5 s in 0.1 s steps for the slow
        // case.
        pass(c.reply.delay + 0.5);
        const auto l = lines("suggest");
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l.back()["code"], c.code);
        EXPECT_EQ(l.back().contains("seat"), c.seat);
        EXPECT_TRUE(l.back().contains("ms"));
        EXPECT_FALSE(ta->offer);
        EXPECT_TRUE(SuggestionHistory::shared().entries().empty());
        EXPECT_EQ(counted("typeassist.offered"), 0);
        EXPECT_FALSE(ta->improveTask);
    }
}

TEST_F(Offers, RepeatBusyAndQuotedAsksAreNotSent) {
    // A 3 s delay keeps the first request running, so the next ask finds it busy.
    typeMessage(messages, {better, "claude", {}, 3});
    ASSERT_TRUE(ta->improveTask);
    const std::string other = "and could you bring the slides along with you";
    // Marks the other text as already suggested for the current field; a busy refusal is expected
    // to clear this so a later pause asks again.
    ta->st.field = ta->field->key();
    ta->st.suggestedFor = other;
    ta->askImprove(other);
    EXPECT_EQ(lines("suggest").back()["code"], "busy");
    EXPECT_EQ(ta->st.suggestedFor, "") << "asked again at a later pause";
    // Passes the 3 s delay, letting the first answer land.
    pass(3.5);
    EXPECT_EQ(lines("suggest").back()["code"], "offered");
    // The same message within the reuse window is refused as a repeat without a second request, so
    // asked still holds one.
    ta->askImprove(message);
    EXPECT_EQ(lines("suggest").back()["code"], "repeat");
    EXPECT_EQ(asked.size(), 1u);

    // Moving the clock by the whole reuse window makes the same message askable again.
    platform::Clock::advance(TypeAssist::reuseWindow);
    settle();
    scripts.push_back({better});
    ta->askImprove(message);
    settle();
    EXPECT_EQ(asked.size(), 2u) << "half an hour on, the same message is asked again";

    focus(mail, "Thanks, see below.\n> On Monday you wrote");
    // A few ticks before the ask, so the log names Mail as the app.
    pass(0.4);
    ta->askImprove("Thanks, see below.\n> On Monday you wrote");
    EXPECT_EQ(lines("suggest").back()["code"], "quoted");
    EXPECT_EQ(lines("suggest").back()["app"], "mail");
}

TEST_F(Offers, PutBackOfAProofreadFix) {
    auto& d = platform::Defaults::standard();
    d.set(TypeAssistPrefs::autoKey, platform::DefaultsValue::boolean(true));
    // Proofreading on and suggestions off for this test only, so the queued script answers a
    // proofread request and fixes "se".
    d.set(TypeAssistPrefs::suggestKey, platform::DefaultsValue::boolean(false));
    scripts.push_back({"I will see you tomorrow."});
    const auto el = focus(messages);
    ta->start();
    type(el, "I will se you tomorrow.");
    pass(2.5);
    ASSERT_EQ(textOf(el), "I will see you tomorrow.");
    ASSERT_TRUE(ta->lastFix);
    ta->card.onPutBack();
    EXPECT_EQ(textOf(el), "I will se you tomorrow.");
    const auto l = lines("proof");
    EXPECT_EQ(l.back()["code"], "put-back");
    EXPECT_EQ(l.back()["app"], "messages");
    EXPECT_EQ(counted("typeassist.putback"), 1);
    EXPECT_FALSE(ta->card.isShown);
}

// Putting back in Slack is a typed write, so it is still running when the controller is destroyed;
// after that, neither a put-back nor its failure may be logged.
TEST_F(Offers, APutBackThatLandsAfterTheControllerWentDoesNothing) {
    const auto el = typeMessage(slack, {better});
    ta->card.onUse();
    landTyped();
    ASSERT_EQ(textOf(el), better);
    ta->card.onPutBack();
    ASSERT_TRUE(ta->writing);
    ta.reset();
    pass(3);
    for (const auto& code : codes("suggest")) EXPECT_NE(code, "put-back");
    for (const auto& code : codes("suggest")) EXPECT_NE(code, "put-back-failed");
}

TEST_F(Offers, RecallShowsTheNewestSuggestion) {
    ta->start();
    // With an empty history recall returns false and counts nothing.
    EXPECT_FALSE(ta->recall());
    EXPECT_EQ(counted("typeassist.recalled"), 0);
    SuggestionHistory::shared().add(SuggestionEntry::make(platform::Clock::now(), "Slack", "Claude", "a b", "A b.", "x:1"));
    EXPECT_TRUE(ta->recall());
    EXPECT_EQ(counted("typeassist.recalled"), 1);
    ASSERT_TRUE(ta->card.content());
    EXPECT_EQ(ta->card.content()->kind, TypeAssistCard::Content::Kind::offer);
    // A recalled suggestion is shown as an offer that cannot be used.
    EXPECT_FALSE(ta->card.content()->offer.canUse);
}
