/*
 * Launches and follows the accuracy helper process. `start` hops onto `q_`, where `startLocked`
 * launches the helper and asks it to load a model. The helper's output and exit are posted back to
 * `q_`; they are dropped unless the launch generation they captured is still current. Output is
 * split into lines and decoded as JSON, and each message either changes the state or answers a
 * pending request by its id. Writes run on `writeQ_`, and a failed write is handled like the
 * helper dying; state changes are made under `stateLock_` and reported on the main run loop.
 */
#include "speech/Refiner.h"

#include "platform/Clock.h"
#include "platform/HelperProcess.h"
#include "platform/RunLoop.h"

#include <thread>

namespace murmelo {

namespace {
// The final "?" covers a value outside the listed kinds.
const char* kindName(RefinerState::Kind k) {
    switch (k) {
        case RefinerState::Kind::off: return "off";
        case RefinerState::Kind::missing: return "missing";
        case RefinerState::Kind::starting: return "starting";
        case RefinerState::Kind::loading: return "loading";
        case RefinerState::Kind::downloading: return "downloading";
        case RefinerState::Kind::ready: return "ready";
        case RefinerState::Kind::failed: return "failed";
    }
    return "?";
}
}  // namespace

// Only downloading, ready and failed carry extra text: the progress number, the model text, or ":
// " and the error.
std::string RefinerState::describe() const {
    std::string s = kindName(kind);
    if (kind == Kind::downloading) s += " " + std::to_string(progress);
    if (kind == Kind::ready) s += " " + text;
    if (kind == Kind::failed) s += ": " + text;
    return s;
}

Refiner::Refiner() = default;

// The heap pointer is never deleted, so the shared client is not destroyed during static teardown.
Refiner& Refiner::shared() {
    // Lives for the whole process: the helper's handlers may still hop onto its queues at exit.
    static auto* one = new std::shared_ptr<Refiner>(make());
    return **one;
}

std::shared_ptr<Refiner> Refiner::make() {
    // The deleter keeps a queue from deleting, and so joining, itself by moving that deletion onto
    // a detached thread.
    return std::shared_ptr<Refiner>(new Refiner(), [](Refiner* r) {
        // A handler holding the last reference runs on one of the queues, which cannot join itself.
        if (r->q_.isCurrent() || r->writeQ_.isCurrent()) std::thread([r] { delete r; }).detach();
        else delete r;
    });
}

Refiner::~Refiner() {
    // The generation bump makes queued output and exit handlers drop, and `stopping_` keeps a late
    // exit from reporting failure. Every waiting request is answered with none before the write
    // queue is flushed.
    q_.sync([this] {
        ++generation_;
        stopping_ = true;
        if (proc_) proc_->terminate();
        proc_.reset();
        input_.reset();
        failPending();
    });
    writeQ_.flush();
}

void Refiner::start(const std::string& model) {
    const auto k = state().kind;
    // Only off, missing and failed move to starting at once; loading, downloading and ready are
    // left until the queued work decides.
    if (k == State::Kind::off || k == State::Kind::missing || k == State::Kind::failed) set(State::starting());
    q_.async([w = weak_from_this(), model] {
        if (auto self = w.lock()) self->startLocked(model);
    });
}

// Runs on `q_`. A running helper is asked to load only when it is not already ready with this
// model; otherwise scratch files older than 600 s are purged before a new launch.
void Refiner::startLocked(const std::string& model) {
    platform::HelperProcess::ignoreBrokenPipeOnce();
    wantedModel_ = model;
    if (proc_ && proc_->isRunning()) {
        if (state() == State::ready(model)) return;
        send({{"op", "load"}, {"model", model}});
        return;
    }
    purgeScratch(600);
    const auto helper = helperURL();
    if (!helper) {
        set(State::missing());
        return;
    }
    // Each launch gets a new generation, which its handlers capture, so output or an exit from an
    // earlier process is ignored after a restart or stop.
    const uint64_t launch = ++generation_;
    buffer_.clear();
    std::weak_ptr<Refiner> w = weak_from_this();
    platform::HelperProcess::Handlers h;
    // Handlers may run on any thread; they post onto `q_` and re-check both liveness and
    // generation there.
    h.output = [w, launch](std::string bytes) {
        auto self = w.lock();
        if (!self) return;
        self->q_.async([w, launch, bytes = std::move(bytes)] {
            auto s = w.lock();
            if (s && s->generation_ == launch) s->ingest(bytes);
        });
    };
    h.terminated = [w, launch](int) {
        auto self = w.lock();
        if (!self) return;
        self->q_.async([w, launch] {
            auto s = w.lock();
            if (s && s->generation_ == launch) s->died();
        });
    };
    // Cleared so that an unexpected exit of this launch is reported as a failure.
    stopping_ = false;
    std::string error;
    auto p = platform::HelperProcess::launch(*helper, {"serve", "--model", model}, std::move(h), error);
    if (!p) {
        set(State::failed("could not start the accuracy model: " + error));
        return;
    }
    proc_ = p;
    input_ = p;
    set(State::starting());
    send({{"op", "load"}, {"model", model}});
}

void Refiner::send(const nlohmann::json& request) {
    // Without a helper input the request is dropped, and one whose text cannot be dumped as UTF-8
    // JSON is dropped as well.
    if (!input_) return;
    std::string line;
    try {
        line = request.dump();  // strict: text that is not UTF-8 cannot be sent
    } catch (const nlohmann::json::exception&) {
        return;
    }
    line.push_back('\n');
    // The input and generation are captured at send time, so a failed write marks the helper dead
    // only if no restart or stop came since.
    writeQ_.async([w = weak_from_this(), in = input_, line = std::move(line), gen = generation_] {
        if (in->write(line)) return;
        if (auto self = w.lock()) {
            self->q_.async([w, gen] {
                auto s = w.lock();
                if (s && s->generation_ == gen) s->died();
            });
        }
    });
}

void Refiner::ingest(const std::string& bytes) {
    // Lines that do not decode are skipped.
    for (const std::string& line : buffer_.append(bytes)) {
        if (auto message = RefinerLines::decode(line)) handle(*message);
    }
}

// A state event with an unknown state name is ignored. A missing or non-numeric field reads as 0,
// and missing text falls back to the given default.
void Refiner::handle(const nlohmann::json& m) {
    const auto event = m.find("event");
    if (event != m.end() && event->is_string() && *event == "state") {
        const auto st = m.find("state");
        if (st == m.end() || !st->is_string()) return;
        const std::string name = *st;
        auto number = [&](const char* key) {
            auto it = m.find(key);
            return it != m.end() && it->is_number() ? it->get<double>() : 0.0;
        };
        auto text = [&](const char* key, const std::string& fallback) {
            auto it = m.find(key);
            return it != m.end() && it->is_string() ? it->get<std::string>() : fallback;
        };
        if (name == "loading") {
            set(State::loading());
        } else if (name == "downloading") {
            set(State::downloading(number("progress")));
        } else if (name == "ready") {
            {
                std::lock_guard<std::mutex> g(stateLock_);
                // Written under the state lock because it is read from other threads.
                lastLoadSeconds_ = number("loadSecs");
            }
            set(State::ready(text("model", wantedModel_)));
        } else if (name == "failed") {
            set(State::failed(text("error", "unknown error")));
        }
        return;
    }
    const auto id = m.find("id");
    if (id == m.end() || !id->is_string()) return;  // a numeric id never matches
    const auto text = m.find("text");
    // A reply without text still answers its request, with none.
    if (text == m.end() || !text->is_string()) return answer(*id, std::nullopt);
    const auto secs = m.find("secs");
    answer(*id, Reply{*text, secs != m.end() && secs->is_number() ? secs->get<double>() : 0.0, "Whisper", true});
}

// The entry is erased before `done` runs, so each id is answered once; ids no longer pending are
// ignored.
void Refiner::answer(const std::string& id, std::optional<Reply> reply) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    Done done = std::move(it->second);
    pending_.erase(it);
    done(std::move(reply));
}

