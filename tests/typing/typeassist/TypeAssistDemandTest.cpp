// Improving on demand on the virtual desktop and clock: which text each trigger takes (the six rules),
// the request to the scripted AI plans or the served polish on a loopback gateway, the result written
// where its text still stands or copied with a note, the 15 s undo (also a selection's Command-Z in
// the other app, and only while our text still stands there), reuse and the newest request winning.
#include "tests/typing/typeassist/TypeAssistDesk.h"

#include "platform/HttpConfig.h"
#include "platform/Pasteboard.h"
#include "speech/NameCheck.h"
#include "typing/ImproveHotkey.h"
#include "typing/SuggestionHistory.h"

using namespace murmelo;
using namespace murmelo::test;
using platform::AX::Element;
namespace AX = platform::AX;

namespace {

// Every test here starts with automatic proofreading off, so only improveNow sends requests, with
// Mail watched, an empty history and pasteboard, and counters taken as a baseline.
class DemandDesk : public TypeAssistDesk {
public:
    void SetUp() override {
        TypeAssistDesk::SetUp();
        platform::Defaults::standard().set(TypeAssistPrefs::autoKey, platform::DefaultsValue::boolean(false));
        // Clearing the pasteboards and the history file keeps earlier results out of the copy and
        // reuse checks.
        platform::Pasteboard::resetAll();
        platform::Files::remove(SuggestionHistory::defaultURL());
        SuggestionHistory::shared() = SuggestionHistory(SuggestionHistory::defaultURL());
        ImproveHotkey::shared() = ImproveHotkey{};
        mail = platform::RunningApps::launch({.bundleIdentifier = "com.apple.mail", .localizedName = "Mail"});
        auto watched = TypeAssistPrefs::apps();
        // Mail joins the watched apps, so it is read and written as a watched field.
        watched.insert("mail");
        TypeAssistPrefs::setApps(watched);
        ta->start();
        // counted() subtracts these starting values, so counts from setup or earlier tests do not
        // show.
        for (const char* id : {"typeassist.asked", "typeassist.offered", "typeassist.used", "typeassist.copied"})
            before[id] = count(id);
    }
    void TearDown() override {
        NameCheck::setAccountSource([] { return std::optional<std::string>(); });
        platform::HttpConfig::reset();
        TypeAssistDesk::TearDown();
    }
    int64_t counted(const std::string& id) { return count(id) - before[id]; }
    // Until the answer is in and a typed write (any app not watched is written by keys) has landed.
    void finish() {
        settle();
        // Up to 100 settles while the card shows either in-progress note, plain or with an
        // instruction, until the answer is in.
        for (int i = 0; i < 100 && (note() == "Polishing…" || note() == "Polishing, as you asked…"); ++i) settle();
        // Then up to 6 s of clock in 0.1 s steps while a typed write is still going in.
        for (int i = 0; i < 60 && ta->writing; ++i) pass(0.1);
    }
    std::string note() const {
        const auto& c = ta->card.content();
        // Returns the card text only when the card shows a note, otherwise "<no note>", so
        // assertions compare a string whatever is showing.
        return c && c->kind == TypeAssistCard::Content::Kind::note ? c->text : "<no note>";
    }
    std::optional<std::string> pasteboard() const { return platform::Pasteboard::general()->string(); }
    Element select(pid_t pid, const std::string& text, int64_t at, int64_t length) {
        auto el = focus(pid, text);
        // The selection is set after focus, since focus writes the field's text.
        AX::Script::setSelection(el, {at, length});
        return el;
    }

    pid_t mail = 0;
    std::map<std::string, int64_t> before;
};

// The first line and its newline fill offsets 0 to 7, so the range {8, 19} selects exactly the
// 19-character middle line.
constexpr const char* draft = "Hi Sam,\nteh report is late.\nBest";

}  // namespace

