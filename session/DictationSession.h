#pragma once
// The dictation session: one take at a time records (key-down to key-up); the finish of earlier takes
// may still run, each as its own continuation chain on the main loop with its own values. It holds the
// application delegate's session members and steps under their names; the steps live in small files:
// TakeBegin (begin, engine start, runaway guard, microphone watch), TakeEnd (end and the hand-off),
// KeyUpTask (the stop and the endings before the pipeline), Cancel (cancel and its Undo), Drafts (the
// draft window's steps), Deliver (finishAndDeliver and delivery), Records (timing line, history row,
// usage events), Wiring (engine and display callbacks, the delayed hide).
//
// Main thread only. Every closure handed out holds the session weakly and does nothing once it is gone.
#include "core/TranscriptEntry.h"
#include "delivery/InsertOwner.h"
#include "format/FormatterConfig.h"
#include "input/HotkeyMonitor.h"
#include "platform/RunLoop.h"
#include "session/FinishOpening.h"
#include "session/TakeHooks.h"
#include "speech/DictationEngineProtocol.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class DictationTiming;
class LiveTyping;
class DraftText;

class DictationSession : public std::enable_shared_from_this<DictationSession> {
public:
    // How the session gets its engine (the application's engine choice sets this; default: the
    // speech-analyzer engine for the locale).
    static std::function<std::shared_ptr<DictationEngineProtocol>(const std::string& locale)> makeEngine;
    // The longest a take records before the runaway guard ends it.
    static constexpr double runawaySeconds = 600;
    static constexpr double micWatchInterval = 0.5;
    static constexpr double failureHideDelay = 2.0;
    static constexpr double emptyHideDelay = 2.2;
    static constexpr const char* runawayLine = "Stopped after 10 minutes. Your words are here.";
    static constexpr const char* farVoiceLine = "Skipped speech from farther away (Only my voice).";

    // The raw words, summed seconds and first source of the takes behind a waiting draft.
    struct PendingDraft {
        std::string raw;
        double seconds = 0;
        std::optional<std::string> source;
    };

    // `hotkey` may be null (no hold key: the menu and automation still begin and end takes).
    static std::shared_ptr<DictationSession> make(std::shared_ptr<DictationEngineProtocol> engine = nullptr,
                                                  std::shared_ptr<HotkeyMonitor> hotkey = nullptr);
    ~DictationSession();

    // ---- the take (begin and end) ----
    void beginDictation();
    void endDictation();
    void armRunawayGuard();
    // Early refine of a long take, armed at key-down when a pass runs here rather than in the cloud.
    void armEarlyRefine();
    void armMicWatch();
    void disarmMicWatch(bool linger);
    void toggleDictation();

    // ---- cancel and drafts ----
    void cancelDictation();
    void startDraft();
    void submitDraft();
    void cancelDraft();
    void restoreDraft(const DraftText& snapshot, std::optional<PendingDraft> pending);
    void waitForDraft(const std::string& raw, double seconds, const std::optional<std::string>& source);

    // ---- the finish ----
    struct FinishInput {
        std::string raw;
        std::vector<std::string> segments;
        std::optional<Samples> samples;
        double seconds = 0;
        std::optional<std::string> source;
        bool silent = false;
        std::shared_ptr<DictationTiming> timing;
        std::shared_ptr<LiveTyping> live;  // the take's type-as-you-speak writer, when one ran
        std::optional<std::string> recording;
        std::shared_ptr<ServerRace> studio;
        std::optional<std::pair<std::string, HearingReply>> ahead;
        std::optional<InsertOwner::Claim> claim;
        std::shared_ptr<PolishHere> place;  // where the take was dictated
        bool cloud = false;             // the route decided at key-down travels with the take
        bool nameCheck = false;
        bool stoppedByRunaway = false;
    };
    // Runs the pipeline; `done` (optional) is called once the take has ended, on every path.
    void finishAndDeliver(FinishInput input, std::function<void()> done = nullptr);
    // `pressReturn` (when given) decides the automation's armed Return instead of `delivered`: a row kept
    // as delivered whose words were not found in the field must not press Return into whatever is there.
    void keepRow(const std::string& text, const std::optional<std::string>& app, double seconds, bool delivered,
                 const std::optional<std::string>& raw, const std::optional<std::string>& source,
                 const std::optional<HeardReceipt>& receipt, const std::optional<std::string>& recording,
                 std::optional<bool> pressReturn = std::nullopt);

    // ---- after delivery: the offers on the polish chip ----
    // Answers where the delivered words stand in the field (none: not found); asked only when a button
    // is pressed.
    using AnchorGetter = std::function<void(std::function<void(std::optional<InstantAnchor>)>)>;
    static constexpr double chipSeconds = 6;
    static constexpr double keptSeconds = 2.5;
    void offerPolishUndo(AnchorGetter anchor, const std::string& polished, const std::string& original, bool autoPolish,
                         const std::optional<std::string>& counts, const std::optional<TightenJob>& tighten);
    void offerTighten(AnchorGetter anchor, const std::string& typed, const TightenJob& job);
    // Tighten pressed on a chip: the route and the app are checked, "Tightening…" shows, then runTighten.
    void pressTighten(AnchorGetter anchor, const std::string& typed, const std::string& original, const TightenJob& job,
                      std::function<void()> back);
    void runTighten(AnchorGetter anchor, const std::string& typed, const std::string& original, const TightenJob& job,
                    std::function<void()> back, int generation, PolishRoute route);

