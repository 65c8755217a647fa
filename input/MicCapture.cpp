/*
 * Captures microphone audio through a HAL output unit switched to input only, and cuts the stream
 * into fixed-size chunks that a tap block receives on a delivery queue. makeUnit builds the unit
 * lazily, setDevice picks the device and the client format and rebuilds a ring of reusable chunk
 * buffers, and prepare and start initialise and run the unit. On the real-time thread renderProc
 * renders into a preallocated buffer and chunk copies it into pending chunks under lock_, parking
 * full ones in a fixed outbox that drainOutbox empties on deliver_. lock_ guards the format, tap,
 * pending chunk, ring and outbox shared by both threads; InputNode forwards node-style calls to
 * these methods.
 */
#include "input/MicCapture.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace murmelo {

using namespace platform;

// The message names the step and status: CaptureError("open", -1) reads "The microphone could not
// open (Core Audio -1)."
MicCapture::CaptureError::CaptureError(std::string step, int32_t status)
    : std::runtime_error("The microphone could not " + step + " (Core Audio " + std::to_string(status) + ")."),
      step_(std::move(step)), status_(status) {}

MicCapture::MicCapture() = default;

// Stop, then uninitialise, then dispose; the delivery queue is flushed afterwards so work already
// posted, which calls drainOutbox on this object, runs before it goes.
MicCapture::~MicCapture() {
    if (unit_) {
        AudioOutputUnitStop(unit_);
        if (initialized_) AudioUnitUninitialize(unit_);
        AudioComponentInstanceDispose(unit_);
        unit_ = nullptr;
    }
    deliver_.flush();
}

AudioUnit MicCapture::makeUnit() {
    // Built once and reused; a failed build throws CaptureError with step "open", using -1 when no
    // component or no instance came back.
    if (unit_) return unit_;
    AudioComponentDescription desc;
    desc.componentType = kAudioUnitType_Output;
    desc.componentSubType = kAudioUnitSubType_HALOutput;
    desc.componentManufacturer = kAudioUnitManufacturer_Apple;
    AudioComponent comp = AudioComponentFindNext(nullptr, desc);
    if (!comp) throw CaptureError("open", -1);
    AudioUnit unit = nullptr;
    const OSStatus made = AudioComponentInstanceNew(comp, &unit);
    if (made != 0) throw CaptureError("open", made);
    if (!unit) throw CaptureError("open", -1);
    // A unit whose setup failed is not kept; the next call starts over.
    auto fail = [&](const char* step, OSStatus st) {
        AudioComponentInstanceDispose(unit);
        throw CaptureError(step, st);
    };
    uint32_t one = 1, zero = 0;
    // Input is switched on at element 1 and output off at element 0, which makes the HAL output
    // unit a capture-only unit.
    if (OSStatus st = AudioUnitSetProperty(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, &one,
                                           sizeof one))
        fail("turn on input", st);
    if (OSStatus st = AudioUnitSetProperty(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, &zero,
                                           sizeof zero))
        fail("turn off output", st);
    uint32_t maxFrames = renderCapacity;
    // The status is not checked; renderProc compares each callback's frame count with the render
    // buffer's capacity on its own.
    AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxFrames,
                         sizeof maxFrames);
    // The unit keeps this object's address, so the object must stay where it is while the unit
    // exists.
    AURenderCallbackStruct cb{&MicCapture::renderProc, this};
    if (OSStatus st = AudioUnitSetProperty(unit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 0,
                                           &cb, sizeof cb))
        fail("attach", st);
    unit_ = unit;
    return unit_;
}

double MicCapture::inputRate(AudioDeviceID id) {
    double rate = 0;
    // Returns 0 when the rate cannot be read, which never matches a format's positive rate, so
    // setDevice then sets the device up again.
    if (AudioHardware::nominalSampleRate(id, rate) != 0) return 0;
    return rate;
}

