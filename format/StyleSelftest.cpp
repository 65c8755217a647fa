// The tone self-test: formal is the identity, each tone does its one job, decoys are left alone, the
// app table routes whole identifiers only, and a chosen tone survives the file.
#include <iostream>
#include <set>

#include "format/Style.h"

namespace murmelo {

namespace {

// Collects the outcome of every case: `ok` turns false on the first failure and never turns back,
// and `decoys` counts only the decoy cases that passed.
struct Run {
    bool ok = true;
    int decoys = 0;

    // Exact string comparison; a mismatch prints the FAIL line with both texts and clears `ok`,
    // and the bool return lets callers chain a further step on success.
    bool text(const std::string& name, const std::string& got, const std::string& want) {
        if (got == want) return true;
        std::cout << "FAIL style/" << name << ": got " << got << ", want " << want << "\n";
        ok = false;
        return false;
    }
    // A decoy is an input built to look like something a tone rewrites but which must come back as
    // given; it goes through `text`, so a failed decoy still clears `ok` but is not counted.
    void decoy(const std::string& name, const std::string& got, const std::string& want) {
        if (text(name, got, want)) ++decoys;
    }
    // The boolean form of a case; the reason is appended after a colon only when it is non-empty.
    bool check(const std::string& name, bool cond, const std::string& reason = "") {
        if (cond) return true;
        std::cout << "FAIL style/" << name << (reason.empty() ? "" : ": " + reason) << "\n";
        ok = false;
        return false;
    }
};

// The vocabulary defaults to empty, so only the name-keeping cases pass words that very casual
// must leave in their case.
std::string tone(StyleTone t, const std::string& s, const std::vector<std::string>& vocabulary = {}) {
    return StyleTones::applied(t, s, vocabulary);
}

}  // namespace

// Runs in order: formal as identity on every surface, the single job of each tone, decoys, empty
// input, app routing, defaults, `Style::apply` routing, decoding of old and new configs, and the
// tones offered per surface; returns `r.ok`.
bool Style::selftest() {
    using enum StyleTone;
    Run r;
    // Each surface's own formal example must pass through formal byte for byte, and the case name
    // carries the surface's raw word.
    for (StyleSurface s : allCases<StyleSurface>()) {
        std::string sample = StyleTones::formalExample(s);
        r.text("formal-is-identity/" + std::string(rawValue(s)), tone(formal, sample), sample);
    }
    // The same personal example feeds both tones: casual keeps capitals and only loses
    // punctuation, while very casual also lowercases, so "Let's" becomes "let's".
    const std::string personal = StyleTones::formalExample(StyleSurface::personal);
    r.text("casual-personal", tone(casual, personal),
           "Hey are you free for lunch tomorrow? Let's do 12 if that works for you");
    r.text("very-casual-personal", tone(veryCasual, personal),
           "hey are you free for lunch tomorrow? let's do 12 if that works for you");
    r.text("excited-other", tone(excited, StyleTones::formalExample(StyleSurface::other)),
           "So far, I am enjoying the new workout routine!");
    // A leading space is part of the text and must stay; only the final full stop goes.
    r.text("keeps-the-leading-space", tone(casual, " and then we shipped it."), " and then we shipped it");
    // Very casual lowercases every word, not only the first of a sentence: "And Then We Shipped."
    // becomes " and then we shipped".
    r.text("keeps-the-leading-space-very-casual", tone(veryCasual, " And Then We Shipped."), " and then we shipped");
    // The vocabulary entry "calvane" is lowercase and still keeps "Calvane", so matching against
    // the vocabulary ignores case; the next case passes the entry capitalised.
    r.text("very-casual-keeps-a-name", tone(veryCasual, "Did Calvane see the deck?", {"calvane"}),
           "did Calvane see the deck?");
    r.text("very-casual-keeps-a-name-stop", tone(veryCasual, "Ask Calvane about the deck.", {"Calvane"}),
           "ask Calvane about the deck");
    r.text("without-the-vocabulary-the-name-is-lowercased", tone(veryCasual, "Ask Calvane about the deck."),
           "ask calvane about the deck");
    // "I", all-caps acronyms and camel-case words keep their case even with no vocabulary.
    r.text("very-casual-keeps-the-pronoun-I", tone(veryCasual, "I think I agree."), "I think I agree");
    r.text("very-casual-keeps-an-acronym", tone(veryCasual, "Send the PDF to NASA."), "send the PDF to NASA");
    r.text("very-casual-keeps-camel-case", tone(veryCasual, "Open MacBook settings."), "open MacBook settings");
    // A final dot that belongs to an ellipsis, an abbreviation or an initialism is not a full stop
    // to drop, and a final "?" or "!" is never touched.
    r.decoy("keeps-an-ellipsis", tone(casual, "wait for it..."), "wait for it...");
    r.decoy("keeps-an-abbreviation", tone(casual, "the invoice, receipts etc."), "the invoice, receipts etc.");
    r.decoy("keeps-an-initialism", tone(casual, "call at 9 a.m."), "call at 9 a.m.");
    r.decoy("never-drops-a-question-mark", tone(casual, "Are you free?"), "Are you free?");
    r.decoy("never-drops-an-exclamation", tone(casual, "Great news!"), "Great news!");
    // Only the final full stop goes; a comma inside the sentence stays.
    r.text("keeps-a-mid-sentence-comma", tone(casual, "We shipped it, and then we rested."),
           "We shipped it, and then we rested");
    // The comma goes only after an interjection that is the first word: a later "hey" keeps its
    // comma, and so does a leading name.
    r.decoy("only-the-first-word", tone(casual, "I said hey, are you free"), "I said hey, are you free");
    r.decoy("not-a-random-first-word", tone(casual, "Calvane, are you free"), "Calvane, are you free");
    // Excited turns only the last full stop into "!", so earlier sentences keep their stops.
    r.text("one-exclamation-only", tone(excited, "We shipped. It works. Ship it."), "We shipped. It works. Ship it!");
    r.decoy("excited-leaves-a-question", tone(excited, "Are we live?"), "Are we live?");
    r.decoy("excited-does-not-double-up", tone(excited, "Ship it!"), "Ship it!");
    // Each line after a newline is lowercased as well, and the newline itself stays.
    r.text("keeps-newlines", tone(veryCasual, "First item\nSecond item"), "first item\nsecond item");
    // For every tone, empty text and whitespace-only text come back unchanged.
    for (StyleTone t : allCases<StyleTone>()) {
        r.text("empty/" + std::string(rawValue(t)), tone(t, ""), "");
        r.text("space-only/" + std::string(rawValue(t)), tone(t, "  \t "), "  \t ");
    }

    // A default-constructed config uses the built-in app table, matched against whole identifiers.
    FormatterConfig fresh;
    r.check("slack-is-work", fresh.surface(std::string("com.tinyspeck.slackmacgap")) == StyleSurface::work);
    r.check("whatsapp-is-personal", fresh.surface(std::string("net.whatsapp.WhatsApp")) == StyleSurface::personal);
    r.check("mail-is-email", fresh.surface(std::string("com.apple.mail")) == StyleSurface::email);
    r.check("claude-is-other", fresh.surface(std::string("com.anthropic.claudefordesktop")) == StyleSurface::other);
    r.check("unknown-is-other", fresh.surface(std::string("com.example.unheard-of")) == StyleSurface::other);
    // Passing this case counts as a caught decoy; on failure the reason is printed.
    if (r.check("no-substring-surface-match", fresh.surface(std::string("com.apple.mailtransfer")) == StyleSurface::other,
                "a bundle id merely CONTAINING a mapped one was routed to that surface"))
        ++r.decoys;
    // Routing ignores case, so an upper-case identifier finds the same surface.
    r.check("case-insensitive-surface", fresh.surface(std::string("COM.APPLE.MAIL")) == StyleSurface::email);

    // Every surface defaults to formal, so `apply` with a fresh config must return the sentence as
    // given, both for mapped apps and for no app.
    bool allFormal = true;
    for (StyleSurface s : allCases<StyleSurface>()) allFormal = allFormal && fresh.tone(s) == formal;
    r.check("defaults-to-formal-everywhere", allFormal);
    const std::string sentence = "Hey, are you free tomorrow.";
    for (const char* app : {"com.tinyspeck.slackmacgap", "net.whatsapp.WhatsApp", "com.apple.mail"})
        r.text(std::string("default-config-is-a-no-op/") + app, Style::apply(sentence, fresh, std::string(app)), sentence);
    r.text("default-config-is-a-no-op/nil", Style::apply(sentence, fresh, std::nullopt), sentence);

    // Only personal gets very casual: the WhatsApp identifier is rewritten ("Hey," becomes "hey"
    // and the final stop goes), while Slack, a work app, keeps the sentence.
    FormatterConfig chosen;
    chosen.setTone(veryCasual, StyleSurface::personal);
    r.text("tone-applies-in-its-surface", Style::apply(sentence, chosen, std::string("net.whatsapp.WhatsApp")),
           "hey are you free tomorrow");
    r.decoy("tone-does-not-leak", Style::apply(sentence, chosen, std::string("com.tinyspeck.slackmacgap")), sentence);
    // A copy with an explicit `styleApps` entry naming the raw word "personal" overrides the
    // built-in table for Slack.
    FormatterConfig assigned = chosen;
    assigned.styleApps["com.tinyspeck.slackmacgap"] = "personal";
    r.text("explicit-assignment-wins", Style::apply(sentence, assigned, std::string("com.tinyspeck.slackmacgap")),
           "hey are you free tomorrow");
    // With no bundle identifier the text is routed to `other`, which is still formal in `chosen`.
    r.decoy("nil-app-is-other", Style::apply(sentence, chosen, std::nullopt), sentence);

    // JSON with no style fields must still decode. The tone check runs only when decoding
    // succeeded, because it dereferences `legacy`.
    auto legacy = FormatterConfig::decode(R"({"removeFillers": true, "substitutions": [{"heard": "a", "intended": "b"}]})");
    if (r.check("legacy-config-decodes", legacy && legacy->substitutions.size() == 1,
                "a config written before Style no longer decodes"))
        r.check("legacy-config-defaults-to-formal", legacy->tone(StyleSurface::personal) == formal);

    // Decoding is attempted only when encoding produced bytes; both chosen tones must come back.
    FormatterConfig trip;
    trip.setTone(veryCasual, StyleSurface::personal);
    trip.setTone(excited, StyleSurface::email);
    auto bytes = trip.encoded();
    auto back = bytes ? FormatterConfig::decode(*bytes) : std::nullopt;
    r.check("choice-round-trips", back && back->tone(StyleSurface::personal) == veryCasual &&
                                      back->tone(StyleSurface::email) == excited);

    // Each surface must offer exactly three tones with formal first, and each offered tone must
    // render a non-empty example that differs from the others; `listed` joins them with " | " for
    // the failure message.
    for (StyleSurface s : allCases<StyleSurface>()) {
        const std::string word(rawValue(s));
        auto offered = StyleSurfaces::tones(s);
        r.check("three-tones/" + word, offered.size() == 3);
        r.check("formal-offered/" + word, !offered.empty() && offered.front() == formal);
        std::set<std::string> examples;
        std::string listed;
        for (StyleTone t : offered) {
            std::string ex = StyleTones::example(t, s);
            r.check("example/" + word + "/" + std::string(rawValue(t)), !ex.empty());
            examples.insert(ex);
            listed += (listed.empty() ? "" : " | ") + ex;
        }
        r.check("examples-differ/" + word, examples.size() == offered.size(),
                "two tones render the same example on " + std::string(StyleSurfaces::title(s)) +
                    ", so the cards cannot be told apart: " + listed);
    }

    // The summary line reports the number of surfaces and the count of decoys that were caught.
    if (r.ok)
        std::cout << "PASS style: Formal is byte-identity on all " << allCases<StyleSurface>().size()
                  << " surfaces (so the default changes nothing), " << r.decoys
                  << " decoys caught, choice round-trips\n";
    else
        std::cout << "FAIL style\n";
    std::cout.flush();
    return r.ok;
}

}  // namespace murmelo
