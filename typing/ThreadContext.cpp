/*
 * Reads a conversation out of a snapshot tree of accessibility nodes. `thread` hands the tree to
 * the reader for its source and then passes the result through `trimmed`, which caps the number of
 * turns and characters. The Messages reader splits each row description into sender and text, and
 * uses the balloon's position against the entry field to tell sides. The WhatsApp and Slack
 * readers key on DOM class names, and Slack also follows the path to the focused node. The
 * process-wide `seams()` and the lazily compiled ICU trailer pattern are the only state the
 * readers share.
 */
#include "typing/ThreadContext.h"

#include "delivery/TypeAssistApps.h"
#include "format/UnicodeText.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include "platform/MacFiles.h"
#include "platform/PropertyList.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

#include <unicode/regex.h>

namespace murmelo::ThreadContext {

namespace ut = unicode_text;

namespace {

// Blanks and tabs only; line breaks stay.
std::string trimBlanks(const std::string& s) {
    // Example: "  hi\n " gives "hi\n", because the newline is not a blank and so ends the trimmed
    // range.
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}
std::string trimAll(const std::string& s) { return ut::trimWhitespace(std::string_view(s)); }

// The pattern is compiled once, on first use, and reused by every call. It is a constant, so a
// compile failure aborts the process instead of leaving a null pattern behind.
const icu::RegexPattern& trailerPattern() {
    static const std::unique_ptr<icu::RegexPattern> p = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError pe;
        std::unique_ptr<icu::RegexPattern> r(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(
                "^((Today|Yesterday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday|[A-Z][a-z]{2} "
                "\\d{1,2})( at)? )?\\d{1,2}:\\d{2}( ?[AP]M)?$|^(Delivered|Read|Sent|Edited|Not Delivered|Today|"
                "Yesterday)$"),
            0, pe, status));
        if (U_FAILURE(status) || !r) {
            std::cerr << "ThreadContext: the trailer pattern does not compile\n";
            std::abort();
        }
        return r;
    }();
    return *p;
}

// Frames are x, y, width, height. These two helpers index without checking, so they are only given
// frames of nodes that passed `wide`.
double minX(const std::vector<double>& f) { return f[0]; }
double maxX(const std::vector<double>& f) { return f[0] + f[2]; }
bool wide(const Node& n) { return n.frame && n.frame->size() == 4 && (*n.frame)[2] > 0; }

// `rfind(prefix, 0) == 0` is a prefix test. For example, "quoted-mention" matches the prefix
// "quoted".
bool anyClassStarting(const Node& n, const std::string& prefix) {
    return std::any_of(n.classes.begin(), n.classes.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

}  // namespace

// This is a function-local static, so one instance exists per process. Its fields are atomics
// because the readers run on a worker thread.
Seams& seams() {
    static Seams s;
    return s;
}

// The table's top level is keyed by language code. The preferred code among them is chosen, with
// "en" when none is preferred, and the "en" table is used when that choice is missing or not a
// dictionary. Any failure answers an empty set, and the caller then falls back to `defaultMine`.
std::set<std::string> mineLabels() {
    const auto bytes = platform::Files::read(platform::MacFiles::onDisk(labelsFile));
    if (!bytes) return {};
    const auto table = platform::PropertyList::parse(*bytes);
    if (!table || !table->is_object()) return {};
    std::vector<std::string> codes;
    for (const auto& [code, _] : table->items()) codes.push_back(code);
    const std::string lang = platform::Locale::preferredLocalization(codes).value_or("en");
    const nlohmann::json* strings = nullptr;
    if (table->contains(lang) && (*table)[lang].is_object()) strings = &(*table)[lang];
    else if (table->contains("en") && (*table)["en"].is_object()) strings = &(*table)["en"];
    if (!strings) return {};
    std::set<std::string> out;
    for (const char* key : {"balloon.your.imessage", "balloon.your.textmessage"}) {
        const auto it = strings->find(key);
        if (it != strings->end() && it->is_string() && !it->get<std::string>().empty()) out.insert(it->get<std::string>());
    }
    return out;
}

const std::set<std::string>& defaultMine() {
    static const std::set<std::string> m = {"Your iMessage", "Your Text Message"};
    return m;
}

// `matches` requires the whole part to match, not a substring. Any ICU error counts as "not a
// trailer".
bool isTrailer(const std::string& part) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(part);
    std::unique_ptr<icu::RegexMatcher> m(trailerPattern().matcher(u, status));
    return U_SUCCESS(status) && m && m->matches(status) && U_SUCCESS(status);
}

// Slack is accepted whatever the bundle is. WhatsApp is accepted only inside a known browser, and
// Messages only with its own bundle.
std::optional<Source> source(const std::string& appID, const std::string& bundle) {
    if (appID == "messages" && bundle == "com.apple.MobileSMS") return Source::messages;
    if (appID == "whatsapp" && TypeAssistApps::browsers().count(bundle)) return Source::whatsappWeb;
    if (appID == "slack") return Source::slack;
    return std::nullopt;
}

