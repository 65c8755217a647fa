// What the speaker meant: fillers, correction markers and stutters out; the words a spoken
// self-correction replaced, which a tidy may drop.
#include "polish/Tidy.h"

namespace murmelo {

// Collects indices rather than words, so meant() can skip them by position. A "no" is a marker
// only beside a correction lead. When both neighbours are leads, the lead before it goes with it
// and the lead after stays. A "no" at the very end goes only with a lead before it, and a "no"
// with no lead beside it is kept.
std::unordered_set<size_t> Tidy::correctionWords(const Words& words) {
    std::unordered_set<size_t> at;
    const auto& lead = correctionLead();
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (spokenFiller().count(w)) at.insert(i);
        if (i > 0 && ((w == "know" && words[i - 1] == "you") || (w == "mean" && words[i - 1] == "i"))) {
            at.insert(i - 1);
            at.insert(i);
        }
        if (w != "no") continue;
        const bool previousLead = i > 0 && lead.count(words[i - 1]);
        if (i + 1 == words.size()) {
            if (previousLead) {
                at.insert(i - 1);
                at.insert(i);
            }
            continue;
        }
        const std::string& after = words[i + 1];
        // An "or" after "no" never makes that "no" a marker, whether or not "or" is a lead.
        const bool nextLead = after != "or" && lead.count(after);
        if (nextLead) {
            at.insert(i);
            at.insert(previousLead ? i - 1 : i + 1);
        } else if (previousLead) {
            at.insert(i - 1);
            at.insert(i);
        }
    }
    return at;
}

Tidy::Words Tidy::meant(const Words& words) {
    const auto skip = correctionWords(words);
    Words out;
    out.reserve(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        if (skip.count(i)) continue;
        out.push_back(words[i]);
        // The shortest repeat is tested first, and the first repeat found ends the search. With
        // out ending "the the", n = 1 matches and the second "the" is dropped; "not not" or "5 5"
        // also match but stay.
        for (size_t n = 1; n <= 3; ++n) {
            if (out.size() < 2 * n) break;
            const size_t end = out.size();
            bool repeat = true;
            for (size_t k = 0; k < n && repeat; ++k) repeat = out[end - n + k] == out[end - 2 * n + k];
            if (!repeat) continue;
            bool keep = false;
            for (size_t k = end - n; k < end; ++k) keep = keep || negations().count(out[k]) || isNumber(out[k]);
            if (!keep) out.resize(end - n);
            break;
        }
    }
    return out.empty() ? words : out;
}

Tidy::WordSet Tidy::corrected(const Words& words) {
    WordSet out;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        size_t anchor;
        if (w == "mean" && i > 0 && words[i - 1] == "i") anchor = i - 1;
        else if (w == "no" || w == "wait" || w == "sorry") anchor = i;
        else if (w == "rather" && i > 0 && words[i - 1] == "or") anchor = i - 1;
        else continue;
        int collected = 0;
        // For "send Tuesday no Wednesday", the look-back from "no" collects "tuesday" and "send"
        // with their stems. Function words are passed over without counting, and back <= anchor
        // keeps the index from going below zero.
        for (size_t back = 1; back <= 4 && back <= anchor && collected < 2; ++back) {
            const std::string& b = words[anchor - back];
            // A number or a negation before a correction is never excused: the look-back stops there.
            if (correctionLead().count(b) || b == "no" || b == "i" || isNumber(b) || numberWords().count(b) ||
                negations().count(b))
                break;
            if (functionWords().count(b)) continue;
            out.insert(b);
            out.insert(stem(b));
            ++collected;
        }
    }
    return out;
}

}  // namespace murmelo
