/*
 * Keeps the declared services, the provider, the refresh count, the last pasteboard and an
 * invocation counter in one mutex-guarded state. `invoke` reads the declaration, provider and
 * counter under the lock, then checks each condition in turn, returning the matching answer string
 * at the first that fails. Only when every check passes does it fill a fresh numbered pasteboard,
 * record it as the last, and call the handler outside the lock. `reset` restores the bundle's
 * declaration and clears everything else except the invocation counter.
 */
#include "platform/Services.h"

#include <algorithm>
#include <mutex>

namespace platform::Services {

namespace {

// What the bundle's information list declares: the one service the settings pane tells the person
// to pick after right-clicking selected text.
std::vector<Declaration> bundleServices() {
    return {{"Improve with Murmelo", "improveText", {Pasteboard::typeString}}};
}

struct State {
    std::mutex lock;
    std::shared_ptr<Provider> provider;
    std::vector<Declaration> declared = bundleServices();
    int updates = 0;
    std::shared_ptr<Pasteboard> last;
    // Left alone by `reset`, so pasteboard names keep counting up for the whole process.
    int invocations = 0;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void setServicesProvider(std::shared_ptr<Provider> provider) {
    std::lock_guard<std::mutex> g(state().lock);
    state().provider = std::move(provider);
}

std::shared_ptr<Provider> servicesProvider() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().provider;
}

void updateDynamicServices() {
    std::lock_guard<std::mutex> g(state().lock);
    ++state().updates;
}

std::vector<Declaration> declared() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().declared;
}

void setDeclared(std::vector<Declaration> services) {
    std::lock_guard<std::mutex> g(state().lock);
    state().declared = std::move(services);
}

int updateCount() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().updates;
}

std::string invoke(const std::string& menuItem, const std::optional<std::string>& text,
                   const std::optional<std::string>& userData) {
    std::optional<Declaration> service;
    std::shared_ptr<Provider> provider;
    int n = 0;
    {
        std::lock_guard<std::mutex> g(state().lock);
        // When several declarations share a title, the last one wins.
        for (const auto& d : state().declared)
            if (d.menuItem == menuItem) service = d;
        provider = state().provider;
        // Counted before any check, so a failed invocation still uses up a number.
        n = ++state().invocations;
    }
    if (!service) return "no service";
    // With no text the send-type check is skipped.
    if (text && std::find(service->sendTypes.begin(), service->sendTypes.end(), Pasteboard::typeString) ==
                    service->sendTypes.end())
        return "not sent";
    if (!provider) return "no provider";
    // A message of "improveText" looks up "improveText:userData:error:"; the first handler with
    // that selector is used.
    const std::string selector = service->message + ":userData:error:";
    const auto it = std::find_if(provider->handlers.begin(), provider->handlers.end(),
                                 [&](const auto& h) { return h.first == selector; });
    if (it == provider->handlers.end() || !it->second) return "no provider";
    // The n-th invocation gets a pasteboard whose name ends in "-n", emptied before use.
    auto pasteboard = Pasteboard::named("murmelo-services-" + std::to_string(n));
    pasteboard->clearContents();
    if (text) pasteboard->setString(*text);
    {
        std::lock_guard<std::mutex> g(state().lock);
        // Recorded only when a handler is about to run; a failed invocation leaves the previous
        // pasteboard in place.
        state().last = pasteboard;
    }
    std::optional<std::string> error;
    // Called outside the lock, so the handler may call back into these functions without
    // deadlocking. The local `provider` copy keeps the handler alive even if the provider is
    // replaced meanwhile.
    it->second(*pasteboard, userData, &error);
    return error.value_or("");
}

std::shared_ptr<Pasteboard> lastPasteboard() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().last;
}

void reset() {
    std::lock_guard<std::mutex> g(state().lock);
    state().provider.reset();
    state().declared = bundleServices();
    state().updates = 0;
    state().last.reset();
}

}  // namespace platform::Services
