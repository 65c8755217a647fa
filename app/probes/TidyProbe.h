#pragma once
// Two command-line probes of the tidy-up, for a developer tuning it on real text:
// "--tidy-text-file <file>" runs the model tidy on a file's text, and
// "--tidy-rules <rows> <out> [<candidates>]" runs the local tidy rules over a file of JSON rows.
#include <nlohmann/json.hpp>

#include <iosfwd>
#include <map>
#include <optional>
#include <string>

namespace murmelo::TidyProbe {

inline constexpr const char* declinedLine = "DECLINED (no key, capped, failed, or the guard refused it)";

// The model tidy of the file's text (an unreadable file is empty text) with the dictionary's words.
// Prints "KEPT" and the text, status 0; or the declined line, status 1. The pass's decision lines go
// to standard error.
int textFile(const std::string& path, std::ostream& out);

// One output row of the rules run for one input text; `candidate` is a model's tidy of the same
// text to ask the guard about.
nlohmann::json rulesRow(const std::string& id, const std::string& text, const std::optional<std::string>& candidate);

// The candidate texts by id: usable rows only, a later id wins.
std::map<std::string, std::string> candidates(const std::string& path);

// The rules over every usable row of `rowsPath`, written to `outPath` as JSON lines (0600, one atomic
// replacement; a write that fails is ignored). Prints "<count> rows"; status 0, or 3 with no row.
int rules(const std::string& rowsPath, const std::string& outPath, const std::optional<std::string>& candidatesPath,
          std::ostream& out);

}  // namespace murmelo::TidyProbe
