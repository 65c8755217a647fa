// The comparison bench's report: five sections weighted by reference words, the names line, the
// segments line and the note that says which line decides.
#include "format/Shadow.h"

#include "core/NumberText.h"

#include <algorithm>
#include <functional>

namespace murmelo {

namespace {

using NumberText::printed;

// Collects the rows whose chosen field holds scores, then averages each rate weighted by that
// row's reference words, so long utterances count for more. For example, a 10-word row with 20%
// word error and a 30-word row with 0% give (0.2·10 + 0·30) / 40 = 5%, not the plain mean of 10%.
std::string section(const std::vector<Shadow::Row>& rows, const std::string& title,
                    const std::function<const std::optional<Shadow::Scores>&(const Shadow::Row&)>& field) {
    std::vector<Shadow::Scores> present;
    for (const auto& r : rows)
        if (field(r)) present.push_back(*field(r));
    // With no comparable rows it returns a NOT MEASURED line instead of dividing by a zero word
    // total.
    if (present.empty()) return "  " + title + ": NOT MEASURED (0 comparable rows)";
    double words = 0, wer = 0, punct = 0, caps = 0, bounds = 0;
    int64_t missing = 0, extra = 0;
    for (const auto& s : present) {
        const double w = double(s.referenceWords);
        words += w;
        wer += s.wordErrorRate * w;
        punct += s.punctuationF1 * w;
        caps += s.capitalizationAccuracy * w;
        bounds += s.sentenceBoundaryF1 * w;
        // Missing and extra sentences are clamped per row, so one row's surplus cannot cancel
        // another row's shortfall in the totals.
        missing += std::max<int64_t>(0, s.referenceSentences - s.candidateSentences);
        extra += std::max<int64_t>(0, s.candidateSentences - s.referenceSentences);
    }
    // Word error rate and capitalization are printed as percentages (×100), while the two F1
    // values stay as fractions between 0 and 1.
    return printed(
        "  %s  (%lld utterances, %lld words)\n    word error rate        %.1f%%\n    punctuation F1         %.3f\n"
        "    capitalization         %.1f%%\n    sentence boundary F1   %.3f   (%lld missing, %lld extra)",
        title.c_str(), static_cast<long long>(present.size()), static_cast<long long>(words), 100 * wer / words,
        punct / words, 100 * caps / words, bounds / words, static_cast<long long>(missing),
        static_cast<long long>(extra));
}

}  // namespace

// Returned by report for an empty run, and the self-test looks for its NOT MEASURED text, so an
// empty run can never read as a pass.
const char* const Shadow::notMeasuredReport =
    "NOT MEASURED \u2014 no utterances were scored.\n  Either Zidor Flow's store holds no rows that still carry audio, "
    "or none of them\n  transcribed. This is not a pass: nothing was compared.";

// Builds the header, then one section per score field in a fixed order, then the names line, the
// segments line and the reading note.
std::string Shadow::report(const std::vector<Row>& rows) {
    if (rows.empty()) return notMeasuredReport;
    const size_t n = rows.size();
    std::string out = "Murmelo vs Zidor Flow, replayed on " + std::to_string(n) + " of Halvo's own recordings\n\n";
    using Field = std::optional<Scores> Row::*;
    // Pointers to members let the single section function serve all five optional score fields.
    // The array order is the order the sections are printed in.
    const std::pair<const char*, Field> sections[] = {
        {"RECOGNITION  (raw vs their asrText)", &Row::recognition},
        {"FORMATTING   (delivered vs their formattedText)", &Row::formatting},
        {"GOLD         (delivered vs what Halvo kept)", &Row::gold},
        {"GOLD+CLOSED  (guarded: skip a piece ending on a dangling word)", &Row::goldClosed},
        {"GOLD+CLOSED-ALL  (control: close every piece, unguarded)", &Row::goldClosedAll},
    };
    for (const auto& [title, field] : sections) {
        // clang before 16 cannot capture a structured binding, and the fuzz build uses clang 14.
        const Field member = field;
        out += section(rows, title, [member](const Row& r) -> const std::optional<Scores>& { return r.*member; }) +
               "\n\n";
    }
    // The reference sentence total is summed only from rows that carry gold scores, so the
    // segments line sets finalized pieces against the gold reference.
    int64_t expected = 0, kept = 0, segments = 0, referenceSentences = 0;
    for (const auto& r : rows) {
        expected += r.names.expected;
        kept += r.names.kept;
        segments += r.segments;
        if (r.gold) referenceSentences += r.gold->referenceSentences;
    }
    // A zero denominator means no vocabulary entry occurred in any reference, so the line is
    // reported as not measured rather than as a percentage.
    if (expected == 0)
        out += "  NAMES: NOT MEASURED: none of the vocabulary appears in these utterances.";
    else
        out += printed("  NAMES  %lld of %lld proper nouns he actually said were kept (%.0f%%)",
                       static_cast<long long>(kept), static_cast<long long>(expected), 100.0 * double(kept) / double(expected));
    // n is at least one here because an empty vector returned earlier, so the per-utterance
    // average has a nonzero divisor.
    out += "\n  SEGMENTS  the transcriber finalized " + std::to_string(segments) + " pieces across " + std::to_string(n) +
           " utterances (" + printed("%.1f", double(segments) / double(n)) + " each); the reference holds " +
           std::to_string(referenceSentences);
    out += " sentences.\n\nRead it this way: recognition is Apple's on-device model against theirs. Formatting is\n"
           "ours against theirs on identical audio, and it is where the gap Halvo can hear lives.\n"
           "Gold is the only line that matters for \"as good or better\".";
    return out;
}

}  // namespace murmelo
