/*
 * Reads and writes another app's text field through the accessibility interface, against a
 * snapshot taken when the field was read. `write` tries the selected text and then the whole
 * value. Each attempt is confirmed by reading the field back, and the person's selection is
 * restored when nothing was written. `writeTyped` copies the field into a shared `Typing` record,
 * selects the range, types the lines as key events and then polls the field on the main loop.
 * Every step first checks that the field is still the front app's focused element and still shows
 * the snapshot's text.
 */
#include "delivery/TypeAssistField.h"

#include "delivery/Injector.h"
#include "delivery/TypeAssistLog.h"
#include "format/UnicodeText.h"
#include "platform/Events.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <memory>

namespace murmelo {

namespace {
using unicode_text::utf8;
using platform::AX::Element;
using platform::AX::Range;
using Written = TypeAssistField::Written;

constexpr uint16_t rightArrowKey = 124, upArrowKey = 126, aKey = 0, returnKey = 36, deleteKey = 51;

// These copy UTF-16 units between the standard string and ICU without any re-encoding.
icu::UnicodeString icuOf(const std::u16string& s) { return icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())); }
std::u16string unitsOf(const icu::UnicodeString& s) { return std::u16string(s.getBuffer(), static_cast<size_t>(s.length())); }

bool inFront(int32_t pid) {
    const auto front = platform::Workspace::frontPid();
    return front && *front == pid;
}

// Example: {3,2} fits a length of 5, but {4,2} does not; negative parts never fit.
bool fits(Range r, size_t length) {
    return r.location >= 0 && r.length >= 0 && r.location + r.length <= static_cast<int64_t>(length);
}

