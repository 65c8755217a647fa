/*
 * Starts and stops the screen-capture stream that carries the machine's sound to the voice, and
 * turns each audio sample buffer into a PCM buffer. start() runs run() on a detached worker under
 * a fresh Cancellation and shares that start's future. stop() cancels the token, waits for the
 * pending start on another worker, then takes the stream out and stops it. lock_ guards the
 * stream, the start future and the token, which the caller, both workers and the stream's
 * callbacks all touch.
 */
#include "meetings/SystemAudioTap.h"

#include <chrono>

#include "permissions/QMPermissionProbes.h"
#include "platform/Bundle.h"
#include "platform/Task.h"

namespace murmelo {

namespace SC = platform::ScreenCapture;

namespace {

// True only for a future that has a state and has finished, with a value or an exception; a
// default-constructed future counts as not ready.
bool ready(const std::shared_future<void>& f) {
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

platform::DomainError SystemAudioTap::noDisplay() {
    return platform::DomainError(errorDomain, noDisplayCode, "No display to capture the call's sound from");
}

platform::DomainError SystemAudioTap::permissionOff() {
    return platform::DomainError(errorDomain, permissionOffCode, "Screen & System Audio Recording is off for Murmelo");
}

platform::DomainError SystemAudioTap::cancelled() {
    return platform::DomainError("Swift.CancellationError", 1,
                                 "The operation couldn\u2019t be completed. (Swift.CancellationError error 1.)");
}

std::shared_ptr<SystemAudioTap> SystemAudioTap::make(std::shared_ptr<MeetingVoice> voice) {
    return std::make_shared<SystemAudioTap>(std::move(voice));
}

SystemAudioTap::SystemAudioTap(std::shared_ptr<MeetingVoice> voice) : voice(std::move(voice)) {}

SystemAudioTap::~SystemAudioTap() {
    // The stream goes first, so nothing more is queued; the queue then runs what it holds.
    std::unique_ptr<SC::Stream> stream;
    {
        // The stream is moved out under the lock and released after it, so its teardown never runs
        // while lock_ is held.
        std::lock_guard<std::mutex> g(lock_);
        stream = std::move(stream_);
    }
    stream.reset();
}

std::shared_future<void> SystemAudioTap::start() {
    std::lock_guard<std::mutex> g(lock_);
    // A start still running is handed back as is, so two callers wait on one worker; a finished
    // start, successful or failed, is replaced by a new one.
    if (starting_.valid() && !ready(starting_)) return starting_;
    // A fresh token is needed because copies share its state: the one cancelled by an earlier
    // stop() would end this start at once.
    cancel_ = platform::Cancellation();
    auto promise = std::make_shared<std::promise<void>>();
    starting_ = promise->get_future().share();
    // The worker holds a strong reference, so the tap lives until run() ends; whatever run()
    // throws reaches every reader of the future.
    platform::Task::detached([self = shared_from_this(), cancel = cancel_, promise] {
        try {
            self->run(cancel);
            promise->set_value();
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return starting_;
}

void SystemAudioTap::run(const platform::Cancellation& cancel) {
    // Readings of the grant are not to be trusted right after start-up or login.
    const double remaining = QMPermissionProbes::screenCaptureSettleRemaining();
    // sleep() returns false when stop() cancels during the wait, which ends the start at once with
    // cancelled().
    if (remaining > 0 && !cancel.sleep(remaining)) throw cancelled();
    if (cancel.cancelled()) throw cancelled();
    if (!QMPermissionProbes::screenRecording()) throw permissionOff();

    const SC::ShareableContent content = SC::shareableContent(true, true);
    if (content.displays.empty()) throw noDisplay();
    SC::ContentFilter filter;
    filter.display = content.displays.front();
    const std::string own = platform::Bundle::bundleIdentifier();
    // Only this app's own windows are excluded, and only when its identifier is known; an empty
    // identifier excludes nothing.
    if (!own.empty())
        for (const auto& app : content.applications)
            if (app.bundleIdentifier == own) filter.excludingApplications.push_back(app);

    SC::StreamConfiguration configuration;
    configuration.capturesAudio = true;
    configuration.excludesCurrentProcessAudio = true;
    configuration.sampleRate = 48000;
    configuration.channelCount = 1;
    // A 2 × 2 frame keeps the screen side, which the stream wants, as small as it can be; those
    // frames are dropped on arrival.
    configuration.width = 2;
    configuration.height = 2;
    configuration.minimumFrameInterval = 1;

    // Dropped on any failure below, so no half-made stream is kept.
    auto stream = std::make_unique<SC::Stream>(filter, configuration, weak_from_this());
    // Both outputs deliver on queue_, so buffers reach the voice one at a time and in order.
    stream->addStreamOutput(this, SC::OutputType::audio, &queue_);
    try {
        stream->addStreamOutput(this, SC::OutputType::screen, &queue_);
    } catch (const std::exception&) {
        // The screen side is only there because the stream wants one; audio works without it.
    }
    // get() blocks the worker until capture starts and rethrows the platform's error unchanged;
    // the local stream is then destroyed.
    stream->startCapture().get();
    if (cancel.cancelled()) {
        // Called off while capture started: nothing may keep listening after the owner's stop.
        try {
            stream->stopCapture().get();
        } catch (const std::exception&) {
        }
        throw cancelled();
    }
    // The stream is stored only after capture started and no cancel was seen, so hasStream() never
    // reports a half-made stream.
    std::lock_guard<std::mutex> g(lock_);
    stream_ = std::move(stream);
}

std::shared_future<void> SystemAudioTap::stop() {
    std::shared_future<void> pending;
    {
        std::lock_guard<std::mutex> g(lock_);
        // The token is cancelled before waiting, so a start still in its settle wait ends early,
        // and one just past startCapture stops its own stream.
        cancel_.cancel();
        pending = starting_;
    }
    auto promise = std::make_shared<std::promise<void>>();
    auto done = promise->get_future().share();
    platform::Task::detached([self = shared_from_this(), pending, promise] {
        // Waiting for the start first means a stream it is about to store is seen below; wait()
        // does not rethrow the start's error.
        if (pending.valid()) pending.wait();
        std::unique_ptr<SC::Stream> stream;
        {
            std::lock_guard<std::mutex> g(self->lock_);
            stream = std::move(self->stream_);
        }
        if (stream) {
            try {
                stream->stopCapture().get();
            } catch (const std::exception&) {
                // The stream is dropped all the same.
            }
        }
        stream.reset();
        // Ready only after the stream is stopped and released, whatever stopCapture reported.
        promise->set_value();
    });
    return done;
}

bool SystemAudioTap::hasStream() const {
    std::lock_guard<std::mutex> g(lock_);
    return stream_ != nullptr;
}

void SystemAudioTap::didOutputSampleBuffer(const std::shared_ptr<const SC::SampleBuffer>& buffer, SC::OutputType type) {
    // Screen frames, null buffers and invalid buffers are dropped before any conversion.
    if (type != SC::OutputType::audio || !buffer || !buffer->isValid()) return;
    auto converted = pcm(*buffer);
    if (!converted) return;
    voice->feed(*converted);
}

void SystemAudioTap::didStopWithError(const platform::DomainError& error) {
    std::function<void(const std::string&)> tell;
    {
        std::lock_guard<std::mutex> g(lock_);
        // onStopped is copied under the lock and called outside it, so a callback that calls back
        // into the tap cannot block on lock_.
        tell = onStopped;
    }
    if (tell) tell(error.what());
}

// The buffer takes the stream's own format and exactly numSamples frames; no audio description, an
// unusable format, zero frames, a failed allocation or a nonzero copy status each give nullptr.
std::shared_ptr<platform::PCMBuffer> SystemAudioTap::pcm(const SC::SampleBuffer& buffer) {
    const auto* description = buffer.formatDescription();
    if (!description || !description->audio) return nullptr;
    auto format = platform::AudioFormat::withStreamDescription(*description->audio);
    if (!format) return nullptr;
    const uint32_t frames = buffer.numSamples();
    if (frames == 0) return nullptr;
    auto out = platform::PCMBuffer::make(format, frames);
    if (!out) return nullptr;
    out->setFrameLength(frames);
    if (buffer.copyPCMData(0, frames, *out->mutableAudioBufferList()) != 0) return nullptr;
    return out;
}

}  // namespace murmelo