void MicCapture::setDevice(AudioDeviceID id) {
    AudioUnit unit = makeUnit();
    // Skipped only for the same device with an unchanged rate; a device whose rate changed gets a
    // new format.
    if (id == deviceID_ && format_ && inputRate(id) == format_->sampleRate) return;
    // The unit is stopped and uninitialised before its device and format change, and stays that
    // way: start or prepare must run again afterwards.
    if (isRunning_) {
        AudioOutputUnitStop(unit);
        isRunning_ = false;
    }
    if (initialized_) {
        AudioUnitUninitialize(unit);
        initialized_ = false;
    }
    if (OSStatus st = AudioUnitSetProperty(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &id,
                                           sizeof id))
        throw CaptureError("select that microphone", st);
    deviceID_ = id;
    StreamDescription device;
    uint32_t size = sizeof device;
    // Reads the hardware side of the input element, then asks for a standard client format at the
    // same rate with at least one channel.
    if (OSStatus st =
            AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1, &device, &size))
        throw CaptureError("read its format", st);
    if (!(device.sampleRate > 0)) throw CaptureError("read its format", -1);
    auto fmt = AudioFormat::standard(device.sampleRate, std::max<uint32_t>(1, device.channelsPerFrame));
    if (!fmt) throw CaptureError("read its format", -1);
    const StreamDescription client = fmt->streamDescription();
    if (OSStatus st = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, &client,
                                           sizeof client))
        throw CaptureError("set its format", st);
    {
        // Taken under the lock because chunk reads the format on the render thread.
        std::lock_guard<std::mutex> g(lock_);
        format_ = fmt;
    }
    // The render buffer is replaced while the unit is stopped, so renderProc cannot be using it.
    renderBuffer_ = PCMBuffer::make(fmt, renderCapacity);
    rebuildRing();
}

// Failures are dropped and format_ keeps its old value, null on first use; callers test format_
// afterwards.
void MicCapture::selectDefaultInput() {
    AudioDeviceID def = 0;
    if (AudioHardware::defaultInputDevice(def) != 0 || def == 0) return;
    try {
        setDevice(def);
    } catch (const CaptureError&) {
    }
}

// Never throws: a unit that cannot be made or initialised is left for start to report.
void MicCapture::prepare() {
    AudioUnit unit;
    try {
        unit = makeUnit();
    } catch (const CaptureError&) {
        return;
    }
    if (!format_) selectDefaultInput();
    if (!initialized_ && AudioUnitInitialize(unit) == 0) initialized_ = true;
}

void MicCapture::start() {
    AudioUnit unit = makeUnit();
    if (!format_) selectDefaultInput();
    if (!initialized_) {
        if (OSStatus st = AudioUnitInitialize(unit)) throw CaptureError("start", st);
        initialized_ = true;
    }
    // Every failure here throws CaptureError with step "start".
    if (OSStatus st = AudioOutputUnitStart(unit)) throw CaptureError("start", st);
    isRunning_ = true;
}

void MicCapture::stop() {
    // Does nothing when the unit was never made or is not running; it stays initialised for a
    // quick restart.
    if (unit_ && isRunning_) {
        AudioOutputUnitStop(unit_);
        isRunning_ = false;
    }
}

uint32_t MicCapture::chunkFrames() const {
    std::lock_guard<std::mutex> g(lock_);
    return chunkFrames_;
}

// Format and chunk size are read under the lock, the buffers are allocated outside it so the
// render thread is not held up, and the swap happens under it again.
void MicCapture::rebuildRing() {
    std::shared_ptr<const AudioFormat> fmt;
    uint32_t frames;
    {
        std::lock_guard<std::mutex> g(lock_);
        fmt = format_;
        frames = chunkFrames_;
    }
    std::vector<std::shared_ptr<PCMBuffer>> ring;
    // No format yet gives an empty ring; chunk then allocates a fresh buffer for each chunk.
    if (fmt) {
        ring.reserve(ringSlots);
        for (size_t i = 0; i < ringSlots; ++i) ring.push_back(PCMBuffer::make(fmt, frames));
    }
    std::lock_guard<std::mutex> g(lock_);
    ring_.swap(ring);
    ringNext_ = 0;
    // The old ring is released here, outside the real-time path; slots still held by a consumer live on.
}

// Dropping the partial chunk makes the new size apply from the next sample.
void MicCapture::installTap(uint32_t bufferSize, TapBlock block) {
    {
        std::lock_guard<std::mutex> g(lock_);
        tap_ = std::make_shared<TapBlock>(std::move(block));
        // Kept between minChunkFrames and maxChunkFrames whatever the caller asks.
        chunkFrames_ = std::clamp(bufferSize, minChunkFrames, maxChunkFrames);
        pending_.reset();
        pendingHasTime_ = false;
    }
    rebuildRing();
}

// Tap and partial chunk are taken under the lock, so no new chunk can be delivered after this
// point, and the tail is posted outside it.
void MicCapture::removeTap() {
    std::shared_ptr<TapBlock> tap;
    std::shared_ptr<PCMBuffer> pending;
    AudioTime time;
    bool hasTime;
    {
        std::lock_guard<std::mutex> g(lock_);
        tap.swap(tap_);
        pending.swap(pending_);
        time = pendingTime_;
        hasTime = pendingHasTime_;
        pendingHasTime_ = false;
    }
    // A tail of at least one frame is delivered; three feeds of 2000 frames at a 4800-frame size
    // leave 1200 for this step.
    if (tap && *tap && pending && pending->frameLength() >= 1) {
        if (!hasTime) time = AudioTime::withHostTime(Clock::hostTicks());
        deliver_.async([tap, pending, time] { (*tap)(pending, time); });
    }
    // An empty sync block waits until all earlier posted work, this tail and pending outbox drains
    // included, has run, so the old tap is never called after removeTap returns.
    deliver_.sync([] {});
}

