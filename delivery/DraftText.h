#pragma once
// The draft's attributed text: UTF-16 text with attributes on every character (the piece id, what was
// said in place of a changed run, the live mark, the colour, the dotted underline of a changed run), and
// ranges in UTF-16 units. The draft controller and its editor view both work on this one model.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

struct DraftRange {
    int64_t location = 0;
    int64_t length = 0;
    int64_t end() const { return location + length; }
    bool operator==(const DraftRange&) const = default;
};

struct DraftAttributes {
    enum class Colour { label, secondaryLabel };
    static constexpr int dottedSingleUnderline = 0x0101;  // single (0x0001) with the dot pattern (0x0100)

    std::optional<int64_t> piece;           // "murmeloPiece"
    std::optional<std::u16string> original;  // "murmeloOriginal": what was said; empty when the run was added
    bool live = false;                      // "murmeloLive"
    Colour colour = Colour::label;
    int underlineStyle = 0;
    bool underlineAccent = false;  // the control accent colour at opacity 0.8
    double fontSize = 13;
    bool operator==(const DraftAttributes&) const = default;
};

class DraftText {
public:
    DraftText() = default;
    DraftText(std::u16string text, const DraftAttributes& attributes);

    const std::u16string& string() const { return text_; }
    int64_t length() const { return static_cast<int64_t>(text_.size()); }
    const DraftAttributes& attributesAt(int64_t index) const { return attrs_[static_cast<size_t>(index)]; }
    DraftText substring(DraftRange range) const;
    // Replace the characters of `range` with `replacement` (its attributes come along).
    void replace(DraftRange range, const DraftText& replacement);
    // Change the attributes of every character in `range`.
    void modify(DraftRange range, const std::function<void(DraftAttributes&)>& change);
    // The longest range around `index` whose characters have the same value of one attribute.
    template <class Get>
    DraftRange effectiveRange(int64_t index, Get get) const {
        int64_t a = index, b = index + 1;
        const auto v = get(attrs_[static_cast<size_t>(index)]);
        while (a > 0 && get(attrs_[static_cast<size_t>(a - 1)]) == v) --a;
        while (b < length() && get(attrs_[static_cast<size_t>(b)]) == v) ++b;
        return {a, b - a};
    }
    bool operator==(const DraftText&) const = default;

private:
    std::u16string text_;
    std::vector<DraftAttributes> attrs_;
};

}  // namespace murmelo
