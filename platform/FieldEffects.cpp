/*
 * Keeps one Policy per pid in a map behind a single mutex and rewrites typed text by a Policy. set
 * overwrites a pid's entry, of returns a copy (a default Policy with every effect off for an
 * unknown pid) and reset empties the map. transform walks the typed units one at a time and
 * appends each output unit to a running context, so every later quote, capital or line-end
 * decision sees what was already inserted, not only the original `before` text.
 */
#include "platform/FieldEffects.h"

#include <unicode/uchar.h>

#include <map>
#include <mutex>

namespace platform::FieldEffects {
namespace {

struct State {
    std::mutex mutex;
    std::map<pid_t, Policy> policies;
};

State& state() {
    static State s;
    return s;
}

// Whether a letter typed after `text` starts a sentence.
bool sentenceStart(const std::u16string& text) {
    // Trailing spaces and line breaks are skipped first: "Hi. " trims to "Hi.", whose last
    // character is '.', so a letter typed next starts a sentence.
    size_t i = text.size();
    while (i > 0 && (text[i - 1] == u' ' || text[i - 1] == u'\n' || text[i - 1] == u'\r')) --i;
    if (i == 0) return true;
    // Nothing was trimmed, so the letter follows a non-space character directly: after "Hi." the
    // answer is false.
    if (i == text.size()) return false;  // no space between: mid-word
    const char16_t c = text[i - 1];
    return c == u'.' || c == u'!' || c == u'?';
}

}  // namespace

void set(pid_t pid, const Policy& policy) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.policies[pid] = policy;
}

Policy of(pid_t pid) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.policies.find(pid);
    return it == s.policies.end() ? Policy{} : it->second;
}

void reset() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.policies.clear();
}

std::u16string transform(const Policy& policy, const std::u16string& before, const std::u16string& units) {
    std::u16string out;
    out.reserve(units.size() + 4);
    std::u16string context = before;
    for (char16_t c : units) {
        char16_t put = c;
        // With no text before the caret, the previous character counts as a space, so a quote
        // typed first opens.
        const char16_t prev = context.empty() ? u' ' : context.back();
        const bool opening = prev == u' ' || prev == u'\n' || prev == u'\r' || prev == u'(';
        if (policy.smartQuotes && c == u'\'') put = opening ? u'\u2018' : u'\u2019';
        if (policy.smartQuotes && c == u'"') put = opening ? u'\u201C' : u'\u201D';
        // Example: after "ok. " a typed 'a' comes out as 'A'. The check reads the original unit
        // and the context built so far.
        if (policy.autocapitalize && u_islower(c) && sentenceStart(context)) put = static_cast<char16_t>(u_toupper(c));
        // A CR is added only when the previous character is not one already: "a\nb" becomes
        // "a\r\nb", while "\r\n" stays as it is.
        if (policy.crlf && c == u'\n' && prev != u'\r') {
            out += u'\r';
            context += u'\r';
        }
        out += put;
        context += put;
    }
    return out;
}

}  // namespace platform::FieldEffects
