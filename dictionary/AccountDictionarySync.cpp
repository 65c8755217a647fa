// Account dictionary rounds: the state lives on the main loop; only the exchange runs elsewhere, and it
// touches nothing here but the box of the configuration it hands back.
#include "dictionary/AccountDictionarySync.h"

#include "account/NorvanePro.h"
#include "core/Stats.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <iostream>
#include <memory>
#include <mutex>

namespace murmelo {

namespace {

// The round state, kept only on the main loop. `running` marks a round under way, and `again`
// records that another round was asked for during it. `answering` holds the callers the current
// round will answer, while `waitingForNext` holds those who arrived too late for it. `heldInARow`
// counts consecutive held rounds, and `pending` is the timer `soon` scheduled.
struct State {
    std::optional<DictionarySync::Result> lastResult;
    std::optional<double> lastSynced;
    bool running = false;
    bool again = false;
    std::vector<AccountDictionarySync::Waiter> waitingForNext;
    std::vector<AccountDictionarySync::Waiter> answering;
    int heldInARow = 0;
    std::optional<platform::RunLoop::TimerId> pending;
    uint64_t generation = 0;  // a reset outdates the finish of a round begun before it
};

// One state for the process. Every function that touches it runs on the main loop, so it carries
// no lock.
State& state() {
    static State s;
    return s;
}

// What the exchange gave `apply`, written on the exchange's thread and read after it ended.
struct AppliedBox {
    std::mutex lock;
    std::optional<FormatterConfig> config;
};

// Runs on the main loop once a round's exchange is over. It drops stale rounds, reads what the
// exchange applied, and saves the configuration and base. It then records the result, posts
// notifications, answers or requeues the waiting callers, and starts a follow-up round when one
// was asked for.
void finish(uint64_t generation, const FormatterConfig& local, DictionarySync::Result result,
            std::optional<DictionarySync::Blob> newBase, const std::shared_ptr<AppliedBox>& box) {
    State& s = state();
    if (generation != s.generation) return;
    std::optional<FormatterConfig> applied;
    {
        std::lock_guard<std::mutex> hold(box->lock);
        applied = box->config;
    }
    bool completed = false, held = false;
    // A synced result with no new base is how `sync` reports that the file changed before the
    // push. The round is then held rather than completed.
    if (result.kind == DictionarySync::Result::Kind::synced) {
        if (!newBase) {
            held = true;
        } else {
            // "Still equal to what the round read" and the save happen under one hold of the
            // configuration's lock, so an edit landing between them is never written over.
            bool stillLocal = false;
            const Formatter::Outcome saved = Formatter::updateTelling([&](FormatterConfig& now) {
                stillLocal = DictionarySync::equal(now, local);
                if (!stillLocal || !applied) return false;
                now = *applied;
                return true;
            });
            if (!saved.readable) {
                result = DictionarySync::Result::failed(AccountDictionarySync::unreadableReason);
            } else if (!stillLocal) {
                held = true;
            } else if (applied && !saved.saved) {
                // The old base stays: with the new one, the account's additions would read as removed here.
                result = DictionarySync::Result::failed(AccountDictionarySync::saveFailedReason);
            } else {
                // The base is written only after the configuration was saved, or when there was
                // nothing to apply. This keeps the agreed copy in step with the file on disk.
                AccountDictionarySync::saveBase(*newBase);
                s.lastSynced = platform::Clock::now();
                Stats::record("dictionary.synced");
                completed = true;
            }
        }
        // A held round asks for another, which starts at the end of this function.
        if (held) s.again = true;
    }
    s.lastResult = result;
    s.running = false;

    auto& center = platform::NotificationCenter::defaultCenter();
    // The configuration-changed notice goes out only when the merged configuration was written,
    // tagged `fromAccount` as its source.
    if (completed && applied)
        center.post(Formatter::configChangedNotification, std::string(AccountDictionarySync::fromAccount));
    center.post(AccountDictionarySync::changed);

    // The current round's callers are taken out first, so that callbacks or a new `run` can refill
    // the queues without mixing with them.
    std::vector<AccountDictionarySync::Waiter> callers;
    callers.swap(s.answering);
    std::optional<AccountRound> answer;
    if (completed) {
        answer = AccountRound::fresh();
    } else if (result.kind == DictionarySync::Result::Kind::failed) {
        answer = AccountRound::unavailable(result.reason);
    } else if (result.kind == DictionarySync::Result::Kind::signedOut) {
        answer = AccountRound::unavailable(AccountDictionarySync::signedOutReason);
    } else if (++s.heldInARow < AccountDictionarySync::heldLimit) {
        // Held: they wait for the next round, ahead of any that arrived during this one.
        callers.insert(callers.end(), s.waitingForNext.begin(), s.waitingForNext.end());
        s.waitingForNext = std::move(callers);
        callers.clear();
    } else {
        answer = AccountRound::unavailable(AccountDictionarySync::editingReason);
    }
    // Any answer ends the run of held rounds.
    if (answer) s.heldInARow = 0;
    if (answer)
        for (const auto& c : callers) c(*answer);

    // The answer callbacks above may have reset the state, so the generation is checked again
    // before starting the follow-up round.
    if (s.again && s.generation == generation) {
        s.again = false;
        AccountDictionarySync::run();
    }
}

}  // namespace

std::string AccountDictionarySync::baseURL() {
    return platform::Paths::join(platform::Paths::parent(Formatter::configURL()), "formatting-synced.json");
}

std::optional<DictionarySync::Result> AccountDictionarySync::lastResult() { return state().lastResult; }
std::optional<double> AccountDictionarySync::lastSynced() { return state().lastSynced; }
bool AccountDictionarySync::running() { return state().running; }

// Starts a round, or only marks `again` if one is already running. Callers queued before the start
// move into `answering`, so this round is the one that answers them.
void AccountDictionarySync::run() {
    State& s = state();
    if (s.running) {
        s.again = true;
        return;
    }
    s.running = true;
    s.answering = std::move(s.waitingForNext);
    s.waitingForNext.clear();

    const uint64_t generation = s.generation;
    // The read happens here on the main loop. The exchange later compares against this same copy,
    // through `local`, to notice edits made during the round.
    const Formatter::Loaded read = Formatter::loadTelling();
    // `finish` is posted rather than called, so even this round ends on a later turn of the main
    // loop like any other.
    if (read.state == Formatter::FileState::unreadable) {
        // An unreadable file is not an empty dictionary: merging it would send removals for everything.
        platform::RunLoop::main().post([generation, local = read.config] {
            finish(generation, local, DictionarySync::Result::failed(unreadableReason), std::nullopt,
                   std::make_shared<AppliedBox>());
        });
        return;
    }
    const FormatterConfig local = read.config;
    const std::optional<DictionarySync::Blob> base = loadBase();
    const std::optional<std::string> token = NorvanePro::syncToken();
    const std::string hub = NorvanePro::hub();
    auto box = std::make_shared<AppliedBox>();
    // The task gets copies of everything it needs. The box is the only thing it shares with the
    // main loop.
    platform::Task::detached([generation, local, base, token, hub, box] {
        auto [result, newBase] = DictionarySync::sync(
            local, base, token, hub,
            [box](const FormatterConfig& merged) {
                std::lock_guard<std::mutex> hold(box->lock);
                box->config = merged;
            },
            [local] {
                const Formatter::Loaded now = Formatter::loadTelling();
                return now.state != Formatter::FileState::unreadable && DictionarySync::equal(now.config, local);
            });
        platform::RunLoop::main().post([generation, local, result = std::move(result), newBase = std::move(newBase), box] {
            finish(generation, local, result, newBase, box);
        });
    });
}

// Debounces requests: each call cancels the pending timer and schedules a new one `soonDelay`
// later, so a burst of calls leads to one `run`.
void AccountDictionarySync::soon() {
    State& s = state();
    if (s.pending) platform::RunLoop::main().cancel(*s.pending);
    s.pending = platform::RunLoop::main().postAfter(soonDelay, [] {
        state().pending.reset();
        run();
    });
}

// Without a usable token the caller is answered `noAccount` at once. Otherwise the caller waits
// for the next round, which starts now or follows the running one.
void AccountDictionarySync::roundNow(Waiter callback) {
    const auto token = NorvanePro::syncToken();
    if (!token || token->empty()) {
        callback(AccountRound::noAccount());
        return;
    }
    State& s = state();
    s.waitingForNext.push_back(std::move(callback));
    if (s.running) s.again = true;
    else run();
}

// A missing file gives nothing; a file that does not decode gives whatever `decode` returns for
// it.
std::optional<DictionarySync::Blob> AccountDictionarySync::loadBase() {
    const auto bytes = platform::Files::read(baseURL());
    if (!bytes) return std::nullopt;
    return DictionarySync::decoder.decode(*bytes);
}

void AccountDictionarySync::saveBase(const DictionarySync::Blob& base) {
    const auto text = DictionarySync::encoder.encode(base);
    if (!text) return;
    // The owner-only mode is set again only after a successful write.
    if (platform::Files::atomicWrite(baseURL(), *text, 0600)) platform::Files::setMode(baseURL(), 0600);
}

// Returns the pane's text and whether the sign-in action should be offered.
std::pair<std::string, bool> AccountDictionarySync::status() {
    const State& s = state();
    if (!NorvanePro::signedIn()) return {"Sign in to Norvane to share your dictionary with your iPhone", true};
    // Until a round completes there is no time to show, held rounds included.
    if (!s.lastResult) return {"Syncing your dictionary with your iPhone…", false};
    switch (s.lastResult->kind) {
    case DictionarySync::Result::Kind::signedOut:
        return {"Sign in again to share your dictionary with your iPhone", true};
    case DictionarySync::Result::Kind::failed:
        return {"Your dictionary will sync with your iPhone when the connection is back", false};
    case DictionarySync::Result::Kind::synced: break;
    }
    // A synced result can stand without a time, for example when every round so far was held.
    if (!s.lastSynced) return {"Syncing your dictionary with your iPhone…", false};
    // Short time style from ICU in its default locale. `lastSynced` in seconds is scaled to the
    // milliseconds `UDate` expects; if no formatter is made, the time stays empty.
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
    std::string time;
    if (f) {
        icu::UnicodeString out;
        f->format(UDate(*s.lastSynced * 1000.0), out);
        out.toUTF8String(time);
    }
    return {"Same dictionary on your iPhone. Synced " + time, false};
}

bool AccountDictionarySync::selftest() {
    const auto failed = DictionarySync::selftest();
    for (const auto& name : failed) std::cout << "FAIL dictionary-sync/" << name << "\n";
    if (failed.empty())
        std::cout << "PASS dictionary-sync: the three-way merge keeps both sides' additions and honors deletes\n";
    std::cout.flush();
    return failed.empty();
}

// Cancels the timer and bumps the generation past the old one, so any exchange still in flight
// finishes without touching the fresh state.
void AccountDictionarySync::resetForTests() {
    State& s = state();
    if (s.pending) platform::RunLoop::main().cancel(*s.pending);
    const uint64_t generation = s.generation + 1;
    s = State();
    s.generation = generation;
}

}  // namespace murmelo