std::u16string replaceAll(std::u16string s, std::u16string_view from, std::u16string_view to) {
    // Searching resumes after the inserted text, so a replacement that contains `from` is not
    // scanned again.
    for (size_t at = s.find(from); at != std::u16string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::u16string lowered(const std::u16string& s) { return unitsOf(unicode_text::lower(icuOf(s))); }

// Counts user-perceived characters; used only for log figures.
int64_t characters(const std::u16string& s) { return unicode_text::graphemeCount(icuOf(s)); }

// Line breaks as "\n", the ends trimmed of white space and line breaks.
std::u16string normalised(const std::u16string& s) {
    // CRLF is replaced first, so "\r\n" becomes one "\n" and not two.
    return unitsOf(unicode_text::trimWhitespace(icuOf(replaceAll(replaceAll(s, u"\r\n", u"\n"), u"\r", u"\n"))));
}

// What is left once white space, line breaks and bullets are gone.
std::u16string bare(const std::u16string& s) {
    std::u16string out;
    const icu::UnicodeString u = icuOf(s);
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        // Advancing by a whole code point keeps surrogate pairs together when they are copied out.
        const int32_t next = u.moveIndex32(i, 1);
        if (!unicode_text::isWhitespaceOrNewline(c) && c != 0x2022) out.append(u.getBuffer() + i, u.getBuffer() + next);
        i = next;
    }
    return out;
}

// A pending typed write: its own copy of the field and texts, the check counter and the answer.
struct Typing {
    // A copy of the field, so the pending checks keep it after the caller's object is gone.
    TypeAssistField field;
    std::u16string with;
    std::u16string expect;
    bool caseFree = false;
    int checks = 0;
    std::function<void(Written)> done;

    void answer(Written w) {
        // Always later, on the main loop, and only once.
        auto d = std::move(done);
        done = nullptr;
        if (d) platform::RunLoop::main().post([d, w] { d(w); });
    }
    // Untouched when the field still shows the snapshot, else unknown.
    Written byLiveText() const {
        return field.currentText() == std::optional<std::u16string>(field.text) ? Written::untouched() : Written::unknown();
    }
    bool mine() const {
        if (platform::Events::isSecureInputEnabled() || !inFront(field.pid)) return false;
        const auto el = TypeAssistField::focused(field.pid);
        // The same element must be focused and still show the snapshot's text; otherwise the keys
        // would land in someone else's text.
        return el && *el == field.element && field.currentText() == std::optional<std::u16string>(field.text);
    }
};

void check(const std::shared_ptr<Typing>& t) {
    ++t->checks;
    const auto now = t->field.currentText();
    // With `maxChecks` of 8 and a 0.2 s gap, polling ends about 1.4 s after the first check.
    const bool last = t->checks >= TypeAssistField::maxChecks;
    if (now) {
        std::u16string seen = replaceAll(*now, u"\r\n", u"\n");
        std::u16string want = t->expect;
        if (t->caseFree) {
            seen = lowered(seen);
            want = lowered(want);
        }
        // Some composers keep a line break at the very end.
        if (seen == want || (!seen.empty() && seen.back() == u'\n' && seen.substr(0, seen.size() - 1) == want))
            return t->answer(Written::done("typed"));
    }
    // At the last check, a field still showing the snapshot means nothing went in; any other text
    // is unknown.
    if (last) return t->answer(now == std::optional<std::u16string>(t->field.text) ? Written::untouched() : Written::unknown());
    platform::RunLoop::main().postAfter(TypeAssistField::checkGap, [t] { check(t); });
}

void type(const std::shared_ptr<Typing>& t, Range r) {
    const TypeAssistField& f = t->field;
    // A key-made selection may report a different range, so matching text is also accepted.
    const bool right = TypeAssistField::range(f.element) == std::optional<Range>(r) || f.selectionCovers(r);
    if (!t->mine() || !right) {
        const auto sel = TypeAssistField::range(f.element);
        const auto selectedText = platform::AX::selectedText(f.element, TypeAssistField::timeout);
        const std::string how = "sel " + std::to_string(sel ? sel->location : -1) + "," +
                                std::to_string(sel ? sel->length : -1) + " of " + std::to_string(f.text.size()) +
                                "; selected text " + std::to_string(selectedText ? characters(*selectedText) : 0);
        // The log line gives the live selection, the snapshot's length in units and the selected
        // text's length in characters, with -1 when no selection could be read.
        TypeAssistLog::note("write", "selection-mismatch", f.app.id, characters(f.text), std::nullopt, std::nullopt, how);
        return t->answer(t->byLiveText());
    }
    if (!t->with.empty()) {
        size_t from = 0;
        for (bool first = true;; first = false) {
            const size_t end = t->with.find(u'\n', from);
            // Example: "a\n\nb" types "a", Shift-Return, nothing, Shift-Return, "b", so empty
            // lines still get their break.
            const std::u16string line = t->with.substr(from, end == std::u16string::npos ? std::u16string::npos : end - from);
            // A new line inside a message is Shift-Return: Return alone would send it.
            if (!first) TypeAssistField::key(returnKey, platform::EventFlag::shift, f.pid);
            if (!line.empty()) Injector::typeText(utf8(line), static_cast<pid_t>(f.pid), 0);
            if (end == std::u16string::npos) break;
            from = end + 1;
        }
    } else if (r.length > 0) {
        // Delete takes the selection out; over a plain caret it would take a character of the person's.
        TypeAssistField::key(deleteKey, 0, f.pid);
    }
    // Example: 200 units typed gives a first check after 0.15 + 0.2 = 0.35 s.
    const double wait = TypeAssistField::typedSettle + TypeAssistField::typedPerUnit * static_cast<double>(t->with.size());
    platform::RunLoop::main().postAfter(wait, [t] { check(t); });
}
}  // namespace

std::set<int32_t> TypeAssistField::treeAsked;

const std::set<std::string>& TypeAssistField::roles() {
    static const std::set<std::string> r = {"AXTextArea"};
    return r;
}

// The pid plus the focus-session number.
std::string TypeAssistField::key() const { return std::to_string(pid) + ":" + std::to_string(session); }

