/*
 * Keeps a process-wide list of dragging sessions and a log of drops behind one mutex. begin
 * appends a numbered session; dropLatest marks the newest undropped one, asks its source for an
 * operation mask and logs the result; reset empties both lists.
 */
#include "platform/DraggingSession.h"

#include <mutex>
#include <optional>

namespace platform::DraggingSessions {

namespace {
struct State {
    std::vector<Session> sessions;
    std::vector<Drop> drops;
};
std::mutex& mu() {
    static std::mutex m;
    return m;
}
State& st() {
    static State s;
    return s;
}
}  // namespace

int begin(std::vector<Pasteboard::Item> items, DragImage image, const MouseEvent& event, DraggingSource& source) {
    std::lock_guard<std::mutex> g(mu());
    Session s;
    // Numbers are list position plus one, so they start at 1 and restart at 1 after reset.
    s.number = static_cast<int>(st().sessions.size()) + 1;
    s.items = std::move(items);
    s.image = std::move(image);
    s.event = event;
    s.source = &source;
    st().sessions.push_back(std::move(s));
    return st().sessions.back().number;
}

std::vector<Session> sessions() {
    std::lock_guard<std::mutex> g(mu());
    return st().sessions;
}

std::optional<Drop> dropLatest(Target target) {
    std::unique_lock<std::mutex> g(mu());
    for (auto it = st().sessions.rbegin(); it != st().sessions.rend(); ++it) {
        if (it->dropped) continue;
        // Marked before unlocking, so a concurrent drop cannot take the same session.
        it->dropped = true;
        DraggingSource* source = it->source;
        const auto items = it->items;
        // The mutex is not recursive; releasing it while the source answers lets operationMask
        // call back into this module.
        g.unlock();
        // Only ownWindow counts as inside the application; the settings list and Finder ask for
        // the outside mask.
        Drop drop{target, source ? source->operationMask(target != Target::ownWindow) : DragOperation::none, {}};
        if (drop.operation != DragOperation::none) drop.received = items;
        g.lock();
        st().drops.push_back(drop);
        return drop;
    }
    return std::nullopt;
}

std::vector<Drop> drops() {
    std::lock_guard<std::mutex> g(mu());
    return st().drops;
}

void reset() {
    std::lock_guard<std::mutex> g(mu());
    st() = State{};
}

}  // namespace platform::DraggingSessions