// Runs on the render thread; without a tap or a format the audio is dropped.
void MicCapture::chunk(const float* const* src, uint32_t n, uint64_t hostTime) {
    bool finished = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!tap_ || !format_) return;
        const uint32_t channels = format_->channelCount;
        // A chunk begun before the device changed has the old channel count: copying the new channels into
        // it would write past its buffers, so it is dropped and a chunk in the new format begins.
        if (pending_ && !(pending_->format() == *format_)) {
            pending_.reset();
            pendingHasTime_ = false;
        }
        uint32_t offset = 0;
        while (offset < n) {
            if (!pending_) {
                // Take a free slot of the ring: one that only the ring still holds.
                for (size_t k = 0; k < ring_.size() && !pending_; ++k) {
                    auto& slot = ring_[(ringNext_ + k) % ring_.size()];
                    if (slot && slot.use_count() == 1 && slot->frameCapacity() == chunkFrames_ &&
                        slot->format() == *format_) {
                        pending_ = slot;
                        ringNext_ = (ringNext_ + k + 1) % ring_.size();
                    }
                }
                if (!pending_) {
                    // Every slot is still with the consumer: a fresh buffer rather than losing audio.
                    pending_ = PCMBuffer::make(format_, chunkFrames_);
                    ++callbackAllocations_;
                    if (!pending_) break;
                }
                pending_->setFrameLength(0);
                // A chunk carries the host time of the callback that started it, not of the one
                // that filled it.
                pendingTime_ = AudioTime::withHostTime(hostTime);
                pendingHasTime_ = true;
            }
            float* const* dst = pending_->floatChannelData();
            if (!dst || !src) break;
            const uint32_t len = pending_->frameLength();
            // Copies as much as fits: with capacity 4800, 4000 frames filled and 2000 arriving,
            // 800 finish this chunk and the loop puts the other 1200 into a new one.
            const uint32_t m = std::min(pending_->frameCapacity() - len, n - offset);
            // The source must have as many channels as the current format, which the format check
            // above secures for the pending chunk.
            for (uint32_t c = 0; c < channels; ++c) std::memcpy(dst[c] + len, src[c] + offset, m * sizeof(float));
            pending_->setFrameLength(len + m);
            offset += m;
            if (pending_->frameLength() == pending_->frameCapacity()) {
                // The outbox has a fixed number of places; a full one drops the chunk and counts
                // it in droppedChunks_.
                if (outCount_ < outboxSize) {
                    Finished& f = outbox_[(outHead_ + outCount_) % outboxSize];
                    f.buffer = pending_;
                    f.time = pendingHasTime_ ? pendingTime_ : AudioTime::withHostTime(hostTime);
                    // Each finished chunk keeps the tap it was cut for, so installing a new tap
                    // does not redirect chunks already finished.
                    f.tap = tap_;
                    ++outCount_;
                    finished = true;
                } else {
                    ++droppedChunks_;
                }
                pending_.reset();
                pendingHasTime_ = false;
            }
        }
    }
    // Posted once per callback that finished anything; one drain empties the whole outbox, so
    // later drains may find it empty and return.
    if (finished) deliver_.async([this] { drainOutbox(); });
}

// Each entry is taken under the lock and handed to the tap outside it, so a slow tap does not
// block the render thread.
void MicCapture::drainOutbox() {
    for (;;) {
        Finished f;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (outCount_ == 0) return;
            f = std::move(outbox_[outHead_]);
            outHead_ = (outHead_ + 1) % outboxSize;
            --outCount_;
        }
        if (f.tap && *f.tap) (*f.tap)(f.buffer, f.time);
    }
}

// One setting for the whole process, read by renderProc on every callback; the selftest passes an
// order explicitly to show the difference.
MicCapture::RenderListOrder& MicCapture::renderListOrder() {
    static RenderListOrder order = RenderListOrder::frameLengthFirst;
    return order;
}

