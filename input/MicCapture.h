#pragma once
// Records one chosen microphone through the hardware-abstraction output unit (input on, output off)
// and hands the audio to one consumer in chunks of a fixed number of frames (100 ms in every use), in
// order, on a serial queue of its own. InputNode offers what recognition code uses of an audio engine's
// input node (format, install a tap, remove a tap), but for the microphone this capture was told to use.
//
// The real-time callback never allocates in the normal case: chunks are filled in a ring of buffers
// made when the tap or the device changes, and a slot is reused only once its consumer let go of it.
#include "platform/AudioHardware.h"
#include "platform/AudioPCM.h"
#include "platform/AudioUnitHAL.h"
#include "platform/SerialQueue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace murmelo {

class MicCapture {
public:
    class CaptureError : public std::runtime_error {
    public:
        CaptureError(std::string step, int32_t status);
        const std::string& step() const { return step_; }
        int32_t status() const { return status_; }

    private:
        std::string step_;
        int32_t status_;
    };

    using Chunk = std::shared_ptr<const platform::PCMBuffer>;
    using TapBlock = std::function<void(const Chunk&, const platform::AudioTime&)>;

    class InputNode {
    public:
        explicit InputNode(MicCapture* owner) : owner_(owner) {}
        // Never null: the capture format, else the default input's, else a 1-channel 0.0001 Hz placeholder.
        std::shared_ptr<const platform::AudioFormat> outputFormat(uint32_t bus) const;
        void installTap(uint32_t bus, uint32_t bufferSize, std::shared_ptr<const platform::AudioFormat> format,
                        TapBlock block) const;
        // Delivers the tail and returns once every chunk queued before it has been delivered.
        void removeTap(uint32_t bus) const;

    private:
        MicCapture* owner_;
    };

    static constexpr uint32_t renderCapacity = 8192;
    static constexpr uint32_t minChunkFrames = 256;
    static constexpr uint32_t maxChunkFrames = 32768;
    static constexpr size_t ringSlots = 32;

    MicCapture();
    ~MicCapture();
    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;

    InputNode inputNode() { return InputNode(this); }
    void setDevice(platform::AudioDeviceID id);  // throws CaptureError
    void prepare();
    void start();  // throws CaptureError
    void stop();
    bool isRunning() const { return isRunning_; }
    platform::AudioDeviceID deviceID() const { return deviceID_; }
    std::shared_ptr<const platform::AudioFormat> format() const { return format_; }

    static double inputRate(platform::AudioDeviceID id);
    static bool selftest();

    // What tests observe of the real-time path.
    uint32_t chunkFrames() const;
    uint64_t callbackAllocations() const { return callbackAllocations_.load(); }
    uint64_t droppedChunks() const { return droppedChunks_.load(); }
    // The chunking step of one render call, as the real-time callback runs it.
    void chunk(const float* const* channels, uint32_t frames, uint64_t hostTime);

    // How a render call prepares its buffer list. Fetching the list resets its byte sizes to the frame
    // length, so the frame length must be set first and the sizes written on the list handed to the
    // render. The old order (sizes written on one fetch, the list fetched again for the render, the
    // frame length set afterwards) is kept as a seam so the self-test and the tests can run the real
    // render step with it swapped in.
    enum class RenderListOrder { frameLengthFirst, sizesFirst };
    static RenderListOrder& renderListOrder();
    // Prepares `buffer` for a render of `frames` frames in `order`; answers the list to render into.
    static platform::AudioBufferList* prepareRenderList(platform::PCMBuffer& buffer, uint32_t frames,
                                                        RenderListOrder order);

private:
    static platform::OSStatus renderProc(void* refCon, uint32_t* flags, const platform::AudioTimeStamp* ts,
                                         uint32_t bus, uint32_t frames, platform::AudioBufferList*);
    platform::AudioUnit makeUnit();
    void selectDefaultInput();
    void rebuildRing();  // caller holds no lock; swaps the new ring in under the lock
    void drainOutbox();
    void installTap(uint32_t bufferSize, TapBlock block);
    void removeTap();

    struct Finished {
        std::shared_ptr<platform::PCMBuffer> buffer;
        platform::AudioTime time;
        std::shared_ptr<TapBlock> tap;
    };
    static constexpr size_t outboxSize = 64;

    bool isRunning_ = false;
    platform::AudioDeviceID deviceID_ = 0;
    platform::AudioUnit unit_ = nullptr;
    bool initialized_ = false;
    std::shared_ptr<const platform::AudioFormat> format_;
    std::shared_ptr<platform::PCMBuffer> renderBuffer_;

    mutable std::mutex lock_;  // held only to swap blocks, sizes and frames
    std::shared_ptr<TapBlock> tap_;
    uint32_t chunkFrames_ = 4800;
    std::shared_ptr<platform::PCMBuffer> pending_;
    platform::AudioTime pendingTime_;
    bool pendingHasTime_ = false;
    std::vector<std::shared_ptr<platform::PCMBuffer>> ring_;
    size_t ringNext_ = 0;
    std::array<Finished, outboxSize> outbox_;
    size_t outHead_ = 0;
    size_t outCount_ = 0;
    std::atomic<uint64_t> callbackAllocations_{0};
    std::atomic<uint64_t> droppedChunks_{0};

    // Declared last: destroyed first, so queued deliveries run while everything else still lives.
    platform::SerialQueue deliver_{"com.norvane.murmelo.mic"};
};

}  // namespace murmelo
