#pragma once
// The file-fed speech bench ("--bench <recording> [passes] [--vocab] [--general]"): a recording played
// into the on-device analyzer in 100 ms chunks at the pace of real time, measuring the time to the
// first result while the person would still be speaking and the tail from the end of speech to the
// final text, which is the wait a person feels.
#include "core/PrefsEnums.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::Bench {

struct Result {
    double audioSeconds = 0;
    double timeToFirstPartial = -1;  // -1 when no result came at all
    double tailSeconds = 0;
    std::string text;
};

// One measured pass. No result after printing one line on `out` when the recording cannot be opened
// ("cannot open <path>"), the analyzer has no format for the module ("no compatible audio format") or
// no converter reaches it ("no converter").
std::optional<Result> run(const std::string& path, const std::string& locale, const std::vector<std::string>& vocabulary,
                          TranscriberKind kind, std::ostream& out);

// The best of several passes: a later one replaces it only with a strictly shorter tail.
bool better(const Result& candidate, const Result& best);

// The verb; `position` is where "--bench" stands in `arguments`, the recording right after it.
// A seam for tests: one pass (the default runs `run` through `blocking`).
extern std::function<std::optional<Result>(const std::string& path, const std::vector<std::string>& vocabulary,
                                           TranscriberKind kind, std::ostream& out)>
    pass;
int verb(const std::vector<std::string>& arguments, size_t position, std::ostream& out);

}  // namespace murmelo::Bench
