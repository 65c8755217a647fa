/*
 * Cuts a long take into pieces that are refined while recording goes on, and can take plain
 * readings of the take so far. begin installs reader callbacks and a repeating one-second
 * main-loop timer. Each tick may start a tagged reading without a prompt and, once trigger samples
 * past the last cut have arrived, cuts at the quietest frame of a search window and sends that
 * piece with the prompt. finish refines the tail, waits for every part in order and joins the
 * texts, while heardSoFar hands back the latest reading. All state is guarded by m_, and heardGen_
 * discards readings from a cancelled or restarted take.
 */
#include "speech/EarlyRefine.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/Within.h"
#include "speech/HeardText.h"
#include "speech/Refiner.h"

#include <algorithm>

namespace murmelo {

bool EarlyRefine::heardEnabled() {
    const auto stored = platform::Defaults::standard().boolean(enabledKey);
    // Only a stored false turns readings off; a missing value counts as on.
    return !(stored && !*stored);
}

EarlyRefine::EarlyRefine() : self_(std::make_shared<EarlyRefine*>(this)) {}

// Waiters on unfinished parts are released with no reply before the object goes away.
EarlyRefine::~EarlyRefine() {
    std::lock_guard<std::mutex> g(m_);
    stopTimerLocked();
    for (auto& p : parts_) p->set(std::nullopt);
}

void EarlyRefine::stopTimerLocked() {
    if (timer_) platform::RunLoop::main().cancel(timer_);
    timer_ = 0;
}

void EarlyRefine::cancelLocked() {
    stopTimerLocked();
    // Anyone waiting on a part hears none at once; the helper's request ends at its own limit.
    for (auto& p : parts_) p->set(std::nullopt);
    parts_.clear();
    cut_ = 0;
    heardOn_ = false;
    heardFrom_ = 0;
    heardTask_.reset();  // dropped, not cancelled: its landing finds the generation moved on
    lastHeard_.reset();
    heardReads_ = 0;
    ++heardGen_;
}

void EarlyRefine::cancel() {
    std::lock_guard<std::mutex> g(m_);
    cancelLocked();
}

// The previous take is cancelled first. Missing readers are replaced with ones giving zero
// samples, no samples or an empty prompt, so tick never calls an empty function.
void EarlyRefine::begin(CountReader count, SamplesReader samples, PromptReader prompt, std::string language, bool hear) {
    std::lock_guard<std::mutex> g(m_);
    cancelLocked();
    count_ = count ? std::move(count) : CountReader([] { return size_t(0); });
    samples_ = samples ? std::move(samples) : SamplesReader([] { return std::vector<float>(); });
    prompt_ = prompt ? std::move(prompt) : PromptReader([] { return std::string(); });
    language_ = std::move(language);
    heardOn_ = hear && heardEnabled();
    // The timer holds only a weak reference, so a tick after destruction does nothing.
    timer_ = platform::RunLoop::main().addTimer(1.0, true, [weak = std::weak_ptr<EarlyRefine*>(self_)] {
        if (auto self = weak.lock()) (*self)->tick();
    });
}

void EarlyRefine::tick() {
    std::unique_lock<std::mutex> g(m_);
    // The timer id is zero after finish or cancel, so a tick already queued returns without
    // reading.
    if (!timer_) return;

    // Plain reading of the take so far, without a prompt.
    if (heardOn_ && Refiner::shared().isReady()) {
        const size_t n = count_();
        if (heardDue(n, heardFrom_, heardTask_ != nullptr, !parts_.empty())) {
            std::vector<float> s = samples_();
            // The next reading is measured from the samples actually read, not from the count.
            heardFrom_ = s.size();
            ++heardReads_;
            const uint64_t generation = heardGen_;
            auto task = std::make_shared<Pending<Heard>>();
            heardTask_ = task;
            platform::Task::detached([s = std::move(s), language = language_, task, generation,
                                      weak = std::weak_ptr<EarlyRefine*>(self_)] {
                const size_t covered = s.size();
                Refiner::shared().refine(s, "", language, readingTimeout, std::string(heardTag),
                                         [task, generation, weak, covered](std::optional<RefinerReply> reply) {
                                             std::optional<Heard> heard;
                                             if (reply) heard = Heard{reply->text, covered};
                                             // The pending value is set on the refiner's callback
                                             // thread so a waiter in heardSoFar wakes without
                                             // waiting for the main loop.
                                             task->set(heard);
                                             platform::RunLoop::main().post([weak, generation, task, heard] {
                                                 if (auto self = weak.lock()) (*self)->land(generation, task, heard);
                                             });
                                         });
            });
        }
    }

    // A cut once 25 s of uncut audio have arrived.
    const size_t n = count_();
    if (n >= cut_ && n - cut_ >= trigger) {
        std::vector<float> s = samples_();
        // Samples that end before the search window begins give no cut at this tick: nothing is read
        // past what the reader returned.
        if (s.size() < cut_ + searchFrom) return;
        // The window starts searchFrom past the cut and ends searchTo past it or at the samples'
        // end.
        const size_t c = quietCut(s, (long long)(cut_ + searchFrom), (long long)std::min(cut_ + searchTo, s.size()));
        // A cut that does not move forward or lies past the samples is skipped until a later tick.
        if (c <= cut_ || c > s.size()) return;
        std::vector<float> piece(s.begin() + (long)cut_, s.begin() + (long)c);
        const std::string p = prompt_();
        auto part = std::make_shared<Pending<RefinerReply>>();
        platform::Task::detached([piece = std::move(piece), p, language = language_, part] {
            Refiner::shared().refine(piece, p, language, partTimeout, std::nullopt,
                                     [part](std::optional<RefinerReply> reply) { part->set(std::move(reply)); });
        });
        // Parts are kept in cut order, which is the order finish joins their texts.
        parts_.push_back(part);
        cut_ = c;
    }
}

// A landing from an older generation is ignored, and empty text never replaces an earlier reading.
// heardTask_ is cleared only if it is still this task.
void EarlyRefine::land(uint64_t generation, const std::shared_ptr<Pending<Heard>>& task, std::optional<Heard> heard) {
    std::lock_guard<std::mutex> g(m_);
    if (generation != heardGen_) return;
    if (heard && !heard->text.empty()) lastHeard_ = std::move(heard);
    if (heardTask_ == task) heardTask_.reset();
}

// Stops further readings. With none in flight, it returns the last one at once; otherwise it waits
// up to `wait` for the pending one. On timeout it cancels the tagged request and returns whatever
// reading last landed.
std::optional<EarlyRefine::Heard> EarlyRefine::heardSoFar(double wait) {
    std::shared_ptr<Pending<Heard>> task;
    {
        std::lock_guard<std::mutex> g(m_);
        heardOn_ = false;
        if (!heardTask_) return lastHeard_;
        task = heardTask_;
    }
    auto got = platform::blockingWithin<Heard>(wait, [task](const platform::Cancellation& c) -> std::optional<Heard> {
        // Notifying under the task's mutex lets the waiter below wake and see the cancellation.
        c.onCancel([task] {
            std::lock_guard<std::mutex> g(task->m);
            task->cv.notify_all();
        });
        std::unique_lock<std::mutex> g(task->m);
        task->cv.wait(g, [&] { return task->done || c.cancelled(); });
        return task->done ? task->value : std::nullopt;
    });
    if (got) return got;
    Refiner::shared().cancel(heardTag);
    std::lock_guard<std::mutex> g(m_);
    return lastHeard_;
}

// Stops the timer first. With no parts, or fewer samples than the last cut, it cancels everything
// and returns nullopt. The tail past the last cut is refined here only when it has at least
// minimumTail samples; a shorter tail adds nothing. A missing reply from the tail or any part
// cancels the take and returns nullopt.
std::optional<RefinerReply> EarlyRefine::finish(const std::vector<float>& all, const std::string& prompt, double timeout) {
    std::vector<std::shared_ptr<Pending<RefinerReply>>> parts;
    size_t cut = 0;
    std::string language;
    {
        std::lock_guard<std::mutex> g(m_);
        stopTimerLocked();
        if (parts_.empty() || all.size() < cut_) {
            cancelLocked();
            return std::nullopt;
        }
        parts = parts_;
        cut = cut_;
        language = language_;
    }
    const double began = platform::Clock::monotonic();

    std::string tailText;
    if (all.size() - cut >= minimumTail) {
        const std::vector<float> tail(all.begin() + (long)cut, all.end());
        auto answer = std::make_shared<Pending<RefinerReply>>();
        Refiner::shared().refine(tail, prompt, language, timeout, std::nullopt,
                                 [answer](std::optional<RefinerReply> r) { answer->set(std::move(r)); });
        const auto reply = answer->wait();
        if (!reply) {
            cancel();
            return std::nullopt;
        }
        tailText = reply->text;
    }

    std::vector<std::string> texts;
    for (const auto& part : parts) {
        const auto reply = part->wait();
        if (!reply) {
            cancel();
            return std::nullopt;
        }
        texts.push_back(reply->text);
    }
    texts.push_back(tailText);
    {
        // Only the parts and the cut are reset here; reading state is left for heardSoFar and the
        // next begin.
        std::lock_guard<std::mutex> g(m_);
        parts_.clear();
        cut_ = 0;
    }

    std::string joined;
    // Texts are trimmed and empty ones skipped, so the parts join with single spaces. The reported
    // seconds count only the time spent in this call.
    for (const auto& t : texts) {
        const std::string trimmed = heard_text::trim(t);
        if (trimmed.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += trimmed;
    }
    RefinerReply out;
    out.text = joined;
    out.seconds = platform::Clock::monotonic() - began;
    return out;
}

size_t EarlyRefine::earlyParts() const {
    std::lock_guard<std::mutex> g(m_);
    return parts_.size();
}

int EarlyRefine::heardReads() const {
    std::lock_guard<std::mutex> g(m_);
    return heardReads_;
}

void EarlyRefine::setHeardReads(int n) {
    std::lock_guard<std::mutex> g(m_);
    heardReads_ = n;
}

size_t EarlyRefine::cut() const {
    std::lock_guard<std::mutex> g(m_);
    return cut_;
}

bool EarlyRefine::ticking() const {
    std::lock_guard<std::mutex> g(m_);
    return timer_ != 0;
}

std::optional<EarlyRefine::Heard> EarlyRefine::lastHeard() const {
    std::lock_guard<std::mutex> g(m_);
    return lastHeard_;
}

bool EarlyRefine::readingInFlight() const {
    std::lock_guard<std::mutex> g(m_);
    return heardTask_ != nullptr;
}

// Clamps the window to the samples and returns its end, or its start if the window is reversed,
// when it is shorter than one frame. It steps whole frames, picks the lowest sum of squares (the
// earliest on ties) and returns that frame's middle. With a frame of 4 and a window of 0 to 12,
// frames start at 0, 4 and 8; if the one at 4 is quietest, the cut is 4 + 2 = 6.
size_t EarlyRefine::quietCut(const std::vector<float>& samples, long long from, long long to) {
    const long long start = std::max(from, 0LL);
    const long long end = std::min(to, (long long)samples.size());
    if (end - start < (long long)frame) return (size_t)std::max(start, end);
    long long best = start;
    float bestEnergy = 0;
    bool first = true;
    for (long long f = start; f + (long long)frame <= end; f += (long long)frame) {
        float energy = 0;
        for (size_t i = 0; i < frame; ++i) {
            const float v = samples[size_t(f) + i];
            energy += v * v;
        }
        if (first || energy < bestEnergy) {
            best = f;
            bestEnergy = energy;
            first = false;
        }
    }
    return size_t(best + (long long)frame / 2);
}

// Applies the same cutting to a whole recording, cutting again from each cut until fewer than
// trigger samples remain. A recording shorter than trigger gets no cuts.
std::vector<size_t> EarlyRefine::plan(const std::vector<float>& recording) {
    std::vector<size_t> cuts;
    const size_t n = recording.size();
    if (n < trigger) return cuts;
    size_t last = 0;
    while (true) {
        const size_t c = quietCut(recording, (long long)(last + searchFrom), (long long)std::min(last + searchTo, n));
        if (c <= last) break;  // cannot happen while a whole trigger remains, but never loop in place
        cuts.push_back(c);
        last = c;
        if (n - last < trigger) break;
    }
    return cuts;
}

bool EarlyRefine::heardDue(size_t count, size_t lastFrom, bool busy, bool longCut) {
    // No reading starts while one is in flight, after any cut or once the take passes trigger
    // samples. The first reading comes at heardStart samples, and each later one heardEvery
    // samples past where the last read ended.
    if (busy || longCut || count > trigger) return false;
    if (lastFrom != 0) return count >= lastFrom + heardEvery;
    return count >= heardStart;
}

}  // namespace murmelo
