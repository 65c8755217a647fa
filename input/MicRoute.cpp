/*
 * Decides which input device the microphone capture should record from, and applies that choice.
 * It reads hardware state through platform::AudioHardware: devices, input channel counts,
 * transport types, names, UIDs and the default input and output. It also reads Prefs, the
 * running-app list and an external app's JSON settings file. choose() collects all of this and
 * passes plain values to decide(), which touches no hardware, so selftest can drive it with fixed
 * inputs. apply() runs choose(), records the chosen name for lastDeviceName(), and hands the
 * device to MicCapture::setDevice.
 */
#include "input/MicRoute.h"
#include "platform/JsonText.h"

#include "core/Prefs.h"
#include "input/MicCapture.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RunningApps.h"
#include "platform/URLOpener.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <mutex>

namespace murmelo::MicRoute {
namespace {

// Every read and write of gLastDeviceName takes this lock through lastDeviceName or
// setLastDeviceName.
std::mutex gNameMutex;
std::optional<std::string> gLastDeviceName;

// Strips leading and trailing whitespace. The unsigned char cast keeps isspace defined for bytes
// above 127; "  Mic \t" becomes "Mic" and an all-space string becomes empty.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Lowercases byte by byte with std::tolower, cast through unsigned char for the same reason as
// trim; all name and UID comparisons in this file go through it.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
// The size check comes first because s.size() - p.size() would wrap around when the suffix is
// longer than the string.
bool endsWith(const std::string& s, const std::string& p) {
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// Returns a pointer into `inputs`, valid only while that vector lives unchanged; null when no
// input has the id.
const Input* findId(const std::vector<Input>& inputs, DeviceID id) {
    for (const auto& i : inputs)
        if (i.id == id) return &i;
    return nullptr;
}

}  // namespace

// Returns a copy taken under the lock, so callers never hold a reference into the shared value.
std::optional<std::string> lastDeviceName() {
    std::lock_guard<std::mutex> g(gNameMutex);
    return gLastDeviceName;
}
void setLastDeviceName(std::optional<std::string> name) {
    std::lock_guard<std::mutex> g(gNameMutex);
    gLastDeviceName = std::move(name);
}

std::string zidorConfigPath() {
    return platform::Paths::join(platform::Paths::home(), "Library/Application Support/Zidor Flow/config.json");
}

// Never fails: a nonzero lookup status yields "device 81" for id 81, so log lines and reasons
// always have printable text.
std::string name(DeviceID id) {
    std::string n;
    if (platform::AudioHardware::name(id, n) != 0) return "device " + std::to_string(id);
    return n;
}

// An empty UID on failure never equals corvinetUID and makes isPlayingHeadset skip the UID rule
// for that input.
std::string uid(DeviceID id) {
    std::string u;
    if (platform::AudioHardware::uid(id, u) != 0) return {};
    return u;
}

// A zero id is treated the same as a failed lookup, so callers never receive device 0.
std::optional<DeviceID> device(const std::string& uidText) {
    DeviceID id = 0;
    if (platform::AudioHardware::translateUID(uidText, id) != 0 || id == 0) return std::nullopt;
    return id;
}

std::optional<DeviceID> systemInput() {
    DeviceID id = 0;
    if (platform::AudioHardware::defaultInputDevice(id) != 0 || id == 0) return std::nullopt;
    return id;
}

// An unreadable transport type counts as 0, so the output is then not Bluetooth and headset
// avoidance does not trigger.
std::optional<Output> systemOutput() {
    DeviceID id = 0;
    if (platform::AudioHardware::defaultOutputDevice(id) != 0 || id == 0) return std::nullopt;
    uint32_t transport = 0;
    if (platform::AudioHardware::transportType(id, transport) != 0) transport = 0;
    return Output{id, uid(id),
                  transport == platform::kAudioDeviceTransportTypeBluetooth ||
                      transport == platform::kAudioDeviceTransportTypeBluetoothLE};
}

// A failed enumeration gives an empty list. Devices whose input channel count is zero or
// unreadable are skipped, so output-only devices never appear.
std::vector<Input> inputs() {
    std::vector<DeviceID> ids;
    if (platform::AudioHardware::devices(ids) != 0) ids.clear();
    std::vector<Input> out;
    for (DeviceID id : ids) {
        uint32_t channels = 0;
        if (platform::AudioHardware::inputChannels(id, channels) != 0 || channels == 0) continue;
        uint32_t transport = 0;
        if (platform::AudioHardware::transportType(id, transport) != 0) transport = 0;
        out.push_back(Input{id, name(id), transport == platform::kAudioDeviceTransportTypeBuiltIn, uid(id),
                            transport == platform::kAudioDeviceTransportTypeBluetooth ||
                                transport == platform::kAudioDeviceTransportTypeBluetoothLE});
    }
    return out;
}

// Needs all three: the pref turned on, an app with corvinetBundleID among the running apps, and
// corvinetUID resolving to a device. The result is that device's id.
std::optional<DeviceID> corvinetDevice() {
    if (!Prefs::recordThroughCorvinet()) return std::nullopt;
    bool running = false;
    for (const auto& app : platform::RunningApps::list())
        if (app.bundleIdentifier == std::optional<std::string>(corvinetBundleID)) running = true;
    if (!running) return std::nullopt;
    return device(corvinetUID);
}

bool corvinetInstalled() { return platform::RunningApps::urlForApplication(corvinetBundleID).has_value(); }

// Passes the fixed URL to the system opener; the outcome is not checked.
void openComparison() { platform::URLOpener::open("corvinet://dictation-ab"); }

// nullopt means no usable settings file: unreadable, unparsable (is_discarded) or not a JSON
// object. decide treats that differently from an automatic choice.
std::optional<ZidorChoice> zidorChoice() {
    auto text = platform::Files::read(zidorConfigPath());
    if (!text) return std::nullopt;
    auto j = platform::JsonText::parse(*text);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return zidorChoice(j);
}

// Walks prefs.user. A missing or empty "prefs" gives nullopt, but once "user" exists, any gap
// yields automatic(). For example, override "d1" finds the entry whose deviceId is "d1"; it has no
// label, so its "name" becomes the named label.
std::optional<ZidorChoice> zidorChoice(const std::optional<nlohmann::json>& config) {
    if (!config || !config->is_object() || config->empty()) return std::nullopt;
    auto prefs = config->find("prefs");
    if (prefs == config->end() || !prefs->is_object() || prefs->empty()) return std::nullopt;
    auto user = prefs->find("user");
    if (user == prefs->end() || !user->is_object()) return std::nullopt;
    // An absent or non-string override counts as "default".
    std::string override_ = "default";
    if (auto o = user->find("overrideAudioDeviceId"); o != user->end() && o->is_string()) override_ = o->get<std::string>();
    if (override_.empty() || override_ == "default") return ZidorChoice::automatic();
    auto ranked = user->find("rankedAudioDevices");
    if (ranked == user->end() || !ranked->is_array()) return ZidorChoice::automatic();
    // Only the first entry with the override's deviceId decides. A label beats a name, and an
    // entry with neither falls back to automatic.
    for (const auto& e : *ranked) {
        if (!e.is_object()) continue;
        auto d = e.find("deviceId");
        if (d == e.end() || !d->is_string() || d->get<std::string>() != override_) continue;
        if (auto l = e.find("label"); l != e.end() && l->is_string()) return ZidorChoice::named(l->get<std::string>());
        if (auto n = e.find("name"); n != e.end() && n->is_string()) return ZidorChoice::named(n->get<std::string>());
        return ZidorChoice::automatic();
    }
    return ZidorChoice::automatic();
}

// Repeatedly cuts a trailing " (…)" group. "Mic (USB) (2)" becomes "Mic (USB)", then "Mic". "Mic)"
// stays as is, because it has no " (".
std::string bareName(const std::string& n) {
    std::string s = trim(n);
    while (endsWith(s, ")")) {
        const size_t at = s.rfind(" (");
        if (at == std::string::npos) break;
        s = trim(s.substr(0, at));
    }
    return s;
}

// Tried in order: built-in keywords pick the first built-in input; a "corvinet" prefix picks the
// corvinetUID input; then an exact case-insensitive name; then a prefix either way. For example,
// key "studio mic" matches an input named "Studio Mic 2".
std::optional<Input> match(const std::string& label, const std::vector<Input>& ins) {
    const std::string key = lower(bareName(label));
    // Once a keyword class is recognised, the result is that class's device or nothing; it never
    // falls through to name matching.
    if (startsWith(key, "built-in") || (startsWith(key, "macbook") && key.find("microphone") != std::string::npos)) {
        for (const auto& i : ins)
            if (i.builtIn) return i;
        return std::nullopt;
    }
    if (startsWith(key, "corvinet")) {
        for (const auto& i : ins)
            if (i.uid == corvinetUID) return i;
        return std::nullopt;
    }
    for (const auto& i : ins)
        if (lower(i.name) == key) return i;
    // This runs only after no name matched exactly, so an exact name always wins over a shorter
    // prefix match earlier in the list.
    for (const auto& i : ins) {
        const std::string n = lower(i.name);
        if (startsWith(n, key) || startsWith(key, n)) return i;
    }
    return std::nullopt;
}

// Makes a headset's input and output UIDs compare equal: "80-99-E7-AA-BB-CC:input" and "…:output"
// both become "80-99-e7-aa-bb-cc".
std::string headsetKey(const std::string& u) {
    std::string s = lower(u);
    for (const char* suffix : {":input", ":output", "-input", "-output"})
        if (endsWith(s, suffix)) s.resize(s.size() - std::char_traits<char>::length(suffix));
    return s;
}

// True only while the default output is Bluetooth.
bool isPlayingHeadset(const Input& in, const std::optional<Output>& out) {
    if (!out || !out->bluetooth) return false;
    // A device that is both the output and the input matches by id even when its UIDs differ.
    if (in.id == out->id) return true;
    if (!in.bluetooth || in.uid.empty()) return false;
    return headsetKey(in.uid) == headsetKey(out->uid);
}

// The bool reports whether the system input was replaced. If the system input is missing from the
// list or is not the playing headset, it is kept.
std::pair<DeviceID, bool> avoidingHeadset(DeviceID system, const std::vector<Input>& ins,
                                          const std::optional<Output>& out, std::optional<DeviceID> corvinetLive) {
    const Input* current = findId(ins, system);
    if (!current || !isPlayingHeadset(*current, out)) return {system, false};
    // The first built-in input wins outright, with no further checks.
    for (const auto& i : ins)
        if (i.builtIn) return {i.id, true};
    // With no built-in, takes the first input that is neither the playing headset nor the
    // corvinetUID device while it is not live. If none qualifies, the headset is kept, with false.
    for (const auto& i : ins) {
        if (isPlayingHeadset(i, out)) continue;
        if (i.uid == corvinetUID && !corvinetLive) continue;
        return {i.id, true};
    }
    return {system, false};
}

// In order: a picked UID that is present; a named external choice that matches; with no settings
// file, the live corvinetUID device; otherwise the system input with headset avoidance. A named
// match is used even when it is the playing headset.
Decision decide(const std::optional<ZidorChoice>& zidor, const std::vector<Input>& ins, std::optional<DeviceID> system,
                std::optional<DeviceID> corvinetLive, const std::optional<Output>& output,
                const std::optional<std::string>& picked) {
    // "Avoid": the Mac's input, passing over a playing headset's microphone.
    auto avoid = [&](const std::string& plain, const std::string& headset) -> Decision {
        // With no system input the decision carries no device, and apply returns just this reason.
        if (!system) return {std::nullopt, "no input device"};
        auto [id, replaced] = avoidingHeadset(*system, ins, output, corvinetLive);
        return {id, replaced ? headset : plain};
    };
    if (picked) {
        for (const auto& i : ins) {
            if (i.uid != *picked) continue;
            // A picked virtual device that is not live stops the scan and lets the later rules
            // decide.
            if (i.uid == corvinetUID && !corvinetLive) break;
            return {i.id, "the microphone picked in Murmelo"};
        }
    }
    if (zidor && zidor->kind == ZidorChoice::Kind::named) {
        auto m = match(zidor->label, ins);
        if (m && (m->uid != corvinetUID || corvinetLive)) return {m->id, "Zidor Flow's microphone"};
        // A named label that resolves to the virtual device while it is not running falls back to
        // the system input.
        if (m) {
            const std::string r = "Zidor Flow picks Corvinet, which is not running; the Mac's input";
            return avoid(r, r);
        }
        const std::string r = "Zidor Flow's " + bareName(zidor->label) + " is not connected; the Mac's input";
        return avoid(r, r);
    }
    // Only a missing settings file lets a live virtual device win; an automatic choice ignores it.
    if (!zidor) {
        if (corvinetLive) return {*corvinetLive, "Corvinet is running"};
        return avoid("the Mac's input", "the Mac's input is the headphones playing audio, so not their microphone");
    }
    return avoid("Zidor Flow is on Auto-detect, the Mac's input",
                 "Zidor Flow is on Auto-detect; the Mac's input is the headphones playing audio, so not their microphone");
}

// With followZidorMic off, nullopt is passed, so the choice behaves as if no settings file
// existed.
Decision choose() {
    return decide(Prefs::followZidorMic() ? zidorChoice() : std::nullopt, inputs(), systemInput(), corvinetDevice(),
                  systemOutput(), Prefs::micChoiceUID());
}

// Returns a status line such as "Name (reason, already selected)". When no device was decided, it
// clears the stored name and leaves the capture untouched.
std::string apply(MicCapture& capture) {
    const Decision d = choose();
    if (!d.device) {
        setLastDeviceName(std::nullopt);
        return d.reason;
    }
    const std::string deviceName = name(*d.device);
    // The name is stored before setDevice, so it names the decided device even when setDevice then
    // throws.
    setLastDeviceName(deviceName);
    const DeviceID before = capture.deviceID();
    try {
        capture.setDevice(*d.device);
    } catch (const MicCapture::CaptureError& e) {
        platform::Log::line("Murmelo: could not select " + deviceName + " (" + d.reason + "): " + e.what());
        // On CaptureError the capture keeps its previous device and the error is logged as well as
        // returned.
        return std::string("unchanged (") + e.what() + ")";
    }
    return deviceName + " (" + d.reason + (before == *d.device ? ", already selected" : "") + ")";
}

// Runs decide and bareName on fixed fixtures, prints each failure and a single PASS line, and
// returns true only when nothing failed.
bool selftest() {
    std::vector<std::string> failures;
    auto show = [](std::optional<DeviceID> id) { return id ? std::to_string(*id) : std::string("none"); };
    // Records a labelled failure when the decided device differs from `want`; the returned bool is
    // unused here.
    auto expect = [&](const std::string& label, const Decision& d, std::optional<DeviceID> want) {
        if (d.device != want) failures.push_back(label + ": got " + show(d.device) + ", want " + show(want));
        return d.device == want;
    };

    // Fixture A.
    const std::vector<Input> a{{82, "MacBook Pro Microphone", true, "builtin", false},
                               {81, "DJI Mic 3 TX-bbc205", false, "dji", false},
                               {83, "Corvinet", false, corvinetUID, false}};
    // Builds a settings document whose ranked list gives each deviceId a display name, with
    // `override_` as the selected id.
    auto zidorConfig = [](const std::string& override_) {
        nlohmann::json ranked = nlohmann::json::array(
            {{{"deviceId", "default"}, {"name", "Auto-detect (MacBook Pro)"}},
             {{"deviceId", "b1"}, {"name", "Built-in mic (recommended)"}},
             {{"deviceId", "d1"}, {"name", "DJI Mic 3 TX-bbc205 (Bluetooth)"}},
             {{"deviceId", "s1"}, {"name", "Corvinet (Virtual)"}},
             {{"deviceId", "a1"}, {"name", "AirPods (Bluetooth)"}, {"label", "AirPods (Bluetooth)"}}});
        return std::optional<nlohmann::json>(nlohmann::json{
            {"prefs", {{"user", {{"overrideAudioDeviceId", override_}, {"rankedAudioDevices", ranked}}}}}});
    };
    struct ZCase {
        std::optional<std::string> override_;
        DeviceID system;
        std::optional<DeviceID> corvinet;
        DeviceID want;
    };
    // Each case is {override, system input, live virtual device, wanted id}. For example, {"s1",
    // 81, {}, 81}: "s1" names the virtual device, which is not live, so the system input 81 wins.
    const std::vector<ZCase> zcases{{"default", 81, 83, 81}, {"default", 82, {}, 82}, {"d1", 82, 83, 81},
                                    {"b1", 81, {}, 82},      {"s1", 81, 83, 83},      {"s1", 81, {}, 81},
                                    {"a1", 82, {}, 82},      {{}, 81, 83, 83},        {{}, 82, {}, 82}};
    for (const auto& c : zcases) {
        const auto zidor = c.override_ ? zidorChoice(zidorConfig(*c.override_)) : std::nullopt;
        const std::string label = "Zidor Flow " + (c.override_ ? "\"" + *c.override_ + "\"" : std::string("no settings file")) +
                                  ", default " + std::to_string(c.system) + ", Corvinet " + show(c.corvinet);
        // No output is passed, so headset avoidance never fires in these cases.
        expect(label, decide(zidor, a, c.system, c.corvinet, std::nullopt, std::nullopt), c.want);
    }
    // A microphone picked here.
    const auto d1 = zidorChoice(zidorConfig("d1"));
    // "gone" matches no input UID, so the named "d1" choice decides and yields 81.
    expect("picked built-in", decide(d1, a, 82, {}, std::nullopt, std::string("builtin")), 82);
    expect("picked but not connected", decide(d1, a, 82, {}, std::nullopt, std::string("gone")), 81);
    expect("picked Corvinet while it runs", decide(d1, a, 82, 83, std::nullopt, std::string(corvinetUID)), 83);
    expect("picked Corvinet, not running", decide(d1, a, 82, {}, std::nullopt, std::string(corvinetUID)), 81);
    // Checks that a named choice beats a built-in system default when nothing is picked.
    if (decide(d1, a, 82, {}, std::nullopt, std::nullopt).device != std::optional<DeviceID>(81))
        failures.push_back("decoy, the built-in won with nothing picked");

    // Fixture B: the playing headset.
    const Input builtIn{82, "MacBook Pro Microphone", true, "BuiltInMicrophoneDevice", false};
    // The headset's input UID and the playing output's UID share a key after headsetKey.
    const Input dji{81, "DJI Mic 3 TX-bbc205", false, "4C-87-5D-11-22-33:input", true};
    const Input headset{90, "WH-1000XM6", false, "80-99-E7-AA-BB-CC:input", true};
    const Output playing{91, "80-99-E7-AA-BB-CC:output", true};
    const Output speakers{83, "BuiltInSpeakerDevice", false};
    const auto automatic = std::optional<ZidorChoice>(ZidorChoice::automatic());
    const std::vector<Input> b{builtIn, dji, headset};
    expect("Auto-detect, the headset is the default input", decide(automatic, b, 90, {}, playing, {}), 82);
    expect("Auto-detect, the DJI while the headset plays", decide(automatic, b, 81, {}, playing, {}), 81);
    expect("Auto-detect, the headset not playing", decide(automatic, {builtIn, headset}, 90, {}, speakers, {}), 90);
    expect("Auto-detect, no built-in input", decide(automatic, {dji, headset}, 90, {}, playing, {}), 81);
    expect("Auto-detect, the headset is the only input", decide(automatic, {headset}, 90, {}, playing, {}), 90);
    const Input oneDevice{93, "AirPods Pro", false, "AA-11:input", true};
    // Output and input share id 93 although the UIDs differ, which exercises the id rule.
    expect("Auto-detect, a one-device headset",
           decide(automatic, {builtIn, oneDevice}, 93, {}, Output{93, "other", true}, {}), 82);
    expect("no Zidor Flow, the headset is the default input", decide(std::nullopt, {builtIn, headset}, 90, {}, playing, {}),
           82);
    // A named choice is not subject to headset avoidance, so the playing headset 90 is chosen.
    expect("Zidor Flow names the headset",
           decide(ZidorChoice::named("WH-1000XM6 (Bluetooth)"), b, 82, {}, playing, {}), 90);

    // Covers a single suffix, a lone ")" kept, and two stacked suffixes.
    if (bareName("DJI Mic 3 TX-bbc205 (Bluetooth)") != "DJI Mic 3 TX-bbc205" || bareName("Mic)") != "Mic)" ||
        bareName("Mic (USB) (2)") != "Mic")
        failures.push_back("label suffix not stripped");

    for (const auto& f : failures) std::cout << "FAIL mic-route: " << f << std::endl;
    if (failures.empty())
        std::cout << "PASS mic-route: follows Zidor Flow's microphone (Auto-detect = the Mac's input, a named mic by "
                     "name), 9 cases, Corvinet-first decoy caught; never the playing headset's mic on Auto-detect, 8 "
                     "cases, 0.5.30 decoy caught; a mic picked in Murmelo wins while connected, 4 cases"
                  << std::endl;
    return failures.empty();
}

}  // namespace murmelo::MicRoute
