/*
 * Emulates the HAL output unit used for input, for tests and command-line runs. A component lookup
 * matches one description, and each instance keeps the unit's properties under its own mutex.
 * Starting an instance spawns an I/O thread that runs device cycles: each cycle reads the current
 * device from AudioHardware, lets its signal fill scratch buffers, then calls the input callback,
 * which pulls the samples with AudioUnitRender. Under the virtual clock the instance is a Clock
 * source and runs one cycle per fireDue; otherwise the thread keeps pace with monotonic time. A
 * process-wide script state holds injected failures, a call log and a live-unit count.
 */
#include "platform/AudioUnitHAL.h"

#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

// A component handle points at this record, which holds the single description the lookup matches.
struct AudioComponentRecord {
    AudioComponentDescription desc;
};

namespace {

const AudioComponentRecord& halComponent() {
    // Built once on first use, so every lookup returns the same address.
    static const AudioComponentRecord r{{kAudioUnitType_Output, kAudioUnitSubType_HALOutput,
                                         kAudioUnitManufacturer_Apple, 0, 0}};
    return r;
}

// One injected failure: the call it hits, the status it returns, how many matches it has left and,
// for property calls, the property and scope it is tied to.
struct Failure {
    AudioUnitScript::Call call;
    bool set = false;
    uint32_t property = 0;
    uint32_t scope = 0;
    OSStatus status = 0;
    int count = 1;
};

struct ScriptState {
    std::mutex mutex;
    std::vector<Failure> failures;
    std::vector<std::string> log;
    // Raised by each construction and lowered by each destruction. It is atomic so it can be read
    // without the mutex.
    std::atomic<int> live{0};
};

// Made once and never destroyed, like the hardware's own state: the I/O thread notes lines too.
ScriptState& script() {
    static auto* s = new ScriptState;
    return *s;
}

// Takes the script mutex, which is separate from any unit's mutex, so it can be called while a
// unit's mutex is held.
void note(const std::string& line) {
    std::lock_guard<std::mutex> g(script().mutex);
    script().log.push_back(line);
}

// An injected failure for this call, when one applies (and uses it up).
std::optional<OSStatus> injected(AudioUnitScript::Call call, bool /*set*/ = false, uint32_t property = 0,
                                 uint32_t scope = 0) {
    auto& s = script();
    std::lock_guard<std::mutex> g(s.mutex);
    // The earliest matching entry wins. Property calls must also match property and scope; the
    // element is not compared.
    for (auto it = s.failures.begin(); it != s.failures.end(); ++it) {
        if (it->call != call) continue;
        if ((call == AudioUnitScript::Call::setProperty || call == AudioUnitScript::Call::getProperty) &&
            (it->property != property || it->scope != scope))
            continue;
        const OSStatus st = it->status;
        // Each match uses one count. An entry with count 3 fails three calls, and one with count 1
        // or less is removed after its first match.
        if (--it->count <= 0) s.failures.erase(it);
        return st;
    }
    return std::nullopt;
}

}  // namespace

class AudioUnitInstance : public Clock::Source {
public:
    AudioUnitInstance() { ++script().live; }
    ~AudioUnitInstance() override {
        stopIO();
        --script().live;
    }

