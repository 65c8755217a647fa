#pragma once
// Which captures of the meeting window become slide snapshots. Two stages keep text recognition for
// frames that held still: every capture's tiny grey thumbnail goes to `observe`, and only when it
// answers `readText` is the frame's text read and handed with the thumbnail to `judge`, which keeps
// it, lets it replace the last snapshot it builds on, or skips it with a reason. A plain value: no
// clock, files or platform calls; its owner changes it on the main thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo {

struct SnapshotFrame {
    std::vector<uint8_t> thumb;      // thumbWidth × thumbHeight grey levels, row after row
    std::vector<std::string> words;  // the recognised text as `wordsFrom` cuts it

    static constexpr int thumbWidth = 32;
    static constexpr int thumbHeight = 18;

    // Mean absolute difference of two thumbnails, 0 to 255; 255 when the first is empty or the sizes differ.
    static double distance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
    // Distinct words in both over distinct words in either; 1 when both are empty.
    static double overlap(const std::vector<std::string>& a, const std::vector<std::string>& b);
    // Lower case, split at everything but letters, marks and numbers, pieces of two characters or more,
    // in order with repeats: "A • Revenue, 2026!" gives "revenue", "2026".
    static std::vector<std::string> wordsFrom(std::string_view text);

    bool operator==(const SnapshotFrame&) const = default;
};

class SnapshotJudge {
public:
    enum class Verdict { unsettled, alreadyJudged, readText };

    struct Decision {
        enum class Kind { keep, replaceLast, skip };
        Kind kind = Kind::skip;
        std::string reason;  // only for a skip

        static Decision keep() { return {Kind::keep, {}}; }
        static Decision replaceLast() { return {Kind::replaceLast, {}}; }
        static Decision skip(std::string why) { return {Kind::skip, std::move(why)}; }
        bool operator==(const Decision&) const = default;
    };

    double settleDistance = 1.5;      // largest step between two captures that still holds still
    int settledSamplesNeeded = 2;     // still comparisons before a frame is offered for reading
    int minimumWords = 10;            // fewest words (repeats counted) of a slide
    double duplicateDistance = 6.0;   // closer than this to a kept frame looks the same
    double duplicateOverlap = 0.85;   // at least this word overlap with a kept frame has the same words
    double buildOverlap = 0.6;        // at least this overlap with the last kept frame may be a build of it
    double buildDistance = 14.0;      // closer than this to the last kept frame may be a build of it

private:
    std::optional<std::vector<uint8_t>> previous;
    int settledRun = 0;
    bool judgedThisRun = false;

public:
    std::vector<SnapshotFrame> kept;  // oldest first, index-aligned with the owner's snapshots

    SnapshotJudge() = default;
    SnapshotJudge(double settleDistance, int settledSamplesNeeded = 2, int minimumWords = 10,
                  double duplicateDistance = 6.0, double duplicateOverlap = 0.85, double buildOverlap = 0.6,
                  double buildDistance = 14.0, std::vector<SnapshotFrame> kept = {});

    // Call for every capture; read the frame's text only on `readText`.
    Verdict observe(const std::vector<uint8_t>& thumb);
    // The frame whose thumbnail went to the last `observe`, with the words of the same capture.
    Decision judge(const SnapshotFrame& frame);
    // The person removed snapshot `index`: later duplicate tests no longer see it. Out of range does nothing.
    void forget(std::ptrdiff_t index);

    // The named checks; "FAIL snapshots/<check>: <detail>" per failure, the PASS line when all hold.
    static bool selftest();

    // Old rules the self-test's decoys swap in (tests only).
    struct Faults {
        bool duplicatesNeverSkip = false;  // no kept frame counts as a duplicate
    };
    static Faults& faults();
};

}  // namespace murmelo
