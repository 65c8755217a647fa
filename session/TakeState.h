#pragma once
// The pipeline's values of one take after key-up, shared by its stages: each reads what the stages
// before it left and hands the rest on. Main thread only; nothing of it outlives the take.
#include "core/TranscriptEntry.h"
#include "delivery/FinishDeadline.h"
#include "delivery/InstantStart.h"
#include "format/CleanupLevel.h"
#include "format/FormatterConfig.h"
#include "session/DictationTiming.h"
#include "session/AnchorTask.h"
#include "session/SessionHooks.h"
#include "speech/HearTrace.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

// The hearing server's race started at key-up, as the session sees it.
struct ServerRace {
    // Waits for the server's answer with no limit of its own (the session gives it one).
    std::function<Maybe<HearingReply>(const Cancel&)> result;
    std::function<void()> cancel;
    // The refusal code of the take's request, nothing when it did not refuse.
    std::function<std::optional<std::string>()> refusal;
    // Seconds from key-up to the answer's arrival, nothing before it came.
    std::function<std::optional<double>(double keyUp)> answerAt;

    // The server's words with its reply, when they may be typed ahead of this Mac's stop: waits at
    // most `limit` while `stop` runs (and not past the session's call-off); `clear` tells whether the
    // voice gate lets the words so far pass.
    using Typed = std::pair<std::string, HearingReply>;
    std::function<Maybe<Typed>(const Cancel&, std::shared_future<std::string> stop, double limit,
                               const Words& vocabulary, std::function<bool()> clear)>
        ahead;
    double audioSeconds = 0;                 // the take's length when the race began
    std::string heard;                       // the live words sent with it
    std::shared_ptr<const HearTrace> trace;  // the request's figures for the timing line
};

// Words typed before delivery (instant text or type-as-you-speak): the field before them, the words,
// where they went, and the search for where they landed, which delivery awaits before the swap.
struct InstantRecord {
    InstantStart start;
    std::string first;                  // the words now in the field
    std::string target;                 // bundle id of the app they were typed into
    std::optional<std::string> before;  // the text before the insertion point then
    std::shared_ptr<AnchorTask> anchor;
    bool complete = false;              // the words in the field already equal the formatted words
    bool typedAtKeyUp = false;          // instant text typed them, not type-as-you-speak
};

struct TakeState {
    // ---- the words ----
    std::string text;                   // this Mac's words, or the applied second reading
    std::vector<std::string> segments;  // what formatting closes with end punctuation
    HeardReceipt receipt{"Apple Speech", true, std::nullopt};
    bool heardInCloud = false;          // an applied reading came from a cloud hearing
    Samples samples;                    // 16 kHz mono; empty when no second hearing was armed
    std::string hint;                   // the vocabulary hint sent with a hearing
    std::string language = "en";        // the helper's and the cloud's language code
    double audioSeconds() const { return static_cast<double>(samples.size()) / 16000.0; }

    // ---- which hearing runs first ----
    bool nameCheck = false;             // the cloud name check races this Mac's reading
    bool cloud = false;                 // the take goes to the cloud
    std::shared_ptr<ServerRace> studio; // the server race of key-up, when one was started

    // ---- the budget ----
    FinishDeadline deadline{FinishDeadline::localBudget};
    bool cloudCleanupInBudget = false;
    // What a second hearing leaves for the stages after it: localBudget - passLimit, plus the
    // cloud cleanup's share when that is in the budget.
    double hearingReserve = FinishDeadline::localBudget - FinishDeadline::passLimit;
    // What the on-device cleanup leaves for the cloud passes after it.
    double cleanupReserve = 0;

    // ---- the server's part ----
    bool serverAnswered = false;        // the reading is the hearing server's answer
    bool studioSettled = false;         // the server's refusal let this Mac's words stand
    std::optional<double> answerAt;     // seconds from key-up to the server's answer

    // ---- formatting ----
    FormatterConfig appConfig;          // the app's loaded configuration when the take finishes
    std::shared_ptr<PolishHere> place;  // where the take was dictated (front app, page host)
    PolishLevel levelAtKeyUp = PolishLevel::everyWord;
    std::optional<InstantRecord> instant;
    bool hiddenEarly = false;           // the display was hidden once the early words were complete
    bool draftOpen = false;             // a draft window takes the finished text
    std::optional<std::string> source;  // the source label of a take fed from a file or a link

    // ---- cleanup ----
    FormatterConfig config;             // the take's configuration, used to re-format every answer
    std::optional<std::string> preceding;
    CleanupLevel cleanup = CleanupLevel::none;
    PolishRoute routeAtKeyUp = PolishRoute::none;
    bool wantsLocalCleanup = false;
    bool wantsCloudCleanup = false;
    std::optional<int> claimTake;       // the take number of the claim on the field, when one was taken
    int substitutions = 0;              // dictionary substitutions of the take's last counted formatting

    std::shared_ptr<DictationTiming> timing;

    // Sets the budget and the reserves from the switches above (the pipeline's opening calls it).
    void startDeadline(std::optional<double> start = std::nullopt) {
        deadline = FinishDeadline(FinishDeadline::budget(!samples.empty() && cloud, cloudCleanupInBudget), start);
        cleanupReserve = cloudCleanupInBudget ? FinishDeadline::cloudCleanupExtra : 0;
        hearingReserve = FinishDeadline::localBudget - FinishDeadline::passLimit + cleanupReserve;
    }
};

}  // namespace murmelo