    OSStatus setProperty(uint32_t prop, uint32_t scope, uint32_t element, const void* data, uint32_t size) {
        // An injected failure returns before the call is logged or any state changes.
        if (auto s = injected(AudioUnitScript::Call::setProperty, true, prop, scope)) return *s;
        note("set " + std::to_string(prop) + "/" + std::to_string(scope) + "/" + std::to_string(element));
        std::lock_guard<std::mutex> g(mutex_);
        switch (prop) {
            case kAudioOutputUnitProperty_EnableIO: {
                if (size != sizeof(uint32_t) || !data) return kAudio_ParamError;
                // I/O can't be enabled or disabled once the unit is initialized. Input is element
                // 1 of the input scope; output is element 0 of the output scope.
                if (initialized_) return kAudioUnitErr_CannotDoInCurrentContext;
                const bool on = *static_cast<const uint32_t*>(data) != 0;
                if (scope == kAudioUnitScope_Input && element == 1) enableInput_ = on;
                else if (scope == kAudioUnitScope_Output && element == 0) enableOutput_ = on;
                else return kAudioUnitErr_InvalidElement;
                return 0;
            }
            case kAudioUnitProperty_MaximumFramesPerSlice:
                if (size != sizeof(uint32_t) || !data) return kAudio_ParamError;
                // Any value is accepted; render() later refuses requests larger than this.
                maxFrames_ = *static_cast<const uint32_t*>(data);
                return 0;
            case kAudioOutputUnitProperty_SetInputCallback:
                if (size != sizeof(AURenderCallbackStruct) || !data) return kAudio_ParamError;
                callback_ = *static_cast<const AURenderCallbackStruct*>(data);
                return 0;
            case kAudioOutputUnitProperty_CurrentDevice: {
                if (size != sizeof(AudioDeviceID) || !data) return kAudio_ParamError;
                const AudioDeviceID id = *static_cast<const AudioDeviceID*>(data);
                AudioHardware::Device d;
                // Device 0 is accepted and leaves the unit with no device. An id that
                // AudioHardware doesn't know is rejected.
                if (id != 0 && !AudioHardware::deviceForCycle(id, d)) return kAudioHardwareBadDeviceError;
                device_ = id;
                // A device change drops the client format, so it must be set again for the new
                // device.
                clientFormat_.reset();
                return 0;
            }
            case kAudioUnitProperty_StreamFormat: {
                if (size != sizeof(StreamDescription) || !data) return kAudio_ParamError;
                // Only the client side of the input bus can be set; the device side follows the
                // hardware.
                if (!(scope == kAudioUnitScope_Output && element == 1)) return kAudioUnitErr_InvalidElement;
                const auto& f = *static_cast<const StreamDescription*>(data);
                AudioHardware::Device d;
                if (!AudioHardware::deviceForCycle(device_, d)) return kAudioUnitErr_NoConnection;
                const uint32_t wanted = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;
                // The rate must equal the device's nominal rate exactly, so 44100 on a 48000 Hz
                // device gives FormatNotSupported. Flag bits other than float and non-interleaved
                // are not checked.
                if (f.formatID != kAudioFormatLinearPCM || (f.formatFlags & wanted) != wanted || f.bitsPerChannel != 32 ||
                    f.channelsPerFrame < 1 || f.sampleRate != d.nominalRate)
                    return kAudioUnitErr_FormatNotSupported;
                clientFormat_ = f;
                return 0;
            }
            default: return kAudioUnitErr_InvalidProperty;
        }
    }

    OSStatus getProperty(uint32_t prop, uint32_t scope, uint32_t element, void* data, uint32_t* size) {
        // Reads are not logged. Null data or size pointers are refused only after any injected
        // failure has been applied.
        if (auto s = injected(AudioUnitScript::Call::getProperty, false, prop, scope)) return *s;
        if (!data || !size) return kAudio_ParamError;
        std::lock_guard<std::mutex> g(mutex_);
        switch (prop) {
            case kAudioOutputUnitProperty_EnableIO: {
                // The caller's size must be at least the value's size; on success it is
                // overwritten with the bytes written.
                if (*size < sizeof(uint32_t)) return kAudio_ParamError;
                uint32_t v;
                if (scope == kAudioUnitScope_Input && element == 1) v = enableInput_ ? 1 : 0;
                else if (scope == kAudioUnitScope_Output && element == 0) v = enableOutput_ ? 1 : 0;
                else return kAudioUnitErr_InvalidElement;
                *static_cast<uint32_t*>(data) = v;
                *size = sizeof(uint32_t);
                return 0;
            }
            case kAudioOutputUnitProperty_CurrentDevice:
                if (*size < sizeof(AudioDeviceID)) return kAudio_ParamError;
                *static_cast<AudioDeviceID*>(data) = device_;
                *size = sizeof(AudioDeviceID);
                return 0;
            case kAudioUnitProperty_StreamFormat: {
                if (*size < sizeof(StreamDescription)) return kAudio_ParamError;
                StreamDescription out;
                if (scope == kAudioUnitScope_Input && element == 1) {
                    // The device side of the input bus: the device's own rate and channels.
                    AudioHardware::Device d;
                    if (!AudioHardware::deviceForCycle(device_, d)) return kAudioUnitErr_NoConnection;
                    // The device side is described as float, non-interleaved, at the device's
                    // nominal rate with its input channel count.
                    AudioFormat f{d.nominalRate, d.inputChannels};
                    out = f.streamDescription();
                } else if (scope == kAudioUnitScope_Output && element == 1) {
                    // Before a client format is set, or after a device change has cleared it, the
                    // client side reports no connection.
                    if (!clientFormat_) return kAudioUnitErr_NoConnection;
                    out = *clientFormat_;
                } else {
                    return kAudioUnitErr_InvalidElement;
                }
                std::memcpy(data, &out, sizeof out);
                *size = sizeof out;
                return 0;
            }
            default: return kAudioUnitErr_InvalidProperty;
        }
    }

