// The typing-assistance self-test: drives `step` the way the controller does (field "f", the caret at
// the end, three characters every 0.3 s) through the decision cases in order, then the shaping cases.
#include "typing/TypeAssistBrain.h"

#include "format/UnicodeText.h"

#include <functional>
#include <iostream>
#include <memory>
#include <utility>

namespace murmelo::TypeAssistBrain {

namespace {

namespace ut = unicode_text;

// Renders actions as comma-separated text for failure lines, or "no action" when there are none.
std::string describe(const std::vector<Action>& actions) {
    if (actions.empty()) return "no action";
    std::string out;
    for (const auto& a : actions) {
        if (!out.empty()) out += ", ";
        switch (a.kind) {
        case Action::Kind::hideCard: out += "hideCard"; break;
        case Action::Kind::proofread: out += "proofread \"" + a.text + "\""; break;
        case Action::Kind::suggest: out += "suggest \"" + a.text + "\""; break;
        }
    }
    return out;
}

// The controller as the cases need it: one field "f" with the caret at the end, no whole text.
struct Driver {
    // State carried across ticks exactly as the controller would keep it.
    State st;
    Settings settings;
    std::string text;
    // Seconds on the test's clock; each helper below moves it forward by 0.3 per tick.
    double now = 100;
    std::vector<Action> seen;  // since the last `take`

