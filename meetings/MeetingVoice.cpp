/*
 * Runs one side's recogniser behind a mutex-guarded front. start builds a MeetingAnalyzerVoice and
 * starts it on a detached worker, and puts it into impl_ only once that start succeeded. feed
 * reads impl_ under the lock and passes audio on outside it. stop waits on a worker for any
 * pending start, takes impl_ out, stops it and fulfils its future from the main loop. starting_
 * and stopping_ let repeated calls share a start or stop still under way, and await lets the main
 * thread wait on these futures while the loop turns.
 */
#include "meetings/MeetingVoice.h"

#include <chrono>

#include "input/DictationError.h"
#include "platform/RunLoop.h"
#include "platform/System.h"
#include "platform/Task.h"

namespace murmelo {

namespace {

// A zero-timeout wait; a default-constructed (invalid) future counts as not ready.
bool ready(const std::shared_future<void>& f) {
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// An already fulfilled future, for a start that has nothing left to do.
std::shared_future<void> done() {
    std::promise<void> p;
    p.set_value();
    return p.get_future().share();
}

}  // namespace

std::shared_ptr<MeetingVoice> MeetingVoice::make(MeetingLine::Speaker speaker) {
    return std::make_shared<MeetingVoice>(speaker);
}

std::shared_future<void> MeetingVoice::start(std::string locale, std::vector<std::string> vocabulary) {
    // Checked before the lock: every call on an older system gets a fresh failed future and
    // nothing is stored.
    if (!platform::System::atLeast(26)) {
        std::promise<void> p;
        p.set_exception(std::make_exception_ptr(DictationError::needsMacOS26("Meeting notes")));
        return p.get_future().share();
    }
    std::lock_guard<std::mutex> g(lock_);
    // impl_ is set only after a successful start, so a running voice answers ready. A start in
    // progress is shared. A failed start's future is ready, so the call falls through and tries
    // again.
    if (impl_) return done();
    if (starting_.valid() && !ready(starting_)) return starting_;

    auto recogniser = MeetingAnalyzerVoice::make(speaker);
    // The forwarders read this voice's callbacks when each result comes, and drop it once the voice is gone.
    recogniser->onLine = [weak = weak_from_this()](const MeetingLine& line) {
        auto self = weak.lock();
        if (self && self->onLine) self->onLine(line);
    };
    recogniser->onPartial = [weak = weak_from_this()](const std::string& text) {
        auto self = weak.lock();
        if (self && self->onPartial) self->onPartial(text);
    };
    // Held by shared_ptr because the detached task outlives this call and a std::promise cannot be
    // copied.
    auto promise = std::make_shared<std::promise<void>>();
    starting_ = promise->get_future().share();
    // The task holds the voice strongly, so it stays alive until the recogniser's start has
    // returned.
    platform::Task::detached([self = shared_from_this(), recogniser, promise, locale = std::move(locale),
                              vocabulary = std::move(vocabulary)] {
        try {
            recogniser->start(locale, vocabulary);
        } catch (...) {
            // impl_ stays empty on failure, so feed drops buffers and a later start makes a new
            // recogniser.
            promise->set_exception(std::current_exception());
            return;
        }
        {
            std::lock_guard<std::mutex> g(self->lock_);
            self->impl_ = recogniser;
        }
        promise->set_value();
    });
    return starting_;
}

void MeetingVoice::feed(const platform::PCMBuffer& buffer) {
    std::shared_ptr<MeetingAnalyzerVoice> recogniser;
    {
        std::lock_guard<std::mutex> g(lock_);
        recogniser = impl_;
    }
    // Fed outside the lock, so a stop on another thread never waits for a conversion.
    if (recogniser) recogniser->feed(buffer);
}

std::shared_future<void> MeetingVoice::stop() {
    std::shared_future<void> pendingStart;
    std::shared_ptr<std::promise<void>> promise;
    {
        std::lock_guard<std::mutex> g(lock_);
        // A finished stop leaves a ready future here, so the next stop makes a fresh one.
        if (stopping_.valid() && !ready(stopping_)) return stopping_;
        // Copied under the lock; it may be invalid (never started) or already ready.
        pendingStart = starting_;
        promise = std::make_shared<std::promise<void>>();
        stopping_ = promise->get_future().share();
    }
    platform::Task::detached([self = shared_from_this(), pendingStart, promise] {
        // A start still under way finishes first, so the stop ends the recogniser it makes.
        if (pendingStart.valid()) pendingStart.wait();
        std::shared_ptr<MeetingAnalyzerVoice> recogniser;
        {
            std::lock_guard<std::mutex> g(self->lock_);
            recogniser = std::move(self->impl_);
            self->impl_.reset();
        }
        // Stopped outside the lock so feed and recogniser() on other threads are not held up
        // meanwhile.
        if (recogniser) recogniser->stop();
        // Posted behind the recogniser's last lines: the future is ready once they were delivered.
        platform::RunLoop::main().post([promise] { promise->set_value(); });
    });
    return stopping_;
}

void MeetingVoice::await(const std::shared_future<void>& future) {
    if (!future.valid()) return;
    // Blocking the main thread would keep stop's posted set_value from ever running, so the loop
    // turns in 10 ms slices until the future is ready; other threads fall through to a blocking
    // get.
    if (platform::RunLoop::isMainThread()) {
        while (!ready(future)) platform::RunLoop::main().runFor(0.01);
    }
    // get rethrows a stored exception, such as the needsMacOS26 error or the recogniser's start
    // error.
    future.get();
}

std::shared_ptr<MeetingAnalyzerVoice> MeetingVoice::recogniser() const {
    std::lock_guard<std::mutex> g(lock_);
    return impl_;
}

}  // namespace murmelo
