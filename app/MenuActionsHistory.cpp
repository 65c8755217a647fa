// The history actions of the status menu: copy one row, search every row, forget them all.
#include "app/AppDelegate.h"

#include "app/MenuKitBridge.h"
#include "core/IsoJson.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "platform/Files.h"
#include "platform/Pasteboard.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace murmelo {

namespace {
// Clears the board so the string is its only content. The stats event is recorded for every copy,
// whether from a row or from the search dialog.
void copyText(const std::string& text) {
    auto board = platform::Pasteboard::general();
    board->clearContents();
    board->setString(text);
    Stats::record("history.copied");
}

// Lower-cases through ICU rather than byte by byte, so non-ASCII letters compare alike in query
// and rows: "Über" and "über" match.
std::string lowered(const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).toLower().toUTF8String(out);
    return out;
}

// Strips leading and trailing white space as ICU defines it, on the whole UTF-8 text.
std::string trimmed(const std::string& s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    std::string out;
    u.trim().toUTF8String(out);
    return out;
}
}  // namespace

// Returns empty text when the stamp does not parse or no formatter can be made. ICU's UDate is in
// milliseconds, hence the factor of 1000 on the parsed value. The style is a medium date with a
// short time in the default locale.
std::string AppDelegate::matchDate(const std::string& t) {
    const auto at = IsoJson::parseDate(t);
    if (!at) return "";
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                                               icu::DateFormat::kShort));
    if (!f) return "";
    icu::UnicodeString out;
    f->format(UDate(*at * 1000.0), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

void AppDelegate::copyHistoryEntry(const platform::MenuItem* sender) {
    // Only a string carried by the sender is copied. A null sender or any other type does nothing.
    const auto* text = sender ? std::any_cast<std::string>(&sender->representedObject) : nullptr;
    if (!text) return;
    copyText(*text);
}

void AppDelegate::searchHistory() {
    const int64_t n = Transcript::count();
    const auto answer = MenuKitBridge::prompt("Search your dictation history",
                                              std::to_string(n) + " dictations are stored on this Mac.", "Search",
                                              "a word or phrase you remember");
    if (!answer) return;
    // An answer of spaces only trims to empty and ends the search with no stats record.
    const std::string query = lowered(trimmed(*answer));
    if (query.empty()) return;
    std::vector<TranscriptEntry> matches;
    // Asks for as many recent rows as the store counts, so every row is searched. Matches keep the
    // order recent() returns, and the first is the one offered.
    for (auto& row : Transcript::recent(Transcript::count()))
        if (lowered(row.text).find(query) != std::string::npos) matches.push_back(std::move(row));
    Stats::record("history.searched");
    if (matches.empty()) {
        MenuKitBridge::notice("Nothing matching \u201c" + *answer + "\u201d",
                              "Searched all " + std::to_string(Transcript::count()) + " stored dictations.");
        return;
    }
    const auto& first = matches.front();
    // Three matches give "3 matches, most recent:", one gives "1 match".
    const std::string title =
        matches.size() == 1 ? std::string("1 match") : std::to_string(matches.size()) + " matches, most recent:";
    if (MenuKitBridge::confirm(title, matchDate(first.t) + "\n\n" + first.text, "Copy", "Done", false, false))
        copyText(first.text);
}

void AppDelegate::forgetHistory() {
    // The count is read before asking, so the question names what goes: 1 gives "1 dictation", 0
    // gives "0 dictations".
    const int64_t n = Transcript::count();
    const std::string what = n == 1 ? std::string("1 dictation") : std::to_string(n) + " dictations";
    if (!MenuKitBridge::confirm("Forget every saved dictation?",
                                "This deletes the " + what + " saved on this Mac. It cannot be undone.",
                                "Forget Everything", "Cancel", true, false))
        return;
    Transcript::forgetEverything();
    // The removal's own failure is swallowed below us: only a file that is really gone counts.
    if (platform::Files::exists(Transcript::url())) {
        MenuKitBridge::notice("Could not delete the history",
                              "Your saved dictations are still on this Mac. Try again, or remove " +
                                  Transcript::url() + " yourself.");
        return;
    }
    // Recorded only after the file is confirmed gone.
    Stats::record("history.forgotten");
}

}  // namespace murmelo
