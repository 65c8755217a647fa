#pragma once
// Which input device a capture listens to, and why, in one line. In order: a microphone picked in this
// app while it is connected; the microphone chosen in the Zidor Flow app; Corvinet's virtual microphone
// while Corvinet runs; else the Mac's default input, passing over the microphone of a Bluetooth headset
// that is playing the Mac's sound on the automatic paths.
#include "platform/AudioHardware.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

class MicCapture;

namespace MicRoute {

using DeviceID = platform::AudioDeviceID;

inline constexpr const char* corvinetUID = "CorvinetAudio_UID";
inline constexpr const char* corvinetBundleID = "com.norvane.corvinet";

struct Input {
    DeviceID id = 0;
    std::string name;
    bool builtIn = false;
    std::string uid;
    bool bluetooth = false;
    bool operator==(const Input&) const = default;
};

struct Output {
    DeviceID id = 0;
    std::string uid;
    bool bluetooth = false;
};

struct ZidorChoice {
    enum class Kind { named, autoDetect } kind = Kind::autoDetect;
    std::string label;
    static ZidorChoice named(std::string l) { return {Kind::named, std::move(l)}; }
    static ZidorChoice automatic() { return {Kind::autoDetect, {}}; }
};

struct Decision {
    std::optional<DeviceID> device;
    std::string reason;
};

// The name of the microphone the latest apply() chose; none when it found no input device.
std::optional<std::string> lastDeviceName();
void setLastDeviceName(std::optional<std::string> name);

std::string zidorConfigPath();

std::string apply(MicCapture& capture);
Decision choose();
Decision decide(const std::optional<ZidorChoice>& zidor, const std::vector<Input>& inputs, std::optional<DeviceID> system,
                std::optional<DeviceID> corvinetLive, const std::optional<Output>& output,
                const std::optional<std::string>& picked);
std::vector<Input> inputs();
std::string name(DeviceID id);
std::string uid(DeviceID id);
std::optional<DeviceID> device(const std::string& uid);
std::optional<DeviceID> systemInput();
std::optional<Output> systemOutput();
std::optional<DeviceID> corvinetDevice();
bool corvinetInstalled();
std::optional<ZidorChoice> zidorChoice();
std::optional<ZidorChoice> zidorChoice(const std::optional<nlohmann::json>& config);
std::string bareName(const std::string& name);
std::optional<Input> match(const std::string& label, const std::vector<Input>& inputs);
std::string headsetKey(const std::string& uid);
bool isPlayingHeadset(const Input& input, const std::optional<Output>& output);
std::pair<DeviceID, bool> avoidingHeadset(DeviceID system, const std::vector<Input>& inputs,
                                          const std::optional<Output>& output, std::optional<DeviceID> corvinetLive);
bool selftest();

}  // namespace MicRoute
}  // namespace murmelo
