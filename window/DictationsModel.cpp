/*
 * Turns transcript entries, filters and summaries into the text, markers, menus and stats that the
 * dictation history shows. It also runs re-processing of an entry. `reprocess` calls the polish
 * service on a detached task, then posts `applyReprocessed` to the main loop. That attaches the
 * new version, may teach the auto-dictionary, and reloads the store. `CopyBadge` pairs each copy
 * with a token so that only the latest copy's timer clears the badge.
 */
#include "window/DictationsModel.h"

#include "core/IsoJson.h"
#include "core/Stats.h"
#include "dictionary/AutoDictionary.h"
#include "format/AppRules.h"
#include "format/UnicodeText.h"
#include "input/HoldKey.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "polish/Polish.h"
#include "window/MurmeloStore.h"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace murmelo::DictationsModel {

std::string appName(const std::string& appFilter) {
    // The store's `elsewhere` value stands for dictations with no target app and gets a fixed
    // phrase instead of a display name.
    if (appFilter == MurmeloStore::elsewhere) return "nowhere to type";
    return AppRules::displayName(appFilter);
}

std::optional<std::string> appChip(const std::optional<std::string>& appFilter) {
    if (!appFilter) return std::nullopt;
    return "in " + appName(*appFilter);
}

std::optional<std::string> dayChip(const std::optional<std::string>& dayFilter) {
    if (!dayFilter) return std::nullopt;
    return "on " + *dayFilter;
}

std::string countText(size_t filtered, size_t all) { return std::to_string(filtered) + " of " + std::to_string(all); }

std::string emptyReason(const std::optional<std::string>& appFilter, const std::optional<std::string>& dayFilter,
                        const std::string& query) {
    // Phrases are joined with spaces in the fixed order app, day, text. An app filter alone gives
    // "No dictations that went to <name>." A blank query with no filters gives the generic
    // sentence.
    std::vector<std::string> phrases;
    if (appFilter) phrases.push_back("that went to " + appName(*appFilter));
    if (dayFilter) phrases.push_back("from " + *dayFilter);
    if (!unicode_text::trimWhitespace(query).empty())
        phrases.push_back("containing that text");
    else if (phrases.empty())
        return "Nothing in your history matches.";
    std::string joined;
    for (const auto& p : phrases) joined += (joined.empty() ? "" : " ") + p;
    return "No dictations " + joined + ".";
}

std::string firstUseMessage(TriggerMode mode, HoldKey key) {
    return instruction(mode, key) + ". What you say is kept here, on " +
           "this Mac, so a dictation that lands in the wrong place is never lost.";
}

std::string shownText(const TranscriptEntry& entry, bool showingOriginal) {
    // Showing the original wins. Otherwise an edited version, when present, replaces the entry's
    // text.
    if (showingOriginal) return entry.original();
    return entry.edited ? *entry.edited : entry.text;
}

