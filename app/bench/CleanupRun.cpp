/*
 * Runs each text of an IN list through the on-device model's cleanup and appends one JSON row per
 * text to OUT, so a stopped run can resume. The checks run in a fixed order: the model's
 * availability, the formatting configuration, IN, then any existing OUT (read into a set of
 * finished ids) and only then the appender. Each row keeps the source, the cleaned text (or the
 * source when cleaning gave none), whether the model's text was used and the seconds spent.
 * Unusable inputs end with 2 before any row is written.
 */
#include "app/bench/CleanupRun.h"

#include "app/Harness.h"
#include "app/bench/RunOutput.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "polish/LocalPolish.h"

#include <ostream>

namespace murmelo::CleanupRun {

int verb(const std::vector<std::string>& arguments, size_t position, std::ostream& out, std::ostream& progress) {
    // Checked first, so a run without the model returns 2 without touching OUT.
    if (!LocalPolish::isAvailable()) {
        out << "NOT MEASURED: the on-device model is unavailable (" << LocalPolish::unavailableReason().value_or("?")
            << ")" << std::endl;
        return 2;
    }
    const std::string in = arguments.at(position + 1);
    const std::string outPath = arguments.at(position + 2);
    // A formatting file that cannot be used leaves the stored configuration in force, without a word.
    FormatterConfig config = Formatter::load();
    // Each failure (no option, unreadable file, undecodable text) falls through to the next line
    // with the loaded configuration kept.
    if (const auto path = Args::option(arguments, "--formatting"))
        if (const auto text = platform::Files::read(*path))
            if (auto decoded = FormatterConfig::decode(*text)) config = std::move(*decoded);

    const auto inText = RunOutput::readText(in);
    if (!inText) {
        out << "NOT MEASURED: cannot read " << in << std::endl;
        return 2;
    }
    // An OUT that is there but unreadable is neither emptied nor appended to.
    std::set<std::string> done;
    // OUT is read before the appender opens it, so the ids already written are known and skipped
    // below.
    if (platform::Files::exists(outPath)) {
        const auto text = RunOutput::readText(outPath);
        if (!text) {
            out << "NOT MEASURED: cannot read " << outPath << std::endl;
            return 2;
        }
        done = RunOutput::doneSet(*text);
    }
    auto appender = RunOutput::Appender::open(outPath);
    if (!appender) {
        out << "cannot write " << outPath << std::endl;
        return 2;
    }

    long long llm = 0, kept = 0;
    for (const auto& line : RunOutput::itemLines(*inText)) {
        const std::string id = line["id"].get<std::string>();
        // The done set is not updated inside the loop, so only ids from an earlier run are
        // skipped.
        if (done.count(id)) continue;
        const auto t = line.find("text");
        // A row with no "text", or a non-string one, is cleaned as an empty string.
        const std::string src = t != line.end() && t->is_string() ? t->get<std::string>() : "";
        const double start = platform::Clock::monotonic();
        // The call is made through `blocking` with cleanupSeconds (20) passed to the cleanup; an
        // empty optional counts as "kept".
        const auto cleaned = blocking<std::optional<std::string>>(
            [&] { return LocalPolish::clean(src, config.vocabulary, cleanupSeconds); });
        nlohmann::json row = {{"id", id}, {"src", src}, {"text", cleaned.value_or(src)},
                              {"used", cleaned ? "llm" : "kept"}, {"secs", platform::Clock::monotonic() - start}};
        // Exactly one of the two counters grows per row, so their sum is the number of rows
        // written this run.
        ++(cleaned ? llm : kept);
        appender->write(row);
        RunOutput::progress(progress, llm + kept);
    }
    out << std::endl << "cleaned " << llm << ", kept " << kept << " -> " << outPath << std::endl;
    // 0 when this run wrote a row or OUT already held finished ids; an empty IN with no earlier
    // OUT gives 1.
    return llm + kept > 0 || !done.empty() ? 0 : 1;
}

}  // namespace murmelo::CleanupRun
