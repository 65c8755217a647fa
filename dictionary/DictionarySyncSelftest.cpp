// The dictionary sync's own checks: the merge's promises and the account answer's reading, run at a
// fixed instant so every date is known.
#include "dictionary/DictionarySync.h"

#include <algorithm>

namespace murmelo {

namespace {

using Blob = DictionarySync::Blob;
// A fixed instant for every merge here, so stamped dates can be compared exactly; most cases run
// at t0 + 60.
constexpr double t0 = 1'800'000'000.0;

// Builds a configuration holding only these words and corrections; every other field keeps its
// default, so two results of this helper differ only in their lists.
FormatterConfig words(std::vector<std::string> list, std::vector<Substitution> subs = {}) {
    FormatterConfig c;
    c.vocabulary = std::move(list);
    c.substitutions = std::move(subs);
    return c;
}
bool has(const Blob& b, const std::string& word) {
    return std::find(b.config.vocabulary.begin(), b.config.vocabulary.end(), word) != b.config.vocabulary.end();
}
// Nothing when the key has no date, so comparing it with a number is then false rather than an
// error.
std::optional<double> dateOf(const DictionarySync::Dates& d, const std::string& key) {
    const auto it = d.find(key);
    return it == d.end() ? std::nullopt : std::optional(it->second);
}
// Gives "word0" to "word<n-1>"; forty of them put a base well past the 20 entries that looksReset
// needs.
std::vector<std::string> numbered(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("word" + std::to_string(i));
    return out;
}
// Encodes and decodes a document as the account would carry it; a failure at either step yields an
// empty document, so the round-trip check fails instead of throwing.
Blob throughTheWire(const Blob& b) {
    const auto text = DictionarySync::encoder.encode(b);
    const auto back = text ? DictionarySync::decoder.decode(*text) : std::nullopt;
    return back ? *back : Blob();
}

}  // namespace

// Each failing check adds its name, in the order run; an empty result means every promise held.
std::vector<std::string> DictionarySync::selftest() {
    std::vector<std::string> failed;
    auto check = [&](const char* name, bool ok) {
        if (!ok) failed.emplace_back(name);
    };
    const double now = t0 + 60;
    const Substitution fix("jon", "John");
    const std::vector<std::string> four = {"alpha", "bravo", "charlie", "delta"};

    {
        const Blob remote(words({"alpha", "bravo", "charlie"}, {fix}));
        // First sync with no base: the remote's three words come first, then delta, which only
        // this Mac has; the shared correction is kept once because both copies have the same key.
        const Blob r = merge(std::nullopt, words({"delta"}, {fix}), remote, now);
        check("first-sync-union", r.config.vocabulary.size() == 4 && has(r, "alpha") && has(r, "delta"));
        check("first-sync-keeps-corrections", r.config.substitutions.size() == 1 && r.config.substitutions[0] == fix);
    }
    {
        const Blob r = merge(std::nullopt, words({"one", "two", "three"}), std::nullopt, now);
        check("empty-account-takes-local", r.config.vocabulary == std::vector<std::string>({"one", "two", "three"}));
    }
    {
        const Blob base(words(four));
        // Delta is missing here but still in base and remote, so it counts as deleted on this Mac;
        // no date was recorded for it, so its removal stamp is exactly now.
        const Blob r = merge(base, words({"alpha", "bravo", "charlie"}), base, now);
        check("delete-here-sticks", !has(r, "delta") && dateOf(r.removed, "w:delta") == now);
        check("race-keeps-my-delete", !has(r, "delta"));
    }
    {
        const Blob base(words(four));
        // The account carries a removal mark for delta dated t0 while this Mac still holds it
        // unchanged from base, so the mark wins.
        const Blob remote(words({"alpha", "bravo", "charlie"}), {{"w:delta", t0}});
        const Blob r = merge(base, words(four), remote, now);
        check("delete-there-sticks", !has(r, "delta"));
    }
    {
        const Blob base(words(four));
        const Blob r = merge(base, words({"alpha", "bravo", "charlie", "delta", "echo"}), base, now);
        check("race-keeps-my-add", has(r, "echo"));
    }
    // A word removed everywhere at t0, held here again.
    const Blob gone(words({"alpha"}), {{"w:zulu", t0}});
    // Zulu was removed at t0 and is held here again: its addition is stamped now (t0 + 60), later
    // than the removal, and the removal mark is dropped.
    const Blob readded = merge(gone, words({"alpha", "zulu"}), gone, now);
    check("re-add-wins", has(readded, "zulu") && dateOf(readded.added, "w:zulu") == now);
    check("re-add-drops-spent-tombstone", !readded.removed.count("w:zulu"));
    {
        // A Mac whose base still marks zulu removed and whose list lacks it: zulu was not in that
        // base list, so nothing was deleted there, and the account's later addition keeps it.
        const Blob r = merge(gone, words({"alpha"}), readded, t0 + 120);
        check("re-add-beats-other-base", has(r, "zulu"));
    }
    {
        // Deleting zulu at t0 + 180, after its addition at t0 + 60, gives a removal stamp later
        // than the addition, so zulu is gone.
        const Blob r = merge(readded, words({"alpha"}), readded, t0 + 180);
        check("delete-after-re-add", !has(r, "zulu"));
    }
    {
        // Deleting in the very second of the addition: the stamp is pushed one second past the
        // recorded t0 + 60 to t0 + 61, so the removal is strictly later and wins.
        const Blob r = merge(readded, words({"alpha"}), readded, t0 + 60);
        check("delete-same-second", !has(r, "zulu") && dateOf(r.removed, "w:zulu") == t0 + 61);
    }
    {
        // A clock at t0 runs behind the addition at t0 + 60; the stamp still lands one second past
        // the recorded date, so the delete is not lost.
        const Blob r = merge(readded, words({"alpha"}), readded, t0);
        check("delete-on-slow-clock", !has(r, "zulu"));
    }
    {
        // The remote went through encode and decode, whose dates are whole seconds; the one-second
        // step of the stamp keeps the delete ahead.
        const Blob r = merge(readded, words({"alpha"}), throughTheWire(readded), t0 + 60);
        check("delete-survives-the-wire", !has(r, "zulu"));
    }
    {
        // No account copy: the base's removal mark is carried into the result with its old date,
        // and the local list stands.
        const Blob base(words({"alpha"}), {{"w:zulu", t0}});
        const Blob r = merge(base, words({"alpha", "bravo"}), std::nullopt, now);
        check("empty-account-keeps-deletes", dateOf(r.removed, "w:zulu") == t0 &&
                                                 r.config.vocabulary == std::vector<std::string>({"alpha", "bravo"}));
    }
    {
        // The key is built from the old correction, and it matches the new one because a
        // correction's key ignores the intended text; since the entry was removed and is held here
        // again, this Mac's value beats the account's old one.
        const Substitution old("gh", "GitHub"), mine("gh", "GitHub Inc");
        const std::string key = "s:" + subKey(old);
        const Blob base(words({}), {{key, t0}});
        const Blob remote(words({}, {old}), {}, {});
        const Blob r = merge(base, words({}, {mine}), remote, now);
        check("re-added-correction-keeps-my-value", r.config.substitutions.size() == 1 && r.config.substitutions[0] == mine);
    }
    {
        // Base of four; each side adds a different word, so the result holds six, each once.
        const Blob base(words(four));
        auto theirs = four;
        theirs.push_back("there");
        auto here = four;
        here.push_back("here");
        const Blob r = merge(base, words(here), Blob(words(theirs)), now);
        check("adds-both-sides", has(r, "here") && has(r, "there"));
        check("no-duplicates", r.config.vocabulary.size() == 6);
    }
    {
        // One correction edited on one side only: the side that differs from the base wins over
        // the other side's unchanged copy.
        const Substitution was("mtg", "meeting"), mine("mtg", "Meeting"), theirs("mtg", "meeting notes");
        const Blob base(words({}, {was}));
        const Blob hereWins = merge(base, words({}, {mine}), base, now);
        check("edit-here-wins", hereWins.config.substitutions == std::vector<Substitution>{mine});
        const Blob thereWins = merge(base, words({}, {was}), Blob(words({}, {theirs})), now);
        check("edit-there-wins", thereWins.config.substitutions == std::vector<Substitution>{theirs});
    }
    {
        // A switch turned off on either side beats the untouched copy on the other.
        const Blob base(words(four));
        FormatterConfig off = words(four);
        off.removeFillers = false;
        check("switch-here-wins", !merge(base, off, base, now).config.removeFillers);
        check("switch-there-wins", !merge(base, words(four), Blob(off), now).config.removeFillers);
    }
    {
        // Two spellings of one word with no base count as one entry, and the account's spelling,
        // walked first, is kept.
        const Blob r = merge(std::nullopt, words({"norvane"}), Blob(words({"Norvane"})), now);
        check("case-merge", r.config.vocabulary.size() == 1);
        check("first-sync-keeps-account-spelling", r.config.vocabulary == std::vector<std::string>{"Norvane"});
    }
    {
        // Forty words in base and none here looks like a reset Mac, so nothing is deleted and no
        // removal mark is written; keeping just two of the forty is a real bulk delete.
        const Blob base(words(numbered(40)));
        const Blob reset = merge(base, words({}), base, now);
        check("reset-device-deletes-nothing", reset.config.vocabulary.size() == 40 && reset.removed.empty());
        const Blob bulk = merge(base, words({"word3", "word7"}), base, now);
        check("bulk-delete-goes-through", bulk.config.vocabulary == std::vector<std::string>({"word3", "word7"}));
    }
    {
        // The same heard text as a plain correction and as a snippet: the kind prefix of their
        // keys differs, so both survive.
        const Substitution correction("brb", "be right back"), snippet("brb", "Be right back!", false, true);
        const Blob r = merge(std::nullopt, words({}, {correction}), Blob(words({}, {snippet})), now);
        check("snippet-and-correction-coexist", r.config.substitutions.size() == 2);
    }
    {
        // A date one second past the 365-day life is dropped; one second inside it is kept.
        const Dates kept = prune({{"w:old", now - tombstoneLife - 1}, {"w:young", now - tombstoneLife + 1}}, now);
        check("tombstones-prune", !kept.count("w:old") && kept.count("w:young"));
    }
    {
        // A document with style tones, a correction and both date maps must come back equal, dates
        // included, since they are whole seconds.
        FormatterConfig c = words(four, {fix});
        c.styleTones["mail"] = "formal";
        const Blob b(c, {{"w:zulu", t0}}, {{"w:alpha", t0 + 1}});
        check("wire-roundtrip", throughTheWire(b) == b);
    }

    // The account's answer.
    using K = Remote::Kind;
    // An account answer is {"account": ...} with the document as a JSON string under "blob"; each
    // case below bends one part of that shape.
    const std::string blobText = encoder.encode(Blob(words({"alpha"}))).value_or("");
    const auto envelope = [](const nlohmann::json& account) { return nlohmann::json{{"account", account}}.dump(); };
    // A well-formed document under another format name is refused, not merged.
    nlohmann::json foreign = nlohmann::json::parse(blobText);
    foreign["format"] = "other";
    check("decoy-foreign-blob-refused", decodeRemote(envelope({{"blob", foreign.dump()}})).kind == K::unreadable);
    check("decoy-missing-account-refused", decodeRemote(R"({"other":1})").kind == K::unreadable);
    // A null blob is unreadable, unlike a null account.
    check("decoy-null-blob-refused", decodeRemote(envelope({{"blob", nullptr}})).kind == K::unreadable);
    // A null account means the account holds nothing yet; any other non-object is unreadable.
    check("empty-account-is-none", decodeRemote(R"({"account":null})").kind == K::none &&
                                       decodeRemote(R"({"account":"not an object"})").kind == K::unreadable);
    // Truncated JSON and an envelope without "account" are both unreadable.
    check("decoy-malformed-envelope-refused",
          decodeRemote("{\"account\": {\"blob\"").kind == K::unreadable && decodeRemote("{}").kind == K::unreadable);
    // The document must arrive as a JSON string; an object, even with the right format, is
    // refused.
    check("decoy-non-string-blob-refused",
          decodeRemote(envelope({{"blob", {{"format", format}}}})).kind == K::unreadable);
    {
        // A document without the optional "added" map reads as one with no addition dates, its
        // removal date and words intact.
        const std::string older = R"({"config":{"vocabulary":["alpha"]},"format":"murmelo-dictionary-1","removed":{"w:zulu":"2027-01-15T08:00:00Z"}})";
        const Remote r = decodeRemote(envelope({{"blob", older}}));
        check("pre-round-2-blob-reads", r.kind == K::document && r.blob && r.blob->added.empty() &&
                                             r.blob->removed.size() == 1 && has(*r.blob, "alpha"));
    }
    return failed;
}

}  // namespace murmelo
