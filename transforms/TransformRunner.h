#pragma once
// Runs one transform on the text selected in the front app: reads the selection, produces the new
// text through Improve of the person's AI plans (the built-in Polish) or their own model key (every
// other transform), reads the selection again and writes only when it is still the one that was read.
// Every failure is an outcome, never an exception, and leaves the person's text as it was.
//
// `run` and the produce operations block (network, selection reads): call them from a worker.
// `runOnWorker` does that and hands the outcome back on the main loop.
#include "speech/Seats.h"
#include "transforms/Transform.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace murmelo::TransformRunner {

struct Outcome {
    enum class Kind { notRunnable, seatsUnavailable, applied, nothingSelected, notConfigured, refused, textChanged };
    Kind kind = Kind::refused;
    std::string line;  // the reason (notRunnable) or the refusal line (seatsUnavailable); empty otherwise
    bool operator==(const Outcome&) const = default;

    static Outcome of(Kind k, std::string l = {}) { return Outcome{k, std::move(l)}; }
};

// The outcome and the produced text, which is present exactly when the outcome is applied.
using Produced = std::pair<Outcome, std::optional<std::string>>;

inline constexpr const char* textChangedLine = "Your text changed. Try again.";
inline constexpr const char* nothingToDoLine = "This transform has nothing to do.";
// The own-key request's one try.
inline constexpr double ownKeyTimeout = 20;

Outcome run(const Transform& transform);
// `run` on a worker; `done` is called once, on the main loop.
void runOnWorker(const Transform& transform, std::function<void(Outcome)> done);

// The result for a given text by the transform's route: no selection, no remembered run, no usage event.
Produced produce(const Transform& transform, const std::string& source);
Produced produceByImprove(const std::string& source);
// A given instruction replaces the transform's own (served polish's spoken edits).
Produced produceByOwnKey(const Transform& transform, const std::string& source,
                         const std::optional<std::string>& instruction);

bool usesImprove(const Transform& transform);
// The text a run works on: the last run's source when the selection is that run's result (give or take
// surrounding blanks); otherwise the selection as given, and the memory ends.
std::string sourceFor(const std::string& selection);
// The person's line for a failure of the AI plans; every line says the text is unchanged.
std::string seatsLine(const Seats::Failure& failure);
void forgetLastRun();
void _setLastRun(const std::optional<std::string>& original, const std::optional<std::string>& result);
std::pair<std::optional<std::string>, std::optional<std::string>> lastRun();

}  // namespace murmelo::TransformRunner
