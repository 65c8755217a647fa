// The text transforms' part of the launch: their Option-digit keys hand the session's run-transform
// operation the pressed transform; the session's run reaches the runner; the key-down selection is
// read through the one selection reader; and served polish borrows the built-in Polish transform for
// its own-key fallback and the runner's lines for a failure of the AI plans (polish cannot link the
// transforms).
#include "app/LaunchNeighbours.h"
#include "app/ServiceWiring.h"

#include "delivery/Selection.h"
#include "polish/ServedPolish.h"
#include "session/SessionHooks.h"
#include "session/TakeHooks.h"
#include "transforms/TransformHotkeys.h"
#include "transforms/TransformRunner.h"
#include "transforms/TransformStore.h"

namespace murmelo {

namespace {

// The stored form of a transform (the person may have edited Polish's rules), else the shipped one.
std::optional<Transform> transformWithID(const std::string& id) {
    for (auto& t : TransformStore::load())
        if (t.id == id) return t;
    return std::nullopt;
}

SessionHooks::TransformOutcome sessionOutcome(const TransformRunner::Outcome& o) {
    using K = TransformRunner::Outcome::Kind;
    using S = SessionHooks::TransformOutcome::Kind;
    S kind = S::refused;
    switch (o.kind) {
        case K::notRunnable: kind = S::notRunnable; break;
        case K::seatsUnavailable: kind = S::seatsUnavailable; break;
        case K::applied: kind = S::applied; break;
        case K::nothingSelected: kind = S::nothingSelected; break;
        case K::notConfigured: kind = S::notConfigured; break;
        case K::refused: kind = S::refused; break;
        case K::textChanged: kind = S::textChanged; break;
    }
    return {kind, o.line};
}

}  // namespace

void wireTransforms() {
    LaunchNeighbours::transformHotkeys = [](std::function<void(const std::string&, const std::string&)> onFire) {
        auto& keys = TransformHotkeys::shared();
        keys.onFire = [onFire](const Transform& t) {
            if (onFire) onFire(t.name, t.id);
        };
        keys.reload(TransformStore::load());
    };
    LaunchNeighbours::transformHotkeysStop = [] { TransformHotkeys::shared().stop(); };
    SessionHooks::transformRun = [](const SessionHooks::TransformRef& ref,
                                    std::function<void(SessionHooks::TransformOutcome)> done) {
        const auto transform = transformWithID(ref.id);
        if (!transform) {
            // Removed from the file since its key was registered: nothing to run, nothing touched.
            if (done) done({SessionHooks::TransformOutcome::Kind::refused, {}});
            return;
        }
        TransformRunner::runOnWorker(*transform, [done](TransformRunner::Outcome o) {
            if (done) done(sessionOutcome(o));
        });
    };
    TakeHooks::selectionSpot = []() -> std::optional<TakeHooks::SelectionSpot> {
        auto spot = Selection::spot();
        if (!spot) return std::nullopt;
        return TakeHooks::SelectionSpot{std::move(spot->text)};
    };
    ServedPolish::builtIns = [] {
        std::vector<ServedPolish::BuiltIn> out;
        for (const auto& t : Transform::builtIns()) out.push_back({t.id, TransformRunner::usesImprove(t)});
        return out;
    };
    ServedPolish::produceByOwnKey = [](const ServedPolish::BuiltIn& builtIn, const std::string& source,
                                       const std::optional<std::string>& instruction) -> std::optional<std::string> {
        const auto transform = transformWithID(builtIn.id);
        if (!transform) return std::nullopt;
        auto [outcome, text] = TransformRunner::produceByOwnKey(*transform, source, instruction);
        if (outcome.kind != TransformRunner::Outcome::Kind::applied) return std::nullopt;
        return text;
    };
    ServedPolish::seatsLine = [](const Seats::Failure& failure) { return TransformRunner::seatsLine(failure); };
}

}  // namespace murmelo
