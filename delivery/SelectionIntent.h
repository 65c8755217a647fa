#pragma once
// What speech over a selection asks for: new text in place of the selection, or the selection
// improved, with the person's note on how when there is one.
#include <optional>
#include <string>

namespace murmelo {

class SelectionIntent {
public:
    static SelectionIntent improve(std::optional<std::string> instruction = std::nullopt) {
        return SelectionIntent(false, std::move(instruction));
    }
    static SelectionIntent replace() { return SelectionIntent(true, std::nullopt); }

    bool isReplace() const { return replace_; }
    bool isImprove() const { return !replace_; }
    // The note on how to change the selection (improve only).
    const std::optional<std::string>& instruction() const { return instruction_; }

    // The log word: "replace", "improve" or "improve-instructed".
    std::string code() const;
    // A short description for result lines: replace, improve, or improve("<note>").
    std::string describe() const;

    friend bool operator==(const SelectionIntent& a, const SelectionIntent& b) {
        return a.replace_ == b.replace_ && a.instruction_ == b.instruction_;
    }

private:
    SelectionIntent(bool replace, std::optional<std::string> instruction)
        : replace_(replace), instruction_(replace ? std::nullopt : std::move(instruction)) {}
    bool replace_;
    std::optional<std::string> instruction_;
};

}  // namespace murmelo