    // ---- transforms ----
    static constexpr double transformHideDelay = 1.8;
    static constexpr int transformNameLimit = 40;  // characters of a transform's name on the display line
    void runTransform(const SessionHooks::TransformRef& transform);
    // The one display line of a transform's outcome.
    static std::string transformLine(const std::string& name, const SessionHooks::TransformOutcome& outcome);

    // ---- wiring (set once) ----
    void wireEngine();
    // The Escape hot key (the display sets its own slots to onConfirm, onCancel, submitDraft, onInsert).
    void wireHUD();
    // Words the injector could not deliver (a protected clipboard in a remote viewer) go to the card.
    void wireInjector();
    void onConfirm();
    void onCancel();
    void onEscape();
    void onInsert(const std::string& text);
    // The delayed hide check after a message.
    void delayedHide(double after);

    // ---- state (read by tests and the menu) ----
    bool busy = false;
    int delivering = 0;
    std::optional<double> utteranceStart;
    std::shared_ptr<PolishHere> utterancePlace;  // noted at key-down, renewed at key-up
    std::optional<std::string> nextSource;
    std::optional<std::string> utteranceSource;
    bool nextSilent = false;
    bool utteranceSilent = false;
    std::optional<TakeHooks::SelectionSpot> utteranceSelection;
    // The take's type-as-you-speak writer, from key-down until key-up hands it on or a cancel takes
    // its words back.
    std::shared_ptr<LiveTyping> liveTyping;
    bool stoppedByRunaway = false;
    bool utteranceNameCheck = false;
    bool utteranceCloud = false;
    bool utterancePass = false;
    // The stretches of a cloud take sent while it is spoken, from key-down until key-up hands them on.
    std::shared_ptr<ServerStream> utteranceStream;
    std::string lastPartial;
    std::optional<int> pastKeyUpTake;
    bool submitWhenReady = false;
    std::optional<PendingDraft> pendingDraft;
    int draftGeneration = 0;
    std::optional<int32_t> draftTarget;
    FormatterConfig config;

    std::shared_ptr<DictationEngineProtocol> engine;
    std::shared_ptr<HotkeyMonitor> hotkey;

    bool micWatchArmed() const { return micWatch_ != nullptr; }
    bool runawayArmed() const { return runaway_ != 0; }

private:
    DictationSession() = default;
    struct KeyUp;
    struct Delivery;
    struct MicWatchBox;
    void engineStartFailed(std::exception_ptr error, int take);
    struct StopWait;
    void runKeyUpTask(std::shared_ptr<KeyUp> hand);
    // Whether the server's answer may be typed ahead of this Mac's stop.
    bool typesAhead(const KeyUp& hand);
    void typeAhead(std::shared_ptr<KeyUp> hand, ServerRace::Typed typed, std::shared_ptr<StopWait> stopped);
    void afterStop(std::shared_ptr<KeyUp> hand, std::string text);
    void deliver(std::shared_ptr<Delivery> d);
    void emptyEnding(std::shared_ptr<Delivery> d);
    // Early words in the field: found again, swapped for the delivered text, offered, recorded.
    void deliverInstant(std::shared_ptr<Delivery> d);
    void swapInstant(std::shared_ptr<Delivery> d, InstantText::Found found);
    void endInstant(std::shared_ptr<Delivery> d, const std::string& outcome, const std::string& row, bool recovered);
    void showUndoChip(AnchorGetter anchor, const std::string& polished, const std::string& original, bool autoPolish,
                      bool tightened, const std::optional<std::string>& counts, const std::optional<TightenJob>& tighten,
                      const std::string& words, const std::string& title);
    void keepWords(const std::function<void()>& back);
    void finishTake(std::shared_ptr<Delivery> d);
    void clearHoldKey();
    std::weak_ptr<DictationSession> weak() { return weak_from_this(); }

    std::shared_ptr<MicWatchBox> micWatch_;
    platform::RunLoop::TimerId micWatchTimer_ = 0;
    platform::RunLoop::TimerId runaway_ = 0;
    int engineTake_ = 0;  // the take whose engine start runs or ran last
    // Finish runs whose take went into the open draft and has not landed there yet.
    std::vector<std::weak_ptr<Delivery>> intoDraft_;
    // The draft closes with one history row: the takes still finishing into it join that row (their
    // raw words and seconds added to `pending`) and write none of their own.
    std::optional<PendingDraft> joinFinishing(std::optional<PendingDraft> pending);
    uint64_t undeliveredToken_ = 0;
};

}  // namespace murmelo
