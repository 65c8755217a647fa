/*
 * Measures and filters captures for slide snapshots. `distance` compares grey thumbnails,
 * `overlap` compares word sets, and `wordsFrom` turns recognised text into lower-case words.
 * `observe` uses distance against the previous capture to find runs of still frames and offers
 * each run for reading once. `judge` then tests the frame against the `kept` list to keep it,
 * replace the last one, or skip it. `forget` drops a kept frame so the list stays index-aligned
 * with the owner's snapshots, and `selftest` drives these rules with made-up thumbnails and text.
 */
#include "meetings/SnapshotJudge.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>

#include <unicode/unistr.h>

#include "format/UnicodeText.h"

namespace murmelo {

namespace {

// Duplicates collapse and the set comes out sorted, which both the shared-word count in `overlap`
// and the `std::includes` subset test in `judge` rely on.
std::set<std::string> distinct(const std::vector<std::string>& words) { return {words.begin(), words.end()}; }

}  // namespace

double SnapshotFrame::distance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Only the sizes are compared, so two empty thumbnails also give 255 and a frame without a
    // thumbnail never looks like another.
    if (a.empty() || a.size() != b.size()) return 255;
    long long sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    // Two uniform thumbnails at levels 200 and 196 differ by 4 at every pixel, so the mean is 4.
    return double(sum) / double(a.size());
}

double SnapshotFrame::overlap(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const auto sa = distinct(a), sb = distinct(b);
    // One empty set against a non-empty one falls through and gives 0 over a positive count, so
    // there is no division by zero. For example, {a,b,c} against {b,c,d} gives 2 shared over 4 in
    // either, 0.5.
    if (sa.empty() && sb.empty()) return 1;
    size_t both = 0;
    for (const auto& w : sa) both += sb.count(w);
    const size_t either = sa.size() + sb.size() - both;
    return double(both) / double(either);
}

std::vector<std::string> SnapshotFrame::wordsFrom(std::string_view text) {
    // The whole text is lowered before splitting, so the indices below are UTF-16 positions in
    // `low`, and `moveIndex32` steps over a surrogate pair as one code point.
    const icu::UnicodeString low = unicode_text::lower(unicode_text::u16(text));
    std::vector<std::string> out;
    // The first test drops the empty pieces left by back-to-back separators. The grapheme count,
    // not the code-unit count, applies the two-character minimum, so a letter with a combining
    // mark still counts as one.
    const auto flush = [&](int32_t from, int32_t to) {
        if (to <= from) return;
        const icu::UnicodeString piece(low, from, to - from);
        if (unicode_text::graphemeCount(piece) >= 2) out.push_back(unicode_text::u8(piece));
    };
    int32_t start = 0, i = 0;
    while (i < low.length()) {
        const UChar32 c = low.char32At(i);
        const int32_t next = low.moveIndex32(i, 1);
        // Any code point that is not alphanumeric ends the current piece, and the next piece
        // starts after it. In "A • Revenue" the space after "A" flushes "a", which the length rule
        // then drops.
        if (!unicode_text::isAlphanumeric(c)) {
            flush(start, i);
            start = next;
        }
        i = next;
    }
    // The last piece has no separator after it, so it is flushed here.
    flush(start, low.length());
    return out;
}

SnapshotJudge::SnapshotJudge(double settleDistance, int settledSamplesNeeded, int minimumWords,
                             double duplicateDistance, double duplicateOverlap, double buildOverlap,
                             double buildDistance, std::vector<SnapshotFrame> kept)
    : settleDistance(settleDistance),
      settledSamplesNeeded(settledSamplesNeeded),
      minimumWords(minimumWords),
      duplicateDistance(duplicateDistance),
      duplicateOverlap(duplicateOverlap),
      buildOverlap(buildOverlap),
      buildDistance(buildDistance),
      kept(std::move(kept)) {}

SnapshotJudge::Faults& SnapshotJudge::faults() {
    static Faults f;
    return f;
}

// Only the immediately previous capture is compared, so a still run is a chain of small steps.
// With 2 needed, the first capture has no previous and resets. The second gives run 1 (unsettled),
// the third run 2 (readText), and every further still capture gives alreadyJudged until a step
// above settleDistance resets the run and clears judgedThisRun.
SnapshotJudge::Verdict SnapshotJudge::observe(const std::vector<uint8_t>& thumb) {
    Verdict verdict = Verdict::unsettled;
    if (previous && SnapshotFrame::distance(*previous, thumb) <= settleDistance) {
        ++settledRun;
        if (settledRun < settledSamplesNeeded) {
            verdict = Verdict::unsettled;
        } else if (!judgedThisRun) {
            judgedThisRun = true;
            verdict = Verdict::readText;
        } else {
            verdict = Verdict::alreadyJudged;
        }
    } else {
        settledRun = 0;
        judgedThisRun = false;
    }
    // Replaced on every call, moving or not, so the next comparison is always against the latest
    // capture.
    previous = thumb;
    return verdict;
}

