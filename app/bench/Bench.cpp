/*
 * Measures speech transcription latency on an audio file. run reads the file into chunks, converts
 * each one to the analyzer's best format and feeds it at a pace of 0.1 s per chunk. Meanwhile a
 * detached task collects the final text and notes when results arrive. verb parses the command
 * line, repeats the pass as many times as asked and keeps the pass with the shortest tail. It
 * prints that pass's figures with the raw and formatted text.
 */
#include "app/bench/Bench.h"

#include "app/Harness.h"
#include "core/Prefs.h"
#include "format/Formatter.h"
#include "platform/AudioConverter.h"
#include "platform/Clock.h"
#include "platform/Speech.h"
#include "platform/System.h"
#include "platform/Task.h"
#include "speech/BufferConvert.h"
#include "speech/DictationEngine.h"
#include "speech/HeardText.h"
#include "speech/FileFeed.h"

#include <cstdio>
#include <future>
#include <ostream>

namespace murmelo::Bench {

namespace {



}  // namespace

std::optional<Result> run(const std::string& path, const std::string& locale, const std::vector<std::string>& vocabulary,
                          TranscriberKind kind, std::ostream& out) {
    try {
        platform::Speech::AssetInventory::reserve(locale);
    } catch (...) {
        // A failed reservation is the inventory's business: the model may still be there.
    }
    FileFeed::Chunks chunks;
    try {
        chunks = FileFeed::read(path);
    } catch (...) {
    }
    // A read that threw leaves the chunks without a format, and that ends the pass here.
    if (!chunks.format) {
        out << "cannot open " << path << std::endl;
        return std::nullopt;
    }
    const auto module = DictationEngine::makeModule(kind, locale);
    const auto best = platform::Speech::Analyzer::bestAvailableAudioFormat({module.module});
    if (!best) {
        out << "no compatible audio format" << std::endl;
        return std::nullopt;
    }
    auto converter = platform::AudioConverter::make(chunks.format, best);
    if (!converter) {
        out << "no converter" << std::endl;
        return std::nullopt;
    }
    uint64_t frames = 0;
    // The frames are summed before feeding so that the audio length can be reported. For example,
    // 48000 frames at 16000 Hz gives 3 s.
    for (const auto& b : chunks.buffers) frames += b->frameLength();

    auto input = std::make_shared<platform::Speech::InputStream>();
    platform::Speech::AnalysisContext context;
    if (!vocabulary.empty()) context.contextualStrings["general"] = vocabulary;
    platform::Speech::Analyzer analyzer({module.module});
    try {
        analyzer.setContext(context);
        analyzer.start(input);
    } catch (...) {
        // The analyzer's results then end with its error, and the pass reports what it heard: nothing.
    }

    const double start = platform::Clock::now();
    auto box = std::make_shared<TimingBox>();
    auto collected = std::make_shared<std::promise<std::string>>();
    auto text = collected->get_future();
    // The collector drains the module's results and adds text only from final elements. Because of
    // the catch, it always sets the promise, so the get below cannot wait forever on a stream that
    // fails.
    platform::Task::detached([module, box, collected] {
        std::string heard;
        try {
            while (auto element = module.next()) {
                box->noteResult();
                if (element->final)
                    for (const auto& run : element->text) heard += run.text;
            }
        } catch (...) {
            // A failing result stream ends collection with what came so far.
        }
        collected->set_value(heard);
    });

    for (const auto& chunk : chunks.buffers) {
        if (auto fed = convertBuffer(*chunk, *converter, best)) input->yield(fed);
        // The sleep runs for every chunk, including one that failed to convert, so the feed time
        // follows the file's chunk count.
        platform::Clock::sleep(0.1);  // the pace of speech, whether or not the chunk was fed
    }
    // The tail is measured from this mark and covers finishing the input, finalizing, and waiting
    // for the collector to return its text.
    const double endOfFeed = platform::Clock::now();
    input->finish();
    try {
        analyzer.finalizeAndFinishThroughEndOfInput();
    } catch (...) {
    }
    const std::string heard = text.get();
    const double done = platform::Clock::now();

    Result r;
    r.audioSeconds = double(frames) / chunks.format->sampleRate;
    // A value of -1 means no result arrived during the pass.
    r.timeToFirstPartial = box->first() ? *box->first() - start : -1;
    r.tailSeconds = done - endOfFeed;
    r.text = heard_text::trim(heard);
    return r;
}

// Only a strictly shorter tail counts as better, so when tails tie, the earlier pass is kept.
bool better(const Result& candidate, const Result& best) { return candidate.tailSeconds < best.tailSeconds; }

// This is an assignable function object, so another pass can be substituted. The default pins the
// locale and runs run through blocking.
std::function<std::optional<Result>(const std::string&, const std::vector<std::string>&, TranscriberKind, std::ostream&)>
    pass = [](const std::string& path, const std::vector<std::string>& vocabulary, TranscriberKind kind,
              std::ostream& out) {
        // The bench's locale is always American English, whatever the person's setting: figures compare
        // across machines.
        return blocking<std::optional<Result>>([&] { return run(path, "en-US", vocabulary, kind, out); });
    };

int verb(const std::vector<std::string>& arguments, size_t position, std::ostream& out) {
    if (!platform::System::atLeast(26)) {
        out << "needs macOS 26" << std::endl;
        return 1;
    }
    // The path is the argument after the verb, and it is empty when absent. The pass count is the
    // argument after that.
    const std::string path = Args::valueAfter(arguments, position).value_or("");
    std::vector<std::string> vocabulary;
    if (Args::has(arguments, "--vocab")) vocabulary = Formatter::load().vocabulary;
    if (!vocabulary.empty()) out << "vocabulary: " << vocabulary.size() << " contextual strings" << std::endl;
    const TranscriberKind kind = Args::has(arguments, "--general") ? TranscriberKind::general : Prefs::transcriber();
    out << "module: " << rawValue(kind) << std::endl;
    long long passes = 1;
    if (auto n = Args::valueAfter(arguments, position + 1))
        if (auto parsed = Args::parseInt(*n)) passes = *parsed;
    // A missing or unparsable count leaves 1, and zero or a negative count is raised to 1.
    if (passes < 1) passes = 1;

    std::optional<Result> best;
    for (long long i = 1; i <= passes; ++i) {
        const auto r = pass(path, vocabulary, kind, out);
        // Any failed pass ends the verb at once with 1, even when earlier passes succeeded.
        if (!r) return 1;
        if (passes >= 2)
            out << printed("  pass %lld/%lld: tail %.3fs", i, passes, r->tailSeconds)
                << (i == 1 ? "  (cold: model load, not what anyone experiences)" : "") << std::endl;
        if (!best || better(*r, *best)) best = r;
    }
    out << printed("audio:                   %.2fs", best->audioSeconds) << std::endl;
    out << printed("time to first partial:   %.3fs (while still speaking)", best->timeToFirstPartial) << std::endl;
    out << printed("TAIL after speech stops: %.3fs  <-- the perceived latency", best->tailSeconds) << std::endl;
    out << "RAW:       " << best->text << std::endl;
    out << "DELIVERED: " << Formatter::apply(best->text, Formatter::load()) << std::endl;
    // The exit code is 1 when the best pass heard nothing, and 0 otherwise.
    return best->text.empty() ? 1 : 0;
}

}  // namespace murmelo::Bench