std::string timeLabel(const std::string& t) {
    const auto at = IsoJson::parseDate(t);
    // A time that does not parse, or a formatter that fails to build, gives an empty label.
    if (!at) return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat f(icu::UnicodeString("h:mm a"), icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return {};
    f.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString out;
    // ICU formats milliseconds since the epoch, so the parsed seconds are scaled by 1000. The
    // result is something like "3:07 PM" in the default zone and locale.
    f.format(*at * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::vector<Marker> markers(const TranscriptEntry& entry, bool showingOriginal) {
    std::vector<Marker> out;
    // At most one version marker is added, chosen in order: original shown, then a stored edit
    // with its source, then a cleaned-up original. Receipt and warning markers follow it.
    if (showingOriginal) {
        out.push_back({Marker::Kind::version, "Exactly what you said", "quote.opening"});
    } else if (entry.editedBy && entry.hasEdit()) {
        // `rfind` from position 0 is a prefix test. A "Heard again…" label is shown as is, while
        // any other editor name is prefixed with "Re-processed: ".
        if (entry.editedBy->rfind("Heard again", 0) == 0)
            out.push_back({Marker::Kind::version, *entry.editedBy, "waveform"});
        else
            out.push_back({Marker::Kind::version, "Re-processed: " + *entry.editedBy, "wand.and.stars"});
    } else if (entry.hasDistinctOriginal()) {
        out.push_back({Marker::Kind::version, "Cleaned up", "sparkles"});
    }
    if (auto receipt = entry.receipt())
        out.push_back({Marker::Kind::receipt, *receipt, entry.onMac == false ? "cloud" : "desktopcomputer"});
    if (!entry.delivered)
        out.push_back({Marker::Kind::warning, "Never delivered, it had nowhere to go", "exclamationmark.triangle"});
    return out;
}

std::vector<std::vector<MenuItem>> menu(const TranscriptEntry& entry, bool showingOriginal, bool polishConfigured,
                                        bool recordingExists) {
    std::vector<std::vector<MenuItem>> sections;
    // The first section and the re-processing section are always present. Recording actions and
    // the remove action are added only when they apply, so the menu has two to four sections.
    if (entry.hasDistinctOriginal()) {
        sections.push_back({showingOriginal ? MenuItem{"Show the cleaned-up version", Act::showCleaned}
                                            : MenuItem{"Show exactly what I said", Act::showOriginal},
                            {"Copy exactly what I said", Act::copyOriginal}});
    } else {
        sections.push_back({{"Cleanup changed nothing here", Act::nothing, true}});
    }
    if (recordingExists)
        sections.push_back({{"Hear it again from the recording", Act::rehear}, {"Show the recording in Finder", Act::reveal}});
    if (polishConfigured)
        sections.push_back({{"Re-process: tidy the punctuation", Act::punctuate}, {"Re-process: rewrite for clarity", Act::clarity}});
    else
        sections.push_back({{"Re-processing needs a cloud key", Act::nothing, true}});
    if (entry.hasEdit()) sections.push_back({{"Remove the re-processed version", Act::removeVersion, false, true}});
    return sections;
}

std::vector<Stat> rail(const Transcript::Summary& s) {
    std::vector<Stat> out;
    out.push_back({std::to_string(s.dictations), "dictations"});
    // 0.5 minutes shows "under 1", and 12.7 floors to "12".
    const bool under = !(s.minutes >= 1);  // also for a minutes value that is not a number
    out.push_back({under ? "under 1" : std::to_string(static_cast<int64_t>(std::floor(s.minutes))), "minutes spoken"});
    out.push_back({std::to_string(s.words), "words"});
    if (const int64_t wpm = s.wordsPerMinute(); wpm >= 1) out.push_back({std::to_string(wpm), "words per minute"});
    // A streak of exactly 1 reads "day", and any longer streak reads "day streak".
    if (s.streak >= 1) out.push_back({std::to_string(s.streak), s.streak == 1 ? "day" : "day streak"});
    return out;
}

int64_t CopyBadge::copied(const std::string& t) {
    // Each copy replaces the badged row and returns a new token. After copying A (token 1) and
    // then B (token 2), `expire(1)` returns false and B's badge stays.
    row_ = t;
    return ++count_;
}

bool CopyBadge::expire(int64_t token) {
    if (token != count_) return false;
    row_.reset();
    return true;
}

bool applyReprocessed(MurmeloStore* store, const TranscriptEntry& entry, Reprocess mode,
                      const std::optional<std::string>& answer) {
    // An answer of only white space is no answer: attaching it would clear a version already there.
    if (!answer || unicode_text::trimWhitespace(*answer).empty()) return false;
    // The label stored with the edit names the mode: "Punctuation" or "Clarity".
    const bool attached =
        Transcript::attachEdit(entry.t, entry.text, *answer, mode == Reprocess::punctuate ? "Punctuation" : "Clarity");
    if (attached) {
        Stats::record("history.reprocessed");
        // Learning from the edit needs a live store and the auto-add preference. The config is
        // changed on a copy, and it is set and saved only when `apply` reports at least one
        // change.
        if (store && Prefs::autoAddToDictionary()) {
            const auto pairs = AutoDictionary::learn(entry.text, *answer);
            if (!pairs.empty()) {
                FormatterConfig copy = store->config();
                if (AutoDictionary::apply(pairs, copy) > 0) {
                    store->config.set(std::move(copy));
                    store->save();
                }
            }
        }
    }
    // The store reloads whether or not anything was attached.
    if (store) store->reload();
    return attached;
}

void reprocess(const std::weak_ptr<MurmeloStore>& store, const TranscriptEntry& entry, Reprocess mode,
               std::function<void(bool)> done) {
    const std::string source = entry.original();
    // The entry and its original text are captured by value, and the store only weakly, so a store
    // closed during the slow polish call is seen as null on return.
    platform::Task::detached([store, entry, mode, source, done = std::move(done)] {
        auto answer = mode == Reprocess::punctuate ? Polish::clean(source, punctuateTimeout)
                                                   : Polish::rewrite(source, clarityTimeout);
        // The answer is applied on the main loop. With the store gone, the edit is still attached
        // to the transcript, but dictionary learning and the reload are skipped, and `done` still
        // reports the result.
        platform::RunLoop::main().post([store, entry, mode, answer = std::move(answer), done] {
            const auto s = store.lock();
            const bool attached = applyReprocessed(s.get(), entry, mode, answer);
            if (done) done(attached);
        });
    });
}

}  // namespace murmelo::DictationsModel
