/*
 * Keeps the link between the account sign-in and the person's AI-plans access, and reports it as a
 * State whose every change posts the changed notice. A process-wide Backend, replaceable at any
 * time, answers isConnected and refresh for the rest of the program. refreshLink either confirms a
 * recent stored access through whoami or links afresh through link, each on a detached task whose
 * answer is posted back to the main run loop. Each refresh or sign-out bumps generation_ and sets
 * the previous task_ flag, so only the newest refresh lands, and answers arriving after
 * destruction find self_ gone. A stored access is tied to its account by the token's fingerprint.
 */
#include "speech/DirUvoreVovi.h"

#include <mutex>

#include "account/NorvanePro.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

namespace murmelo {

namespace {
// The mutex and the slot are heap-allocated and never deleted, so they stay usable during static
// destruction.
std::mutex& lock() {
    static auto* m = new std::mutex;
    return *m;
}
std::optional<DirUvoreVovi::Backend>& installed() {
    static auto* b = new std::optional<DirUvoreVovi::Backend>;
    return *b;
}
}  // namespace

// The connected line names the email only when one is known.
std::string DirUvoreVovi::State::line() const {
    switch (kind) {
        case Kind::connected:
            return email.empty() ? "Connected to your AI plans."
                                 : "Connected to your AI plans, signed in with " + email + ".";
        case Kind::signedOut:
            return "Sign in to your Norvane account in the account card above to turn this on.";
        case Kind::checking: return "Connecting to your AI plans…";
        case Kind::notSetUp: return "This account has no AI plans connected yet.";
        case Kind::unreachable: return "Your AI plans did not answer just now. Murmelo tries again by itself.";
    }
    return {};
}

DirUvoreVovi::Link DirUvoreVovi::Link::real() {
    Link l;
    l.signedIn = [] { return NorvanePro::signedIn(); };
    l.token = [] { return NorvanePro::token(); };
    l.access = [] { return Seats::access(); };
    l.save = [](const std::optional<SeatsAccess>& a) { Seats::save(a); };
    l.defaultURL = [] { return Seats::defaultURL(); };
    l.whoami = [](const SeatsAccess& a) { return Seats::whoami(a); };
    l.link = [](const std::string& url, const std::string& token) { return Seats::link(url, token); };
    return l;
}

DirUvoreVovi& DirUvoreVovi::shared() {
    static auto* link = new DirUvoreVovi(Link::real());
    return *link;
}

// Tasks hold weak references to self_, which dies with this object, so a late answer finds nothing
// to call. The initial state trusts the stored access unverified: connected with its email when
// one is stored, signed out otherwise.
DirUvoreVovi::DirUvoreVovi(Link link) : link_(std::move(link)), self_(std::make_shared<DirUvoreVovi*>(this)) {
    const auto stored = link_.access();
    state_ = stored ? State::connected(stored->email) : State::of(State::Kind::signedOut);
}

// Setting the running refresh's flag drops its answer when it arrives.
DirUvoreVovi::~DirUvoreVovi() {
    if (task_) *task_ = true;
}

std::string DirUvoreVovi::fingerprint(std::string_view accountToken) {
    const auto digest = platform::Crypto::sha256(accountToken);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Returns a copy so callers run it without the lock. With nothing installed, the empty Backend's
// functions are unset, so isConnected gives false and refresh does nothing.
DirUvoreVovi::Backend DirUvoreVovi::backend() {
    std::lock_guard g(lock());
    return installed().value_or(Backend{});
}

bool DirUvoreVovi::isConnected() const {
    auto b = backend();
    return b.isConnected && b.isConnected();
}

void DirUvoreVovi::refresh() {
    auto b = backend();
    if (b.refresh) b.refresh();
}

void DirUvoreVovi::setBackend(std::optional<Backend> backend) {
    {
        std::lock_guard g(lock());
        installed() = std::move(backend);
    }
    // The notice is posted after the lock is released.
    post();
}

bool DirUvoreVovi::hasBackend() {
    std::lock_guard g(lock());
    return installed().has_value();
}

void DirUvoreVovi::post() { platform::NotificationCenter::defaultCenter().post(changed); }

void DirUvoreVovi::setState(State next) {
    // States compare equal on kind, and on email only when connected, so an equal state posts
    // nothing.
    if (next == state_) return;
    state_ = std::move(next);
    post();
}

// This is true only while connected and confirmed, the stored access belongs to the confirmed
// fingerprint, and the current token still hashes to it. Signing into another account makes it
// false before any refresh runs.
bool DirUvoreVovi::linked() const {
    if (state_.kind != State::Kind::connected || !confirmedFor_) return false;
    const auto stored = link_.access();
    if (!stored || !stored->account || *stored->account != *confirmedFor_) return false;
    const auto token = link_.token();
    return token && !token->empty() && fingerprint(*token) == *confirmedFor_;
}

// Cancels any refresh, forgets the confirmation and erases the stored access before showing signed
// out.
void DirUvoreVovi::signedOut() {
    confirmedFor_.reset();
    ++generation_;
    if (task_) *task_ = true;
    task_.reset();
    link_.save(std::nullopt);
    setState(State::of(State::Kind::signedOut));
}

void DirUvoreVovi::refreshLink() {
    const auto token = link_.signedIn() ? link_.token() : std::nullopt;
    if (!token || token->empty()) {
        signedOut();
        return;
    }
    // The new generation and a fresh cancel flag make any earlier refresh's answer land nowhere.
    const uint64_t generation = ++generation_;
    if (task_) *task_ = true;
    task_ = std::make_shared<bool>(false);
    const std::string fp = fingerprint(*token);
    auto access = link_.access();
    if (access && access->account && *access->account != fp) {
        // Linked for another account: it must not serve this one.
        link_.save(std::nullopt);
        access.reset();
    }
    // Checking is shown only without a stored access; with one, the current line stays while it is
    // confirmed.
    if (!access) setState(State::of(State::Kind::checking));

    // A stored access for this fingerprint that is younger than renewAfter is only confirmed;
    // anything else is linked afresh.
    const bool confirm = access && access->account == fp && platform::Clock::now() - access->at < renewAfter;
    if (!confirm) {
        startLink(generation, fp, *token, access);
        return;
    }
    std::weak_ptr<DirUvoreVovi*> weak = self_;
    auto cancelled = task_;
    auto whoami = link_.whoami;
    platform::Task::detached([weak, cancelled, whoami, access, fp, generation, token = *token] {
        auto answer = whoami(*access);
        platform::RunLoop::main().post([weak, cancelled, answer, access, fp, generation, token] {
            auto self = weak.lock();
            if (!self || *cancelled) return;
            (*self)->confirmed(generation, fp, answer, access, token);
        });
    });
}

// Answers from an older generation are ignored. An email confirms the fingerprint and connects. A
// signed-out failure retries as a fresh link, while not being on the list erases the access and
// shows not set up. Any other failure shows unreachable and keeps the stored access.
void DirUvoreVovi::confirmed(uint64_t generation, const std::string& fp,
                             std::variant<std::string, Seats::Failure> answer, std::optional<SeatsAccess> access,
                             const std::string& token) {
    if (generation != generation_) return;
    if (auto* email = std::get_if<std::string>(&answer)) {
        confirmedFor_ = fp;
        const State next = State::connected(*email);
        if (next == state_) post();  // isConnected may have changed though the line did not
        setState(next);
        return;
    }
    const auto failure = std::get<Seats::Failure>(answer);
    switch (failure.kind) {
        case Seats::Failure::Kind::signedOut: startLink(generation, fp, token, access); return;
        case Seats::Failure::Kind::notOnList:
            link_.save(std::nullopt);
            setState(State::of(State::Kind::notSetUp));
            return;
        default: setState(State::of(State::Kind::unreachable)); return;
    }
}

void DirUvoreVovi::startLink(uint64_t generation, const std::string& fp, const std::string& token,
                             std::optional<SeatsAccess> access) {
    // With no stored access and no default URL, the task reports offline without sending a
    // request.
    std::optional<std::string> url = access ? std::optional(access->url) : link_.defaultURL();
    std::weak_ptr<DirUvoreVovi*> weak = self_;
    auto cancelled = task_;
    auto link = link_.link;
    platform::Task::detached([weak, cancelled, link, url, fp, generation, token] {
        std::variant<SeatsAccess, Seats::Failure> answer =
            url ? link(*url, token) : std::variant<SeatsAccess, Seats::Failure>(Seats::Failure{Seats::Failure::Kind::offline});
        platform::RunLoop::main().post([weak, cancelled, answer, fp, generation, token] {
            auto self = weak.lock();
            if (!self || *cancelled) return;
            (*self)->linkedAnswer(generation, fp, token, answer);
        });
    });
}

// Beyond the generation, the answer lands only if the token is unchanged. A fresh access is
// stamped with the fingerprint before saving, so later refreshes can tell which account it serves.
void DirUvoreVovi::linkedAnswer(uint64_t generation, const std::string& fp, const std::string& token,
                                std::variant<SeatsAccess, Seats::Failure> answer) {
    if (generation != generation_) return;
    const auto now = link_.token();
    if (!now || *now != token) return;  // the account changed while the link was in flight
    if (auto* fresh = std::get_if<SeatsAccess>(&answer)) {
        fresh->account = fp;
        link_.save(*fresh);  // saved owner-only by the client
        confirmedFor_ = fp;
        const State next = State::connected(fresh->email);
        if (next == state_) post();
        setState(next);
        return;
    }
    const auto failure = std::get<Seats::Failure>(answer);
    // Both failures erase the stored access and show not set up, so nothing is sent until the next
    // refresh links it.
    if (failure.kind == Seats::Failure::Kind::signedOut || failure.kind == Seats::Failure::Kind::notOnList) {
        link_.save(std::nullopt);
        setState(State::of(State::Kind::notSetUp));
        return;
    }
    // Connected only when the stored access was confirmed for this very token; a line saying so while
    // nothing would be sent misleads.
    const auto stored = link_.access();
    if (stored && stored->account == fp && confirmedFor_ == fp) {
        setState(State::connected(stored->email));
    } else {
        setState(State::of(State::Kind::unreachable));
    }
}

}  // namespace murmelo