TEST_F(DemandDesk, AMailSelectionIsWrittenInPlaceAndUndoneExactly) {
    scripts.push_back({"The report is late."});
    const auto el = select(mail, draft, 8, 19);
    // The trigger name feeds the log code, so "shortcut" logs as "asked-shortcut".
    ta->improveNow("shortcut");
    EXPECT_EQ(note(), "Polishing…");
    finish();
    EXPECT_EQ(textOf(el), "Hi Sam,\nThe report is late.\nBest");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].task, "improve");
    EXPECT_EQ(asked[0].text, "teh report is late.");
    EXPECT_EQ(timeouts[0], MacSeatsCall::improveTimeout);
    EXPECT_FALSE(asked[0].thread) << "Mail has no conversation to read";
    const auto l = lines("demand");
    // A written result logs three lines in order: the ask, the offer, the use.
    ASSERT_EQ(l.size(), 3u) << platform::Files::read(log).value_or("");
    EXPECT_EQ(l[0]["code"], "asked-shortcut");
    EXPECT_EQ(l[0]["app"], "mail");
    EXPECT_EQ(l[0]["characters"], 19);
    EXPECT_EQ(l[1]["code"], "offered");
    EXPECT_EQ(l[1]["seat"], "claude");
    EXPECT_TRUE(l[1].contains("ms"));
    EXPECT_EQ(l[2]["code"], "used");
    EXPECT_TRUE(l[2].contains("how"));
    EXPECT_EQ(counted("typeassist.asked"), 1);
    EXPECT_EQ(counted("typeassist.offered"), 1);
    EXPECT_EQ(counted("typeassist.used"), 1);
    ASSERT_TRUE(ta->card.content());
    EXPECT_EQ(*ta->card.content(), TypeAssistCard::Content::polished());
    ASSERT_EQ(SuggestionHistory::shared().entries().size(), 1u);
    EXPECT_TRUE(SuggestionHistory::shared().entries()[0].used);
    EXPECT_EQ(pasteboard(), std::nullopt) << "a write in place leaves the clipboard alone";

    // 14 s is inside the 15 s undo window, so Put Back restores the draft exactly and logs "undo".
    pass(14);
    ta->card.onPutBack();
    EXPECT_EQ(textOf(el), draft);
    EXPECT_FALSE(ta->card.isShown);
    EXPECT_EQ(codes("demand").back(), "undo");
}

TEST_F(DemandDesk, TheCardsUndoStopsAtFifteenSecondsAndAfterThePersonTypedIntoTheResult) {
    for (bool typedAfter : {false, true}) {
        SCOPED_TRACE(typedAfter ? "typed into the result" : "15 s later");
        scripts.push_back({"The report is late."});
        const auto el = select(mail, draft, 8, 19);
        ta->improveNow("shortcut");
        finish();
        ASSERT_EQ(textOf(el), "Hi Sam,\nThe report is late.\nBest");
        if (typedAfter) {
            // Typing into the result changes the field away from what was written, so Put Back
            // keeps the text and shows the changed-after note.
            AX::Script::setValue(el, "Hi Sam,\nThe report is very late.\nBest");
            pass(2);
            ta->card.onPutBack();
            EXPECT_EQ(note(), TypeAssist::changedAfterPolishNote);
            EXPECT_EQ(textOf(el), "Hi Sam,\nThe report is very late.\nBest");
        } else {
            // At 15 s the undo window is closed; Put Back changes nothing and the card goes away.
            pass(15);
            ta->card.onPutBack();
            EXPECT_EQ(textOf(el), "Hi Sam,\nThe report is late.\nBest");
            EXPECT_FALSE(ta->card.isShown);
        }
        EXPECT_FALSE(ta->demandUndo);
        EXPECT_NE(codes("demand").back(), "undo");
        // The history is reset so the second pass asks afresh instead of reusing the first pass's
        // result.
        platform::Files::remove(SuggestionHistory::defaultURL());
        SuggestionHistory::shared() = SuggestionHistory(SuggestionHistory::defaultURL());
    }
}