SnapshotJudge::Decision SnapshotJudge::judge(const SnapshotFrame& frame) {
    const auto count = frame.words.size();
    // Repeats count here, unlike in the overlap tests. A negative minimum is clamped to 0 before
    // the conversion to size_t, so it means no minimum rather than a huge one.
    if (count < size_t(std::max(minimumWords, 0)))
        return Decision::skip("only " + std::to_string(count) + " words, below " + std::to_string(minimumWords) +
                              ": not a slide");
    if (!kept.empty()) {
        const SnapshotFrame& last = kept.back();
        const auto lastSet = distinct(last.words), frameSet = distinct(frame.words);
        // Only the newest kept frame can be built on, and all four tests must hold. The first two
        // are a close picture and enough shared words. The last two are strictly more distinct
        // words and every earlier word still present. In the self-test, slide A at level 200
        // against A plus "margin expanded" at 196 gives distance 4 and overlap 15/17, about 0.88,
        // so the second replaces the first.
        const bool builds = SnapshotFrame::distance(last.thumb, frame.thumb) < buildDistance &&
                            SnapshotFrame::overlap(last.words, frame.words) >= buildOverlap &&
                            lastSet.size() < frameSet.size() &&
                            std::includes(frameSet.begin(), frameSet.end(), lastSet.begin(), lastSet.end());
        if (builds) {
            // A slide gaining a bullet replaces its earlier state even when it would pass as a duplicate.
            kept.back() = frame;
            return Decision::replaceLast();
        }
        if (!faults().duplicatesNeverSkip) {
            // Kept frames are tested oldest first and the first match returns, so the reason names
            // the earliest matching snapshot, numbered from 1. Either test alone skips: the same
            // picture with other words, or the same words on another background.
            for (size_t i = 0; i < kept.size(); ++i) {
                const auto& k = kept[i];
                if (SnapshotFrame::distance(k.thumb, frame.thumb) < duplicateDistance)
                    return Decision::skip("looks the same as snapshot " + std::to_string(i + 1));
                if (SnapshotFrame::overlap(k.words, frame.words) >= duplicateOverlap)
                    return Decision::skip("same words as snapshot " + std::to_string(i + 1));
            }
        }
    }
    // Also reached with an empty list, so the first frame with enough words is always kept.
    kept.push_back(frame);
    return Decision::keep();
}

void SnapshotJudge::forget(std::ptrdiff_t index) {
    // Checked before the cast to size_t, since a negative index would otherwise become a huge one.
    if (index < 0 || size_t(index) >= kept.size()) return;
    kept.erase(kept.begin() + index);
}

namespace {

// One grey level throughout, so the distance between uniform(a) and uniform(b) is the difference
// of the two levels.
std::vector<uint8_t> uniform(uint8_t level) {
    return std::vector<uint8_t>(SnapshotFrame::thumbWidth * SnapshotFrame::thumbHeight, level);
}

// Goes through the real word splitter, so these checks exercise `wordsFrom` as well.
SnapshotFrame frame(uint8_t level, std::string_view text) { return {uniform(level), SnapshotFrame::wordsFrom(text)}; }

std::string listText(const std::vector<std::string>& words) {
    std::string s = "[";
    // Renders words as a bracketed list for failure messages, e.g. ["revenue", "2026"].
    for (size_t i = 0; i < words.size(); ++i) s += (i ? ", \"" : "\"") + words[i] + "\"";
    return s + "]";
}

}  // namespace