    // That first tick is a field change, so it sets the baseline and asks nothing.
    explicit Driver(Settings s) : settings(s) { tick(); }  // entering the field
    // before holds the whole text, after is empty and nothing is selected. No whole text is given,
    // so step tells a caret move from an edit by before plus after.
    Snapshot snapshot() const { return {"f", text, "", 0, text, now, std::nullopt}; }
    void tick() { tick(snapshot()); }
    void tick(const std::optional<Snapshot>& n) {
        for (auto& a : step(st, n, settings)) seen.push_back(std::move(a));
    }
    // Three clusters per tick stays under the 12-character limit, so each tick counts as typing.
    void type(const std::string& more) {
        const auto c = ut::graphemes(std::string_view(more));
        for (size_t i = 0; i < c.size(); i += 3) {
            text += ut::joined(c, i, std::min(c.size(), i + 3));
            now += 0.3;
            tick();
        }
    }
    // Adds the whole string in one tick; anything over 12 characters is taken as a paste and
    // forgets the record.
    void appear(const std::string& more) {
        text += more;
        now += 0.3;
        tick();
    }
    void wait(double seconds) {
        // Rounds to the nearest tick count: 1.5 s gives 5 ticks, 1.8 s gives 6, 2.4 s gives 8 and
        // 9 s gives 30.
        for (int i = 0; i < static_cast<int>(seconds / 0.3 + 0.5); ++i) {
            now += 0.3;
            tick();
        }
    }
    // Hands back the actions gathered so far and starts an empty list.
    std::vector<Action> take() { return std::exchange(seen, {}); }
};

// Texts of the actions of one kind, in order.
std::vector<std::string> of(const std::vector<Action>& actions, Action::Kind kind) {
    std::vector<std::string> out;
    for (const auto& a : actions)
        if (a.kind == kind) out.push_back(a.text);
    return out;
}

struct Check {
    std::string name;
    // run answers none on a pass, or the text to print after the case name.
    std::function<std::optional<std::string>()> run;  // what came out when the case failed
};

// Fails with the actions when the proofreads are not exactly `want`.
std::optional<std::string> proofreads(const std::vector<Action>& got, const std::vector<std::string>& want) {
    // Only proofread actions are compared, so a hideCard beside them does not fail the case.
    return of(got, Action::Kind::proofread) == want ? std::nullopt : std::optional(describe(got));
}
std::optional<std::string> suggestions(const std::vector<Action>& got, const std::vector<std::string>& want) {
    return of(got, Action::Kind::suggest) == want ? std::nullopt : std::optional(describe(got));
}
std::optional<std::string> exactly(const std::vector<Action>& got, const std::vector<Action>& want) {
    return got == want ? std::nullopt : std::optional(describe(got));
}
std::optional<std::string> text(const std::string& got, const std::string& want) {
    return got == want ? std::nullopt : std::optional("\"" + got + "\"");
}
std::optional<std::string> flag(bool got, bool want) {
    return got == want ? std::nullopt : std::optional(std::string(got ? "true" : "false"));
}

// The two bools fill autoOn then suggest.
const Settings autoOnly{true, false};
const Settings suggestOnly{false, true};
const Settings both{true, true};

// Shared drivers are captured as shared pointers, so cases using one driver continue one story and
// must run in list order.
std::vector<Check> decisionChecks() {
    // Cases that follow on from each other share a driver.
    auto tomorrow = std::make_shared<Driver>(both);
    auto pasted = std::make_shared<Driver>(autoOnly);
    auto seeYou = std::make_shared<Driver>(autoOnly);
    auto deck = std::make_shared<Driver>(suggestOnly);
    auto dictated = std::make_shared<Driver>(autoOnly);
    const std::string deckMessage = "hey can you send me the deck when you get a chance";
    return {
        {"typed-sentence-is-proofread",
         [=] {
             // Typing past the sentence, into " And", shows it is finished without needing a
             // pause.
             tomorrow->type("Their going to the store tomorrow. And");
             return proofreads(tomorrow->take(), {"Their going to the store tomorrow."});
         }},
        {"one-proofread-at-a-time",
         [=] {
             // The first proofread is still pending, since no proofFinished came, so nothing new
             // is asked.
             tomorrow->type(" then home");
             return proofreads(tomorrow->take(), {});
         }},
        {"fixed-sentence-is-not-asked-again",
         [=] {
             tomorrow->text = "They're going to the store tomorrow. And then home";
             // The report splices the fix into the record and sets before to the written text, so
             // the ". " typed next is a small edit after the correction.
             proofFinished(tomorrow->st, "Their going to the store tomorrow.", "They're going to the store tomorrow.",
                           tomorrow->text);
             tomorrow->type(". ");
             return proofreads(tomorrow->take(), {"And then home."});
         }},
        {"a-draft-merely-focused-is-not-sent (decoy)",
         [=] {
             // A fresh State fed the same reading for 31 ticks: the first is a field change and
             // the rest change nothing, so edited never turns true and no suggestion comes despite
             // a 9 s pause.
             State st;
             std::vector<Action> got;
             for (int i = 0; i <= 30; ++i) {
                 const Snapshot n{"f", deckMessage, "", 0, deckMessage, 100 + 0.3 * i, std::nullopt};
                 for (auto& a : step(st, n, both)) got.push_back(a);
             }
             return exactly(got, {});
         }},
        {"short-paste-is-not-proofread (decoy)",
         [] {
             Driver d(autoOnly);
             // The sentence body arrives in one tick, so the record holds only the ". And" typed
             // after it.
             d.appear("Their going to the store today");
             d.type(". And");
             return proofreads(d.take(), {});
         }},
        {"moved-cursor-ends-the-record (decoy)",
         [] {
             Driver d(autoOnly);
             d.type("Their going to the store");
             d.now += 0.3;
             // Same before plus after as the previous reading, so this is a caret move and the
             // record is forgotten; the next tick puts the caret back, which is another move.
             d.tick(Snapshot{"f", "Their going to the", " store", 0, "", d.now, std::nullopt});
             d.now += 0.3;
             d.tick();
             d.type(". And");
             return proofreads(d.take(), {});
         }},
        {"pasted-text-is-not-proofread (decoy)",
         [=] {
             // 74 characters in one tick, followed by 5 ticks of waiting.
             pasted->appear("Their going to the store tomorrow and they will be back by the evening. ");
             pasted->wait(1.5);
             return proofreads(pasted->take(), {});
         }},
        {"typing-after-a-paste-is-proofread",
         [=] {
             // The record now starts at this typed sentence, after the paste.
             pasted->type("Its a long way. ");
             return proofreads(pasted->take(), {"Its a long way."});
         }},
        {"in-place-autocorrect-keeps-the-record",
         [] {
             Driver d(autoOnly);
             d.type("I will see teh");
             // One tick replaces "eh" with "he ": 2 removed and 3 added, both within the typing
             // limits and the record's length, so the record keeps its start.
             d.text = "I will see the ";
             d.now += 0.3;
             d.tick();
             d.type("team their. ");
             return proofreads(d.take(), {"I will see the team their."});
         }},
        {"no-proofread-while-the-mark-is-fresh",
         [=] {
             // The sentence ends the text and the last tick is fresh, so the 1.2 s pause has not
             // passed yet.
             seeYou->type("See you their.");
             return proofreads(seeYou->take(), {});
         }},
        {"sentence-at-the-end-after-a-pause",
         [=] {
             // Six ticks, 1.8 s, pass the 1.2 s pause.
             seeYou->wait(1.8);
             return proofreads(seeYou->take(), {"See you their."});
         }},
        {"no-suggestion-while-typing",
         [=] {
             // Every tick is an edit and restarts the 1.6 s pause, so no suggestion can come
             // mid-typing.
             deck->type(deckMessage);
             return suggestions(deck->take(), {});
         }},
        {"suggestion-after-a-pause",
         [=] {
             deck->wait(2.4);
             const auto got = deck->take();
             // The controller shows the offer it got for this message.
             if (of(got, Action::Kind::suggest).size() == 1) suggestFinished(deck->st, deckMessage);
             return suggestions(got, {deckMessage});
         }},
        {"one-suggestion-per-message",
         [=] {
             // The card still fits the message and it was already suggested, so 30 quiet ticks ask
             // nothing.
             deck->wait(9);
             return suggestions(deck->take(), {});
         }},
        {"typing-hides-the-card",
         [=] {
             // The first changed tick hides the card; later ticks find no card and are still
             // within the pause, so exactly one action comes.
             deck->type(" thanks");
             const auto got = deck->take();
             return got.size() == 1 && got[0] == Action::hideCard() ? std::nullopt : std::optional(describe(got));
         }},
        {"changed-message-is-offered-again",
         [=] {
             // The message differs from the last one suggested, and more than 6 s have passed
             // since that request.
             deck->wait(8);
             return suggestions(deck->take(), {deckMessage + " thanks"});
         }},
        {"short-message-gets-no-card (decoy)",
         [] {
             Driver d(suggestOnly);
             // Three words, under the six required.
             d.type("ok sounds good");
             d.wait(4);
             return suggestions(d.take(), {});
         }},
        {"taken-suggestion-is-left-alone",
         [=] {
             const std::string offer = "Hey, can you send me the deck when you get a chance?";
             suggestFinished(deck->st, deckMessage + " thanks");
             deck->text = offer;
             // Writing the offer makes it the baseline and the already-suggested message, so
             // switching proofreading on and waiting 9 s must ask nothing.
             replaced(deck->st, offer, "", offer, deck->now);
             cardDismissed(deck->st);
             deck->settings = both;
             deck->wait(9);
             return exactly(deck->take(), {});
         }},
        {"another-field-hides-the-card",
         [] {
             Driver d(both);
             d.type("hey can you send me the deck");
             suggestFinished(d.st, d.text);
             d.take();
             d.now += 0.3;
             // Field "g" with an empty whole text: the field change must empty the record and hide
             // the card shown for "f".
             d.tick(Snapshot{"g", "", "", 0, "", d.now, std::string()});
             if (!d.st.run.empty()) return std::optional<std::string>("typed record \"" + d.st.run + "\"");
             return exactly(d.take(), {Action::hideCard()});
         }},
        {"no-field-is-quiet",
         [=] {
             // The deck driver has no card left, so losing the field sends nothing and leaves a
             // blank State apart from the counter.
             const auto got = step(deck->st, std::nullopt, both);
             State blank;
             blank.token = deck->st.token;
             if (!(deck->st == blank)) return std::optional<std::string>("state not blank");
             return exactly(got, {});
         }},
        {"dictated-text-is-not-proofread",
         [=] {
             // The dictation starts a 2 s quiet. The first six ticks of this typing fall inside
             // it, so the record starts mid-sentence and the sentence is not asked about.
             injected(dictated->st, dictated->now);
             dictated->type("Their going to the store. ");
             dictated->wait(2.4);
             dictated->type("And then");
             return proofreads(dictated->take(), {});
         }},
        {"typing-after-a-dictation-is-proofread",
         [=] {
             // Typed wholly after the quiet, this sentence has its start in the record.
             dictated->type(" their home. ");
             return proofreads(dictated->take(), {"And then their home."});
         }},
        {"selection-asks-nothing",
         [=] {
             const std::string fifty = "Their going to the store and back home again today";
             dictated->settings = both;
             dictated->now += 5;
             // Four units selected after a 5 s jump and with both settings on: a selection returns
             // before any request.
             dictated->tick(Snapshot{"f", fifty.substr(0, 46), "", 4, "", dictated->now, fifty});
             return exactly(dictated->take(), {});
         }},
        {"clearing-a-selection-is-not-an-edit (decoy)",
         [] {
             const std::string whole = "Please keep this draft private for now ok";
             State st;
             double now = 100;
             // The first step enters the field with six units selected; each later reading has the
             // same whole text, so clearing the selection is a caret move, not an edit.
             auto got = step(st, Snapshot{"f", "", whole.substr(6), 6, "", now, whole}, both);
             for (int i = 0; i < 30; ++i) {
                 now += 0.3;
                 for (auto& a : step(st, Snapshot{"f", whole, "", 0, whole, now, whole}, both)) got.push_back(a);
             }
             if (st.edited) return std::optional<std::string>("edited");
             return exactly(got, {});
         }},
        {"utf16-range-after-an-emoji",
         [] {
             // The thumbs-up and skin-tone scalars form one cluster of four UTF-16 units, so the
             // last 12 characters start at unit 9.
             const std::string before = "\U0001F44D\U0001F3FD ok. Their going.";
             const auto units = ut::units(before);
             const auto r = rangeBeforeCursor(before, 12, static_cast<int64_t>(units.size()));
             if (!r) return std::optional<std::string>("none");
             return text(ut::utf8(units.substr(static_cast<size_t>(r->location), static_cast<size_t>(r->length))),
                         "Their going.");
         }},
        {"utf16-range-refuses-a-wrong-cursor (decoy)",
         [] {
             // The text totals 21 units, so a caret at 5 is refused.
             const auto r = rangeBeforeCursor("\U0001F44D\U0001F3FD ok. Their going.", 12, 5);
             return r ? std::optional("range " + std::to_string(r->location) + "," + std::to_string(r->length))
                      : std::nullopt;
         }},
    };
}

std::vector<Check> shapingChecks() {
    const std::string hey = "hey can you send the deck";
    const std::string heyOffer = "Hey, can you please send the deck?";
    const std::string greeting = "hey anna can you call me";
    // Joins the texts of changed pieces with "|", empty when none changed.
    const auto marked = [](const std::vector<Piece>& ps) {
        std::string out;
        for (const auto& p : ps)
            if (p.changed) out += (out.empty() ? "" : "|") + p.text;
        return out;
    };
    const auto refused = [](bool offered) { return flag(offered, false); };
    // A single character from the Unicode private use area, which readable should replace.
    const std::string bullet = "\uE506";
    std::string runaway;
    // 400 copies of "word " make 2000 characters, above the 424 allowed for the 24-character
    // greeting.
    for (int i = 0; i < 400; ++i) runaway += "word ";
    return {
        {"pieces-mark-only-new-words", [=] { return text(marked(pieces(hey, heyOffer)), "please"); }},
        {"pieces-rebuild-the-text",
         [=] {
             std::string joined;
             for (const auto& p : pieces(hey, heyOffer)) joined += p.text;
             return text(joined, heyOffer);
         }},
        {"pieces-unchanged-text-has-no-marks", [=] { return text(marked(pieces("All good.", "All good.")), ""); }},
        {"fitted-keeps-the-edges", [] { return text(fitted("Hi Anna.", "\n hi anna. \n\n"), "\n Hi Anna. \n\n"); }},
        {"empty-answer-is-not-offered (decoy)", [=] { return refused(offerable("  ", greeting)); }},
        {"runaway-answer-is-not-offered (decoy)", [=] { return refused(offerable(runaway, greeting)); }},
        {"an-answer-that-drops-the-message-is-not-offered (decoy)",
         [=] {
             return refused(offerable("OK.", "Please keep every date and amount here, and send it by Friday."));
         }},
        {"real-answer-is-offered", [=] { return flag(offerable("Hey Anna, can you call me?", greeting), true); }},
        {"slack-bullet-made-readable",
         [=] {
             return text(readable("Ideas:\n" + bullet + "remove dates\n" + bullet + "fix slide 4"),
                         "Ideas:\n\u2022 remove dates\n\u2022 fix slide 4");
         }},
        {"plain-text-unchanged-by-readable (control)",
         [] { return text(readable("Ideas:\n\u2022 a\n\u2022 b"), "Ideas:\n\u2022 a\n\u2022 b"); }},
        {"blank-lines-between-bullets-go",
         [] {
             // The blank after "Ideas:" stays because that line is no item; every blank between
             // items goes, including the double blank before "- c".
             return text(tightLists("Ideas:\n\n\u2022 a\n\n\u2022 b\n\n\n- c"), "Ideas:\n\n\u2022 a\n\u2022 b\n- c");
         }},
        {"numbered-items-tightened", [] { return text(tightLists("1. a\n\n2) b"), "1. a\n2) b"); }},
        {"paragraph-break-kept (control)",
         [] { return text(tightLists("First paragraph.\n\nSecond one."), "First paragraph.\n\nSecond one."); }},
        {"break-after-list-kept (control)",
         [] { return text(tightLists("\u2022 a\n\u2022 b\n\nThanks!"), "\u2022 a\n\u2022 b\n\nThanks!"); }},
    };
}

}  // namespace

// Each call builds fresh checks and drivers, so repeated runs start from the same state; every
// failure is printed before the closing line.
bool selftest() {
    bool ok = true;
    for (const auto& group : {decisionChecks(), shapingChecks()}) {
        for (const auto& c : group) {
            if (const auto out = c.run()) {
                std::cout << "FAIL type-assist/" << c.name << " " << *out << "\n";
                ok = false;
            }
        }
    }
    std::cout << (ok ? "PASS type-assist: typed sentences proofread once, pastes and dictations left alone, one "
                       "card per paused message, the card leaves when the text moves on, Slack bullets read and "
                       "written with single line breaks"
                     : "FAIL type-assist")
              << "\n";
    std::cout.flush();
    return ok;
}

}  // namespace murmelo::TypeAssistBrain
