#pragma once
// The typing-assistance controller: while a watched chat or mail app is in front and a help is
// allowed, it reads the focused field every 0.3 s, hands a snapshot to the decision step and carries
// out what comes back: a finished sentence is proofread once by the person's AI plans, and an
// accepted correction is written back into the same field once the person pauses. The field belongs
// to the person: a fix goes in only with no selection, after 0.35 s without a change, within 5 s of
// the answer, outside the quiet after a dictation, and only over characters they typed in this run.
// Every answer that arrives after the epoch moved is thrown away. Main thread only; every time is
// uptime on platform::Clock.
//
// Offers: after a pause on a message it asks for an improved version and shows it on the card, where
// it can be used, copied or put back. On demand (a chord, the Services menu, the orb, the dictation
// key) it improves what the person points at and writes the result only where the exact text it was
// made for still stands, else copies it with a note; Undo puts back exactly what was replaced.
//
// It also holds the two text tests its requests and notes use: whether a mail draft quotes earlier
// mail, and the short note the card shows after a fix.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "delivery/Selection.h"
#include "delivery/TypeAssistField.h"
#include "platform/Window.h"
#include "polish/ServedPolish.h"
#include "speech/Seats.h"
#include "platform/RunLoop.h"
#include "typing/TypeAssistBrain.h"
#include "typing/SuggestionHistory.h"
#include "typing/TypeAssistCard.h"

namespace murmelo {

class TypeAssist {
public:
    // A request under way: calling it off marks it, and the request looks at the mark after each wait.
    struct TaskHandle {
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
        void cancel() const { *cancelled = true; }
    };
    struct PendingFix {
        std::string sent;
        std::string corrected;
        double deadline = 0;  // uptime after which the fix is no longer written
        double asked = 0;     // uptime the request started; every later line measures ms from it
        std::string seat;
        std::string field;  // key of the field the sentence was typed in
        int64_t epoch = 0;
        bool operator==(const PendingFix&) const = default;
    };
    struct LastFix {
        std::string sent, corrected, field;
        bool operator==(const LastFix&) const = default;
    };
    struct Offer {
        std::string message, improved, field, seat;
        bool operator==(const Offer&) const = default;
    };
    struct Taken {
        std::string original, improved, field;
        bool operator==(const Taken&) const = default;
    };
    // Where an on-demand result belongs: a range of a field (with the text it held when read), the
    // selection of an element in any app, or nowhere (it can only be shown and copied).
    struct DemandTarget {
        enum class Kind { field, selection, copyOnly };
        Kind kind = Kind::copyOnly;
        std::optional<TypeAssistField> f;          // field
        platform::AX::Range range{};               // field: UTF-16 units of the field's text
        std::u16string expected;                   // field: what the range held
        std::optional<Selection::Spot> spot;       // selection
        static DemandTarget inField(TypeAssistField f, platform::AX::Range range, std::u16string expected) {
            return {Kind::field, std::move(f), range, std::move(expected), std::nullopt};
        }
        static DemandTarget inSelection(Selection::Spot spot) { return {Kind::selection, std::nullopt, {}, {}, std::move(spot)}; }
        static DemandTarget copyOnly() { return {}; }
    };
    // The current on-demand result: where it goes and the id of its saved suggestion.
    struct Demand {
        DemandTarget target;
        std::string entry;
    };
    // How to undo the last on-demand write: put the original back over a field range, or let the other
    // app undo its replaced selection, which it may do only while that element still has the focus and
    // the written text still stands just before its caret (otherwise Command-Z would undo the person's
    // own typing).
    struct DemandUndo {
        enum class Kind { field, app };
        Kind kind = Kind::field;
        std::optional<TypeAssistField> f;  // field
        int64_t location = 0;              // field: where the improvement starts, UTF-16 units
        std::string improved, original;    // field
        int32_t pid = 0;                   // app
        platform::AX::Element element;     // app: the element whose selection was replaced
        std::string written;               // app: the text written over it
    };
    struct RecentAsk {
        std::string text;
        double at = 0;
    };

    // How long an unused newest saved suggestion keeps the orb waiting.
    static constexpr double waitingFor = 900;
    // The poll and the slack the system may coalesce it by.
    static constexpr double tickInterval = 0.3;
    static constexpr double tickTolerance = 0.05;
    // A proofread answer counts only within this many seconds; a fix is written within this many
    // seconds of its answer; the link is asked to refresh at most once per this many seconds.
    static constexpr double proofreadTimeout = 10;
    static constexpr double fixWindow = 5;
    static constexpr double linkRetry = 60;
    static constexpr const char* fixStoppedNote = "Murmelo stopped a fix part way. Check that last sentence.";
    // Improving on demand: the most characters sent after tidying, how long a result is reused and a
    // message counts as recently asked, how many asks are remembered, how long the card's Undo undoes.
    static constexpr int64_t maxDemandCharacters = 8000;
    static constexpr double reuseWindow = 1800;
    static constexpr size_t maxRecentAsks = 40;
    static constexpr double undoWindow = 15;
    static constexpr const char* stoppedNote = "Murmelo stopped part way. Check your message before you send it.";
    static constexpr const char* changedAfterPolishNote = "The text changed after the polish. Command-Z may undo it.";

