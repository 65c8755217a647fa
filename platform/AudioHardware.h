#pragma once
// Core Audio's hardware object as the product reads it: the device list, default input and output,
// names, unique ids, transport types, nominal sample rates and input channel counts. Every read returns
// an OSStatus like the Mac's property calls, and every read can be made to fail from a test.
//
// Script face (tests, scenarios): `AudioHardware::Script` sets the machine (devices appear, vanish,
// change rate, get a signal source), injects failures, and reads the observation log.
#include "platform/AudioPCM.h"
#include "platform/AudioSignal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using AudioDeviceID = uint32_t;

// The Mac's transport type codes.
inline constexpr uint32_t kAudioDeviceTransportTypeBuiltIn = fourCC("bltn");
inline constexpr uint32_t kAudioDeviceTransportTypeUSB = fourCC("usb ");
inline constexpr uint32_t kAudioDeviceTransportTypeBluetooth = fourCC("blue");
inline constexpr uint32_t kAudioDeviceTransportTypeBluetoothLE = fourCC("blea");
inline constexpr uint32_t kAudioDeviceTransportTypeVirtual = fourCC("virt");

// The Mac's status codes the stand-ins answer with.
inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(fourCC("who?"));
inline constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(fourCC("!obj"));
inline constexpr OSStatus kAudioHardwareBadDeviceError = OSStatus(fourCC("!dev"));
inline constexpr OSStatus kAudio_ParamError = -50;

namespace AudioHardware {

enum class Property { devices, defaultInput, defaultOutput, translateUID, name, uid, transport, nominalRate, inputConfiguration };

OSStatus devices(std::vector<AudioDeviceID>& out);
OSStatus defaultInputDevice(AudioDeviceID& out);   // 0 when there is none
OSStatus defaultOutputDevice(AudioDeviceID& out);  // 0 when there is none
OSStatus translateUID(const std::string& uid, AudioDeviceID& out);  // 0 when no device has it
OSStatus name(AudioDeviceID id, std::string& out);
OSStatus uid(AudioDeviceID id, std::string& out);
OSStatus transportType(AudioDeviceID id, uint32_t& out);
OSStatus nominalSampleRate(AudioDeviceID id, double& out);
// The input-scope stream configuration, as the total channel count of its buffers.
OSStatus inputChannels(AudioDeviceID id, uint32_t& out);

struct Device {
    AudioDeviceID id = 0;
    std::string name;
    std::string uid;
    uint32_t transport = kAudioDeviceTransportTypeBuiltIn;
    double nominalRate = 48000;
    uint32_t inputChannels = 0;
    uint32_t outputChannels = 0;
    uint32_t framesPerCycle = 512;          // frames the device hands over per I/O cycle
    std::shared_ptr<AudioSignal> source;    // what an input device hears; silence when none
};

// What the unit's I/O thread asks of the machine for one cycle of an input device.
// False when the device is gone.
bool deviceForCycle(AudioDeviceID id, Device& out);

namespace Script {
// An empty machine: no devices, no defaults, no failures, empty log.
void reset();
// The machine a command-line run starts with: "MacBook Pro Microphone" (built-in, 48 kHz, mono,
// a speaking-level signal) as default input and "MacBook Pro Speakers" as default output.
void loadDefaultMachine();
void addDevice(const Device& d);
void removeDevice(AudioDeviceID id);
void setDefaultInput(AudioDeviceID id);   // 0 for none
void setDefaultOutput(AudioDeviceID id);  // 0 for none
void setNominalRate(AudioDeviceID id, double rate);
void setSource(AudioDeviceID id, std::shared_ptr<AudioSignal> source);
void setFramesPerCycle(AudioDeviceID id, uint32_t frames);
// The next `count` reads of `p` (of device `id`, or of any device when 0) fail with `status`;
// count < 0 means every read until cleared.
void failRead(Property p, AudioDeviceID id, OSStatus status, int count = -1);
void clearFailures();
// Reads made, in order ("name 82", "nominalRate 91 -> fail 2003332927", ...).
std::vector<std::string> log();
void clearLog();
}  // namespace Script

}  // namespace AudioHardware
}  // namespace platform
