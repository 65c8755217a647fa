#pragma once
// What the Dictations pane shows and offers, free of any view: the chips and the no-match message,
// which text a row shows and its markers, its time, the row menu's sections, the statistics rail,
// the copied badge's token rule and re-processing. The view in DictationsPane draws these.
#include "core/Prefs.h"
#include "core/Transcript.h"
#include "core/TranscriptEntry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class MurmeloStore;

namespace DictationsModel {

// The two re-processing modes, in this order.
enum class Reprocess { punctuate, clarity };

inline constexpr double copiedSeconds = 1.6;
inline constexpr double punctuateTimeout = 6;
inline constexpr double clarityTimeout = 8;

// The app filter's name: "nowhere to type" for rows without an app, else the app's display name.
std::string appName(const std::string& appFilter);
// "in <app>" and "on <day>"; nothing for a filter that is not set.
std::optional<std::string> appChip(const std::optional<std::string>& appFilter);
std::optional<std::string> dayChip(const std::optional<std::string>& dayFilter);
// "<filtered> of <all>".
std::string countText(size_t filtered, size_t all);
// The no-match state's message.
std::string emptyReason(const std::optional<std::string>& appFilter, const std::optional<std::string>& dayFilter,
                        const std::string& query);
// The first-use state's message for a trigger mode and hold key.
std::string firstUseMessage(TriggerMode mode, HoldKey key);

// The exactly-said words while the row shows them, else the attached version, else the delivered text.
std::string shownText(const TranscriptEntry& entry, bool showingOriginal);
// The row's time as "h:mm a" in the current locale and time zone; empty when `t` is not a date-time.
std::string timeLabel(const std::string& t);

struct Marker {
    enum class Kind { version, receipt, warning };
    Kind kind;
    std::string text;
    std::string symbol;
    bool operator==(const Marker&) const = default;
};
// Version marker (at most one), hearing receipt, undelivered warning, in that order.
std::vector<Marker> markers(const TranscriptEntry& entry, bool showingOriginal);

enum class Act { showOriginal, showCleaned, copyOriginal, nothing, rehear, reveal, punctuate, clarity, removeVersion };
struct MenuItem {
    std::string title;
    Act act;
    bool disabled = false;
    bool destructive = false;
    bool operator==(const MenuItem&) const = default;
};
// The row menu's sections, built afresh each time: what was said, the recording (only when it is
// kept and there), re-processing, and removing an attached version (only when there is one).
std::vector<std::vector<MenuItem>> menu(const TranscriptEntry& entry, bool showingOriginal, bool polishConfigured,
                                        bool recordingExists);

struct Stat {
    std::string value;
    std::string label;
    bool operator==(const Stat&) const = default;
};
// The rail's statistics, top to bottom, each shown only when its rule says so.
std::vector<Stat> rail(const Transcript::Summary& summary);
inline constexpr const char* railFootnote = "Counted from your history on this Mac.";

// The copied badge: which row shows it, and a token per copy so only the latest copy's timer clears it.
class CopyBadge {
public:
    // Shows the badge on the row `t`; gives this copy's token.
    int64_t copied(const std::string& t);
    // The timer of the copy with `token` is up: the badge goes only when no later copy came.
    bool expire(int64_t token);
    const std::optional<std::string>& row() const { return row_; }
    int64_t count() const { return count_; }
    void reset(std::optional<std::string> row) { row_ = std::move(row); }

private:
    std::optional<std::string> row_;
    int64_t count_ = 0;
};

// Re-processes a row through the person's own provider on a worker and, back on the main loop,
// attaches the answer to the history row ("Punctuation" or "Clarity"), counts
// "history.reprocessed", teaches the dictionary when learning is on, and reloads the store. An
// empty, refused or late answer changes nothing. `done` runs on the main loop either way, with
// whether a version was attached. The delivered text is never touched.
void reprocess(const std::weak_ptr<MurmeloStore>& store, const TranscriptEntry& entry, Reprocess mode,
               std::function<void(bool attached)> done = {});
// The main-loop half of it, given the pass's answer.
bool applyReprocessed(MurmeloStore* store, const TranscriptEntry& entry, Reprocess mode,
                      const std::optional<std::string>& answer);

}  // namespace DictationsModel
}  // namespace murmelo
