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
    return "failed";
}

}  // namespace

LanguageModel::Availability LanguageModel::availability() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (s.responder) return {true, ""};
    return {false, s.reason};
}

LanguageModel::Session::Session(std::string instructions) : instructions_(std::move(instructions)) {}

LanguageModel::Reply LanguageModel::Session::respond(const std::string& prompt, const Options& options,
                                                     const Cancellation& cancel) const {
    auto& s = state();
    const Request request{instructions_, prompt, options};
    std::function<Script(const Request&)> responder;
    std::string reason;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        s.requests.push_back(request);
        responder = s.responder;
        reason = s.reason;
    }
    Reply reply;
    if (!responder) {
        reply.kind = Reply::Kind::failed;
        reply.error = reason;
    } else {
        const Script script = responder(request);
        bool waited = false;
        if (script.never)
            cancel.sleep(1e9);  // thinks until called off
        else
            waited = cancel.sleep(script.delay);
        if (!waited || cancel.cancelled()) {
            reply.kind = Reply::Kind::cancelled;
        } else if (script.error) {
            reply.kind = Reply::Kind::failed;
            reply.error = *script.error;
        } else {
            reply.kind = Reply::Kind::answered;
            reply.text = script.answer;
        }
    }
    std::lock_guard<std::mutex> g(s.mutex);
    s.outcomes.push_back(word(reply.kind));
    return reply;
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