    // Created on first use and never released.
    static TypeAssist& shared();
    TypeAssist();
    ~TypeAssist();
    TypeAssist(const TypeAssist&) = delete;
    TypeAssist& operator=(const TypeAssist&) = delete;

    // The decision settings: each stored switch and-ed with a connected AI-plans link.
    static TypeAssistBrain::Settings settings();

    void start();
    void refresh();
    void invalidate();
    void tick();
    void showNote(const std::string& text);
    void clearCard();
    void dismissOffer();
    // The card's actions and the orb's recall.
    void useOffer();
    void putBack();
    bool recall();
    void copyShown();
    // Improving on demand: `via` is "shortcut", "menu", "button", "double-tap" or "dictation-key".
    void improveNow(const std::string& via, const std::optional<std::string>& pasted = std::nullopt,
                    const std::optional<std::string>& instruction = std::nullopt);
    bool improveSelectionIfAny();
    void apply(std::optional<platform::Rect> frame);
    void showEntry(int64_t index, std::optional<platform::Rect> near);
    void noteAsked(const std::string& message);
    void useDemand(const Demand& d);
    void undoDemand(const DemandUndo& undo);
    // The orb waits while the newest saved suggestion is unused and less than `waitingFor` old.
    void updateWaiting();

    // True when a timer drives `tick()` now.
    bool watching() const { return timer != 0; }

    // ---- The stored properties, in this order ----
    platform::RunLoop::TimerId timer = 0;
    TypeAssistBrain::State st;
    std::optional<TypeAssistField> field;
    int64_t epoch = 0;
    std::optional<PendingFix> pendingFix;
    std::optional<LastFix> lastFix;
    std::optional<Offer> offer;
    std::optional<std::string> shownEntry;
    int64_t shownIndex = 0;
    std::optional<Taken> taken;
    double lastLinkTry = 0;
    bool writing = false;
    std::optional<TaskHandle> proofTask;
    std::optional<TaskHandle> improveTask;
    double lastImproveAt = -100;
    TypeAssistCard card;
    std::optional<Demand> demand;
    std::optional<TaskHandle> demandTask;
    std::vector<RecentAsk> recentAsks;
    std::optional<DemandUndo> demandUndo;
    double demandUndoAt = 0;

    // True as soon as one line (split at every line break, empty lines dropped, spaces and tabs
    // trimmed) starts with ">", starts with "On " and ends with "wrote:", or starts with
    // "-----Original Message", "From:" or "---------- Forwarded message".
    static bool holdsQuotedMail(const std::string& text);
    // "Fixed: old → new, old → new" for the first two words that differ position by position (each
    // trimmed of .,;:!?"() at both ends); "Fixed a slip" when the word counts differ or no word does.
    static std::string whatChanged(const std::string& from, const std::string& to);

    // The snapshot a tick hands to the decision step for this reading at `now`.
    static TypeAssistBrain::Snapshot snapshot(const TypeAssistField& field, double now);

    // The ask of an automatic improvement for `message` (the decision step's `suggest`).
    void askImprove(const std::string& message);

private:
    struct ProofRequest;
    struct ImproveRequest;
    struct DemandRequest;
    void improveAnswered(std::shared_ptr<ImproveRequest> r, const Seats::Result& got);
    void improveDrop(const ImproveRequest& r, const std::string& code, std::optional<int64_t> ms = std::nullopt,
                     const std::optional<std::string>& seat = std::nullopt);
    void demandAnswered(std::shared_ptr<DemandRequest> r, const ServedPolish::Result& got);
    void landed(const SuggestionEntry& entry, const std::string& how, const std::string& app,
                std::optional<platform::Rect> frame, DemandUndo undo);
    void copied(const SuggestionEntry& entry, const std::string& note, const std::string& app,
                std::optional<platform::Rect> frame);
    void demandFieldWritten(const SuggestionEntry& entry, const std::string& fitted, const TypeAssistField& cur,
                            platform::AX::Range range, const std::u16string& expected, const std::u16string& whole,
                            TypeAssistField::Written w);
    void offerWritten(const Offer& used, const TypeAssistField& f, const std::string& before, const std::string& written,
                      const std::string& after, TypeAssistField::Written w);
    void put(const TypeAssistField& f, platform::AX::Range range, const std::u16string& with, const std::u16string& expect,
             std::function<void(TypeAssistField::Written)> done);
    void ask(const std::string& sentence);  // ask(proofread:)
    void tryFix(double now);
    void drop(const std::string& reason);
    void proofOpened(std::shared_ptr<ProofRequest> r, bool open);
    void proofAnswered(std::shared_ptr<ProofRequest> r, const std::optional<std::string>& text, const std::string& seat);
    void closeIfCurrent(const ProofRequest& r);
    void fixWritten(const PendingFix& fix, const TypeAssistField& f, const std::string& newBefore,
                    TypeAssistField::Written written);

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