std::u16string TypeAssistField::before() const {
    // The cursor is clamped into [0, size] so a stale or out-of-range cursor cannot make `substr`
    // throw.
    return text.substr(0, static_cast<size_t>(std::clamp<int64_t>(cursor, 0, static_cast<int64_t>(text.size()))));
}

std::u16string TypeAssistField::after() const {
    // Starts after the selection, so the selected text is in neither `before` nor `after`.
    const int64_t from = std::clamp<int64_t>(cursor + selected, 0, static_cast<int64_t>(text.size()));
    return text.substr(static_cast<size_t>(from));
}

Range TypeAssistField::messageRange() const {
    // Example: "hello world" with the cursor at 5 gives {0,5} in other apps and {0,11} in a
    // `wholeField` app.
    return app.wholeField ? Range{0, static_cast<int64_t>(text.size())} : Range{0, static_cast<int64_t>(before().size())};
}

std::u16string TypeAssistField::message() const {
    const Range r = messageRange();
    return text.substr(static_cast<size_t>(r.location), static_cast<size_t>(r.length));
}

std::optional<std::u16string> TypeAssistField::currentText() const { return platform::AX::valueUnits(element, timeout); }

bool TypeAssistField::select(Range r) const {
    // Reading the range back catches fields that report success but ignore or adjust the
    // selection.
    return platform::AX::setSelectedTextRange(element, r, timeout) == platform::AX::errSuccess &&
           range(element) == std::optional<Range>(r);
}

std::optional<Element> TypeAssistField::focused(int32_t pid) {
    // The read itself carries the 0.25 s limit; the app element's own timeout stays the caller's (the
    // polish place sets a shorter one for the reads that follow).
    return platform::AX::focusedElement(static_cast<pid_t>(pid), timeout);
}

std::optional<Range> TypeAssistField::range(const Element& element) {
    auto r = platform::AX::selectedTextRange(element, timeout);
    // A negative location or length is treated the same as an unreadable range.
    if (!r || r->location < 0 || r->length < 0) return std::nullopt;
    return r;
}

void TypeAssistField::key(uint16_t code, uint64_t flags, int32_t pid) {
    // Without an event source no key is sent at all.
    const auto source = platform::Events::createEventSource(platform::Events::SourceState::combinedSession);
    if (!source) return;
    for (bool down : {true, false}) {
        auto e = platform::Events::createKeyboardEvent(*source, code, down);
        if (!e) return;
        e->flags = flags;
        platform::Events::postToPid(static_cast<pid_t>(pid), *e);
    }
}

std::u16string TypeAssistField::readable(const std::u16string& text) {
    std::u16string out;
    bool lineStart = true;  // only white space since the start or the last line break
    for (const auto& g : unicode_text::graphemes(icuOf(text))) {
        const UChar32 c = g.char32At(0);
        // Only a grapheme that is one private-use scalar is replaced; a private-use scalar
        // combined with other scalars is kept as text.
        if (g.countChar32() == 1 && c >= 0xE000 && c <= 0xF8FF) {
            if (lineStart) out += u"• ";
            lineStart = false;
            continue;
        }
        out += unitsOf(g);
        // White space keeps `lineStart` as it is, so "  <glyph>Item" becomes "  • Item".
        if (unicode_text::isNewlineScalar(c)) lineStart = true;
        else if (!unicode_text::isWhitespaceOrNewline(c)) lineStart = false;
    }
    return out;
}

bool TypeAssistField::selectionCovers(Range r) const {
    const auto sel = platform::AX::selectedText(element, timeout);
    if (!sel || !fits(r, text.size())) return false;
    const std::u16string wanted = text.substr(static_cast<size_t>(r.location), static_cast<size_t>(r.length));
    const std::u16string got = normalised(*sel);
    // An empty or all-white-space selection never covers, even when the wanted text is white space
    // too.
    if (got.empty()) return false;
    if (got == normalised(wanted)) return true;
    // The second test lets a field that shows glyphs as bullets, or spaces them differently, still
    // match.
    return bare(readable(*sel)) == bare(readable(wanted));
}

