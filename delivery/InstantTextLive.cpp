// The live check of instant text and type-as-you-speak against the field in front: it types test
// words, lets instant text find and swap them, interferes as a person would, undoes a polish twice and
// types a take live. It types into another app, so it runs only inside a test virtual machine that is
// also marked as a guest. Every wait turns the main loop (timers on the Clock).
#include "delivery/InstantText.h"

#include "delivery/Injector.h"
#include "delivery/LiveTyping.h"
#include "delivery/TypeAssistField.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/FocusedField.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/System.h"
#include "platform/Workspace.h"

#include <cstdio>
#include <cstdlib>

namespace murmelo::InstantText {

namespace {
using unicode_text::utf8;
using platform::AX::Range;

// Counts grapheme clusters and answers -1 for a field that could not be read; only report lines
// use it.
int characters(const std::optional<std::u16string>& s) {
    if (!s) return -1;
    return unicode_text::graphemeCount(icu::UnicodeString(s->data(), static_cast<int32_t>(s->size())));
}

// Turns the main loop for that long, so timers, posted looks and swaps run during the wait.
void pause(double seconds) { platform::RunLoop::main().runFor(seconds); }

// Waits on the main loop for an answer that a callback gives.
template <class T, class Start>
std::optional<T> await(Start start, double limit = 60) {
    // The answer lives in a shared pointer the callback also holds, so a callback that fires after
    // the limit still writes into live storage; the result is none when no answer came in time.
    auto answer = std::make_shared<std::optional<T>>();
    start([answer](T v) { *answer = std::move(v); });
    platform::RunLoop::main().runUntil([answer] { return answer->has_value(); }, limit);
    return *answer;
}

// Collapses the selection to an empty caret at `location`; nothing happens when no focused element
// is found.
void setCursor(int32_t pid, int64_t location) {
    if (const auto el = TypeAssistField::focused(pid))
        platform::AX::setSelectedTextRange(*el, {location, 0}, TypeAssistField::timeout);
}

std::optional<Range> selectionOf(int32_t pid) {
    const auto el = TypeAssistField::focused(pid);
    return el ? selection(*el) : std::nullopt;
}

// Output longer than 95 characters is cut by snprintf.
std::string fixed(const char* format, double v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// An empty `interfere` is the full run; "type" and "cursor" disturb the field after anchoring, and
// the swap should then leave it alone.
struct SwapScenario {
    const char* name;
    std::u16string first, final;
    std::string interfere;
};
}  // namespace

// A hypervisor reading that cannot be had is none and counts as outside a virtual machine.
bool insideVM() { return platform::System::hypervisorPresent() == std::optional<int>(1); }

int liveTest(const std::optional<std::string>& expectBundle, const std::function<void(const std::string&)>& out) {
    const char* guest = std::getenv("MURMELO_INSTANT_LIVE_GUEST");
    // Both the hypervisor reading and the guest variable set to exactly "1" are required before
    // anything is typed.
    if (!insideVM() || !guest || std::string(guest) != "1") {
        out("REFUSED: the live instant-text test runs only inside a test virtual machine");
        return 3;
    }
    if (!platform::AX::isProcessTrusted()) {
        // The request is made even though the run ends here as not measured.
        platform::Privacy::request(platform::Privacy::accessibility, [](bool) {});
        out("NOT MEASURED: no Accessibility grant yet (asked, so the row exists to grant)");
        return 3;
    }
    int failures = 0;
    bool unmeasured = false;
    auto verdict = [&](bool pass, const std::string& check, const std::string& detail) {
        if (!pass) ++failures;
        out(std::string(pass ? "PASS " : "FAIL ") + check + ": " + detail);
    };
    // An early end keeps a failure already seen as 1; with none yet it is 3.
    auto earlyEnd = [&] { return failures > 0 ? 1 : 3; };

    const SwapScenario scenarios[] = {
        {"control", u"alpha bravo charlie", u"Alpha, bravo and Charlie.", ""},
        {"decoy-person-typed", u" delta echo", u" Delta echo foxtrot.", "type"},
        {"decoy-cursor-moved", u" golf hotel", u" Golf hotel india.", "cursor"},
    };
    // Each scenario takes its own start, so it types at the field's current caret, after whatever
    // the previous one left.
    for (const auto& sc : scenarios) {
        const std::string name = sc.name;
        const auto start = begin(false);
        if (!start) {
            const auto front = platform::Workspace::frontmostApplication();
            out("NOT MEASURED: no readable field in front (" +
                (front && front->bundleIdentifier ? *front->bundleIdentifier : std::string("none")) + ")");
            return earlyEnd();
        }
        if (name == "control") {
            out("field: " + start->bundle + ", typed " + (start->typed ? "true" : "false") + ", " +
                std::to_string(characters(start->value)) + " characters before");
            if (expectBundle && *expectBundle != start->bundle) {
                out("NOT MEASURED: " + start->bundle + " is in front, not " + *expectBundle);
                return earlyEnd();
            }
            out(fixed("person idle %.1f s by the hardware's record", secondsSincePersonInput()));
        }
        // The time is taken before typing, so the reported anchor delay includes the typing
        // itself.
        const double typedAt = platform::Clock::monotonic();
        Injector::insert(utf8(sc.first), InjectionMode::type);
        const auto found = await<Found>([&](auto done) { anchor(*start, sc.first, done); });
        // A failed anchor fails only this scenario; the loop goes on to the next one.
        if (!found || found->kind != Found::Kind::anchored || !found->anchor) {
            const bool movedOn = found && found->kind == Found::Kind::movedOn;
            verdict(false, name + "/anchor", movedOn ? "movedOn" : "untracked");
            continue;
        }
        const InstantAnchor a = *found->anchor;
        verdict(true, name + "/anchor",
                fixed("our words found after %.0f ms", (platform::Clock::monotonic() - typedAt) * 1000));
        if (sc.interfere == "type") {
            Injector::typeText(" zulu", static_cast<pid_t>(start->pid), 0);
            pause(0.5);
        } else if (sc.interfere == "cursor") {
            setCursor(start->pid, 0);
            pause(0.3);
            // The move is confirmed by reading the caret back; an app that keeps its caret
            // elsewhere would not exercise the guard.
            if (selectionOf(start->pid) != std::optional<Range>(Range{0, 0})) {
                out("NOT MEASURED " + name + ": this box ignores a cursor move from outside");
                continue;
            }
        }
        const auto before = fieldValue(start->pid);
        const std::string code =
            await<std::string>([&](auto done) { swap(a, sc.final, false, done); }).value_or("no answer");
        pause(0.4);
        const auto after = fieldValue(start->pid);
        // Both decoys must answer moved-on and leave the value exactly as read just before the
        // swap.
        if (!sc.interfere.empty()) {
            verdict(code == "moved-on" && after == before, name + "/left-alone",
                    "code " + code + ", field " + (after == before ? "unchanged" : "CHANGED"));
            // The caret goes back to the end of the value, so the next scenario types after the
            // existing text.
            if (sc.interfere == "cursor" && after) setCursor(start->pid, static_cast<int64_t>(after->size()));
            continue;
        }
        // The expected field is the start's value with the final text in place of the start's
        // selection.
        const std::u16string want = replaced(start->value, start->selection, sc.final);
        const bool holdsFinal = sameText(after, want);
        // rfind at position 0 is a prefix test, so any swapped-* outcome passes.
        verdict(code.rfind("swapped", 0) == 0 && holdsFinal, name + "/swap",
                "code " + code + ", field " +
                    (holdsFinal ? std::string("holds the finished text")
                                : "differs (" + std::to_string(characters(after)) + " vs " +
                                      std::to_string(characters(want)) + " characters)"));
        // The caret should sit right after the final text: for control, the selection's location
        // plus 25 units for "Alpha, bravo and Charlie.".
        const int64_t wantAt = start->selection.location + static_cast<int64_t>(sc.final.size());
        const auto caret = selectionOf(start->pid);
        verdict(caret && caret->location == wantAt && caret->length == 0, name + "/cursor",
                "cursor at " +
                    (caret ? std::to_string(caret->location) + "," + std::to_string(caret->length) : std::string("unknown")) +
                    ", want " + std::to_string(wantAt) + ",0");
        // Only control reaches the undo, since both decoys continue above; undoPolish gets the
        // same anchor, the polished text and the typed words.
        const std::string code1 =
            await<std::string>([&](auto done) { undoPolish(a, sc.final, sc.first, done); }).value_or("no answer");
        pause(0.4);
        const std::u16string wantUndo = replaced(start->value, start->selection, sc.first);
        const bool undone = sameText(fieldValue(start->pid), wantUndo);
        verdict(code1.rfind("swapped", 0) == 0 && undone, "control/undo",
                "code " + code1 + ", field " + (undone ? "holds the words as typed" : "differs"));
        const auto before2 = fieldValue(start->pid);
        // The second undo finds the typed words rather than the polished ones, so it must answer
        // moved-on and change nothing.
        const std::string code2 =
            await<std::string>([&](auto done) { undoPolish(a, sc.final, sc.first, done); }).value_or("no answer");
        pause(0.3);
        verdict(code2 == "moved-on" && fieldValue(start->pid) == before2, "control/undo-twice-left-alone", "code " + code2);
    }

    const std::u16string swappedIn = u"Kilo, lima, Mike and November.";
    // Each run takes a fresh start; a missing field only marks the run unmeasured, and the later
    // runs still go.
    for (const std::string name : {"live-swap", "live-cancel", "live-rewrite"}) {
        const auto start = begin(false);
        if (!start) {
            out("NOT MEASURED " + name + ": no readable field in front");
            unmeasured = true;
            continue;
        }
        const bool rewrite = name == "live-rewrite";
        // The composer joins the pieces as given, except in live-rewrite, where two pieces yield a
        // text that also alters the first phrase, so already typed words must be rewritten.
        auto live = LiveTyping::make(*start, std::nullopt, [rewrite](const std::vector<std::string>& pieces) {
            if (rewrite && pieces.size() == 2) return std::u16string(u"Kilo lima, mike november.");
            std::string joined;
            for (const auto& p : pieces) joined += p;
            const icu::UnicodeString u = unicode_text::u16(joined);
            return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
        });
        live->advance({"Kilo lima."});
        pause(0.5);
        verdict(holds(*start, u"Kilo lima."), name + "/first-phrase-in-field", "field shows the first phrase");
        // For the plain runs the expected text is the two pieces joined: "Kilo lima." plus " Mike
        // november.".
        const std::u16string expected = rewrite ? u"Kilo lima, mike november." : u"Kilo lima. Mike november.";
        live->advance({"Kilo lima.", " Mike november."});
        // Polls every 0.1 s for up to 3 s and stops early once the live typer has stopped.
        const double deadline = platform::Clock::monotonic() + 3.0;
        while (live->typed != expected && !live->stopped && platform::Clock::monotonic() < deadline) pause(0.1);
        pause(0.2);
        const bool shows = holds(*start, expected);
        const auto now = fieldValue(start->pid);
        verdict(live->typed == expected && !live->stopped && shows, name + "/typed-while-speaking",
                "typed " + std::to_string(characters(live->typed)) + " characters, stopped " +
                    (live->stopped ? "true" : "false") + ", field " +
                    (shows ? std::string("shows it") : "differs: \"" + (now ? utf8(*now) : std::string("?")) + "\" (test words only)"));
        // Waits for finish() to call back before the field is retracted or anchored.
        await<bool>([&](auto done) { live->finish([done] { done(true); }); });
        if (name == "live-cancel") {
            // A retract must answer a swapped-* outcome and leave the field as the start read it.
            const std::string code = await<std::string>([&](auto done) { live->retract(done); }).value_or("no answer");
            pause(0.4);
            const bool back = sameText(fieldValue(start->pid), start->value);
            verdict(code.rfind("swapped", 0) == 0 && back, name + "/retract",
                    "code " + code + ", field " + (back ? "back as it was" : "differs"));
            continue;
        }
        // The anchor looks for the whole text typed live, not only the first phrase.
        const auto found = await<Found>([&](auto done) { anchor(*start, live->typed, done); });
        if (!found || found->kind != Found::Kind::anchored || !found->anchor) {
            const bool movedOn = found && found->kind == Found::Kind::movedOn;
            verdict(false, name + "/anchor", movedOn ? "movedOn" : "untracked");
            continue;
        }
        const std::string code =
            await<std::string>([&](auto done) { swap(*found->anchor, swappedIn, false, done); }).value_or("no answer");
        pause(0.4);
        const bool landedWhole = sameText(fieldValue(start->pid), replaced(start->value, start->selection, swappedIn));
        verdict(code.rfind("swapped", 0) == 0 && landedWhole, name + "/swap", "code " + code);
    }
    // Any failure gives 1 even when runs went unmeasured; otherwise an unmeasured run gives 3.
    if (failures > 0) return 1;
    return unmeasured ? 3 : 0;
}

}  // namespace murmelo::InstantText
