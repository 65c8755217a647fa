#pragma once
// The other side of a call, heard through the Mac's own sound output: a screen-capture stream of
// everything the machine plays except this app's own sound, each audio sample buffer turned into a
// PCM buffer in the stream's own format and handed straight to the "Them" voice on the tap's queue.
// The stream's tiny screen frames are dropped on arrival. One tap per meeting; a tap whose start
// failed is discarded by its owner.
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "meetings/MeetingVoice.h"
#include "platform/AudioPCM.h"
#include "platform/Cancellation.h"
#include "platform/DomainError.h"
#include "platform/ScreenCapture.h"
#include "platform/SerialQueue.h"

namespace murmelo {

class SystemAudioTap : public platform::ScreenCapture::StreamOutput,
                       public platform::ScreenCapture::StreamDelegate,
                       public std::enable_shared_from_this<SystemAudioTap> {
public:
    static constexpr const char* queueLabel = "murmelo.meeting.system-audio";
    // The tap's own refusals.
    static constexpr const char* errorDomain = "Murmelo";
    static constexpr long noDisplayCode = 1;
    static constexpr long permissionOffCode = 2;
    static platform::DomainError noDisplay();      // "No display to capture the call's sound from"
    static platform::DomainError permissionOff();  // "Screen & System Audio Recording is off for Murmelo"
    // What a start that was called off ends with: the platform's cancellation error.
    static platform::DomainError cancelled();

    static std::shared_ptr<SystemAudioTap> make(std::shared_ptr<MeetingVoice> voice);
    explicit SystemAudioTap(std::shared_ptr<MeetingVoice> voice);  // use make(): the stream holds it weakly
    ~SystemAudioTap() override;
    SystemAudioTap(const SystemAudioTap&) = delete;
    SystemAudioTap& operator=(const SystemAudioTap&) = delete;

    const std::shared_ptr<MeetingVoice> voice;
    // Called with the error's description when the stream stops by itself, on a platform thread.
    // Set by the owner before start.
    std::function<void(const std::string&)> onStopped;

    // On a worker: waits out the screen-capture settle time, checks the grant, builds and starts the
    // stream. The future throws `permissionOff()`, `noDisplay()`, the platform's error unchanged, or
    // `cancelled()` when stop() called it off. A start under way is shared.
    std::shared_future<void> start();
    // Calls off a start under way (its settle wait ends at once; a stream it started is stopped again),
    // then stops the stream if one runs, ignoring the platform's error. Ready once nothing captures.
    std::shared_future<void> stop();
    // A stream runs (set by a successful start until stop; a stream that stopped by itself stays).
    bool hasStream() const;
    platform::SerialQueue& queue() { return queue_; }

    // The stream's callbacks.
    void didOutputSampleBuffer(const std::shared_ptr<const platform::ScreenCapture::SampleBuffer>& buffer,
                               platform::ScreenCapture::OutputType type) override;
    void didStopWithError(const platform::DomainError& error) override;

    // A sample buffer as a PCM buffer of exactly its frames in its own format, or nullptr.
    static std::shared_ptr<platform::PCMBuffer> pcm(const platform::ScreenCapture::SampleBuffer& buffer);

private:
    void run(const platform::Cancellation& cancel);  // the start's steps, on the worker

    mutable std::mutex lock_;  // guards stream_, starting_, cancel_ and onStopped's reading
    std::unique_ptr<platform::ScreenCapture::Stream> stream_;
    std::shared_future<void> starting_;
    platform::Cancellation cancel_;
    // Declared last, destroyed first: buffers still queued run while the voice is alive.
    platform::SerialQueue queue_{queueLabel};
};

}  // namespace murmelo