bool SnapshotJudge::selftest() {
    using K = Decision::Kind;
    const std::string slideA =
        "Q3 revenue grew 18 percent driven by repeat bookings and partner referrals across all regions";
    const std::string slideB =
        "Hiring plan: two engineers, one designer, a head of partnerships, and a finance lead by January";
    bool ok = true;
    // Each failure is printed and clears `ok` without stopping, so one run reports every failing
    // check.
    const auto check = [&](const char* name, bool holds, const std::string& detail) {
        if (holds) return;
        std::cout << "FAIL snapshots/" << name << ": " << detail << "\n";
        ok = false;
    };

    // A slide held still: read once at its third capture, then kept.
    SnapshotJudge slides;
    // Four captures at the same level walk the settle sequence: unsettled, unsettled, readText,
    // alreadyJudged.
    check("first-sample", slides.observe(uniform(200)) == Verdict::unsettled, "a single sample cannot be settled");
    check("one-settled", slides.observe(uniform(200)) == Verdict::unsettled,
          "one settled sample is below the run needed");
    check("settled", slides.observe(uniform(200)) == Verdict::readText,
          "a slide still for 3 samples was not offered for reading");
    check("holds-still", slides.observe(uniform(200)) == Verdict::alreadyJudged, "holding still was read twice");
    check("keep-A", slides.judge(frame(200, slideA)).kind == K::keep, "a new slide was not kept");

    SnapshotJudge video;
    int reads = 0;
    for (int n = 0; n < 30; ++n) {
        std::vector<uint8_t> thumb(SnapshotFrame::thumbWidth * SnapshotFrame::thumbHeight);
        // Each new frame shifts every pixel by 104729 mod 25 = 4 within a band of 25 levels, so
        // consecutive captures differ by 4 or 21 per pixel. The mean of at least 4 is above the
        // 1.5 settle distance, so no still run starts.
        for (size_t k = 0; k < thumb.size(); ++k) thumb[k] = uint8_t((7919 * k + 104729 * size_t(n)) % 25 + 108);
        if (video.observe(thumb) == Verdict::readText) ++reads;
    }
    check("video-never-read", reads == 0, "moving video was offered for reading " + std::to_string(reads) + " times");

    SnapshotJudge gallery;
    gallery.observe(uniform(40));
    gallery.observe(uniform(40));
    check("gallery-settles", gallery.observe(uniform(40)) == Verdict::readText, "a still gallery should be read");
    // Six words are below the default minimum of 10, so the still gallery is skipped by the word
    // count.
    check("gallery-skipped", gallery.judge(frame(40, "Maria Lopez  Sam Chen  Priya Natarajan")).kind == K::skip,
          "a gallery of six names was kept as a slide");

    // Level 90 is 110 from slide A's thumbnail, too far for a build or a look-alike, and few words
    // are shared, so B is kept.
    check("keep-B", slides.judge(frame(90, slideB)).kind == K::keep, "slide B was not kept");
    // Level 201 is 1 from slide A's thumbnail, under the duplicate distance of 6, so this is
    // skipped as a look-alike of snapshot 1 even though B is now last.
    check("revisit-skipped", slides.judge(frame(201, slideA)).kind == K::skip, "flipping back to slide A filed it again");
    // Level 20 is 70 from B's thumbnail, but the words are identical (overlap 1), so this is
    // skipped as having the same words as snapshot 2.
    check("same-words-skipped", slides.judge(frame(20, slideB)).kind == K::skip,
          "slide B in a different theme was filed again");
    check("count-2", slides.kept.size() == 2, "expected 2 kept, have " + std::to_string(slides.kept.size()));

    SnapshotJudge build;
    build.judge(frame(200, slideA));
    const SnapshotFrame built = frame(196, slideA + " margin expanded");
    check("build-replaces", build.judge(built).kind == K::replaceLast,
          "a slide gaining a bullet stacked a near-copy instead of replacing");
    check("build-count", build.kept.size() == 1,
          "a build left " + std::to_string(build.kept.size()) + " snapshots, wanted 1");
    // Once `forget` empties the list, the same frame is kept again, so a removed frame no longer
    // acts as a duplicate.
    build.forget(0);
    check("forget-retake", build.judge(built).kind == K::keep, "a removed slide could not be taken again");

    // The arguments set minimumWords to 0 and duplicateDistance to −1, which no distance falls
    // below. Duplicate and build overlap are 2, which no overlap reaches, so the repeat of slide A
    // must be kept.
    SnapshotJudge off(1.5, 2, 0, -1, 2, 2);
    off.judge(frame(200, slideA));
    check("inert-control", off.judge(frame(201, slideA)).kind == K::keep,
          "with the rules off a duplicate was still skipped, so the duplicate test is not testing the rule");

    check("distance-same", SnapshotFrame::distance(uniform(128), uniform(128)) == 0, "identical thumbs not 0");
    // A non-empty thumbnail against an empty one differs in size, so the maximum of 255 comes
    // back.
    check("distance-mismatch", SnapshotFrame::distance(uniform(128), {}) == 255, "mismatched sizes not maximal");
    const auto noise = SnapshotFrame::wordsFrom("A • Revenue, 2026!");
    check("words-drop-noise", noise == std::vector<std::string>{"revenue", "2026"},
          "word splitter kept noise: " + listText(noise));

    if (ok) std::cout << "PASS snapshots: settle, text, duplicate, revisit, build and forget rules (inert control can fail)\n";
    return ok;
}

}  // namespace murmelo
