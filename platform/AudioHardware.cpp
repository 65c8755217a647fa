/*
 * Simulates the machine's audio hardware as one process-wide table of devices, a default input and
 * output, scripted read failures and a log of reads. The first locked access fills the table from
 * the JSON scenario named by MURMELO_AUDIO_SCENARIO, or from a built-in pair of devices when that
 * is unset or does not load. Each property read locks the table, checks the failure list (which
 * also logs the read) and then looks up the device. The Script functions replace or edit the same
 * table under the same mutex.
 */
#include "platform/AudioHardware.h"
#include "platform/JsonText.h"

#include "platform/Files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform::AudioHardware {
namespace {

// One scripted failure. An id of 0 matches every device; a positive count is used up one read at a
// time, a negative count fails every matching read, and a count of 0 never matches.
struct Failure {
    Property property;
    AudioDeviceID id;
    OSStatus status;
    int count;
};

struct Machine {
    std::mutex mutex;
    bool loaded = false;
    std::vector<Device> devices;
    AudioDeviceID defaultInput = 0;
    AudioDeviceID defaultOutput = 0;
    std::vector<Failure> failures;
    // One entry per property read, e.g. "name 82" or "name 82 -> fail <status>".
    std::vector<std::string> log;
};

// Made once and never destroyed: an audio unit's I/O thread may still look up its device while the
// process exits.
Machine& machine() {
    static auto* m = new Machine;
    return *m;
}

const char* propertyName(Property p) {
    switch (p) {
        case Property::devices: return "devices";
        case Property::defaultInput: return "defaultInput";
        case Property::defaultOutput: return "defaultOutput";
        case Property::translateUID: return "translateUID";
        case Property::name: return "name";
        case Property::uid: return "uid";
        case Property::transport: return "transport";
        case Property::nominalRate: return "nominalRate";
        case Property::inputConfiguration: return "inputConfiguration";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// Two devices: id 82 is a mono input at 48 kHz fed a -30 dB level signal, and id 83 is a stereo
// output with no source. They are also the defaults.
void loadDefaultLocked(Machine& m) {
    m.devices.clear();
    Device mic;
    mic.id = 82;
    mic.name = "MacBook Pro Microphone";
    mic.uid = "BuiltInMicrophoneDevice";
    mic.transport = kAudioDeviceTransportTypeBuiltIn;
    mic.nominalRate = 48000;
    mic.inputChannels = 1;
    mic.source = AudioSignal::level(-30.0f);
    Device spk;
    spk.id = 83;
    spk.name = "MacBook Pro Speakers";
    spk.uid = "BuiltInSpeakerDevice";
    spk.transport = kAudioDeviceTransportTypeBuiltIn;
    spk.nominalRate = 48000;
    spk.outputChannels = 2;
    m.devices = {mic, spk};
    m.defaultInput = 82;
    m.defaultOutput = 83;
    m.loaded = true;
}

// Unknown kinds and non-objects give nullptr. "dies" recurses into its inner "signal", so a
// missing inner signal gives diesAfter a null source. Defaults: a tone at 440 Hz with amplitude
// 0.4, a level of -30 dB, and 1 second before dying.
std::shared_ptr<AudioSignal> signalFrom(const nlohmann::json& j) {
    if (!j.is_object()) return nullptr;
    const std::string kind = j.value("kind", "");
    if (kind == "silence") return AudioSignal::silence();
    if (kind == "tone") return AudioSignal::tone(j.value("hz", 440.0), j.value("amplitude", 0.4f));
    if (kind == "level") return AudioSignal::level(j.value("db", -30.0f));
    if (kind == "file") return AudioSignal::file(j.value("path", ""));
    if (kind == "dies")
        return AudioSignal::diesAfter(j.value("after", 1.0), signalFrom(j.value("signal", nlohmann::json::object())));
    return nullptr;
}

uint32_t transportFrom(const std::string& t) {
    if (t == "usb") return kAudioDeviceTransportTypeUSB;
    if (t == "bluetooth") return kAudioDeviceTransportTypeBluetooth;
    if (t == "bluetoothLE") return kAudioDeviceTransportTypeBluetoothLE;
    if (t == "virtual") return kAudioDeviceTransportTypeVirtual;
    // Any unrecognised or missing name counts as built-in.
    return kAudioDeviceTransportTypeBuiltIn;
}

bool scenarioLocked(Machine& m, const std::string& path) {
    const auto text = Files::read(path);
    if (!text) return false;
    const auto j = platform::JsonText::parse(*text);
    // The file must parse to an object with a "devices" array; otherwise the machine is left
    // unchanged.
    if (j.is_discarded() || !j.is_object() || !j.contains("devices") || !j["devices"].is_array()) return false;
    std::vector<Device> devices;
    try {
        // Devices are built into a local vector, so an entry without a numeric "id" throws before
        // the table is touched and the load returns false.
        for (const auto& e : j["devices"]) {
            Device d;
            d.id = e.at("id").get<AudioDeviceID>();
            d.name = e.value("name", "");
            d.uid = e.value("uid", "");
            d.transport = transportFrom(e.value("transport", "builtIn"));
            d.nominalRate = e.value("rate", 48000.0);
            d.inputChannels = e.value("inputChannels", 0u);
            d.outputChannels = e.value("outputChannels", 0u);
            d.framesPerCycle = e.value("framesPerCycle", 512u);
            if (e.contains("signal")) d.source = signalFrom(e["signal"]);
            devices.push_back(d);
        }
        m.devices = devices;
        m.defaultInput = j.value("defaultInput", 0u);
        m.defaultOutput = j.value("defaultOutput", 0u);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    // Failures and log are not cleared here; the callers decide that.
    m.loaded = true;
    return true;
}

// Lock the machine, loading it on first use: the scenario a command-line run names, else the default.
std::unique_lock<std::mutex> locked() {
    auto& m = machine();
    std::unique_lock<std::mutex> g(m.mutex);
    if (!m.loaded) {
        const char* scenario = std::getenv("MURMELO_AUDIO_SCENARIO");
        // An unset, empty or unloadable scenario falls back to the default pair, so the machine is
        // always loaded once this returns.
        if (!scenario || !*scenario || !scenarioLocked(m, scenario)) loadDefaultLocked(m);
    }
    // The held lock moves out to the caller and stays held until the caller's guard ends.
    return g;
}

// Logs the read and answers an injected failure, when one applies.
std::optional<OSStatus> injected(Machine& m, Property p, AudioDeviceID id) {
    for (auto it = m.failures.begin(); it != m.failures.end(); ++it) {
        if (it->property == p && (it->id == 0 || it->id == id) && it->count != 0) {
            const OSStatus s = it->status;
            // Erasing invalidates the iterator, but the function returns right after, so the loop
            // never continues on it.
            if (it->count > 0 && --it->count == 0) m.failures.erase(it);
            m.log.push_back(std::string(propertyName(p)) + " " + std::to_string(id) + " -> fail " + std::to_string(s));
            return s;
        }
    }
    m.log.push_back(std::string(propertyName(p)) + " " + std::to_string(id));
    return std::nullopt;
}

Device* find(Machine& m, AudioDeviceID id) {
    for (auto& d : m.devices)
        if (d.id == id) return &d;
    return nullptr;
}

template <class F>
OSStatus deviceRead(Property p, AudioDeviceID id, F&& f) {
    auto g = locked();
    auto& m = machine();
    // The injected failure is checked before the device lookup, so it fires even for an id no
    // device has.
    if (auto s = injected(m, p, id)) return *s;
    Device* d = find(m, id);
    // Any id not in the table, including 0, gives the bad-object error.
    if (!d) return kAudioHardwareBadObjectError;
    return f(*d);
}

}  // namespace

OSStatus devices(std::vector<AudioDeviceID>& out) {
    auto g = locked();
    auto& m = machine();
    if (auto s = injected(m, Property::devices, 0)) return *s;
    // On an injected failure `out` keeps its old contents; it is cleared only on success.
    out.clear();
    for (auto& d : m.devices) out.push_back(d.id);
    return 0;
}

OSStatus defaultInputDevice(AudioDeviceID& out) {
    auto g = locked();
    auto& m = machine();
    if (auto s = injected(m, Property::defaultInput, 0)) return *s;
    out = m.defaultInput;
    return 0;
}

OSStatus defaultOutputDevice(AudioDeviceID& out) {
    auto g = locked();
    auto& m = machine();
    if (auto s = injected(m, Property::defaultOutput, 0)) return *s;
    out = m.defaultOutput;
    return 0;
}

OSStatus translateUID(const std::string& uidText, AudioDeviceID& out) {
    auto g = locked();
    auto& m = machine();
    if (auto s = injected(m, Property::translateUID, 0)) return *s;
    // An unknown uid still returns 0 with `out` set to 0; when uids repeat, the last matching
    // device wins.
    out = 0;
    for (auto& d : m.devices)
        if (d.uid == uidText) out = d.id;
    return 0;
}

OSStatus name(AudioDeviceID id, std::string& out) {
    return deviceRead(Property::name, id, [&](Device& d) { out = d.name; return 0; });
}
OSStatus uid(AudioDeviceID id, std::string& out) {
    return deviceRead(Property::uid, id, [&](Device& d) { out = d.uid; return 0; });
}
OSStatus transportType(AudioDeviceID id, uint32_t& out) {
    return deviceRead(Property::transport, id, [&](Device& d) { out = d.transport; return 0; });
}
OSStatus nominalSampleRate(AudioDeviceID id, double& out) {
    return deviceRead(Property::nominalRate, id, [&](Device& d) { out = d.nominalRate; return 0; });
}
OSStatus inputChannels(AudioDeviceID id, uint32_t& out) {
    return deviceRead(Property::inputConfiguration, id, [&](Device& d) { out = d.inputChannels; return 0; });
}

// Not logged and never affected by injected failures. It copies the device under the lock, so the
// caller works on a snapshot.
bool deviceForCycle(AudioDeviceID id, Device& out) {
    auto g = locked();
    Device* d = find(machine(), id);
    if (!d) return false;
    out = *d;
    return true;
}

namespace Script {
void reset() {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    m.devices.clear();
    m.defaultInput = m.defaultOutput = 0;
    m.failures.clear();
    m.log.clear();
    // Marking the machine loaded keeps the first locked() call from refilling the emptied table
    // with the defaults.
    m.loaded = true;
}
// Takes the mutex directly rather than through locked(), so no scenario is loaded just before
// being replaced.
void loadDefaultMachine() {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    loadDefaultLocked(m);
    m.failures.clear();
    m.log.clear();
}
bool loadScenario(const std::string& path) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    // A failed load keeps the previous devices, failures and log. On a machine never loaded,
    // `loaded` stays false, so the next locked() call still loads from the scenario variable or
    // the defaults.
    if (!scenarioLocked(m, path)) return false;
    m.failures.clear();
    m.log.clear();
    return true;
}
void addDevice(const Device& d) {
    auto g = locked();
    auto& m = machine();
    // A device with the same id is replaced in place, keeping its position in the table.
    if (Device* old = find(m, d.id)) *old = d;
    else m.devices.push_back(d);
}
void removeDevice(AudioDeviceID id) {
    auto g = locked();
    auto& v = machine().devices;
    // Defaults that named the removed id are left as they are, so later reads by that id give the
    // bad-object error.
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Device& d) { return d.id == id; }), v.end());
}
// No check that the id exists; a missing default shows up when its properties are read.
void setDefaultInput(AudioDeviceID id) {
    auto g = locked();
    machine().defaultInput = id;
}
void setDefaultOutput(AudioDeviceID id) {
    auto g = locked();
    machine().defaultOutput = id;
}
// These setters do nothing for an id not in the table.
void setNominalRate(AudioDeviceID id, double rate) {
    auto g = locked();
    if (Device* d = find(machine(), id)) d->nominalRate = rate;
}
void setSource(AudioDeviceID id, std::shared_ptr<AudioSignal> source) {
    auto g = locked();
    if (Device* d = find(machine(), id)) d->source = std::move(source);
}
void setFramesPerCycle(AudioDeviceID id, uint32_t frames) {
    auto g = locked();
    if (Device* d = find(machine(), id)) d->framesPerCycle = frames;
}
void failRead(Property p, AudioDeviceID id, OSStatus status, int count) {
    auto g = locked();
    // Appended after earlier failures, which injected() checks first, so an older matching entry
    // fires before this one.
    machine().failures.push_back({p, id, status, count});
}
void clearFailures() {
    auto g = locked();
    machine().failures.clear();
}
std::vector<std::string> log() {
    auto g = locked();
    // Returns a copy, so the caller's list does not change when later reads are logged.
    return machine().log;
}
void clearLog() {
    auto g = locked();
    machine().log.clear();
}
}  // namespace Script

}  // namespace platform::AudioHardware
