/*
 * Implements the range operations of DraftText, which keeps one attributes entry per UTF-16 unit
 * of text. Each operation clamps its range to the text first. Replace and substring move text and
 * attributes together, so both vectors keep the same length.
 */
#include "delivery/DraftText.h"

#include <algorithm>

namespace murmelo {

DraftText::DraftText(std::u16string text, const DraftAttributes& attributes)
    : text_(std::move(text)), attrs_(text_.size(), attributes) {}

DraftText DraftText::substring(DraftRange range) const {
    DraftText out;
    const auto from = static_cast<size_t>(std::clamp<int64_t>(range.location, 0, length()));
    const auto to = static_cast<size_t>(std::clamp<int64_t>(range.end(), 0, length()));
    // A range past the end, or one of negative length, yields an empty text with no attributes.
    if (to <= from) return out;
    out.text_ = text_.substr(from, to - from);
    out.attrs_.assign(attrs_.begin() + static_cast<std::ptrdiff_t>(from), attrs_.begin() + static_cast<std::ptrdiff_t>(to));
    return out;
}

void DraftText::replace(DraftRange range, const DraftText& replacement) {
    const auto from = static_cast<size_t>(std::clamp<int64_t>(range.location, 0, length()));
    // The max keeps `to` from falling below `from` when the length is negative, so the replacement
    // is then inserted at `from` without removing anything.
    const auto to = std::max(from, static_cast<size_t>(std::clamp<int64_t>(range.end(), 0, length())));
    text_.replace(from, to - from, replacement.text_);
    attrs_.erase(attrs_.begin() + static_cast<std::ptrdiff_t>(from), attrs_.begin() + static_cast<std::ptrdiff_t>(to));
    attrs_.insert(attrs_.begin() + static_cast<std::ptrdiff_t>(from), replacement.attrs_.begin(), replacement.attrs_.end());
}

void DraftText::modify(DraftRange range, const std::function<void(DraftAttributes&)>& change) {
    const auto from = std::clamp<int64_t>(range.location, 0, length());
    const auto to = std::clamp<int64_t>(range.end(), 0, length());
    // Clamping bounds the loop: for example, range {3, 10} on a 5-unit text changes only indices 3
    // and 4, and an empty range changes nothing.
    for (int64_t i = from; i < to; ++i) change(attrs_[static_cast<size_t>(i)]);
}

}  // namespace murmelo
