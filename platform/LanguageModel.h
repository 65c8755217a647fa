#pragma once
// The on-device language model. No such model exists on this machine, so it is unavailable with a
// fixed plain reason until a test installs a scripted responder; every caller therefore has a tested
// "unavailable" face. A request blocks its calling thread until the model answers, fails or the
// request is called off; a request called off ends silently, so it never overwrites a newer answer.
#include "platform/Cancellation.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class LanguageModel {
public:
    // ---- product face ----
    struct Availability {
        bool available = false;
        std::string reason;  // empty when available
        // The value as text, naming the reason: "available" or "unavailable(<reason>)".
        std::string description() const { return available ? "available" : "unavailable(" + reason + ")"; }
    };
    static Availability availability();
    // The reason given while no model is present.
    static constexpr const char* unavailableReason = "The on-device language model is not available on this Mac.";

    struct Options {
        bool greedy = false;                   // greedy sampling
        std::optional<double> temperature;     // none: the model's own
        std::optional<int> maxTokens;          // cap on the response's tokens
    };

    // What one request gave.
    struct Reply {
        enum class Kind { answered, failed, cancelled };
        Kind kind = Kind::failed;
        std::string text;   // the answer when answered
        std::string error;  // a plain line when failed (the error's description)
        std::string errorDomain;  // the error's domain and code when failed
        int errorCode = 0;
        bool answered() const { return kind == Kind::answered; }
    };

    // A conversation with fixed instructions (no tools).
    class Session {
    public:
        explicit Session(std::string instructions);
        const std::string& instructions() const { return instructions_; }
        // One answer to `prompt`; blocks until answered, failed or called off through `cancel`.
        Reply respond(const std::string& prompt, const Options& options, const Cancellation& cancel = {}) const;
        // The same answer streamed: `onSnapshot` gets the whole text so far at each step, on the calling
        // thread; the reply ends the stream (its text is the last snapshot when answered).
        Reply stream(const std::string& prompt, const Options& options,
                     const std::function<void(const std::string& soFar)>& onSnapshot,
                     const Cancellation& cancel = {}) const;

    private:
        std::string instructions_;
    };

    // ---- script face (tests) ----
    // What a request asked, as the model saw it.
    struct Request {
        std::string instructions;
        std::string prompt;
        Options options;
    };
    // How the scripted model answers one request: after `delay` seconds on the Clock, the answer text,
    // or the error when one is given; `never` keeps it thinking until the request is called off.
    // A stream first hands out `snapshots`, each at its time (seconds after the request began), then
    // ends as above (the answer becomes a last snapshot when it differs from the one before); with
    // `failAfterSnapshots` it fails once that many snapshots went out. `failsOnCancel` makes a request
    // that is called off end as a failure instead of quietly, as some platforms' streams do.
    static constexpr const char* defaultErrorDomain = "FoundationModels.LanguageModelSession.GenerationError";
    struct Snapshot {
        double at = 0;
        std::string text;
    };
    struct Script {
        std::string answer;
        double delay = 0;
        std::optional<std::string> error;
        bool never = false;
        std::vector<Snapshot> snapshots;
        std::optional<size_t> failAfterSnapshots;
        bool failsOnCancel = false;
        std::string errorDomain = defaultErrorDomain;
        int errorCode = -1;

        static Script answering(std::string text, double delay = 0) {
            Script s;
            s.answer = std::move(text);
            s.delay = delay;
            return s;
        }
        static Script failing(std::string message, double delay = 0) {
            Script s;
            s.error = std::move(message);
            s.delay = delay;
            return s;
        }
        static Script thinkingForever() {
            Script s;
            s.never = true;
            return s;
        }
    };
    // Installing a responder makes the model available; it is asked once per request.
    static void installResponder(std::function<Script(const Request&)> responder);
    // Unavailable with this reason (no responder).
    static void setUnavailable(std::string reason);
    // Back to the machine's state: unavailable with the fixed reason, log cleared.
    static void reset();
    // Observation log: every request in order, and how each ended ("answered", "failed", "cancelled").
    static std::vector<Request> requests();
    static std::vector<std::string> outcomes();
};

}  // namespace platform