std::optional<Turns> thread(const Node& root, Source source, const std::set<std::string>& mine) {
    std::optional<Turns> t;
    switch (source) {
    case Source::messages: t = messagesTurns(root, mine); break;
    case Source::whatsappWeb: t = whatsappWebTurns(root); break;
    case Source::slack: t = slackTurns(root); break;
    }
    if (!t) return std::nullopt;
    return trimmed(*t);
}

// The description is split on every ", ". Example: "Anna, See you at 5, okay, Yesterday 3:05 PM,
// Read" gives who "Anna" and text "See you at 5, okay", because the two trailing trailer parts are
// dropped and the rest is rejoined.
std::optional<std::pair<std::string, std::string>> parseMessagesRow(const std::string& description) {
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t at = description.find(", ", from);
        parts.push_back(description.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 2;
    }
    if (parts.size() < 2) return std::nullopt;
    const std::string who = trimBlanks(parts[0]);
    // Trailers are popped from the end while they last. So "Anna, Read" leaves no text and answers
    // none.
    std::vector<std::string> rest(parts.begin() + 1, parts.end());
    while (!rest.empty() && isTrailer(trimBlanks(rest.back()))) rest.pop_back();
    std::string text;
    for (size_t i = 0; i < rest.size(); ++i) text += (i ? ", " : "") + rest[i];
    text = trimAll(text);
    if (who.empty() || text.empty()) return std::nullopt;
    return std::make_pair(who, text);
}