    OSStatus initialize() {
        if (auto s = injected(AudioUnitScript::Call::initialize)) return *s;
        std::lock_guard<std::mutex> g(mutex_);
        initialized_ = true;
        note("initialize");
        return 0;
    }
    OSStatus uninitialize() {
        // The I/O thread is stopped first. Uninitialize takes no injected failure and always
        // returns 0.
        stopIO();
        std::lock_guard<std::mutex> g(mutex_);
        initialized_ = false;
        return 0;
    }

    OSStatus start() {
        if (auto s = injected(AudioUnitScript::Call::start)) return *s;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (!initialized_) return kAudioUnitErr_Uninitialized;
            // Starting a unit that is already running succeeds without a second thread.
            if (running_) return 0;
            running_ = true;
            stopRequested_ = false;
            // The clock mode is read once per start, and the first cycle is due at once.
            virtual_ = Clock::isVirtual();
            nextCycleAt_ = Clock::monotonicNanos();
            cycleRequested_ = cycleDone_ = false;
            note("start " + std::to_string(device_));
        }
        io_ = std::thread([this] { ioLoop(); });
        if (virtual_) Clock::addSource(this);
        return 0;
    }

    OSStatus stop() {
        stopIO();
        return 0;
    }

    OSStatus render(uint32_t bus, uint32_t frames, AudioBufferList* io) {
        if (auto s = injected(AudioUnitScript::Call::render)) return *s;
        // Called from the input callback on the I/O thread; the cycle's frames are in scratch_.
        if (bus != 1 || !io) return kAudio_ParamError;
        if (!enableInput_) return kAudioUnitErr_NoConnection;
        if (frames > maxFrames_) return kAudioUnitErr_TooManyFramesToProcess;
        // A request may take at most the frames of the current cycle, and at most maxFrames_.
        if (frames > cycleFrames_) return kAudio_ParamError;
        // Without a client format, the caller must supply one buffer per device channel.
        const uint32_t clientCh = clientFormat_ ? clientFormat_->channelsPerFrame : cycleChannels_;
        if (io->buffers.size() != clientCh) return kAudio_ParamError;
        for (auto& b : io->buffers)
            if (!b.data || b.dataByteSize < frames * 4) return kAudio_ParamError;
        for (uint32_t c = 0; c < clientCh; ++c) {
            // Client channels beyond the device's are fed from channel 0, so a mono microphone
            // pulled as stereo gives two copies of the same samples.
            const uint32_t from = c < cycleChannels_ ? c : 0;
            std::memcpy(io->buffers[c].data, scratch_[from].data(), frames * sizeof(float));
            // Each size becomes the bytes delivered, so 512 frames give 2048.
            io->buffers[c].dataByteSize = frames * 4;
        }
        return 0;
    }

    // Clock::Source (virtual clock): each due cycle is handed to the I/O thread and waited for.
    std::optional<int64_t> nextDeadline() override {
        std::lock_guard<std::mutex> g(mutex_);
        // A unit that is stopped or stopping asks the clock for nothing.
        if (!running_ || stopRequested_) return std::nullopt;
        return nextCycleAt_;
    }
    void fireDue(int64_t now) override {
        std::unique_lock<std::mutex> g(mutex_);
        if (!running_ || stopRequested_ || nextCycleAt_ > now) return;
        // Hands the cycle to the I/O thread and blocks the clock until it finishes, so virtual
        // time moves on only after the callback has run. A stop also ends the wait.
        cycleRequested_ = true;
        cycleDone_ = false;
        cv_.notify_all();
        // A stuck callback must not hang the test forever.
        cv_.wait_for(g, std::chrono::seconds(5), [&] { return cycleDone_ || stopRequested_; });
    }