Written TypeAssistField::write(Range r, const std::u16string& with, const std::u16string& expect) const {
    const std::optional<std::u16string> snapshot = text;
    const auto byLiveText = [&] { return currentText() == snapshot ? Written::untouched() : Written::unknown(); };
    const auto stillOurs = [&] {
        return !platform::Events::isSecureInputEnabled() && inFront(pid) && currentText() == snapshot;
    };
    // Anything but the snapshot's text, or nothing at all, means something may have been written.
    const auto changed = [&](const std::optional<std::u16string>& now) { return !now || *now == expect || now != snapshot; };
    const Range was{cursor, selected};
    if (!stillOurs() || !fits(r, text.size())) return byLiveText();

    // The selection is set first and the field checked again, since selecting can itself change
    // what the field reports.
    if (platform::AX::selectedTextSettable(element, timeout).value_or(false) && select(r) && stillOurs()) {
        const int err = platform::AX::setSelectedText(element, with, timeout);
        if (err == platform::AX::errSuccess && currentText() == std::optional<std::u16string>(expect))
            return Written::done("selected-text");
        if (changed(currentText())) return Written::unknown();
        // The selected-text write left the field unchanged, so the person's selection is put back
        // before the whole value is tried.
        select(was);
    }
    // Guards the whole-value write: replacing the value over unexpected text could destroy it.
    if (changed(currentText())) return Written::unknown();
    // Requires the original selection too, so a failed `select(r)` above that moved it blocks the
    // overwrite.
    if (app.wholeField && stillOurs() && range(element) == std::optional<Range>(was)) {
        const int err = platform::AX::setValue(element, expect, timeout);
        if (err == platform::AX::errSuccess && currentText() == std::optional<std::u16string>(expect)) {
            // Example: r {6,5} and a 5-unit `with` put the caret at 11, just after the inserted
            // text.
            select({r.location + static_cast<int64_t>(with.size()), 0});
            return Written::done("whole-value");
        }
        if (changed(currentText())) return Written::unknown();
    }
    // Nothing was written: the person's selection goes back where it was.
    if (range(element) != std::optional<Range>(was)) select(was);
    return Written::untouched();
}

void TypeAssistField::writeTyped(Range r, const std::u16string& with, const std::u16string& expect, bool caseFree,
                                 std::function<void(Written)> done) const {
    auto t = std::make_shared<Typing>(Typing{*this, with, expect, caseFree, 0, std::move(done)});
    // True only when the range spans the snapshot's whole text.
    const bool whole = r.location == 0 && r.length == static_cast<int64_t>(text.size());
    // Every answer, even an immediate one, goes through `answer`, so `done` still runs later on
    // the main loop.
    if (!app.typed || !t->mine() || !fits(r, text.size())) return t->answer(t->byLiveText());
    if (range(element) == std::optional<Range>(r) || select(r)) return type(t, r);
    if (!t->mine()) return t->answer(Written::untouched());
    const auto sel = range(element);
    // Applies only when the range starts at 0 and the field's current selection ends exactly where
    // the range ends.
    if (r.location == 0 && sel && sel->location + sel->length == r.length) {
        // The field would not take the range: select from its end back to the start by keys.
        if (sel->length > 0) key(rightArrowKey, 0, pid);
        key(upArrowKey, platform::EventFlag::command | platform::EventFlag::shift, pid);
        // After the settle delay, `type` checks the resulting selection again before any key is
        // typed.
        platform::RunLoop::main().postAfter(selectSettle, [t, r] { type(t, r); });
    } else if (whole && app.wholeField) {
        key(aKey, platform::EventFlag::command, pid);
        platform::RunLoop::main().postAfter(selectSettle, [t, r] { type(t, r); });
    } else {
        // No way to select the range was found, so nothing is typed and the field is reported
        // untouched.
        t->answer(Written::untouched());
    }
}

}  // namespace murmelo
