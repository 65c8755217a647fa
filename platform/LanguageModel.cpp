/*
 * Holds one process-wide scripted model behind a mutex: the installed responder, the reason given
 * while none is installed, and logs of requests and how each ended. Both respond and stream run
 * through answer, which logs the request and copies the responder and reason under the lock, then
 * plays the script outside it, so a request that sleeps or thinks forever never holds the mutex.
 * The wrapper logged then appends the outcome word. A running request therefore shows in
 * requests() before its entry appears in outcomes().
 */
#include "platform/LanguageModel.h"

#include <mutex>

namespace platform {
namespace {

struct ModelState {
    std::mutex mutex;
    std::function<LanguageModel::Script(const LanguageModel::Request&)> responder;
    std::string reason = LanguageModel::unavailableReason;
    std::vector<LanguageModel::Request> requests;
    std::vector<std::string> outcomes;
};

// Never destroyed: a request still thinking on a worker thread may finish while the process ends.
ModelState& state() {
    static ModelState* s = new ModelState;
    return *s;
}

const char* word(LanguageModel::Reply::Kind k) {
    switch (k) {
        case LanguageModel::Reply::Kind::answered: return "answered";
        case LanguageModel::Reply::Kind::failed: return "failed";
        case LanguageModel::Reply::Kind::cancelled: return "cancelled";
    }
    // Reached only for a value outside the three enumerators, which is then logged as "failed".
    return "failed";
}

}  // namespace

LanguageModel::Availability LanguageModel::availability() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // Availability depends only on a responder being installed; the stored reason is reported only
    // while none is.
    if (s.responder) return {true, ""};
    return {false, s.reason};
}

LanguageModel::Session::Session(std::string instructions) : instructions_(std::move(instructions)) {}

namespace {

LanguageModel::Reply failure(const LanguageModel::Script& script, std::string description) {
    LanguageModel::Reply r;
    r.kind = LanguageModel::Reply::Kind::failed;
    r.error = std::move(description);
    r.errorDomain = script.errorDomain;
    r.errorCode = script.errorCode;
    return r;
}

LanguageModel::Reply calledOff(const LanguageModel::Script& script) {
    if (script.failsOnCancel) return failure(script, "The request was cancelled.");
    LanguageModel::Reply r;
    r.kind = LanguageModel::Reply::Kind::cancelled;
    return r;
}

// Runs one request through the responder; `onSnapshot` set for a stream.
LanguageModel::Reply answer(const LanguageModel::Request& request, const Cancellation& cancel,
                            const std::function<void(const std::string&)>* onSnapshot) {
    auto& s = state();
    std::function<LanguageModel::Script(const LanguageModel::Request&)> responder;
    std::string reason;
    {
        // Copied under the lock and used after it is released, so installResponder or reset during
        // a long request does not affect that request.
        std::lock_guard<std::mutex> g(s.mutex);
        s.requests.push_back(request);
        responder = s.responder;
        reason = s.reason;
    }
    // No responder means a failure whose description is the current reason, in the system model's
    // domain, with the Script's default code of -1.
    if (!responder) {
        LanguageModel::Script none;
        none.errorDomain = "FoundationModels.SystemLanguageModel";
        return failure(none, reason);
    }
    const LanguageModel::Script script = responder(request);
    double elapsed = 0;
    std::string last;
    if (onSnapshot) {
        size_t sent = 0;
        for (const auto& snap : script.snapshots) {
            // With failAfterSnapshots 2 and three snapshots, two go out, the loop stops at the
            // third, and the check below fails the request; with 0, none go out.
            if (script.failAfterSnapshots && sent >= *script.failAfterSnapshots) break;
            // Each wait is measured from the request's start: snapshots at 0.5 then 0.2 wait 0.5
            // then 0, and elapsed stays 0.5 because it only grows.
            if (!cancel.sleep(std::max(0.0, snap.at - elapsed)) || cancel.cancelled()) return calledOff(script);
            elapsed = std::max(elapsed, snap.at);
            (*onSnapshot)(snap.text);
            last = snap.text;
            ++sent;
        }
        if (script.failAfterSnapshots && sent >= *script.failAfterSnapshots)
            return failure(script, script.error.value_or("The model could not finish its answer."));
    }
    if (script.never) {
        // The result of this sleep is ignored; the request ends as called off either way.
        cancel.sleep(1e9);  // thinks until called off
        return calledOff(script);
    }
    // The delay also counts from the request's start, so a delay of 1.0 after a snapshot at 0.6
    // waits only 0.4 more.
    if (!cancel.sleep(std::max(0.0, script.delay - elapsed)) || cancel.cancelled()) return calledOff(script);
    // The error is checked only after the delay, so an erroring script still streams its snapshots
    // before it fails.
    if (script.error) return failure(script, *script.error);
    // The answer is sent only when it is non-empty and differs from the last snapshot: with a last
    // snapshot of "Hel" and an answer of "Hello", "Hello" goes out; an answer equal to it is not
    // repeated.
    if (onSnapshot && (last.empty() || last != script.answer) && !script.answer.empty()) {
        (*onSnapshot)(script.answer);
        last = script.answer;
    }
    LanguageModel::Reply reply;
    reply.kind = LanguageModel::Reply::Kind::answered;
    // A stream with an empty answer replies with its last snapshot; respond replies with the empty
    // answer itself.
    reply.text = onSnapshot && script.answer.empty() ? last : script.answer;
    return reply;
}

LanguageModel::Reply logged(LanguageModel::Reply reply) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.outcomes.push_back(word(reply.kind));
    return reply;
}

}  // namespace

LanguageModel::Reply LanguageModel::Session::respond(const std::string& prompt, const Options& options,
                                                     const Cancellation& cancel) const {
    return logged(answer(Request{instructions_, prompt, options}, cancel, nullptr));
}

LanguageModel::Reply LanguageModel::Session::stream(const std::string& prompt, const Options& options,
                                                    const std::function<void(const std::string&)>& onSnapshot,
                                                    const Cancellation& cancel) const {
    return logged(answer(Request{instructions_, prompt, options}, cancel, &onSnapshot));
}

void LanguageModel::installResponder(std::function<Script(const Request&)> responder) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.responder = std::move(responder);
}

void LanguageModel::setUnavailable(std::string reason) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.responder = nullptr;
    // An empty reason restores the fixed one, so the model never reports itself unavailable with
    // an empty reason.
    s.reason = reason.empty() ? unavailableReason : std::move(reason);
}

void LanguageModel::reset() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.responder = nullptr;
    s.reason = unavailableReason;
    s.requests.clear();
    s.outcomes.clear();
}

std::vector<LanguageModel::Request> LanguageModel::requests() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.requests;
}

std::vector<std::string> LanguageModel::outcomes() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.outcomes;
}

}  // namespace platform
