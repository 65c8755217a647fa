// The local tidy rules' self-test: the fixed cases, then two checks of the test itself.
#include <algorithm>
#include <cstdio>
#include <string>

#include "polish/Tidy.h"
#include "polish/TidyRules.h"
#include "polish/TidyRulesCases.h"

namespace murmelo {

namespace {

// Wraps a string in double quotes and escapes quotes, backslashes, newlines and tabs, so a failing
// output prints on one line with its exact whitespace visible.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out + "\"";
}

// A present `absent` reason fails the case first. Without `includes`, the reasons must equal the
// expected list exactly, order included. With it, each expected reason must appear somewhere and
// extras are allowed, so an empty expected list passes any output that lacks `absent`.
bool reasonsMatch(const TidyRulesReasonCase& c, const std::vector<std::string>& got) {
    const auto has = [&](const std::string& r) { return std::find(got.begin(), got.end(), r) != got.end(); };
    if (!c.absent.empty() && has(c.absent)) return false;
    if (!c.includes) return got == c.expected;
    for (const std::string& r : c.expected)
        if (!has(r)) return false;
    return true;
}

}  // namespace

bool TidyRules::selftest() {
    bool ok = true;
    // Every case runs even after a failure, so one run prints all of them.
    for (const auto& c : tidyRulesCleanCases()) {
        const std::string got = clean(c.input);
        if (got == c.expected) continue;
        std::printf("FAIL tidyrules/%s: got %s\n", c.name.c_str(), quoted(got).c_str());
        ok = false;
    }
    for (const auto& c : tidyRulesReasonCases()) {
        if (reasonsMatch(c, reasons(c.input))) continue;
        std::printf("FAIL tidyrules/%s\n", c.name.c_str());
        ok = false;
    }
    // Cleaning must never take out what the guard protects: each line against itself before cleaning.
    bool guardKeeps = true;
    for (const std::string& sample : tidyRulesGuardSamples()) {
        size_t start = 0;
        // Walks the sample line by line, including a last line with no newline after it; `substr`
        // with npos takes the rest of the sample.
        while (true) {
            const size_t end = sample.find('\n', start);
            const std::string line = sample.substr(start, end == std::string::npos ? std::string::npos : end - start);
            guardKeeps = guardKeeps && Tidy::keepsCore(clean(line), line, tidyRulesGuardVocabulary());
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (!guardKeeps) {
        std::printf("FAIL tidyrules/the-guard-keeps-it\n");
        ok = false;
    }
    // Catches a test that passes only because the rules change nothing: if this plain stutter
    // comes back as it went in, the run fails.
    if (clean("the the") == "the the") {
        std::printf("FAIL tidyrules/inert (the rules change something)\n");
        ok = false;
    }
    std::printf(ok ? "PASS tidyrules: stutters and asides go, negations, numbers, names and emphasis stay; what needs "
                     "a model is named\n"
                   : "FAIL tidyrules\n");
    // Flushes so the verdict is written out before control returns to the caller.
    std::fflush(stdout);
    return ok;
}

}  // namespace murmelo