private:
    void stopIO() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            // Stopping a unit that isn't running does nothing and logs nothing.
            if (!running_) return;
            stopRequested_ = true;
            cv_.notify_all();
        }
        // The unit leaves the clock before the join, so the clock drives no further fireDue for
        // it.
        if (virtual_) Clock::removeSource(this);
        // A thread can't join itself, so a stop made on the I/O thread, for example from the input
        // callback, skips the join.
        if (io_.joinable() && io_.get_id() != std::this_thread::get_id()) io_.join();
        std::lock_guard<std::mutex> g(mutex_);
        running_ = false;
        note("stop");
    }

    // One device cycle: the source fills scratch_, then the input callback runs. Returns the cycle length.
    double cycle() {
        AudioDeviceID dev;
        AURenderCallbackStruct cb;
        {
            // The device and callback are copied under the mutex, so the rest of the cycle, the
            // callback included, runs without holding it.
            std::lock_guard<std::mutex> g(mutex_);
            dev = device_;
            cb = callback_;
        }
        AudioHardware::Device d;
        // A device with no input channels or no positive rate also counts as nothing to hear, and
        // the loop retries every 10 ms.
        if (dev == 0 || !AudioHardware::deviceForCycle(dev, d) || d.inputChannels == 0 || !(d.nominalRate > 0))
            return 0.01;  // nothing to hear: no device, or it vanished
        const uint32_t n = std::max<uint32_t>(1, d.framesPerCycle);
        // Scratch is reallocated only when the channel count changes or a cycle outgrows it, with
        // room for at least 8192 frames; ordinary cycles reuse it.
        if (scratch_.size() != d.inputChannels || (!scratch_.empty() && scratch_[0].size() < n)) {
            scratch_.assign(d.inputChannels, std::vector<float>(std::max<uint32_t>(n, 8192), 0.0f));
        }
        std::vector<float*> ptrs;
        ptrs.reserve(scratch_.size());
        for (auto& s : scratch_) ptrs.push_back(s.data());
        // The source renders at the device's current nominal rate, so a rate change takes effect
        // on the next cycle.
        if (d.source) d.source->render(ptrs.data(), d.inputChannels, n, d.nominalRate);
        else
            for (auto& s : scratch_) std::fill(s.begin(), s.begin() + n, 0.0f);
        cycleFrames_ = n;
        cycleChannels_ = d.inputChannels;
        AudioTimeStamp ts;
        ts.sampleTime = sampleTime_;
        ts.hostTime = Clock::hostTicks();
        // Sample time counts every frame handed over since the instance was made, across stops and
        // starts.
        sampleTime_ += n;
        uint32_t flags = 0;
        // The callback gets bus 1, the frame count and no buffer list. It has to call
        // AudioUnitRender before it returns to copy the frames out of scratch_.
        if (cb.inputProc && enableInput_) cb.inputProc(cb.inputProcRefCon, &flags, &ts, 1, n, nullptr);
        // The cycle length in seconds: 512 frames at 48000 Hz is about 10.67 ms.
        return double(n) / d.nominalRate;
    }

    void ioLoop() {
        for (;;) {
            if (virtual_) {
                std::unique_lock<std::mutex> g(mutex_);
                // The wait checks a predicate, so a cycle requested before the thread starts
                // waiting is not lost.
                cv_.wait(g, [&] { return cycleRequested_ || stopRequested_; });
                if (stopRequested_) return;
                cycleRequested_ = false;
                g.unlock();
                // The cycle runs with the mutex released, so the callback can call this unit's
                // property methods, which lock it.
                const double len = cycle();
                g.lock();
                // The deadline moves on from the previous deadline, not from the time the cycle
                // ended.
                nextCycleAt_ += Clock::toNanos(len);
                cycleDone_ = true;
                cv_.notify_all();
            } else {
                {
                    std::unique_lock<std::mutex> g(mutex_);
                    // A thread that falls behind finds a zero or negative wait and runs the next
                    // cycle at once, catching up to the schedule.
                    const double wait = double(nextCycleAt_ - Clock::monotonicNanos()) / 1e9;
                    if (wait > 0) cv_.wait_for(g, std::chrono::duration<double>(wait), [&] { return stopRequested_; });
                    if (stopRequested_) return;
                }
                const double len = cycle();
                std::lock_guard<std::mutex> g(mutex_);
                nextCycleAt_ += Clock::toNanos(len);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool enableInput_ = false;   // the HAL unit's defaults: input off, output on
    bool enableOutput_ = true;
    // The largest frame count render() accepts.
    uint32_t maxFrames_ = 4096;
    AURenderCallbackStruct callback_;
    AudioDeviceID device_ = 0;
    // Client side of the input bus; empty until set and after each device change.
    std::optional<StreamDescription> clientFormat_;
    bool initialized_ = false;
    bool running_ = false;
    bool stopRequested_ = false;
    // Whether the current run is driven by the virtual clock, read at start.
    bool virtual_ = false;
    bool cycleRequested_ = false;
    bool cycleDone_ = false;
    int64_t nextCycleAt_ = 0;  // monotonic nanoseconds
    // Running sample position, stamped on each cycle's timestamp.
    double sampleTime_ = 0;
    std::thread io_;
    // Touched only by the I/O thread while running.
    std::vector<std::vector<float>> scratch_;
    uint32_t cycleFrames_ = 0;
    uint32_t cycleChannels_ = 0;
};

AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription& desc) {
    // There is only one component, so a search that carries on from a found one ends.
    if (after) return nullptr;
    // An injected failure makes the lookup find nothing; its status is not reported.
    if (injected(AudioUnitScript::Call::findComponent)) return nullptr;
    const auto& r = halComponent();
    // Only type, subtype and manufacturer are compared.
    if (desc.componentType == r.desc.componentType && desc.componentSubType == r.desc.componentSubType &&
        desc.componentManufacturer == r.desc.componentManufacturer)
        return &r;
    return nullptr;
}

OSStatus AudioComponentInstanceNew(AudioComponent component, AudioUnit* out) {
    if (!out) return kAudio_ParamError;
    *out = nullptr;
    // The output is cleared before the remaining checks, so any later failure leaves it null.
    if (!component) return kAudio_ParamError;
    if (auto s = injected(AudioUnitScript::Call::instanceNew)) return *s;
    *out = new AudioUnitInstance();
    note("new");
    return 0;
}

OSStatus AudioComponentInstanceDispose(AudioUnit unit) {
    if (!unit) return kAudio_ParamError;
    // Deleting runs the destructor, which stops the I/O thread and lowers the live count.
    delete unit;
    note("dispose");
    return 0;
}

OSStatus AudioUnitSetProperty(AudioUnit unit, uint32_t property, uint32_t scope, uint32_t element, const void* data,
                              uint32_t size) {
    return unit ? unit->setProperty(property, scope, element, data, size) : kAudio_ParamError;
}
OSStatus AudioUnitGetProperty(AudioUnit unit, uint32_t property, uint32_t scope, uint32_t element, void* data,
                              uint32_t* size) {
    return unit ? unit->getProperty(property, scope, element, data, size) : kAudio_ParamError;
}
OSStatus AudioUnitInitialize(AudioUnit unit) { return unit ? unit->initialize() : kAudio_ParamError; }
OSStatus AudioUnitUninitialize(AudioUnit unit) { return unit ? unit->uninitialize() : kAudio_ParamError; }
OSStatus AudioOutputUnitStart(AudioUnit unit) { return unit ? unit->start() : kAudio_ParamError; }
OSStatus AudioOutputUnitStop(AudioUnit unit) { return unit ? unit->stop() : kAudio_ParamError; }
OSStatus AudioUnitRender(AudioUnit unit, uint32_t*, const AudioTimeStamp*, uint32_t bus, uint32_t frameCount,
                         AudioBufferList* ioData) {
    return unit ? unit->render(bus, frameCount, ioData) : kAudio_ParamError;
}

namespace AudioUnitScript {
// Entries added here carry property 0 and scope 0. For set and get calls, which also compare
// those, they match only property 0 in scope 0.
void fail(Call call, OSStatus status, int count) {
    std::lock_guard<std::mutex> g(script().mutex);
    script().failures.push_back({call, false, 0, 0, status, count});
}
void failProperty(bool set, uint32_t property, uint32_t scope, OSStatus status, int count) {
    std::lock_guard<std::mutex> g(script().mutex);
    script().failures.push_back({set ? Call::setProperty : Call::getProperty, set, property, scope, status, count});
}
void clearFailures() {
    std::lock_guard<std::mutex> g(script().mutex);
    script().failures.clear();
}
// Read without the script mutex, since the counter is atomic.
int liveUnits() { return script().live.load(); }
std::vector<std::string> log() {
    std::lock_guard<std::mutex> g(script().mutex);
    // Returns a copy taken under the mutex, so later lines from the I/O thread don't change it.
    return script().log;
}
void clearLog() {
    std::lock_guard<std::mutex> g(script().mutex);
    script().log.clear();
}
}  // namespace AudioUnitScript

}  // namespace platform
