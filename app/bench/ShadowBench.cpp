/*
 * Replays recordings kept in another app's SQLite history through on-device recognition and scores
 * them. `corpus` reads the newest rows that have audio and a formatted text. For each one, `run`
 * writes the WAV into a private scratch folder and passes it to `transcribe`. There the file's
 * chunks are converted and fed to an analyzer, while a detached task collects the final results.
 * The joined result is formatted three ways and scored against the stored texts. `verb` checks the
 * system and parses the count and flags, runs the bench through `blocking<>` and prints the
 * report. It returns 1 when no row could be scored.
 */
#include "app/bench/ShadowBench.h"

#include "app/Harness.h"
#include "core/Prefs.h"
#include "dictionary/ReadOnlyDatabase.h"
#include "dictionary/ZidorImport.h"
#include "format/Formatter.h"
#include "platform/AudioConverter.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/Speech.h"
#include "platform/System.h"
#include "platform/Task.h"
#include "speech/BufferConvert.h"
#include "speech/DictationEngine.h"
#include "speech/FileFeed.h"
#include "speech/HeardText.h"

#include <climits>
#include <future>
#include <ostream>

#include <sqlite3.h>

namespace murmelo::ShadowBench {

// Empty unless a caller installs it; `noteWritten` calls it only when it is set.
std::function<void(const std::string& path)> onWritten;

namespace {

// Columns 0 to 6 are read by index in `corpus` and must keep this order. `COALESCE` turns NULL
// texts into empty ones. The single parameter is the limit, and under SQLite a negative limit
// means no limit.
constexpr const char* statement =
    "SELECT transcriptEntityId, timestamp, COALESCE(app,''), COALESCE(asrText,''),\n"
    "       COALESCE(formattedText,''), COALESCE(editedText,''), audio\n"
    "FROM History\n"
    "WHERE audio IS NOT NULL AND formattedText IS NOT NULL AND TRIM(formattedText) <> ''\n"
    "ORDER BY timestamp DESC\n"
    "LIMIT ?";

// A NULL column gives an empty string. The length comes from `sqlite3_column_bytes`, so the text
// is copied by length rather than up to a NUL.
std::string column(sqlite3_stmt* s, int i) {
    const auto* text = sqlite3_column_text(s, i);
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(s, i))) : std::string();
}

void noteWritten(const std::string& path) {
    if (onWritten) onWritten(path);
}

}  // namespace