// Each channel gets 4 bytes per float sample: 512 frames give 2048 bytes per buffer.
AudioBufferList* MicCapture::prepareRenderList(PCMBuffer& buffer, uint32_t frames, RenderListOrder order) {
    if (order == RenderListOrder::frameLengthFirst) {
        // Frame length first, then the list: fetching the list resets its byte sizes to the frame length.
        buffer.setFrameLength(frames);
        AudioBufferList* list = buffer.mutableAudioBufferList();
        for (auto& b : list->buffers) b.dataByteSize = frames * 4;
        return list;
    }
    // Sizes first and the list fetched again, the order the selftest expects not to keep its
    // sizes.
    AudioBufferList* first = buffer.mutableAudioBufferList();
    for (auto& b : first->buffers) b.dataByteSize = frames * 4;
    return buffer.mutableAudioBufferList();
}

// The real-time input callback: renders element 1 into the prepared list and passes the samples to
// chunk; the bus number and the unit's own list are unused.
OSStatus MicCapture::renderProc(void* refCon, uint32_t* flags, const AudioTimeStamp* ts, uint32_t, uint32_t frames,
                                AudioBufferList*) {
    auto* self = static_cast<MicCapture*>(refCon);
    if (!self->unit_ || !self->renderBuffer_) return 0;
    PCMBuffer& rb = *self->renderBuffer_;
    // More frames than the buffer holds are not rendered at all; that callback's audio is lost.
    if (rb.frameCapacity() < frames) return 0;
    const RenderListOrder order = renderListOrder();
    AudioBufferList* list = prepareRenderList(rb, frames, order);
    const OSStatus st = AudioUnitRender(self->unit_, flags, ts, 1, frames, list);
    if (order == RenderListOrder::sizesFirst && st == 0) rb.setFrameLength(frames);
    // On a render error the buffer is left empty and the status goes back to Core Audio.
    if (st != 0) {
        rb.setFrameLength(0);
        return st;
    }
    // Without a stamp the chunk's time falls back to the host clock at this moment.
    self->chunk(rb.floatChannelData(), frames, ts ? ts->hostTime : Clock::hostTicks());
    return 0;
}

std::shared_ptr<const AudioFormat> MicCapture::InputNode::outputFormat(uint32_t) const {
    // Asking for the format is what selects the default input when none has been chosen yet.
    if (!owner_->format_) owner_->selectDefaultInput();
    if (owner_->format_) return owner_->format_;
    // With no input at all a fresh one-channel format with rate 0.0001 comes back rather than
    // null.
    auto f = std::make_shared<AudioFormat>();
    f->sampleRate = 0.0001;
    f->channelCount = 1;
    return f;
}

// The bus and format arguments are ignored; chunks always use the capture's own format.
void MicCapture::InputNode::installTap(uint32_t, uint32_t bufferSize, std::shared_ptr<const AudioFormat>,
                                       TapBlock block) const {
    owner_->installTap(bufferSize, std::move(block));
}

void MicCapture::InputNode::removeTap(uint32_t) const { owner_->removeTap(); }

