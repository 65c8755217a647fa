// The delivery path from text in hand to text in the field: the text before the caret, the formatter's
// deliverable of a 100-word take with its segments and a 200-entry dictionary, and the insert in the
// routed mode into a focused virtual field with no app latency. Pasted (the routed mode for this length)
// and forced typing are measured apart; the clipboard restore that follows a paste is left out (the
// clock stands still while the field is checked and the restore runs between iterations).
// Run with --benchmark_repetitions=N to get the median.
#include <benchmark/benchmark.h>

#include "delivery/InsertionContext.h"
#include "core/Prefs.h"
#include "delivery/Injector.h"
#include "delivery/PasteRestore.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/FocusedField.h"
#include "platform/Pasteboard.h"
#include "platform/Privacy.h"
#include "platform/RunningApps.h"

#include <unicode/unistr.h>

#include <sstream>

using murmelo::Formatter;
using murmelo::FormatterConfig;
using murmelo::InjectionMode;
using murmelo::Injector;
using murmelo::Substitution;

namespace {

#include "bench/format/FormatterBenchData.inc"

// The take cut into five segments of about twenty words, as the engine hands them over.
std::vector<std::string> segments() {
    std::istringstream words(kDictation);
    std::vector<std::string> out;
    std::string word, piece;
    int n = 0;
    while (words >> word) {
        piece += (piece.empty() ? "" : " ") + word;
        if (++n % 20 == 0) {
            out.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) out.push_back(piece);
    return out;
}

std::u16string units(const std::string& s) {
    const auto u = icu::UnicodeString::fromUTF8(s);
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

void deliver(benchmark::State& state, std::optional<InjectionMode> forced) {
    platform::Clock::useVirtual();
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    platform::RunningApps::Launch how;
    how.bundleIdentifier = "com.apple.TextEdit";
    const pid_t pid = platform::RunningApps::launch(how);
    const auto field = platform::AX::Script::focusField(pid, "Notes from today:");
    const FormatterConfig config = dictionary();
    const auto segs = segments();
    Formatter::deliverable(kDictation, segs, config, std::string("Notes from today:"));  // compile the expressions once
    auto clipboard = platform::Pasteboard::general();
    clipboard->personCopies("the person's clipboard");
    std::string delivered;
    InjectionMode mode = InjectionMode::autoMode;
    for (auto _ : state) {
        const auto preceding = murmelo::InsertionContext::precedingText();
        delivered = Formatter::deliverable(kDictation, segs, config, preceding);
        mode = Injector::route(delivered, forced.value_or(murmelo::Prefs::injection()));
        Injector::insert(delivered, mode);
        state.PauseTiming();
        const auto now = platform::AX::Script::textNow(field).value_or(u"");
        const auto want = units(delivered);
        if (now.size() < want.size() || now.compare(now.size() - want.size(), want.size(), want) != 0)
            state.SkipWithError("the field does not hold the delivered text");
        platform::Clock::advance(Injector::PasteRestore::delay);  // the restore runs here, untimed
        platform::AX::Script::setValue(field, "Notes from today:");
        state.ResumeTiming();
    }
    state.counters["characters"] = static_cast<double>(units(delivered).size());
    state.counters["pasted"] = mode == InjectionMode::paste ? 1 : 0;
}

void BM_DeliverRouted(benchmark::State& state) { deliver(state, std::nullopt); }
void BM_DeliverForcedTyping(benchmark::State& state) { deliver(state, InjectionMode::type); }

BENCHMARK(BM_DeliverRouted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeliverForcedTyping)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
