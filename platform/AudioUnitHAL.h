#pragma once
// Audio Toolbox's hardware-abstraction output unit, as a capture uses it: find the component, make an
// instance, switch input on and output off, attach an input callback, pick the current device, read the
// device-side format and set the client-side one, initialize, start, render, stop.
//
// Once started, the unit runs an I/O thread of its own that calls the input callback once per device
// cycle with the device's frame count (real-time pacing on the real clock; on the virtual clock each
// cycle is released by Clock::advance(), so seconds of audio cost no wall time). The frames come from the
// device's signal source in AudioHardware. Every step can be made to fail from a test (AudioUnitScript).
#include "platform/AudioHardware.h"
#include "platform/AudioPCM.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint32_t kAudioUnitType_Output = fourCC("auou");
inline constexpr uint32_t kAudioUnitSubType_HALOutput = fourCC("ahal");
inline constexpr uint32_t kAudioUnitManufacturer_Apple = fourCC("appl");

inline constexpr uint32_t kAudioUnitScope_Global = 0;
inline constexpr uint32_t kAudioUnitScope_Input = 1;
inline constexpr uint32_t kAudioUnitScope_Output = 2;

inline constexpr uint32_t kAudioUnitProperty_StreamFormat = 8;
inline constexpr uint32_t kAudioUnitProperty_MaximumFramesPerSlice = 14;
inline constexpr uint32_t kAudioOutputUnitProperty_CurrentDevice = 2000;
inline constexpr uint32_t kAudioOutputUnitProperty_EnableIO = 2003;
inline constexpr uint32_t kAudioOutputUnitProperty_SetInputCallback = 2005;

inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
inline constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
inline constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
inline constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_CannotDoInCurrentContext = -10863;
inline constexpr OSStatus kAudioComponentErr_InstanceInvalidated = -66749;

struct AudioComponentDescription {
    uint32_t componentType = 0;
    uint32_t componentSubType = 0;
    uint32_t componentManufacturer = 0;
    uint32_t componentFlags = 0;
    uint32_t componentFlagsMask = 0;
};

struct AudioTimeStamp {
    double sampleTime = 0;
    uint64_t hostTime = 0;
};

using AURenderCallback = OSStatus (*)(void* refCon, uint32_t* actionFlags, const AudioTimeStamp* timeStamp,
                                      uint32_t busNumber, uint32_t frameCount, AudioBufferList* ioData);
struct AURenderCallbackStruct {
    AURenderCallback inputProc = nullptr;
    void* inputProcRefCon = nullptr;
};

struct AudioComponentRecord;
using AudioComponent = const AudioComponentRecord*;
class AudioUnitInstance;
using AudioUnit = AudioUnitInstance*;

AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription& desc);
OSStatus AudioComponentInstanceNew(AudioComponent component, AudioUnit* out);
OSStatus AudioComponentInstanceDispose(AudioUnit unit);
OSStatus AudioUnitSetProperty(AudioUnit unit, uint32_t property, uint32_t scope, uint32_t element, const void* data,
                              uint32_t size);
OSStatus AudioUnitGetProperty(AudioUnit unit, uint32_t property, uint32_t scope, uint32_t element, void* data,
                              uint32_t* size);
OSStatus AudioUnitInitialize(AudioUnit unit);
OSStatus AudioUnitUninitialize(AudioUnit unit);
OSStatus AudioOutputUnitStart(AudioUnit unit);
OSStatus AudioOutputUnitStop(AudioUnit unit);
// Copies the current cycle's input into ioData: one buffer per client channel, each at least
// frameCount x 4 bytes, else kAudio_ParamError (as the Mac refuses a short buffer list).
OSStatus AudioUnitRender(AudioUnit unit, uint32_t* actionFlags, const AudioTimeStamp* timeStamp, uint32_t bus,
                         uint32_t frameCount, AudioBufferList* ioData);

namespace AudioUnitScript {
enum class Call {
    findComponent,     // the component is not found (status ignored)
    instanceNew,
    setProperty,       // of `property` on `scope` (see failProperty)
    getProperty,
    initialize,
    start,
    render,
};
// The next `count` calls fail with `status`.
void fail(Call call, OSStatus status, int count = 1);
// The next `count` set (or get) calls of `property` on `scope` fail with `status`.
void failProperty(bool set, uint32_t property, uint32_t scope, OSStatus status, int count = 1);
void clearFailures();
// Units alive now; calls made (e.g. "new", "set 2003/1/1", "start 82", "cycle 82 512").
int liveUnits();
std::vector<std::string> log();
void clearLog();
}  // namespace AudioUnitScript

}  // namespace platform
