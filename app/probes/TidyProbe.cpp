/*
 * Runs the tidy pass behind two developer commands: textFile feeds one file's text to the model
 * tidy and prints the kept text or the declined line, while rules reads JSON rows, keeps those
 * whose id and text are both strings, and turns each into an output row through rulesRow. That row
 * records the formatted text, what the local rules made of it, their timing and, when a candidate
 * tidy for the same id is given, whether the guard would refuse it. The formatter configuration is
 * loaded once per rules run and shared by every row.
 */
#include "app/probes/TidyProbe.h"

#include "app/Harness.h"
#include "core/Utf8.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "polish/Polish.h"
#include "polish/Tidy.h"
#include "polish/TidyRules.h"

#include <climits>
#include <ostream>


namespace murmelo::TidyProbe {

namespace {

// A row is used only when both its "id" and its "text" are strings.
std::optional<std::pair<std::string, std::string>> usable(const nlohmann::json& row) {
    const auto id = row.find("id");
    const auto text = row.find("text");
    if (id == row.end() || text == row.end() || !id->is_string() || !text->is_string()) return std::nullopt;
    return std::make_pair(id->get<std::string>(), text->get<std::string>());
}

// Turns the gap between two clock readings into thousandths: readings 2.000 and 2.025 give 25.
double ms(double from, double to) { return (to - from) * 1000.0; }

nlohmann::json rulesRow(const std::string& id, const std::string& text, const std::optional<std::string>& candidate,
                        const FormatterConfig& config) {
    // Three readings split the work: "format_ms" covers formatting alone, while "ms" covers
    // formatting plus the rules.
    const double t0 = platform::Clock::monotonic();
    const std::string formatted = Formatter::apply(text, config);
    const double t1 = platform::Clock::monotonic();
    const auto result = TidyRules::apply(formatted);
    const double t2 = platform::Clock::monotonic();
    // "model" is true whenever the rules gave at least one reason, so the flag and the "why" list
    // always agree.
    nlohmann::json row{{"id", id},
                       {"text", result.text},
                       {"formatted", formatted},
                       {"model", !result.reasons.empty()},
                       {"why", result.reasons},
                       {"ms", ms(t0, t2)},
                       {"format_ms", ms(t0, t1)}};
    if (candidate) {
        const std::string dashFree = Polish::stripDashes(*candidate);
        // The candidate is judged with its dashes stripped; only when the verdict is false does
        // the row get "guarded", which is that dash-free candidate run through the formatter.
        if (!Tidy::verdict(dashFree, formatted, config.vocabulary)) row["guarded"] = Formatter::apply(dashFree, config);
    }
    row["clean_already"] = Tidy::alreadyClean(formatted);
    return row;
}

}  // namespace

int textFile(const std::string& path, std::ostream& out) {
    // A file that cannot be read as UTF-8 text is empty text, which the pass declines.
    std::string text = platform::Files::read(path).value_or("");
    // Text past INT32_MAX bytes or not well-formed UTF-8 is cleared, so the pass sees empty text.
    if (text.size() > size_t(INT32_MAX) || !isWellFormedUtf8(text)) text.clear();
    const auto vocabulary = Formatter::load().vocabulary;
    // Turns on the pass's debug switch for the rest of the process; nothing here turns it off
    // again.
    Tidy::debug = true;
    const auto tidied =
        blocking<std::optional<std::string>>([&] { return Tidy::clean(text, vocabulary, std::nullopt); });
    if (tidied) {
        out << "KEPT\n" + *tidied << std::endl;
        return 0;
    }
    out << declinedLine << std::endl;
    return 1;
}

nlohmann::json rulesRow(const std::string& id, const std::string& text, const std::optional<std::string>& candidate) {
    return rulesRow(id, text, candidate, Formatter::load());
}

std::map<std::string, std::string> candidates(const std::string& path) {
    std::map<std::string, std::string> byId;
    // Assignment overwrites, so a repeated id keeps the text of its last usable row.
    for (const auto& row : rows(path))
        if (auto r = usable(row)) byId[r->first] = r->second;
    return byId;
}

int rules(const std::string& rowsPath, const std::string& outPath, const std::optional<std::string>& candidatesPath,
          std::ostream& out) {
    const auto byId = candidatesPath ? candidates(*candidatesPath) : std::map<std::string, std::string>{};
    const FormatterConfig config = Formatter::load();
    std::string written;
    size_t count = 0;
    for (const auto& input : rows(rowsPath)) {
        const auto r = usable(input);
        if (!r) continue;
        const auto c = byId.find(r->first);
        // The config loaded once above is reused, unlike the public rulesRow overload, which loads
        // it on every call.
        const auto row = rulesRow(r->first, r->second,
                                  c == byId.end() ? std::nullopt : std::optional<std::string>(c->second), config);
        std::string line;
        try {
            line = row.dump();  // refuses text that is not UTF-8: such a row is left out
        } catch (const nlohmann::json::exception&) {
            continue;
        }
        written += line;
        written += '\n';
        ++count;
    }
    // Owner-only from the first byte; the count printed is what was produced, stored or not.
    (void)platform::Files::atomicWrite(outPath, written, 0600);
    out << count << " rows" << std::endl;
    return count > 0 ? 0 : 3;
}

}  // namespace murmelo::TidyProbe