void Refiner::died() {
    proc_.reset();
    input_.reset();
    failPending();
    // A stop or teardown sets `stopping_` first, so only an unexpected end reports failure.
    if (!stopping_) set(State::failed("the accuracy model stopped unexpectedly"));
}

void Refiner::failPending() {
    // The table is taken out before any callback runs, so `pending_` is empty while they run.
    auto waiting = std::move(pending_);
    pending_.clear();
    for (auto& [id, done] : waiting) done(std::nullopt);
}

void Refiner::stop() {
    q_.async([w = weak_from_this()] {
        auto self = w.lock();
        if (!self) return;
        self->stopping_ = true;
        // The generation bump makes handlers of the stopped process drop. Closing input is queued
        // on `writeQ_` so it follows every earlier write, and the state ends as off.
        ++self->generation_;
        auto proc = std::move(self->proc_);
        auto input = std::move(self->input_);
        self->proc_.reset();
        self->input_.reset();
        self->buffer_.clear();
        if (input) self->writeQ_.async([input] { input->closeInput(); });
        if (proc) proc->terminate();
        self->failPending();
        self->set(State::off());
    });
}

Refiner::State Refiner::state() const {
    std::lock_guard<std::mutex> g(stateLock_);
    return state_;
}

bool Refiner::isReady() const { return state().kind == State::Kind::ready; }

double Refiner::lastLoadSeconds() const {
    std::lock_guard<std::mutex> g(stateLock_);
    return lastLoadSeconds_;
}

void Refiner::setOnState(std::function<void(const State&)> hook) {
    std::lock_guard<std::mutex> g(stateLock_);
    onState_ = std::move(hook);
}

void Refiner::set(const State& s) {
    // The event is posted while the lock is held: whoever reads the new state finds its event
    // already queued, and changes from two threads queue in the order they were made.
    std::lock_guard<std::mutex> g(stateLock_);
    // An equal state posts nothing, so the listener sees only real changes.
    if (state_ == s) return;
    state_ = s;
    if (!onState_) return;
    // The listener is looked up when the event runs: one cleared or replaced meanwhile (its owner
    // gone) is never called with a change it no longer listens for.
    std::weak_ptr<Refiner> weak = weak_from_this();
    platform::RunLoop::main().post([weak, s] {
        auto self = weak.lock();
        if (!self) return;
        std::function<void(const State&)> hook;
        {
            std::lock_guard<std::mutex> g(self->stateLock_);
            hook = self->onState_;
        }
        if (hook) hook(s);
    });
}

// Polls at most every 0.2 s on the monotonic clock and returns the last state, settled or not,
// when time runs out. For example, a timeout of 0.5 sleeps 0.2, 0.2, then 0.1.
Refiner::State Refiner::waitUntilSettled(double timeout) {
    const double end = platform::Clock::monotonic() + timeout;
    for (;;) {
        const State s = state();
        if (s.settled()) return s;
        const double left = end - platform::Clock::monotonic();
        if (left <= 0) return s;
        platform::Clock::sleep(std::min(0.2, left));
    }
}

}  // namespace murmelo