std::vector<Utterance> corpus(int32_t limit, const std::string& store) {
    std::vector<Utterance> out;
    // A missing store gives an empty corpus before any open is tried.
    if (!platform::Files::exists(store)) return out;
    sqlite3* db = ReadOnlyDatabase::open(store, true);
    if (!db) return out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, statement, -1, &s, nullptr) != SQLITE_OK) {
        // Finalizing a statement that failed to prepare is harmless even when it is null, and the
        // database is then closed.
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }
    sqlite3_bind_int(s, 1, limit);
    while (sqlite3_step(s) == SQLITE_ROW) {
        // A recording shorter than a WAV header and one sample is no recording.
        const void* blob = sqlite3_column_blob(s, 6);
        const int bytes = sqlite3_column_bytes(s, 6);
        // Undersized or NULL audio skips that row only; the loop goes on to the next one.
        if (!blob || bytes < 45) continue;
        // The fields follow the `Utterance` member order: id, timestamp, app, the two stored
        // texts, the edited text, and the blob copied as a whole WAV.
        out.push_back({column(s, 0), column(s, 1), column(s, 2), column(s, 3), column(s, 4), column(s, 5),
                       std::string(static_cast<const char*>(blob), size_t(bytes))});
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

std::optional<std::vector<std::string>> transcribe(const std::string& wav, const std::vector<std::string>& vocabulary,
                                                   TranscriberKind kind, const std::string& locale) {
    FileFeed::Chunks chunks;
    try {
        chunks = FileFeed::read(wav);  // the file in 0.1 s chunks
    } catch (...) {
        return std::nullopt;
    }
    if (!chunks.format) return std::nullopt;
    const auto module = DictationEngine::makeModule(kind, locale);
    // The recogniser module picks its best input format, and the converter turns the file's format
    // into it. A failure at either step gives no result.
    const auto best = platform::Speech::Analyzer::bestAvailableAudioFormat({module.module});
    if (!best) return std::nullopt;
    auto converter = platform::AudioConverter::make(chunks.format, best);
    if (!converter) return std::nullopt;

    auto input = std::make_shared<platform::Speech::InputStream>();
    platform::Speech::Analyzer analyzer({module.module});
    try {
        // The vocabulary goes in as contextual strings under "general", and only when it is not
        // empty.
        if (!vocabulary.empty()) {
            platform::Speech::AnalysisContext context;
            context.contextualStrings["general"] = vocabulary;
            analyzer.setContext(context);
        }
        analyzer.start(input);
    } catch (...) {
        // The results then end with the analyzer's error: nothing was recognised.
    }
    // The promise is shared with the detached collector, whose answer is read by `pieces.get()` at
    // the very end.
    auto collected = std::make_shared<std::promise<std::vector<std::string>>>();
    auto pieces = collected->get_future();
    // Runs while the chunks are fed. Only final results are kept, each made by concatenating its
    // text runs.
    platform::Task::detached([module, collected] {
        std::vector<std::string> finals;
        try {
            while (auto element = module.next()) {
                if (!element->final) continue;
                std::string text;
                for (const auto& run : element->text) text += run.text;
                finals.push_back(std::move(text));
            }
        } catch (...) {
            // An error ends the results: what came so far is the answer.
        }
        collected->set_value(std::move(finals));
    });
    // Chunks that fail to convert are dropped, and feeding goes on with the next one.
    for (const auto& chunk : chunks.buffers)
        if (auto fed = convertBuffer(*chunk, *converter, best)) input->yield(fed);
    // Finishing the input and then finalizing lets the module's results run out. `pieces.get()`
    // then blocks until the collector has stored what it gathered.
    input->finish();
    try {
        analyzer.finalizeAndFinishThroughEndOfInput();
    } catch (...) {
    }
    return pieces.get();
}

std::vector<Shadow::Row> run(int32_t limit, std::optional<TranscriberKind> kind, std::ostream& progress) {
    std::vector<Shadow::Row> rows;
    const FormatterConfig config = Formatter::load();
    // With no kind given, the transcriber from preferences is used.
    const TranscriberKind chosen = kind.value_or(Prefs::transcriber());
    const auto utterances = corpus(limit, ZidorImport::defaultStore());
    if (utterances.empty()) return rows;
    // The person's own recordings: a folder only they can enter, each file theirs alone from its first byte.
    const std::string folder = platform::Paths::temporaryDirectory() + "/murmelo-shadow-" +
                               std::to_string(platform::ProcessInfo::processIdentifier());
    // `setMode` after `makeDirs` leaves even an existing folder at 0700.
    platform::Files::makeDirs(folder, 0700);
    platform::Files::setMode(folder, 0700);
    noteWritten(folder);
    for (size_t i = 0; i < utterances.size(); ++i) {
        const Utterance& u = utterances[i];
        const std::string wav = folder + "/" + std::to_string(i) + ".wav";
        // A recording that cannot be written is skipped. A skipped or unrecognised one keeps its
        // file until `removeTree` at the end.
        if (!platform::Files::atomicWrite(wav, u.audio, 0600)) continue;
        noteWritten(wav);
        // The locale here is fixed to en-US, unlike the locale from preferences used in the other
        // benches.
        const auto pieces = transcribe(wav, config.vocabulary, chosen, "en-US");
        if (!pieces) continue;
        std::string joined;
        for (const auto& p : *pieces) joined += p;
        const std::string raw = heard_text::trim(joined);
        if (raw.empty()) continue;
        platform::Files::remove(wav);
        // The formatting config is narrowed per app; an empty app name means no app override.
        const FormatterConfig effective =
            config.effective(u.app.empty() ? std::nullopt : std::optional<std::string>(u.app));
        // Three versions are formatted: the trimmed joined text, the pieces closed by
        // `closeSegments`, and the pieces closed by `closeSegmentsUnguarded`. Each one is scored
        // against the gold text.
        const std::string formatted = Formatter::apply(raw, effective, std::nullopt, true);
        const std::string closed = Formatter::apply(Shadow::closeSegments(*pieces), effective, std::nullopt, true);
        const std::string closedAll =
            Formatter::apply(Shadow::closeSegmentsUnguarded(*pieces), effective, std::nullopt, true);
        Shadow::Row row;
        row.id = u.id;
        row.app = u.app;
        row.words = int64_t(Shadow::tokenize(u.gold()).size());
        // Recognition is scored against the other app's raw text, and formatting against its
        // formatted text. The gold text is the edited text, or the formatted one when nothing was
        // edited.
        row.recognition = Shadow::score(raw, u.asrText);
        row.formatting = Shadow::score(formatted, u.formattedText);
        row.gold = Shadow::score(formatted, u.gold());
        row.goldClosed = Shadow::score(closed, u.gold());
        row.goldClosedAll = Shadow::score(closedAll, u.gold());
        row.names = Shadow::names(formatted, u.gold(), config.vocabulary);
        row.segments = int64_t(pieces->size());
        rows.push_back(std::move(row));
        // Counts scored rows against the corpus size, so skipped utterances make the first number
        // lag. For example, 3/25 can appear after the fifth utterance.
        progress << "  " << rows.size() << "/" << utterances.size() << "\r" << std::flush;
    }
    platform::Files::removeTree(folder);
    return rows;
}

int verb(const std::vector<std::string>& arguments, size_t position, std::ostream& out, std::ostream& progress) {
    if (!platform::System::atLeast(26)) {
        out << "needs macOS 26" << std::endl;
        return 1;
    }
    // An absent or unparsable count keeps the default of 25 utterances.
    long long limit = 25;
    if (auto next = Args::valueAfter(arguments, position))
        if (auto parsed = Args::parseInt(*next)) limit = *parsed;
    // The database takes the limit as a 32-bit integer: a larger one cannot mean what was asked.
    if (limit > INT32_MAX || limit < INT32_MIN) {
        out << "usage: --shadow [count up to " << INT32_MAX << "] [--general] [--longform]" << std::endl;
        return 2;
    }
    const bool general = Args::has(arguments, "--general");
    const TranscriberKind kind = general ? TranscriberKind::general : Prefs::transcriber();
    // Writes through the reference `shortFormHint` returns, so the hint is off for the rest of the
    // process.
    if (Args::has(arguments, "--longform")) DictationEngine::shortFormHint() = false;
    std::string line = "module: " + std::string(rawValue(kind));
    if (kind == TranscriberKind::personal)
        line += std::string(", shortForm hint: ") + (DictationEngine::shortFormHint() ? "true" : "false");
    out << line << ", replaying up to " << limit << " utterances\n" << std::endl;
    const auto rows = blocking<std::vector<Shadow::Row>>(
        [limit, kind, &progress] { return run(int32_t(limit), kind, progress); });
    out << "\n" << Shadow::report(rows) << "\n" << std::endl;
    return rows.empty() ? 1 : 0;
}

}  // namespace murmelo::ShadowBench
