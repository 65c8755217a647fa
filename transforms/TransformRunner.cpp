/*
 * Runs one transform against the front app's selection and remembers the last applied pair, so
 * that running again on its own output works from the earlier source. `run` first checks that the
 * transform can run and is configured, then reads the selection and picks the source through
 * `sourceFor`. It produces text through either `produceByImprove` or `produceByOwnKey`, reads the
 * selection a second time, and only then replaces it and records the pair with `_setLastRun`. The
 * pair lives in one mutex-guarded static that every caller shares. `runOnWorker` wraps `run` in a
 * detached task and posts the outcome back to the main loop.
 */
#include "transforms/TransformRunner.h"

#include "core/Stats.h"
#include "delivery/Selection.h"
#include "delivery/TypeAssistPrefs.h"
#include "format/UnicodeText.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "polish/Polish.h"
#include "polish/ProviderCall.h"
#include "polish/ServedPolish.h"
#include "typing/TypeAssistBrain.h"

#include <mutex>

namespace murmelo::TransformRunner {

namespace {

// Two runs may be in flight at once (one per key press); the remembered pair is shared by both.
struct Memory {
    // One mutex guards both fields, so a reader never sees one run's original paired with another
    // run's result.
    std::mutex lock;
    std::optional<std::string> original;
    std::optional<std::string> result;
};
// As a function-local static, it is built on first use (thread-safe since C++11) and lives for the
// whole program.
Memory& memory() {
    static Memory m;
    return m;
}

std::string trimmed(std::string_view s) { return unicode_text::trimWhitespace(s); }

// Uses the transform's blocked reason when it has one, and otherwise the generic nothing-to-do
// line.
Outcome notRunnable(const Transform& transform) {
    return Outcome::of(Outcome::Kind::notRunnable, transform.blockedReason().value_or(nothingToDoLine));
}

}  // namespace

bool usesImprove(const Transform& transform) { return transform.id == Transform::polishID; }

std::string sourceFor(const std::string& selection) {
    auto& m = memory();
    std::lock_guard<std::mutex> held(m.lock);
    const std::string s = trimmed(selection);
    // Suppose the last run turned "teh cat" into "The cat.". A selection of "  The cat.\n" trims
    // to "The cat." and matches, so this run works from "teh cat" again instead of its own output.
    // An empty trimmed selection never matches.
    if (m.original && m.result && !s.empty() && trimmed(*m.result) == s) return *m.original;
    // Any other selection ends the memory, so a later selection that happens to equal an older
    // result is not rewritten from a stale source.
    m.original.reset();
    m.result.reset();
    return selection;
}

void forgetLastRun() { _setLastRun(std::nullopt, std::nullopt); }

// Sets both fields under one lock; passing none for both is how `forgetLastRun` clears the memory.
void _setLastRun(const std::optional<std::string>& original, const std::optional<std::string>& result) {
    auto& m = memory();
    std::lock_guard<std::mutex> held(m.lock);
    m.original = original;
    m.result = result;
}

std::pair<std::optional<std::string>, std::optional<std::string>> lastRun() {
    auto& m = memory();
    std::lock_guard<std::mutex> held(m.lock);
    return {m.original, m.result};
}

std::string seatsLine(const Seats::Failure& failure) {
    // Only the signed-out line differs from served polish's plain lines: it names where in Settings the
    // account is signed in to.
    if (failure.kind == Seats::Failure::Kind::signedOut)
        return "Polish needs your AI plans. Sign in to your Norvane account under Settings, Account. "
               "Your text is unchanged.";
    return ServedPolish::plainSeatsLine(failure);
}

Produced produceByImprove(const std::string& source) {
    const auto answer = ServedPolish::improve(source, TypeAssistPrefs::style(), std::nullopt, std::nullopt);
    if (const auto* refusal = std::get_if<ServedPolish::Refusal>(&answer))
        return {Outcome::of(Outcome::Kind::seatsUnavailable, refusal->line), std::nullopt};
    // The served text is tidied first, and `offerable` judges the tidied text against the source;
    // a rejected text becomes a refused outcome with no text.
    const std::string t = TypeAssistBrain::tidy(std::get<ServedPolish::Answer>(answer).text);
    if (!TypeAssistBrain::offerable(t, source)) return {Outcome::of(Outcome::Kind::refused), std::nullopt};
    return {Outcome::of(Outcome::Kind::applied), t};
}

Produced produceByOwnKey(const Transform& transform, const std::string& source,
                         const std::optional<std::string>& instruction) {
    std::optional<std::string> prompt;
    if (instruction)
        // A spoken edit is an instruction too: it carries the same safety clauses as every other.
        prompt = "Edit the person's text the way they ask, and reply with only the edited text. What they want: " +
                 *instruction + "\n" + Transform::safetyClauses;
    else
        prompt = transform.instruction();
    // With no spoken instruction and no instruction from the transform there is nothing to send,
    // so the blocked reason is returned.
    if (!prompt) return {notRunnable(transform), std::nullopt};
    const auto cfg = Polish::config();
    // Checked here as well as in `run`, because `produce` calls this directly without the earlier
    // check.
    if (!cfg) return {Outcome::of(Outcome::Kind::notConfigured), std::nullopt};
    auto request = Polish::buildRequest(source, *cfg, ownKeyTimeout, *prompt);
    if (!request) return {Outcome::of(Outcome::Kind::refused), std::nullopt};
    // Sent once; the key rides in a header, so the call never follows a redirect.
    const auto result = ProviderCall::send(std::move(*request), platform::Cancellation());
    // Anything other than an answered call with status 200 is refused; there is no retry.
    if (!result.answered() || result.response.status != 200) return {Outcome::of(Outcome::Kind::refused), std::nullopt};
    const auto text = Polish::extractText(result.response.body, cfg->provider);
    if (!text) return {Outcome::of(Outcome::Kind::refused), std::nullopt};
    // The acceptance check sees the trimmed, dash-stripped text, so what gets written is exactly
    // what was checked.
    const std::string output = Polish::stripDashes(trimmed(*text));
    if (!transform.accepts(output, source)) return {Outcome::of(Outcome::Kind::refused), std::nullopt};
    return {Outcome::of(Outcome::Kind::applied), output};
}

Produced produce(const Transform& transform, const std::string& source) {
    return usesImprove(transform) ? produceByImprove(source) : produceByOwnKey(transform, source, std::nullopt);
}

Outcome run(const Transform& transform) {
    const bool improve = usesImprove(transform);
    if (!improve) {
        // Checked before the selection is read, so a transform that cannot run never touches the
        // front app.
        if (!transform.instruction()) return notRunnable(transform);
        if (!Polish::config()) return Outcome::of(Outcome::Kind::notConfigured);
    }
    const auto first = Selection::spot();
    if (!first) return Outcome::of(Outcome::Kind::nothingSelected);
    const std::string source = sourceFor(first->text);
    auto [outcome, text] = improve ? produceByImprove(source) : produceByOwnKey(transform, source, std::nullopt);
    if (outcome.kind != Outcome::Kind::applied) return outcome;
    // This is the second read: if the selection changed while the call ran, nothing is written and
    // the remembered pair stays.
    if (!Selection::unchanged(*first, Selection::spot())) return Outcome::of(Outcome::Kind::textChanged);
    // Nothing reached the field (no front app, delivery gave up): the text is as it was, so the run is
    // refused and the remembered pair stays.
    if (!Selection::replace(*text)) return Outcome::of(Outcome::Kind::refused);
    // Recorded only after a successful replace. The stored source is the one actually sent, which
    // for a repeat run is the earlier original.
    _setLastRun(source, *text);
    Stats::record("transform.applied");
    return outcome;
}

void runOnWorker(const Transform& transform, std::function<void(Outcome)> done) {
    platform::Task::detached([transform, done = std::move(done)] {
        // Starts as refused, so an exception thrown from `run` is reported as refused instead of
        // escaping the task.
        Outcome outcome = Outcome::of(Outcome::Kind::refused);
        try {
            outcome = run(transform);
        } catch (...) {
        }
        // Both `done` and the outcome are captured by copy; a null `done` is skipped on the main
        // loop.
        platform::RunLoop::main().post([done, outcome] {
            if (done) done(outcome);
        });
    });
}

}  // namespace murmelo::TransformRunner
