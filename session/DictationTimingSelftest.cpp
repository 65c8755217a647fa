/*
 * Exercises the timing record's file steps and tag cleaning in a throwaway directory named by the
 * process id. Each failed check prints its own FAIL line and clears `ok` without stopping, so one
 * run reports every broken rule. Later log checks compare against `repaired`, the log text the
 * first crash repair produced, so the checks must run in this order.
 */
#include "session/DictationTiming.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <unistd.h>

#include <iostream>

namespace murmelo {
namespace {

// Counts lines that hold at least one character, so a blank line or a trailing newline adds
// nothing: "a\n\nb\n" gives 2.
int nonEmptyLines(const std::string& text) {
    int n = 0;
    size_t from = 0;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        if (nl == std::string::npos) nl = text.size();
        if (nl > from) ++n;
        from = nl + 1;
    }
    return n;
}

}  // namespace

bool DictationTiming::selftest() {
    namespace F = platform::Files;
    const std::string dir =
        platform::Paths::join(platform::Paths::temporaryDirectory(), "murmelo-timing-" + std::to_string(::getpid()));
    // Clears leftovers from an earlier run that had the same pid, then remakes the directory with
    // owner-only access.
    F::removeTree(dir);
    F::makeDirs(dir, 0700);
    const std::string log = platform::Paths::join(dir, "log");
    const std::string open = platform::Paths::join(dir, "open");
    const std::string two = platform::Paths::join(dir, "two");
    const std::string marks = "a1 2026-12-02T15:00:00Z\nb2 2026-12-02T15:00:01Z\n";
    bool ok = true;
    auto check = [&](bool passed, const char* failLine) {
        if (!passed) {
            std::cout << failLine << "\n";
            ok = false;
        }
    };

    // A crash left two takes open: each becomes one failed line and the marks go.
    F::atomicWrite(log, "", 0600);
    F::atomicWrite(open, marks, 0600);
    // Two marks go in, so the repaired log must hold exactly two non-empty lines and the marks
    // file must be gone.
    closeLeftOpen(log, open);
    const std::string repaired = F::read(log).value_or("");
    check(repaired.find("outcome=none") != std::string::npos && repaired.find("closed_by=crash") != std::string::npos &&
              repaired.find("total=5.000") != std::string::npos,
          "FAIL timing/a-crash-leaves-a-failed-row");
    check(nonEmptyLines(repaired) == 2, "FAIL timing/two-takes-open-are-two-rows");
    check(!F::exists(open), "FAIL timing/the-open-mark-is-cleared");

    // Closing one take removes its own mark and no other.
    F::atomicWrite(two, marks, 0600);
    // Erases through the current rules().ownsMark, so a test that swaps in an old rule sees this
    // decoy check fail.
    editOpen(
        [](std::vector<std::string>& lines) {
            std::erase_if(lines, [](const std::string& l) { return rules().ownsMark(l, "a1"); });
        },
        two);
    check(F::read(two).value_or("") == "b2 2026-12-02T15:00:01Z\n", "FAIL timing/a-take-closes-only-its-own-mark (decoy)");

    // No marks: the log stays byte for byte.
    closeLeftOpen(log, open);
    check(F::read(log).value_or("") == repaired, "FAIL timing/no-mark-no-row (control)");

    // A mark whose last word is no date writes nothing.
    F::atomicWrite(open, "not a date\n", 0600);
    closeLeftOpen(log, open);
    check(F::read(log).value_or("") == repaired, "FAIL timing/a-damaged-mark-writes-nothing (decoy)");

    {
        // Built with `open` false, so the record keeps no open mark for its destructor to release
        // when the scope ends.
        DictationTiming probe(false, std::nullopt, 0);
        probe.tag("x", "two words; drop table");
        check(!probe.tags().empty() && probe.tags().back().second == "twowordsdroptable",
              "FAIL timing/a-tag-holds-no-spaces-or-marks");
        // "+" is one of the kept characters, so reasons joined with it come through cleaning
        // whole.
        probe.tag("cleanup_why", "run-on+filler");
        check(probe.tags().back().second == "run-on+filler", "FAIL timing/joined-reasons-keep-their-plus");
    }

    F::removeTree(dir);
    std::cout << (ok ? "PASS timing: a dictation cut off by a crash is a failed row, a clean one is not" : "FAIL timing")
              << "\n";
    return ok;
}

}  // namespace murmelo
