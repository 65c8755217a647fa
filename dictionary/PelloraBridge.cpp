/*
 * Turns a snippet library file into plain trigger-and-text pairs. `read` checks the file's JSON
 * shape and hands its "snippets" array to `convert`. `convert` makes two passes: the first maps
 * every lower-cased trigger and abbreviation to its raw content, and the second filters each
 * snippet and renders it through `phoneText`. `phoneText` inlines `{{snippet:...}}` references
 * recursively, drops cursor marks, fills placeholders from the snippet's fields and rejects
 * anything it cannot render as fixed text. Per-snippet, count and total limits are enforced in
 * `convert`, and `grownTooLong` bounds intermediate growth.
 */
#include "dictionary/PelloraBridge.h"

#include "format/UnicodeText.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Paths.h"

#include <set>

namespace murmelo {

namespace ut = unicode_text;
using json = nlohmann::json;

namespace {

// Placeholder heads that depend on the moment, the clipboard or keystrokes; a placeholder whose
// first word is one of these, and which has no '=', makes the whole snippet unconvertible.
const std::set<std::string> dynamicTokens = {"date", "time",  "datetime", "clipboard", "ai",   "key",    "tab",
                                             "enter", "snippet", "day",  "month",     "year", "weekday"};

// Trims horizontal blanks only, so line breaks at either end survive.
std::string blanksTrimmed(std::string_view s) { return ut::u8(ut::trimHorizontal(ut::u16(s))); }

// Counts grapheme clusters rather than bytes, so a letter with a combining accent counts as one.
int characters(const std::string& s) { return ut::graphemeCount(ut::u16(s)); }

// Strips only CR and LF from both ends and keeps spaces and tabs: "\r\nHi \n" becomes "Hi ".
std::string trimLineBreaks(const std::string& s) {
    size_t from = 0, to = s.size();
    while (from < to && (s[from] == '\n' || s[from] == '\r')) ++from;
    while (to > from && (s[to - 1] == '\n' || s[to - 1] == '\r')) --to;
    return s.substr(from, to - from);
}

// A key that is present but holds a number, array or null reads as missing, exactly like an absent
// key.
std::optional<std::string> text(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Past ten times the longest text a snippet may have (bytes first: counting characters costs more).
bool grownTooLong(const std::string& s) {
    // The limit is 40000. A UTF-8 string never has more graphemes than bytes, so at or under 40000
    // bytes the costlier grapheme count can be skipped.
    const size_t limit = 10u * PelloraBridge::maxText;
    return s.size() > limit && characters(s) > static_cast<int>(limit);
}

}  // namespace

std::string PelloraBridge::libraryURL() {
    return platform::Paths::join(platform::Paths::applicationSupport(), "Pellora/library.json");
}

bool PelloraBridge::libraryExists() { return platform::Files::exists(libraryURL()); }

// Yields nothing if the file is unreadable, is not JSON, is not an object, is an empty object, has
// no "snippets" array, or contains any snippet entry that is not an object. Only then are the
// snippets converted.
std::optional<std::vector<PelloraSnippet>> PelloraBridge::read(const std::string& path) {
    const auto bytes = platform::Files::read(path);
    if (!bytes) return std::nullopt;
    const json doc = platform::JsonText::parse(*bytes);
    if (doc.is_discarded() || !doc.is_object() || doc.empty()) return std::nullopt;
    const auto snippets = doc.find("snippets");
    if (snippets == doc.end() || !snippets->is_array()) return std::nullopt;
    for (const auto& s : *snippets)
        if (!s.is_object()) return std::nullopt;
    return convert(*snippets);
}

// An "<img" in the HTML, matched in any case, marks the snippet as a picture only when its plain
// content trims to at most 23 characters with no space, such as a short emoji-style code.
bool PelloraBridge::imageOnly(const std::string& content, const std::optional<std::string>& html) {
    if (!html || ut::lower(*html).find("<img") == std::string::npos) return false;
    const std::string t = ut::trimWhitespace(content);
    return characters(t) <= 23 && t.find(' ') == std::string::npos;
}

std::optional<std::string> PelloraBridge::phoneText(const std::string& content, const json& fields,
                                                    const std::map<std::string, std::string>& byRef, int depth) {
    std::string s = content;
    // References are expanded only up to depth 3. Deeper references stay as text, and the
    // placeholder pass below then sees a "snippet" head without '=' and fails, so nesting that
    // goes too deep rejects the outer snippet.
    if (depth <= 3) {
        size_t from = 0;
        for (;;) {
            const size_t open = s.find("{{snippet:", from);
            if (open == std::string::npos) break;
            const size_t close = s.find("}}", open);
            if (close == std::string::npos) break;
            // The offset 10 skips the ten characters of "{{snippet:". The reference is lower-cased
            // and trimmed to match the keys built in `convert`.
            const std::string ref = ut::lower(blanksTrimmed(s.substr(open + 10, close - open - 10)));
            const auto target = byRef.find(ref);
            if (target == byRef.end()) return std::nullopt;
            // The nested content is rendered with no fields, so its placeholders get an inline
            // first choice or "[name]", never the outer snippet's defaults.
            const auto inner = phoneText(target->second, json::array(), byRef, depth + 1);
            if (!inner) return std::nullopt;
            s.replace(open, close + 2 - open, *inner);
            // On after the inserted text: whatever it holds was settled one level down, so a reference
            // that reappears through it is never expanded again and again.
            from = open + inner->size();
            if (grownTooLong(s)) return std::nullopt;
        }
    }
    // Removes every 10-character "{{cursor}}" mark; the snippet keeps its text on either side of
    // the mark.
    for (size_t at; (at = s.find("{{cursor}}")) != std::string::npos;) s.erase(at, 10);

    // Field names are lower-cased. A non-empty defaultValue wins; otherwise the first choice is
    // used if it is a string. A field with neither gives no default.
    std::map<std::string, std::string> defaults;
    if (fields.is_array())
        for (const auto& f : fields) {
            if (!f.is_object()) continue;
            const auto name = text(f, "name");
            if (!name) continue;
            std::optional<std::string> value;
            if (auto d = text(f, "defaultValue"); d && !d->empty()) value = d;
            else if (const auto c = f.find("choices"); c != f.end() && c->is_array() && !c->empty() && (*c)[0].is_string())
                value = (*c)[0].get<std::string>();
            if (value) defaults[ut::lower(*name)] = *value;
        }

    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t open = s.find("{{", pos);
        if (open == std::string::npos) {
            out += s.substr(pos);
            break;
        }
        out += s.substr(pos, open - pos);
        const size_t close = s.find("}}", open + 2);
        // An opening "{{" with no closing "}}" after it rejects the snippet rather than leaving a
        // half placeholder.
        if (close == std::string::npos) return std::nullopt;
        const std::string inner = s.substr(open + 2, close - open - 2);
        const bool hasEquals = inner.find('=') != std::string::npos;
        const std::string lowered = blanksTrimmed(ut::lower(inner));
        // The head ends at the first ':' or space, so "{{date: short}}" has the head "date" and
        // fails. "{{Date = a, b}}" still counts as a field because it contains '='.
        const std::string head = lowered.substr(0, lowered.find_first_of(": "));
        if (dynamicTokens.count(head) && !hasEquals) return std::nullopt;
        std::string name;
        std::vector<std::string> choices;
        // "Account = first, second" gives the name "Account" and the choices ["first", "second"];
        // pieces left empty by stray commas are dropped.
        if (hasEquals) {
            const size_t eq = inner.find('=');
            name = blanksTrimmed(inner.substr(0, eq));
            std::string rest = inner.substr(eq + 1);
            size_t start = 0;
            for (;;) {
                const size_t comma = rest.find(',', start);
                const std::string c = blanksTrimmed(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (!c.empty()) choices.push_back(c);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else {
            name = blanksTrimmed(inner);
        }
        // Order of precedence: the field's default, then the inline first choice, then the name in
        // brackets as written. "{{Name}}" with no usable field therefore becomes "[Name]".
        if (const auto d = defaults.find(ut::lower(name)); d != defaults.end()) out += d->second;
        else if (!choices.empty()) out += choices[0];
        else out += "[" + name + "]";
        pos = close + 2;
        if (grownTooLong(out)) return std::nullopt;
    }
    return trimLineBreaks(out);
}

// The first pass gathers reference targets from every snippet, including ones the second pass will
// reject, so a regex or platform-limited snippet can still be inlined into another.
std::vector<PelloraSnippet> PelloraBridge::convert(const json& snippets) {
    std::vector<PelloraSnippet> result;
    if (!snippets.is_array()) return result;
    std::map<std::string, std::string> byRef;
    for (const auto& s : snippets) {
        if (!s.is_object()) continue;
        const auto content = text(s, "content");
        if (!content) continue;
        for (const char* key : {"trigger", "abbr"})
            if (const auto k = text(s, key); k && !k->empty()) byRef[ut::lower(*k)] = *content;
    }
    std::set<std::string> seen;
    long total = 0;
    for (const auto& s : snippets) {
        if (!s.is_object()) continue;
        const auto rawTrigger = text(s, "trigger");
        if (!rawTrigger) continue;
        const std::string trigger = ut::trimWhitespace(*rawTrigger);
        if (trigger.empty() || trigger.find(' ') != std::string::npos) continue;
        if (const auto r = s.find("regex"); r != s.end() && r->is_boolean() && r->get<bool>()) continue;
        const auto content = text(s, "content");
        if (!content) continue;
        // A snippet is dropped only if every platforms entry is a string and none of them is
        // "ios". An empty array or a non-string entry keeps it.
        if (const auto p = s.find("platforms"); p != s.end() && p->is_array() && !p->empty()) {
            bool allText = true, ios = false;
            for (const auto& e : *p) {
                if (!e.is_string()) allText = false;
                else if (e.get<std::string>() == "ios") ios = true;
            }
            if (allText && !ios) continue;
        }
        if (imageOnly(*content, text(s, "html"))) continue;
        json fields = json::array();
        if (const auto f = s.find("fields"); f != s.end() && f->is_array()) {
            bool objects = true;
            // Fields are used only when every entry is an object; otherwise the snippet is
            // rendered as if it had none.
            for (const auto& e : *f) objects = objects && e.is_object();
            if (objects) fields = *f;
        }
        const auto phone = phoneText(*content, fields, byRef, 0);
        if (!phone || phone->empty()) continue;
        const int length = characters(*phone);
        // This length check runs before the trigger is recorded as seen, so an over-long first
        // copy does not block a later snippet with the same trigger.
        if (length > maxText) continue;
        // Triggers are compared case-insensitively, and the first accepted one wins.
        if (!seen.insert(ut::lower(trigger)).second) continue;
        // This is a break, not a skip: once the count is reached, or one snippet would push the
        // running total past maxTotal, no later snippet is considered. The total also counts each
        // trigger's characters.
        if (static_cast<int>(result.size()) >= maxSnippets || total + length > maxTotal) break;
        total += length + characters(trigger);
        result.push_back({trigger, *phone});
    }
    return result;
}

std::vector<std::string> PelloraBridge::selftest() {
    const json library = json::parse(R"([
        {"trigger": "kestrin/", "abbr": "kestrin", "content": "Kestrin Vale, 12 Orchard Lane"},
        {"trigger": "sig/", "content": "Best,\n{{snippet:kestrin/}}"},
        {"trigger": "hi/", "content": "Hi {{Name}}, {{Account = first, second}}{{cursor}}",
         "fields": [{"name": "Name"}, {"name": "Account", "choices": ["first", "second"]}]},
        {"trigger": "today/", "content": "It is {{date}}"},
        {"trigger": "bobo/", "content": ":bobo:", "html": "<p><img src=\"bobo.png\"></p>"},
        {"trigger": "win/", "content": "Windows only", "platforms": ["windows"]},
        {"trigger": "phone/", "content": "Everywhere", "platforms": ["macos", "ios"]},
        {"trigger": "re.*", "content": "regex", "regex": true}
    ])");
    const auto got = convert(library);
    auto find = [&](const std::string& trigger) -> std::optional<std::string> {
        for (const auto& s : got)
            if (s.trigger == trigger) return s.text;
        return std::nullopt;
    };
    std::vector<std::string> failed;
    auto check = [&](const char* name, bool ok) {
        if (!ok) failed.push_back(std::string("pellora/") + name);
    };
    // The first check inlines nothing; the second needs the reference "kestrin/" to resolve
    // through the trigger map.
    check("plain", find("kestrin/") == std::optional<std::string>("Kestrin Vale, 12 Orchard Lane"));
    check("nested-inline", find("sig/") == std::optional<std::string>("Best,\nKestrin Vale, 12 Orchard Lane"));
    // "Name" has neither a default nor choices, so it is rendered in brackets. "Account" takes its
    // first choice, and the cursor mark disappears.
    check("fields-filled", find("hi/") == std::optional<std::string>("Hi [Name], first"));
    check("ios-scoped-kept", find("phone/") == std::optional<std::string>("Everywhere"));
    check("decoy-date-left-on-mac", !find("today/"));
    check("decoy-image-left-on-mac", !find("bobo/"));
    check("decoy-windows-only-left", !find("win/"));
    check("decoy-regex-left", !find("re.*"));
    check("decoy-unreadable-is-nil-not-empty", !read("/nonexistent/library.json"));
    return failed;
}

}  // namespace murmelo
