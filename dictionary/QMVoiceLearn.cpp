/*
 * Finds word fixes (a heard word and the word meant) by comparing a delivered text with its edited
 * form. Words are trimmed of edge punctuation and must pass isTeachable. learn compares position
 * by position when the word counts match. fixes aligns the two texts by a longest common
 * subsequence, so text typed after the dictation is tolerated. alike scores how close two words
 * are; learnsAtOnce and isNewName decide how a found pair is used.
 */
#include "dictionary/QMVoiceLearn.h"

#include "dictionary/VoiceText.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

namespace murmelo {

namespace vt = voicetext;

void to_json(nlohmann::json& j, const QMVoiceLearn::Pair& p) {
    j = nlohmann::json{{"heard", p.heard}, {"intended", p.intended}};
}

// The at lookups throw when "heard" or "intended" is absent, so a record without both never yields
// a Pair.
void from_json(const nlohmann::json& j, QMVoiceLearn::Pair& p) {
    p.heard = j.at("heard").get<std::string>();
    p.intended = j.at("intended").get<std::string>();
}

// Trims non-alphanumeric scalars from both ends only, keeping inner ones: "Kathrin." gives
// "Kathrin" and "don't," gives "don't"; all-punctuation input gives an empty string.
std::string QMVoiceLearn::bare(std::string_view word) {
    auto sc = vt::scalars(word);
    std::size_t b = 0, e = sc.size();
    while (b < e && !vt::isAlnumScalar(sc[b])) ++b;
    while (e > b && !vt::isAlnumScalar(sc[e - 1])) --e;
    return vt::fromScalars(std::u32string_view(sc).substr(b, e - b));
}

// Any run of whitespace scalars separates words, so leading, trailing or doubled spaces never
// produce empty words.
std::vector<std::string> QMVoiceLearn::words(std::string_view text) {
    std::vector<std::string> out;
    std::u32string cur;
    for (char32_t c : vt::scalars(text)) {
        if (vt::isWhitespaceScalar(c)) {
            if (!cur.empty()) out.push_back(vt::fromScalars(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(vt::fromScalars(cur));
    return out;
}

// Rejects empty words, case-only changes and anything with a non-letter character, then requires
// at least three characters heard and two intended: "a" to "the" fails on length, "400" to "450"
// on letters.
bool QMVoiceLearn::isTeachable(std::string_view heard, std::string_view intended) {
    if (heard.empty() || intended.empty()) return false;
    if (heard == intended) return false;
    if (vt::lower(heard) == vt::lower(intended)) return false;
    const auto h = vt::characters(heard);
    const auto i = vt::characters(intended);
    for (const auto& c : h)
        if (!vt::isLetter(c)) return false;
    for (const auto& c : i)
        if (!vt::isLetter(c)) return false;
    return h.size() >= 3 && i.size() >= 2;
}

// Returns one minus the case-insensitive edit distance over the longer length: "Kathrin" to
// "Katharine" needs two insertions, so 1 - 2/9 ≈ 0.78; identical words give 1 and an empty word
// gives 0.
double QMVoiceLearn::alike(std::string_view a, std::string_view b) {
    const auto x = vt::characters(vt::lower(a));
    const auto y = vt::characters(vt::lower(b));
    if (x.empty() || y.empty()) return 0.0;
    // One row of the edit-distance table at a time.
    std::vector<std::size_t> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        // diag keeps the previous row's value at j-1 before it is overwritten, and up saves row[j]
        // to become the next diag.
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t up = row[j];
            const std::size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
            diag = up;
        }
    }
    const double d = static_cast<double>(row[y.size()]);
    return 1.0 - d / static_cast<double>(std::max(x.size(), y.size()));
}

namespace {
// Splits only at plain spaces; adjacent spaces give no empty pieces, and empty input gives no
// words at all.
std::vector<std::string> splitAtSpace(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto pos = text.find(' ', start);
        if (pos == std::string_view::npos) pos = text.size();
        if (pos > start) out.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    return out;
}
}  // namespace

std::vector<QMVoiceLearn::Pair> QMVoiceLearn::learn(std::string_view delivered, std::string_view edited) {
    const auto a = splitAtSpace(delivered);
    const auto b = splitAtSpace(edited);
    // Word counts must match, so "ship it thursday" against "ship it on thursday" yields nothing.
    if (a.size() != b.size() || a.empty()) return {};
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        auto h = bare(a[i]);
        auto w = bare(b[i]);
        // One unteachable change rejects the whole edit, not just that word; "thursday" to
        // "Thursday" therefore yields nothing.
        if (!isTeachable(h, w)) return {};
        pairs.push_back({std::move(h), std::move(w)});
        // More than maxPerEdit changed words also rejects the whole edit, whereas fixes stops once
        // it has that many.
        if (static_cast<int>(pairs.size()) > maxPerEdit) return {};
    }
    return pairs;
}

std::vector<QMVoiceLearn::Pair> QMVoiceLearn::fixes(std::string_view delivered, std::string_view now) {
    std::vector<std::string> d;
    for (const auto& w : words(delivered)) d.push_back(bare(w));
    if (d.empty()) return {};
    std::vector<std::string> n;
    for (const auto& w : words(now)) {
        // Edited words more than six beyond the delivered count are dropped, which bounds the
        // table and ignores long text typed afterwards.
        if (n.size() >= d.size() + 6) break;
        n.push_back(bare(w));
    }
    // A shortest edit script of whole-word removals and insertions, from the longest common subsequence.
    const std::size_t D = d.size(), N = n.size();
    // lcs[i][j] is the length of the longest common subsequence of d from i and n from j, filled
    // from the ends backwards.
    std::vector<std::vector<uint32_t>> lcs(D + 1, std::vector<uint32_t>(N + 1, 0));
    for (std::size_t i = D; i-- > 0;)
        for (std::size_t j = N; j-- > 0;)
            lcs[i][j] = d[i] == n[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::vector<bool> removed(D, false), inserted(N, false);
    std::size_t i = 0, j = 0;
    // On a tie the walk marks the insertion first, so at a replaced word the new word is marked
    // inserted and then the old one removed.
    while (i < D || j < N) {
        if (i < D && j < N && d[i] == n[j]) {
            ++i;
            ++j;
        } else if (j < N && (i == D || lcs[i][j + 1] >= lcs[i + 1][j])) {
            inserted[j++] = true;
        } else {
            removed[i++] = true;
        }
    }
    // Each removed or inserted word is keyed by how many kept words precede it, so equal keys mean
    // the same gap: in "Did you ask Kathrin?" against "Did you ask Katharine?" both sit at key 3,
    // which also equals kept.
    std::map<std::size_t, std::vector<std::size_t>> removals, insertions;
    std::size_t keptBefore = 0;
    for (std::size_t r = 0; r < D; ++r) {
        if (removed[r]) removals[keptBefore].push_back(r);
        else ++keptBefore;
    }
    const std::size_t kept = keptBefore;
    keptBefore = 0;
    for (std::size_t k = 0; k < N; ++k) {
        if (inserted[k]) insertions[keptBefore].push_back(k);
        else ++keptBefore;
    }
    // Each gap with a removal counts as a place, as does each insertion-only gap before the last
    // kept word. More than three places is a rewrite and yields nothing; "see you very soon" has
    // one place but no removal, so no pair.
    std::vector<std::size_t> places;
    for (const auto& [anchor, _] : removals) places.push_back(anchor);
    for (const auto& [anchor, _] : insertions)
        if (anchor < kept && !removals.count(anchor)) places.push_back(anchor);
    if (places.size() > 3) return {};
    std::vector<Pair> out;
    for (const auto& [anchor, group] : removals) {
        // Only a single removed word can pair; two words merged or split are skipped.
        if (group.size() != 1) continue;
        auto ins = insertions.find(anchor);
        if (ins == insertions.end()) continue;
        // After the last kept word the insertions also hold whatever was typed after the dictation; the
        // word that replaced the removed one is the first of them.
        if (ins->second.size() != 1 && anchor != kept) continue;
        Pair p{d[group[0]], n[ins->second[0]]};
        // "Monday" to "Tuesday" passes isTeachable with one removal and one insertion, so only the
        // alikeMin bar here keeps that change of mind out.
        if (isTeachable(p.heard, p.intended) && alike(p.heard, p.intended) >= alikeMin) {
            out.push_back(std::move(p));
            if (static_cast<int>(out.size()) == maxPerEdit) break;
        }
    }
    return out;
}

// A pair counts at once when its intended word is already in the vocabulary, ignoring case, or
// when the heard word is not English; "there" to "their" therefore waits.
bool QMVoiceLearn::learnsAtOnce(const Pair& pair, const std::vector<std::string>& vocabulary,
                                const EnglishWordTest& isEnglishWord) {
    for (const auto& v : vocabulary)
        if (vt::equalIgnoringCase(v, pair.intended)) return true;
    return !isEnglishWord(pair.heard);
}

bool QMVoiceLearn::isNewName(const Pair& pair, const std::vector<std::string>& vocabulary,
                             const EnglishWordTest& isEnglishWord) {
    if (pair.intended.empty()) return false;
    const auto sc = vt::scalars(pair.intended);
    // The intended word must start with an upper-case scalar, so "Katharine" can qualify while
    // "their" never does.
    if (!vt::isUpperScalar(sc[0])) return false;
    if (isEnglishWord(pair.intended)) return false;
    for (const auto& v : vocabulary)
        if (vt::equalIgnoringCase(v, pair.intended)) return false;
    return true;
}

// Each report names a case and whether it held; cases marked DECOY must learn nothing. The English
// test here knows only "there" and "their".
void QMVoiceLearn::checks(const Reporter& report) {
    const EnglishWordTest english = [](const std::string& w) {
        const auto l = vt::lower(w);
        return l == "there" || l == "their";
    };
    const auto is = [](const std::vector<Pair>& got, const std::vector<Pair>& want) { return got == want; };
    report("learn: a single fix",
           is(learn("I sent it to Kathrin.", "I sent it to Katharine."), {{"Kathrin", "Katharine"}}));
    report("learn: two fixes",
           is(learn("Ask Jonh and Mirra today.", "Ask John and Mira today."), {{"Jonh", "John"}, {"Mirra", "Mira"}}) &&
               learn("Ask Jonh and Mirra about Kathrin.", "Ask John and Mira about Katharine.").empty());
    report("learn: DECOY a rewrite",
           learn("we should probably ship it on thursday", "let us definitely launch this on friday").empty());
    report("learn: DECOY an insertion", learn("ship it thursday", "ship it on thursday").empty() &&
                                            learn("ship it on thursday", "ship it thursday").empty());
    report("learn: DECOY case only", learn("meet on thursday", "meet on Thursday").empty());
    report("learn: DECOY a number", learn("it costs 400 dollars", "it costs 450 dollars").empty());
    report("learn: DECOY a tiny word", learn("send a memo", "send the memo").empty() &&
                                           learn("same text here", "same text here").empty() && learn("", "").empty());
    report("learn: in place", is(fixes("Did you ask Kathrin?", "Did you ask Katharine?"), {{"Kathrin", "Katharine"}}));
    report("learn: more typed after",
           is(fixes("Meet Jonathon at noon.", "Meet Jonathan at noon. Then we walk over to lunch together."),
              {{"Jonathon", "Jonathan"}}) &&
               is(fixes("I met Jonathon", "I met Jonathan. Then we had lunch."), {{"Jonathon", "Jonathan"}}));
    report("learn: DECOY a change of mind", fixes("See you on Monday.", "See you on Tuesday.").empty());
    report("learn: DECOY a rewrite in place",
           fixes("can you send me the deck by thursday please",
                 "could we get the slides over before the weekend please")
                   .empty() &&
               fixes("See you on Monday.", "See you on Monday.").empty());
    report("learn: DECOY a word added", fixes("see you soon", "see you very soon").empty());
    const std::vector<std::string> none;
    const Pair kathrin{"Kathrin", "Katharine"}, there{"there", "Thera"}, their{"there", "their"};
    report("learn: no English word, at once", learnsAtOnce(kathrin, none, english));
    report("learn: to the person's own name, at once", learnsAtOnce(there, {"Thera"}, english));
    report("learn: DECOY two real words wait", !learnsAtOnce(their, none, english));
    report("learn: a new name joins the list once", isNewName(kathrin, none, english) &&
                                                        !isNewName(kathrin, {"katharine"}, english) &&
                                                        alike("", "word") == 0.0 && alike("Word", "wORD") == 1.0);
}

}  // namespace murmelo
