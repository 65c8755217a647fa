// A capture's recognised text and its thumbnail bytes (any size) through the snapshot judge: the word
// splitter keeps only lower-case pieces of letters, marks and numbers, and every capture gets a
// verdict and a decision that leaves the kept list consistent.
#include "meetings/SnapshotJudge.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::SnapshotFrame;
    using murmelo::SnapshotJudge;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    // Up to the first NUL: the text; after it, thumbnails of the first byte's length each.
    const auto cut = all.find('\0');
    const auto text = all.substr(0, cut);
    const auto words = SnapshotFrame::wordsFrom(text);
    for (const auto& w : words)
        if (w.size() < 2) std::abort();
    std::string_view rest = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    SnapshotJudge judge;
    judge.minimumWords = 0;
    const size_t width = rest.empty() ? 0 : uint8_t(rest[0]) * 3;
    if (!rest.empty()) rest.remove_prefix(1);
    while (!rest.empty()) {
        const size_t n = std::min(width, rest.size());
        std::vector<uint8_t> thumb(rest.begin(), rest.begin() + n);
        rest.remove_prefix(n == 0 ? rest.size() : n);
        const double d = SnapshotFrame::distance(thumb, thumb);
        if (!(d == 0 || (thumb.empty() && d == 255))) std::abort();
        (void)judge.observe(thumb);
        const auto before = judge.kept.size();
        const auto decision = judge.judge({thumb, words});
        const auto after = judge.kept.size();
        using K = SnapshotJudge::Decision::Kind;
        if (decision.kind == K::keep && after != before + 1) std::abort();
        if (decision.kind != K::keep && after != before) std::abort();
        judge.forget(std::ptrdiff_t(n) - 1);
    }
    return 0;
}
