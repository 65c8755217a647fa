/*
 * Replays recorded takes to time the second hearing at key-up. Each usable take is loaded at 16
 * kHz and fed to an EarlyRefine tracker at the pace it was spoken, by running the main loop in
 * short slices and raising the fed sample count with the elapsed time. At key-up the tracker is
 * asked what it heard, a hint is chosen from that reading or the live text, and a whole hearing
 * through the shared helper is timed; a second whole hearing with the live-text hint alone gives
 * the comparison. A line is printed per take and a summary of medians at the end; a helper that is
 * not ready, an empty dictionary or no usable take returns 3.
 */
#include "app/bench/HeardReplay.h"

#include "app/Harness.h"
#include "app/bench/RunOutput.h"
#include "core/Prefs.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "speech/EarlyRefine.h"
#include "speech/Hint.h"
#include "speech/Refiner.h"

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <ostream>

namespace murmelo::HeardReplay {

namespace {

// A whole hearing of the take through the shared helper; its answer is not used, only its time.
void hearWhole(const std::vector<float>& samples, const std::string& hint) {
    // Blocks until the helper's callback fires; the reply is discarded, so only the time the
    // caller measures around this call counts.
    blocking<bool>([&] {
        auto answer = std::make_shared<std::promise<void>>();
        auto future = answer->get_future();
        Refiner::shared().refine(samples, hint, "en", hearingSeconds, std::nullopt,
                                 [answer](std::optional<RefinerReply>) { answer->set_value(); });
        future.get();
        return true;
    });
}

}  // namespace

// Takes its own copy, so sorting leaves the caller's list alone. {3, 1, 2, 4} sorts to 1, 2, 3, 4
// and index 2 gives 3.
double med(std::vector<double> seconds) {
    if (seconds.empty()) return 0;
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

ChosenHint chooseHint(const std::vector<std::string>& vocabulary, const std::string& apple,
                      const std::optional<EarlyReading>& early, size_t total) {
    // Starts from the live-text hint, returned whenever no early reading or no heard text is
    // available.
    ChosenHint chosen{Hint::build(vocabulary, apple, Hint::budget), "apple"};
    if (!early) return chosen;
    // The early text is passed with the samples it covered and the take's total, along with the
    // live text.
    const auto heard = Hint::heardText(early->text, static_cast<long long>(early->covered), static_cast<long long>(total), apple);
    if (!heard) return chosen;
    std::string ranked = Hint::build(vocabulary, *heard, Hint::budget);
    // An empty ranked hint keeps the live-text hint and its "apple" source.
    if (!ranked.empty()) chosen = {std::move(ranked), "whisper"};
    return chosen;
}

int verb(const std::vector<std::string>& arguments, size_t position, std::ostream& out) {
    const std::string rowsPath = arguments.at(position + 1);
    const std::string wavFolder = arguments.at(position + 2);
    const std::string textsPath = arguments.at(position + 3);
    // An optional count after the third path replaces defaultMax (8); zero or a negative count
    // reads no takes and ends in "NOT MEASURED".
    int most = defaultMax;
    if (const auto given = Args::valueAfter(arguments, position + 3))
        if (const auto n = Args::parseInt(*given); n && *n >= INT32_MIN && *n <= INT32_MAX) most = int(*n);

    // 1: the live texts by id; a later line wins.
    std::map<std::string, std::string> apple;
    // An unreadable texts file acts as an empty one, so every take is skipped below.
    for (const auto& line : RunOutput::itemLines(RunOutput::readText(textsPath).value_or(""))) {
        const auto t = line.find("text");
        apple[line["id"].get<std::string>()] = t != line.end() && t->is_string() ? t->get<std::string>() : "";
    }

    // 2-3: the helper ready, the dictionary not empty.
    auto& refiner = Refiner::shared();
    // Waits up to settleSeconds (900) for the accuracy model; the helper is left running
    // afterwards.
    refiner.start(Prefs::accuracyModel());
    const RefinerState state = blocking<RefinerState>([&] { return refiner.waitUntilSettled(settleSeconds); });
    if (state.kind != RefinerState::Kind::ready) {
        out << "NOT MEASURED: helper not ready" << std::endl;
        return 3;
    }
    const std::vector<std::string> vocabulary = Formatter::load().vocabulary;
    if (vocabulary.empty()) {
        out << "NOT MEASURED: no dictionary" << std::endl;
        return 3;
    }

    // 4: each usable take, spoken again at its own pace.
    int rows = 0, reads = 0, ranked = 0;
    std::vector<double> keyUpToText, before, waits;
    for (const auto& line : RunOutput::itemLines(RunOutput::readText(rowsPath).value_or(""))) {
        // Only printed rows count toward the limit; skipped takes do not.
        if (rows >= most) break;
        const std::string id = line["id"].get<std::string>();
        const auto text = apple.find(id);
        // A take without a live text cannot be compared and is skipped.
        if (text == apple.end()) continue;
        const auto loaded = EarlyRefine::load16k(platform::Paths::join(wavFolder, id + ".wav"));
        // The take must exceed leastSamples (16000), that is, one second at 16 kHz.
        if (!loaded || loaded->size() <= leastSamples) continue;
        // Shared so that the tracker's reader lambdas can keep the samples alive.
        const auto samples = std::make_shared<const std::vector<float>>(std::move(*loaded));
        const size_t total = samples->size();

        // The readers run on the main loop, as does the feeding between slices.
        auto fed = std::make_shared<size_t>(0);
        EarlyRefine tracker;
        // The readers give the fed count, a copy of the fed prefix, and an empty string.
        tracker.begin([fed] { return *fed; },
                      [fed, samples] {
                          return std::vector<float>(samples->begin(), samples->begin() + static_cast<long>(*fed));
                      },
                      [] { return std::string(); }, "en", true);
        const double start = platform::Clock::monotonic();
        // Each turn lets the main loop run for one slice (0.05 s), then sets fed from elapsed
        // time, capped at the total: at 16000 per second, 1.234 s gives 19744 samples.
        while (*fed < total) {
            platform::RunLoop::main().runFor(slice);
            const double elapsed = platform::Clock::monotonic() - start;
            *fed = std::min(total, static_cast<size_t>(elapsed * double(EarlyRefine::rate)));
        }

        // Key-up is the moment the whole take has been fed; both timings below start from it.
        const double keyUp = platform::Clock::monotonic();
        const auto early = blocking<std::optional<EarlyRefine::Heard>>(
            [&] { return tracker.heardSoFar(EarlyRefine::keyUpWait); });
        // How long heardSoFar took, at most keyUpWait.
        const double wait = platform::Clock::monotonic() - keyUp;
        std::optional<EarlyReading> reading;
        if (early) reading = EarlyReading{early->text, early->covered};
        const ChosenHint chosen = chooseHint(vocabulary, text->second, reading, total);
        hearWhole(*samples, chosen.hint);
        // Key-up to text includes the wait for the early reading, the hint choice and the whole
        // hearing.
        const double toText = platform::Clock::monotonic() - keyUp;
        // Read before cancel, which ends the tracker for this take.
        const int takeReads = tracker.heardReads();
        tracker.cancel();

        // The comparison hearing gets the hint from the live text alone and is timed on its own
        // clock.
        const std::string liveHint = Hint::build(vocabulary, text->second, Hint::budget);
        const double noted = platform::Clock::monotonic();
        hearWhole(*samples, liveHint);
        const double plain = platform::Clock::monotonic() - noted;

        keyUpToText.push_back(toText);
        before.push_back(plain);
        waits.push_back(wait);
        reads += takeReads;
        if (chosen.source == "whisper") ++ranked;
        ++rows;
        // The share of the take the early reading covered, as a percentage; 0 when there was none.
        const double covered = early ? double(early->covered) / double(total) * 100 : 0;
        out << printed("row %d: %.1fs audio, %d reads, covered %.0f%%, wait %.3fs, ranked from ", rows,
                       double(total) / double(EarlyRefine::rate), takeReads, covered, wait)
            << chosen.source << printed(", key-up to text %.3fs, before %.3fs", toText, plain) << std::endl;
    }

    if (rows == 0) {
        out << "NOT MEASURED: no recordings read" << std::endl;
        return 3;
    }
    const double longest = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
    // The ranked count shows how many takes got a hint built from the early reading.
    out << printed("SUMMARY rows %d, reads %d, ranked from Whisper %d of %d, key-up to text median %.3fs (before "
                   "%.3fs), wait median %.3fs, max %.3fs",
                   rows, reads, ranked, rows, med(keyUpToText), med(before), med(waits), longest)
        << std::endl;
    return 0;
}

}  // namespace murmelo::HeardReplay