TEST_F(DemandDesk, ASelectionInAnyAppIsReplacedAndUndoneByThatAppsCommandZOnlyWhileOurTextStands) {
    // Offset 11 skips the 11-character greeting, so the range {11, 18} selects "we has shipped
    // it." exactly.
    const std::string text = "Dear team, we has shipped it.";
    struct Case {
        const char* name;
        int what;  // 0: undo now; 1: the person typed on; 2: another app in front; 3: secure input
        const char* note;
    };
    const Case cases[] = {
        {"undo", 0, nullptr},
        {"typed after the polish", 1, TypeAssist::changedAfterPolishNote},
        {"another app in front", 2, "Switch back to that window and press Command-Z."},
        {"secure input", 3, "Switch back to that window and press Command-Z."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh history each case keeps the same text from being reused and keeps the scripted
        // reply in play.
        platform::Files::remove(SuggestionHistory::defaultURL());
        SuggestionHistory::shared() = SuggestionHistory(SuggestionHistory::defaultURL());
        scripts.push_back({"We have shipped it."});
        const auto el = select(notes, text, 11, 18);
        ta->improveNow("shortcut");
        finish();
        ASSERT_EQ(textOf(el), "Dear team, We have shipped it.");
        const auto l = lines("demand");
        // Three lines from the end is the ask line, and an app outside the watched list is logged
        // as "other".
        EXPECT_EQ(l[l.size() - 3]["app"], "other");
        EXPECT_EQ(l.back()["code"], "used");
        EXPECT_EQ(l.back()["how"], "selection");
        // Clearing posted events first means postedLog shows only what Put Back sends.
        platform::EventsScript::clearPosted();
        if (c.what == 1) AX::Script::setValue(el, "Dear team, We have shipped it. Thanks");
        if (c.what == 2) platform::Workspace::Script::setFront(messages);
        if (c.what == 3) platform::EventsScript::setSecureInput(true);
        pass(3);
        ta->card.onPutBack();
        // Secure input is switched off right after Put Back so later cases post normally.
        platform::EventsScript::setSecureInput(false);
        if (c.what == 0) {
            // Undo in the other app is the single Command-Z posted to it, not a write of our own.
            EXPECT_EQ(platform::EventsScript::postedLog(), std::vector<std::string>{"cmd-z"});
            EXPECT_EQ(textOf(el), text) << "the app's own undo put the selection back";
            EXPECT_FALSE(ta->card.isShown);
            EXPECT_EQ(lines("demand").back()["code"], "undo-app");
            // The app's own undo sends no text of ours, so the log counts 0 characters.
            EXPECT_EQ(lines("demand").back()["characters"], 0);
        } else {
            EXPECT_TRUE(platform::EventsScript::postedLog().empty()) << "nothing is posted";
            EXPECT_EQ(note(), c.note);
            EXPECT_NE(lines("demand").back()["code"], "undo-app");
        }
    }
}

TEST_F(DemandDesk, TheTargetRules) {
    struct Case {
        const char* name;
        pid_t* app;
        std::string text;
        std::optional<AX::Range> selection;  // none: caret at the end
        std::string via;
        std::optional<std::string> pasted;
        std::string sent;     // what goes to the plans; empty: nothing is sent
        std::string after;    // the field afterwards
        std::string noteText; // the note when nothing is sent
    };
    // The hint shown when the shortcut or menu finds no text, and below it the one for a double
    // tap with no text before the cursor.
    const std::string hint = "Select the text you want improved, then press ⌃⌥⌘P.";
    const std::string tapHint = "Put the cursor after the text you want polished, then tap your dictation key twice.";
    // The leading number is the rule each row tests; a row with empty sent expects no request and
    // its note, otherwise the reply replaces the target in place, except pasted text, which is
    // only offered.
    std::vector<Case> cases = {
        {"1 double tap takes the text up to the cursor in any app", &notes, "so i think we shoud go", std::nullopt,
         "double-tap", std::nullopt, "so i think we shoud go", "IMPROVED", ""},
        {"1 double tap at offset 0 falls through to the hint", &notes, "so i think", AX::Range{0, 0}, "double-tap",
         std::nullopt, "", "so i think", tapHint},
        {"1 double tap after blanks only", &notes, "   ", std::nullopt, "double-tap", std::nullopt, "", "   ", tapHint},
        {"2 a selection in a watched field", &mail, draft, AX::Range{8, 19}, "button", std::nullopt,
         "teh report is late.", "Hi Sam,\nIMPROVED\nBest", ""},
        {"2 a blank selection sends nothing", &mail, "a  \n b", AX::Range{1, 3}, "shortcut", std::nullopt, "",
         "a  \n b", hint},
        {"4 the shortcut in a chat takes the whole message", &messages, "can we meet tmrw", AX::Range{3, 0}, "shortcut",
         std::nullopt, "can we meet tmrw", "IMPROVED", ""},
        {"4 the dictation key in Mail takes the text before the cursor", &mail, "Thanks for the note\n\n> old", AX::Range{19, 0},
         "dictation-key", std::nullopt, "Thanks for the note", "IMPROVED\n\n> old", ""},
        {"4 the orb never takes the message", &messages, "can we meet tmrw", std::nullopt, "button", std::nullopt, "",
         "can we meet tmrw", hint},
        {"5 pasted text with no selection is copy only", &notes, "x", std::nullopt, "menu", std::string("  pasted words  "),
         "pasted words", "x", ""},
        {"6 no pasted text", &notes, "x", std::nullopt, "menu", std::nullopt, "", "x", hint},
        {"6 pasted blanks", &notes, "x", std::nullopt, "menu", std::string(" \n "), "", "x", hint},
        {"6 nothing readable", &notes, "", std::nullopt, "shortcut", std::nullopt, "", "", hint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Files::remove(SuggestionHistory::defaultURL());
        SuggestionHistory::shared() = SuggestionHistory(SuggestionHistory::defaultURL());
        // asked and scripts are reset each case so a row that sends takes the one "IMPROVED" reply
        // and a row that sends nothing finds asked empty.
        asked.clear();
        scripts = {{"IMPROVED"}};
        auto el = focus(*c.app, c.text);
        if (c.selection) AX::Script::setSelection(el, *c.selection);
        ta->improveNow(c.via, c.pasted);
        finish();
        if (c.sent.empty()) {
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(note(), c.noteText);
        } else {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, c.sent);
        }
        EXPECT_EQ(textOf(el), c.after);
        // Pasted text with nothing selected is shown as an offer and never written; Use copies it
        // to the pasteboard instead.
        if (c.pasted && !c.sent.empty()) {
            ASSERT_TRUE(ta->card.content());
            EXPECT_EQ(ta->card.content()->kind, TypeAssistCard::Content::Kind::offer) << "shown, never written";
            EXPECT_EQ(pasteboard(), std::nullopt);
            ta->card.onUse();  // Use of a copy-only result copies it
            EXPECT_EQ(pasteboard(), "IMPROVED");
            EXPECT_EQ(counted("typeassist.copied"), 1);
        }
    }
}

TEST_F(DemandDesk, EightThousandCharactersAfterTidyingAreSentAndOneMoreIsRefused) {
    std::string emoji;
    // Each of these emoji is a single character, so with one "a" the tidied text is exactly 8000
    // characters and with "ab" it is 8001; in UTF-8 bytes it would be far more, so the limit
    // counts characters.
    for (int i = 0; i < 7999; ++i) emoji += "😀";
    for (const auto& [extra, sent] : {std::pair{"a", true}, std::pair{"ab", false}}) {
        SCOPED_TRACE(extra);
        asked.clear();
        scripts = {{"short"}};
        focus(notes, "");
        // The surrounding blanks and newlines are tidied away before the count.
        ta->improveNow("menu", "  \n" + emoji + extra + "\n ");
        finish();
        EXPECT_EQ(asked.size(), sent ? 1u : 0u);
        if (!sent) {
            EXPECT_EQ(note(), "That is too much text to improve at once.");
        }
    }
}

TEST_F(DemandDesk, TheSameTextWithinHalfAnHourIsReusedAndAnInstructionAlwaysAsks) {
    const std::string text = "Dear team, we has shipped it.";
    // Three replies are queued; the reused second request never takes one, so the second and third
    // go to the later asks.
    scripts = {{"We have shipped it."}, {"We have shipped it."}, {"We have shipped it, formally."}};
    auto el = select(notes, text, 11, 18);
    ta->improveNow("shortcut");
    finish();
    ASSERT_EQ(textOf(el), "Dear team, We have shipped it.");

    // 1799.9 s after the first request the same text is reused: no request, and the stored result
    // is written again and logged as "used".
    platform::Clock::advance(1799.9);
    settle();
    el = select(notes, text, 11, 18);
    ta->improveNow("shortcut");
    finish();
    EXPECT_EQ(asked.size(), 1u) << "no request within 1800 s";
    EXPECT_EQ(textOf(el), "Dear team, We have shipped it.");
    EXPECT_EQ(codes("demand").back(), "used");

    // Another 0.1 s makes exactly 1800 s, which no longer counts as within the window, so the
    // plans are asked again.
    platform::Clock::advance(0.1);
    settle();
    el = select(notes, text, 11, 18);
    ta->improveNow("shortcut");
    finish();
    EXPECT_EQ(asked.size(), 2u) << "1800 s on, the plans are asked again";
    EXPECT_EQ(textOf(el), "Dear team, We have shipped it.");

    el = select(notes, text, 11, 18);
    // An instruction asks even for text whose result was just stored, and the note says it is
    // polishing as asked.
    ta->improveNow("dictation-key", std::nullopt, "make it formal");
    EXPECT_EQ(note(), "Polishing, as you asked…");
    finish();
    ASSERT_EQ(asked.size(), 3u) << "a spoken instruction always asks";
    EXPECT_EQ(asked[2].instruction, "make it formal");
    EXPECT_EQ(textOf(el), "Dear team, We have shipped it, formally.");
}

TEST_F(DemandDesk, AnswersThatAreNotWrittenAndWhatTheySay) {
    struct Case {
        const char* name;
        Script reply;
        const char* code;
        std::string words;
    };
    // A seat failure and a reply past the 38 s limit both log "no-answer" with the seats line; a
    // reply equal but for blanks and a 2000-character reply both log "unchanged"; none is written
    // or copied.
    const Case cases[] = {
        {"server failure", {std::nullopt, "", {Seats::Failure::Kind::server, 500}}, "no-answer",
         ServedPolish::plainSeatsLine({Seats::Failure::Kind::server, 500})},
        {"past the 38 s limit", {std::string("The report is late."), "claude", {}, 40}, "no-answer",
         ServedPolish::plainSeatsLine({Seats::Failure::Kind::slow})},
        {"the same text", {std::string("  teh report is late. ")}, "unchanged", "It already reads well. Nothing to change."},
        {"runaway", {std::string(2000, 'x')}, "unchanged", "It already reads well. Nothing to change."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripts = {c.reply};
        const auto el = select(mail, draft, 8, 19);
        ta->improveNow("shortcut");
        finish();
        // The delayed case needs 39 s more so the 38 s limit passes before the checks.
        pass(c.reply.delay > 0 ? 39 : 0);
        EXPECT_EQ(textOf(el), draft);
        EXPECT_EQ(codes("demand").back(), c.code);
        EXPECT_EQ(note(), c.words);
        EXPECT_EQ(pasteboard(), std::nullopt);
    }
}

TEST_F(DemandDesk, TextThatChangedOrAnAppThatRefusesGetsTheResultCopiedWithANote) {
    struct Case {
        const char* name;
        pid_t* app;
        // 0 changes the field text, 1 changes it and the selection, 2 makes the app refuse writes,
        // 3 cuts the text short so the old range runs past it.
        int what;  // 0: field text changed; 1: selection changed; 2: the app refuses writes; 3: range past the text
        const char* words;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"field text changed", &mail, 0, "Your text changed, so the improved text is copied. Press Command-V to paste it.",
         {"copied-instead"}},
        {"range now past the text", &mail, 3, "Your text changed, so the improved text is copied. Press Command-V to paste it.",
         {"copied-instead"}},
        {"selection changed", &notes, 1,
         "Your selection changed, so the improved text is copied. Press Command-V to paste it.", {"copied-instead"}},
        {"the app refuses", &mail, 2,
         "This app would not let Murmelo change the text, so the improved text is copied. Press Command-V to paste it.",
         {"write-refused", "copied-instead"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Pasteboard::resetAll();
        platform::Files::remove(SuggestionHistory::defaultURL());
        SuggestionHistory::shared() = SuggestionHistory(SuggestionHistory::defaultURL());
        AX::WritePolicy policy;
        // Only the refusing case changes the write policy; the others use the default, which
        // writes.
        if (c.what == 2) policy.mode = AX::WritePolicy::Mode::refuses;
        AX::Script::setWritePolicy(*c.app, policy);
        // The 2 s reply delay gives time to change the field before the answer arrives.
        scripts = {{"The report is late.", "claude", {}, 2}};
        const auto el = select(*c.app, draft, 8, 19);
        ta->improveNow("shortcut");
        finish();
        std::string now = draft;
        if (c.what == 0 || c.what == 1) now = "Hi Sam,\nteh report is so late.\nBest";
        // "Hi Sam,\nteh" is 11 characters, so the old range 8 to 27 now runs past the text.
        if (c.what == 3) now = "Hi Sam,\nteh";
        if (now != draft) {
            AX::Script::setValue(el, now);
            // {8, 22} covers the edited line, so the selection no longer matches the one that was
            // sent.
            if (c.what == 1) AX::Script::setSelection(el, {8, 22});
        }
        // 2.5 s lets the delayed answer arrive and find its text changed.
        pass(2.5);
        EXPECT_EQ(textOf(el), now);
        EXPECT_EQ(pasteboard(), "The report is late.");
        EXPECT_EQ(note(), c.words);
        auto got = codes("demand");
        // Only the last codes.size() demand codes are kept for comparison; a refusal logs
        // "write-refused" before "copied-instead".
        got.erase(got.begin(), got.end() - static_cast<std::ptrdiff_t>(c.codes.size()));
        EXPECT_EQ(got, c.codes);
        // The demand is closed after copying.
        EXPECT_FALSE(ta->demand);
        // The policy is reset so the next case's app writes normally.
        AX::Script::setWritePolicy(*c.app, {});
    }
}

// A write that stops part way leaves the field unknown, so nothing is copied and no undo is
// offered.
TEST_F(DemandDesk, AWriteThatStopsPartWayCopiesNothing) {
    AX::WritePolicy policy;
    policy.mode = AX::WritePolicy::Mode::partly;
    AX::Script::setWritePolicy(mail, policy);
    scripts = {{"The report is late."}};
    select(mail, draft, 8, 19);
    ta->improveNow("shortcut");
    finish();
    EXPECT_EQ(codes("demand").back(), "write-unknown");
    EXPECT_EQ(note(), TypeAssist::stoppedNote);
    EXPECT_EQ(pasteboard(), std::nullopt);
    EXPECT_FALSE(ta->demandUndo);
}

TEST_F(DemandDesk, OnlyTheNewestOfTwoRequestsShowsOrWritesAnything) {
    // The first reply is delayed 5 s and the second comes at once, so the second request finishes
    // first.
    scripts = {{"First answer here.", "claude", {}, 5}, {"Second answer here."}};
    const auto el = select(mail, draft, 8, 19);
    ta->improveNow("shortcut");
    finish();
    pass(1);
    // The second request cancels the first, which is still waiting on its delayed reply.
    ta->improveNow("button");
    finish();
    EXPECT_EQ(textOf(el), "Hi Sam,\nSecond answer here.\nBest");
    const auto seen = lines("demand").size();
    pass(6);  // the first answer arrives, to a cancelled request
    EXPECT_EQ(textOf(el), "Hi Sam,\nSecond answer here.\nBest");
    EXPECT_EQ(lines("demand").size(), seen) << "a cancelled request logs nothing";
    // Only the newest request's result is stored in the history.
    EXPECT_EQ(SuggestionHistory::shared().entries().size(), 1u);
}

TEST_F(DemandDesk, WithoutPlansOrAccountItAsksToSignInAndWithAnAccountTheGatewayAnswers) {
    // A backend with no seats access and an empty result stands for having no plans, so the ask
    // falls back to the sign-in line.
    Seats::setBackend(Seats::Backend{[] { return std::optional<SeatsAccess>(); },
                                     [](const Seats::Request&, double, const SeatsAccess&) { return Seats::Result{}; }});
    auto el = select(mail, draft, 8, 19);
    ta->improveNow("shortcut");
    finish();
    EXPECT_EQ(note(), ServedPolish::signInLine);
    EXPECT_EQ(textOf(el), draft);

    LoopbackServer gateway;
    gateway.on("/v1/polish", LoopbackServer::Answer::ok(R"({"ok":true,"text":"The report is late."})"));
    ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::gateway, gateway.url()));
    // With a gateway address and an account token set, the served polish answers instead of the
    // plans.
    NameCheck::setAccountSource([] { return std::optional<std::string>("acct_token"); });
    el = select(mail, draft, 8, 19);
    ta->improveNow("shortcut");
    // Polls up to 100 settles until the gateway's answer has been written.
    for (int i = 0; i < 100 && textOf(el) == draft; ++i) settle();
    EXPECT_EQ(textOf(el), "Hi Sam,\nThe report is late.\nBest");
    // The line before the last, the offer, names the seat as "served".
    EXPECT_EQ(lines("demand")[lines("demand").size() - 2]["seat"], "served");
    EXPECT_TRUE(asked.empty()) << "the plans were not asked";
}

TEST_F(DemandDesk, TheOrbButtonImprovesOnlyASelection) {
    const auto el = focus(messages, "can we meet tmrw");
    // With no selection the orb button returns false and sends nothing.
    EXPECT_FALSE(ta->improveSelectionIfAny());
    EXPECT_TRUE(asked.empty());
    // "can we meet " is 12 characters, so {12, 4} selects "tmrw".
    AX::Script::setSelection(el, {12, 4});
    scripts = {{"tomorrow"}};
    EXPECT_TRUE(ta->improveSelectionIfAny());
    settle();
    EXPECT_EQ(textOf(el), "can we meet tomorrow");
    EXPECT_EQ(lines("demand").front()["code"], "asked-button");
}

TEST_F(DemandDesk, ShowingEntriesClampsTheIndexAndOffersUseOnlyInTheirOwnField) {
    ta->copyShown();  // no entry: nothing
    EXPECT_EQ(pasteboard(), std::nullopt);
    EXPECT_FALSE(ta->recall()) << "an empty history recalls nothing";
    EXPECT_FALSE(ta->card.isShown);
    const auto el = focus(messages, "can we meet tmrw");
    const auto f = TypeAssistField::read(false);
    ASSERT_TRUE(f);
    auto& h = SuggestionHistory::shared();
    // This older entry's field key differs from the focused field's key, so it can be shown and
    // copied but not used.
    h.add(SuggestionEntry::make(platform::Clock::now(), "Messages", "Claude", "older", "Older.", "1:1"));
    h.add(SuggestionEntry::make(platform::Clock::now(), "Messages", "Claude", "can we meet tmrw", "Can we meet tomorrow?", f->key()));
    // An index below 0 clamps to 0, the newest entry, which belongs to this field and message, so
    // it comes back as a usable offer.
    ta->showEntry(-3, std::nullopt);
    EXPECT_EQ(ta->shownIndex, 0);
    ASSERT_TRUE(ta->offer) << "the entry of this field and message may be used";
    EXPECT_TRUE(ta->card.content()->offer.canUse);
    // An index past the end clamps to 1, the last of the two entries, which belongs to another
    // field and cannot be used.
    ta->showEntry(9, std::nullopt);
    EXPECT_EQ(ta->shownIndex, 1);
    EXPECT_FALSE(ta->offer);
    EXPECT_FALSE(ta->card.content()->offer.canUse);
    // Stepping back from index 1 shows the newest entry again.
    ta->card.onStep(-1);
    EXPECT_EQ(ta->shownIndex, 0);
    // Copy takes the shown entry's improved text and bumps the copied count.
    ta->card.onCopy();
    EXPECT_EQ(pasteboard(), "Can we meet tomorrow?");
    EXPECT_EQ(counted("typeassist.copied"), 1);
    // recall shows the newest entry again and writes nothing into the field.
    EXPECT_TRUE(ta->recall());
    EXPECT_EQ(ta->shownIndex, 0);
    EXPECT_EQ(textOf(el), "can we meet tmrw");
}

TEST_F(DemandDesk, NoteAskedKeepsTheNewestFortyWithinHalfAnHour) {
    // 40 asks plus one more exceed the cap of 40, so the oldest ask is dropped and "m1" is first.
    for (int i = 0; i < 40; ++i) ta->noteAsked("m" + std::to_string(i));
    ta->noteAsked("  newest  ");
    ASSERT_EQ(ta->recentAsks.size(), 40u);
    EXPECT_EQ(ta->recentAsks.front().text, "m1");
    // The asked text is trimmed before it is stored.
    EXPECT_EQ(ta->recentAsks.back().text, "newest");
    // After 1800 s every earlier ask is past the half hour and is dropped when the next one is
    // noted.
    pass(1800);
    ta->noteAsked("later");
    ASSERT_EQ(ta->recentAsks.size(), 1u);
    EXPECT_EQ(ta->recentAsks[0].text, "later");
}

TEST_F(DemandDesk, SlacksBulletGlyphsGoAsBulletsAndBlankLinesBetweenListItemsAreDropped) {
    // The reply has a blank line between its bullet items; the written text has none.
    scripts = {{"• Ship it Monday\n\n• Tell the team"}};
    const auto el = select(slack, "\xEE\x80\x81ship monday\n\xEE\x80\x81tell team", 0, 23);
    ta->improveNow("shortcut");
    finish();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "• ship monday\n• tell team") << "the private-use glyphs are read as bullets";
    EXPECT_EQ(textOf(el), "• Ship it Monday\n• Tell the team");
    // The `slack` app is written by typing, so the used line logs "typed".
    EXPECT_EQ(lines("demand").back()["how"], "typed");
}

TEST_F(DemandDesk, CopyOfAnEntryNoLongerInTheHistoryDoesNothing) {
    // A single entry is added and shown, then its shown id is replaced, so Copy finds no entry to
    // copy.
    SuggestionHistory::shared().add(SuggestionEntry::make(platform::Clock::now(), "Mail", "Claude", "a b", "A b.", ""));
    ta->showEntry(0, std::nullopt);
    ta->shownEntry = "00000000-0000-0000-0000-000000000000";
    ta->card.onCopy();
    EXPECT_EQ(pasteboard(), std::nullopt);
    EXPECT_EQ(counted("typeassist.copied"), 0);
}
