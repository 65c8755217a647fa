#pragma once
// The option model and the list's rules as pure functions: which options a search shows, which
// option is highlighted first, how typed letters collect, and which option they jump to. Options are
// identified by their values, never by their positions.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

template <class Value>
struct QMMenuOption {
    Value value;
    std::string label;
    std::optional<std::string> detail;
    std::optional<std::string> group;
    bool disabled = false;

    QMMenuOption(std::string label, Value value, std::optional<std::string> detail = std::nullopt,
                 std::optional<std::string> group = std::nullopt, bool disabled = false)
        : value(std::move(value)), label(std::move(label)), detail(std::move(detail)), group(std::move(group)),
          disabled(disabled) {}
    const Value& id() const { return value; }
};

// The text operations behind the rules (ICU): locale-independent lower case, trimming of horizontal
// white space, and character comparison by canonical equivalence.
namespace QMMenuText {
// Horizontal white space trimmed at both ends, then lowercased.
std::string normalise(const std::string& s);
std::string lowercase(const std::string& s);
// Whether `haystack` holds `needle` (both already lowercased), whole characters compared by
// canonical equivalence. The empty needle is held by every text.
bool contains(const std::string& haystack, const std::string& needle);
bool startsWith(const std::string& haystack, const std::string& needle);
// The number of characters (grapheme clusters), and the text when it is one character repeated.
size_t characterCount(const std::string& s);
// The first character (grapheme cluster), empty for the empty text.
std::string firstCharacter(const std::string& s);
// Whether a character begins with a letter or a number (any script).
bool isLetterOrNumber(const std::string& character);
std::optional<std::string> repeatedCharacter(const std::string& s);
}  // namespace QMMenuText

namespace QMMenuRules {

// The moment before any typed letter: so far back that the next letter always starts afresh.
constexpr double distantPast = -std::numeric_limits<double>::infinity();

template <class Value>
std::vector<QMMenuOption<Value>> visible(const std::vector<QMMenuOption<Value>>& options, const std::string& query) {
    const std::string q = QMMenuText::normalise(query);
    if (q.empty()) return options;
    std::vector<QMMenuOption<Value>> out;
    for (const auto& o : options)
        if (QMMenuText::contains(QMMenuText::lowercase(o.label), q) ||
            QMMenuText::contains(QMMenuText::lowercase(o.detail.value_or("")), q))
            out.push_back(o);
    return out;
}

template <class Value>
std::optional<Value> firstHighlight(const std::vector<QMMenuOption<Value>>& options,
                                    const std::optional<Value>& selection) {
    const QMMenuOption<Value>* first = nullptr;
    for (const auto& o : options) {
        if (o.disabled) continue;
        if (!first) first = &o;
        if (selection && o.value == *selection) return selection;
    }
    if (first) return first->value;
    return std::nullopt;
}

// `typed` is one character; moments are seconds on the monotonic clock.
std::string typeAheadBuffer(const std::string& buffer, const std::string& typed, double lastAt, double now);

template <class Value>
std::optional<Value> typeAheadMatch(const std::vector<QMMenuOption<Value>>& options, const std::string& buffer,
                                    const std::optional<Value>& highlighted) {
    if (buffer.empty()) return std::nullopt;
    const std::string needle = QMMenuText::repeatedCharacter(buffer).value_or(buffer);
    long start = -1;
    if (highlighted)
        for (size_t i = 0; i < options.size(); ++i)
            if (options[i].value == *highlighted) {
                start = long(i);
                break;
            }
    if (QMMenuText::characterCount(needle) == 1) start += 1;
    start = std::clamp<long>(start, 0, long(options.size()));
    for (size_t k = 0; k < options.size(); ++k) {
        const auto& o = options[(size_t(start) + k) % options.size()];
        if (QMMenuText::startsWith(QMMenuText::lowercase(o.label), needle)) return o.value;
    }
    return std::nullopt;
}

}  // namespace QMMenuRules
}  // namespace murmelo