// The entry view's frame is the reference for both margins, which is why it must be wide. Rows
// with no description, or with a description that does not parse, are skipped.
std::optional<Turns> messagesTurns(const Node& root, const std::set<std::string>& mine) {
    const Node* transcript = first(root, [](const Node& n) { return n.identifier == "TranscriptCollectionView"; });
    const Node* entry = first(root, [](const Node& n) { return n.identifier == "MessageEntryView"; });
    if (!transcript || !entry || !wide(*entry)) return std::nullopt;
    Turns out;
    for (const auto& row : transcript->children) {
        if (row.description.empty()) continue;
        const auto parsed = parseMessagesRow(row.description);
        if (!parsed) continue;
        const auto balloon = std::find_if(row.children.begin(), row.children.end(), wide);
        // A parsed row with no wide child empties the whole reading rather than guessing a side.
        if (balloon == row.children.end()) return std::nullopt;
        // Example: the entry spans x 100 to 700 and the balloon spans 400 to 680. That gives left
        // 300 and right 20, and 20 + 24 < 300, so the balloon is on the right. A difference of 24
        // points or less means the balloon is centred, and the reading is rejected.
        const double left = minX(*balloon->frame) - minX(*entry->frame);
        const double right = maxX(*entry->frame) - maxX(*balloon->frame);
        const bool onRight = right + 24 < left, onLeft = left + 24 < right;
        if (!onRight && !onLeft) return std::nullopt;
        const bool labelled = mine.count(parsed->first) > 0;
        // A label of the person's own must sit on the right, and any other label on the left. The
        // speaker always comes from the label.
        if (onRight != labelled && !seams().labelOverSide) return std::nullopt;
        out.push_back({labelled ? "me" : "them", parsed->second});
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Static text values are concatenated with no separator, and only inside a "selectable-text"
// subtree. Any subtree with a class starting with "quoted" is skipped entirely.
std::string words(const Node& message) {
    std::string out;
    std::function<void(const Node&, bool)> collect = [&](const Node& n, bool inText) {
        if (anyClassStarting(n, "quoted") && !seams().quotesCounted) return;
        if (inText || has(n, "selectable-text")) {
            if (n.role == "AXStaticText" && !n.value.empty()) out += n.value;
            for (const auto& c : n.children) collect(c, true);
        } else {
            for (const auto& c : n.children) collect(c, inText);
        }
    };
    collect(message, false);
    return out;
}

std::optional<Turns> whatsappWebTurns(const Node& root) {
    Turns out;
    std::function<void(const Node&)> visit = [&](const Node& n) {
        if (isChatList(n)) return;
        // A node counts as a message only when it has exactly one of the two classes. Its subtree
        // is not searched further, while a node with both classes or neither is descended into.
        const bool sent = has(n, "message-out"), received = has(n, "message-in");
        if (sent != received) {
            const std::string text = trimAll(words(n));
            if (!text.empty()) out.push_back({sent ? "me" : "them", text});
            return;
        }
        for (const auto& c : n.children) visit(c);
    };
    visit(root);
    if (out.empty()) return std::nullopt;
    return out;
}

// Each rich-text section's text is trimmed, empty sections are dropped, and the rest are joined
// with newlines. A section nested inside another section is read as part of the outer one.
std::string slackText(const Node& message) {
    std::vector<std::string> sections;
    std::function<void(const Node&)> visit = [&](const Node& n) {
        if (has(n, "p-rich_text_section")) {
            std::string text;
            std::function<void(const Node&)> gather = [&](const Node& m) {
                if (m.role == "AXStaticText" && !m.value.empty()) text += m.value;
                for (const auto& c : m.children) gather(c);
            };
            gather(n);
            text = trimAll(text);
            if (!text.empty()) sections.push_back(text);
            return;
        }
        for (const auto& c : n.children) visit(c);
    };
    visit(message);
    std::string out;
    for (size_t i = 0; i < sections.size(); ++i) out += (i ? "\n" : "") + sections[i];
    return out;
}

std::optional<Turns> slackTurns(const Node& root) {
    const Node* profile = first(root, [](const Node& n) { return has(n, "p-ia__nav__user__button"); });
    if (!profile) return std::nullopt;
    // The person's name is everything after the first ": " in the profile button's description.
    const size_t colon = profile->description.find(": ");
    if (colon == std::string::npos) return std::nullopt;
    const std::string me = trimBlanks(profile->description.substr(colon + 2));
    if (me.empty()) return std::nullopt;
    const auto path = pathToFocus(root);
    if (!path || path->size() < 2) return std::nullopt;
    const auto holdsMessage = [](const Node& n) {
        return first(n, [](const Node& m) { return has(m, "c-message_kit__hover"); }) != nullptr;
    };
    const Node* scope = nullptr;
    // `i-- > 0` starts at size − 2, so the focused node itself is excluded. The walk climbs from
    // its parent toward the root and stops at the first ancestor that is a message or has a child
    // containing one.
    for (size_t i = path->size() - 1; i-- > 0 && !scope;) {
        const Node& a = *(*path)[i];
        if (has(a, "c-message_kit__hover") || std::any_of(a.children.begin(), a.children.end(), holdsMessage)) scope = &a;
    }
    if (!scope) return std::nullopt;
    std::optional<std::string> author;
    bool mineSeen = false;
    std::vector<std::pair<std::string, std::string>> posts;
    std::function<void(const Node&)> visit = [&](const Node& n) {
        if (has(n, "c-message_kit__hover")) {
            if (const Node* sender = first(n, [](const Node& m) { return has(m, "c-message__sender_button"); })) {
                const std::string name = trimBlanks(sender->title);
                // The author carries over from post to post, so a post without a sender button
                // belongs to the previous author. Posts before any author are dropped.
                if (!name.empty()) author = name;
            }
            const std::string text = slackText(n);
            if (author && !text.empty()) {
                posts.push_back({*author, text});
                if (*author == me) mineSeen = true;
            }
            return;
        }
        for (const auto& c : n.children) visit(c);
    };
    visit(*scope);
    // The reading needs at least one post by the person. It is also rejected when another author's
    // name matches the person's case-insensitively, or when either name is the other plus a space
    // and more. For example, "Anna" against "Anna Berg" is rejected.
    if (!mineSeen) return std::nullopt;
    const std::string low = ut::lower(std::string_view(me));
    for (const auto& [who, text] : posts) {
        if (who == me) continue;
        const std::string other = ut::lower(std::string_view(who));
        if (other == low || other.rfind(low + " ", 0) == 0 || low.rfind(other + " ", 0) == 0) return std::nullopt;
    }
    Turns out;
    for (const auto& [who, text] : posts) out.push_back({who == me ? "me" : "them", text});
    return out;
}

std::optional<Turns> trimmed(const Turns& turns) {
    Turns t;
    for (const auto& x : turns)
        if (!x.text.empty()) t.push_back(x);
    // Only the last 12 non-empty turns are kept.
    if (t.size() > static_cast<size_t>(maxTurns)) t.erase(t.begin(), t.end() - maxTurns);
    const auto count = [](const std::string& s) { return static_cast<int64_t>(ut::graphemeCount(ut::u16(s))); };
    int64_t total = 0;
    for (const auto& x : t) total += count(x.text);
    // Oldest turns go first. Example: turns of 1500 and 800 graphemes total 2300, so the first is
    // dropped, leaving 800.
    while (t.size() > 1 && total > maxCharacters) {
        total -= count(t.front().text);
        t.erase(t.begin());
    }
    // A single turn over the limit is cut. For 2500 graphemes, `joined` is given the offset 500.
    if (t.size() == 1 && total > maxCharacters) {
        const auto chars = ut::graphemes(std::string_view(t[0].text));
        t[0].text = ut::joined(chars, chars.size() - maxCharacters);
    }
    if (t.empty()) return std::nullopt;
    return t;
}

// The search is a depth-first preorder that pops each node on its way back out. The children of a
// focused node are not searched.
std::optional<std::vector<const Node*>> pathToFocus(const Node& root) {
    std::vector<const Node*> path;
    std::function<bool(const Node&)> walk = [&](const Node& n) {
        path.push_back(&n);
        if (n.focused) return true;
        for (const auto& c : n.children)
            if (walk(c)) return true;
        path.pop_back();
        return false;
    };
    if (!walk(root)) return std::nullopt;
    return path;
}

// These are the same two DOM ids the capture prunes.
bool isChatList(const Node& node) { return node.domID == "side" || node.domID == "pane-side"; }

// Class names are compared whole, not by prefix.
bool has(const Node& node, const std::string& cls) {
    return std::find(node.classes.begin(), node.classes.end(), cls) != node.classes.end();
}

}  // namespace murmelo::ThreadContext