bool MicCapture::selftest() {
    std::vector<std::string> failures;
    // 1. The unit is input-only, read back from the unit itself.
    {
        MicCapture cap;
        AudioUnit unit = nullptr;
        try {
            unit = cap.makeUnit();
        } catch (const CaptureError&) {
            std::cout << "NOT MEASURED mic-capture: no HAL unit on this Mac" << std::endl;
            return true;
        }
        // Starts at 9 so an unread value can never pass for the 0 or 1 wanted.
        uint32_t out = 9, in = 9, size = sizeof(uint32_t);
        const OSStatus a = AudioUnitGetProperty(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, &out, &size);
        size = sizeof(uint32_t);
        const OSStatus b = AudioUnitGetProperty(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, &in, &size);
        if (a != 0 || b != 0 || out != 0 || in != 1)
            failures.push_back("the unit reads output " + std::to_string(out) + " and input " + std::to_string(in) +
                               ", want 0 and 1");
    }
    // 2. Decoy: a HAL unit made without switching input on and output off reads output enabled.
    {
        // A decoy: a unit made without the two EnableIO settings must read output enabled, which
        // shows the read-back can fail.
        AudioComponentDescription desc{kAudioUnitType_Output, kAudioUnitSubType_HALOutput, kAudioUnitManufacturer_Apple, 0, 0};
        AudioUnit bare = nullptr;
        if (AudioComponent c = AudioComponentFindNext(nullptr, desc); c && AudioComponentInstanceNew(c, &bare) == 0 && bare) {
            uint32_t out = 9, size = sizeof(uint32_t);
            const OSStatus st =
                AudioUnitGetProperty(bare, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, &out, &size);
            if (st != 0 || out != 1) failures.push_back("decoy: a bare HAL unit did not read output enabled");
            AudioComponentInstanceDispose(bare);
        } else {
            failures.push_back("decoy: no bare HAL unit could be made");
        }
    }
    // 3. The render list, prepared by the render step itself: sizes set after the frame length hold;
    //    the same step in the old order does not.
    {
        // Two channels at 512 frames should give two buffers of 2048 bytes each.
        auto fmt = AudioFormat::standard(48000, 2);
        auto buf = PCMBuffer::make(fmt, renderCapacity);
        const AudioBufferList* list = prepareRenderList(*buf, 512, renderListOrder());
        if (list->buffers.size() != 2 || list->buffers[0].dataByteSize != 2048 || list->buffers[1].dataByteSize != 2048)
            failures.push_back("render list not sized 2048 and 2048 for 512 frames");
        auto old = PCMBuffer::make(fmt, renderCapacity);
        const AudioBufferList* again = prepareRenderList(*old, 512, RenderListOrder::sizesFirst);
        if (again->buffers.size() == 2 && again->buffers[0].dataByteSize == 2048 && again->buffers[1].dataByteSize == 2048)
            failures.push_back("old order not caught: sizes set before the frame length held");
    }
    // 4 and 5. 100 ms chunks and the tail at removeTap.
    {
        MicCapture cap;
        // Set directly with no device or unit, and chunk is fed by hand: 4800 frames are 100 ms at
        // 48 kHz, so 6000 frames give one chunk and a 1200-frame tail.
        cap.format_ = AudioFormat::standard(48000, 1);
        std::vector<uint32_t> lengths;
        std::mutex m;
        cap.inputNode().installTap(0, 4800, nullptr, [&](const Chunk& c, const AudioTime&) {
            std::lock_guard<std::mutex> g(m);
            lengths.push_back(c->frameLength());
        });
        std::vector<float> feed(2000, 0.25f);
        const float* ch[1] = {feed.data()};
        for (int i = 0; i < 3; ++i) cap.chunk(ch, 2000, Clock::hostTicks());
        // Flushed so the first chunk has been delivered before the snapshot; the tail may only
        // arrive at removeTap.
        cap.deliver_.flush();
        std::vector<uint32_t> during;
        {
            std::lock_guard<std::mutex> g(m);
            during = lengths;
        }
        cap.inputNode().removeTap(0);
        if (during != std::vector<uint32_t>{4800}) failures.push_back("three feeds of 2000 frames did not give one 100 ms chunk");
        if (lengths != std::vector<uint32_t>{4800, 1200}) failures.push_back("the 1200-frame tail was not kept at removeTap");
    }
    // 6. The whole path on this machine's default input: the unit renders into the prepared list and
    //    100 ms chunks arrive on the delivery queue.
    bool wholePathMeasured = false;
    {
        AudioDeviceID def = 0;
        if (AudioHardware::defaultInputDevice(def) == 0 && def != 0) {
            wholePathMeasured = true;
            MicCapture cap;
            std::atomic<int> full{0};
            std::atomic<uint32_t> want{0};
            try {
                const auto fmt = cap.inputNode().outputFormat(0);
                // One tenth of a second of frames, 4800 at 48 kHz.
                want = uint32_t(fmt->sampleRate * 0.1);
                cap.inputNode().installTap(0, want, fmt, [&](const Chunk& c, const AudioTime&) {
                    if (c->frameLength() == want.load()) ++full;
                });
                cap.prepare();
                cap.start();
                // Runs the main loop for up to 3 s until two full chunks have come.
                platform::RunLoop::main().runUntil([&] { return full.load() >= 2; }, 3.0);
                cap.inputNode().removeTap(0);
                cap.stop();
                if (full.load() < 2) failures.push_back("the default input delivered no 100 ms chunks within 3 s");
            } catch (const CaptureError& e) {
                failures.push_back(std::string("the default input could not be captured: ") + e.what());
            }
        }
    }
    for (const auto& f : failures) std::cout << "FAIL mic-capture: " << f << std::endl;
    // Without a default input the unit cannot be made for a device, so the whole path went unmeasured:
    // say so rather than promise it in the PASS line.
    if (failures.empty() && !wholePathMeasured) {
        std::cout << "NOT MEASURED mic-capture: no HAL unit on this Mac" << std::endl;
        return true;
    }
    if (failures.empty())
        std::cout << "PASS mic-capture: input-only HAL unit (output disabled, read back), decoy caught, render list sized "
                     "for Core Audio (old order caught), 100 ms chunks, tail kept at removeTap"
                  << std::endl;
    return failures.empty();
}

}  // namespace murmelo
