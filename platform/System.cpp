/*
 * Answers system queries from one mutex-guarded State, and each setter overrides a value for later
 * readers. Where an override is empty, several readers fall back to the host: a machine ID file,
 * an environment variable, gethostname, /proc/cpuinfo or sysconf. resetToDefaults puts every field
 * back to its initial value.
 */
#include "platform/System.h"

#include "platform/Files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace platform::System {
namespace {
// An empty optional means no override, so the reader falls back to the host. The hypervisor and
// power assertion fields start with values, so their readers return those by default.
struct State {
    Version version;
    std::optional<std::string> model;
    // Kept apart from uuid, so that setting an empty UUID is remembered and returned instead of
    // falling back to the machine ID.
    bool uuidSet = false;
    std::optional<std::string> uuid;
    bool reduceMotion = false;
    bool increaseContrast = false;
    bool voiceOver = false;
    bool dark = false;
    std::optional<int> hypervisor = 0;
    std::optional<std::string> computerName;
    std::optional<std::string> cpuBrand;
    std::optional<unsigned long long> memory;
    std::optional<nlohmann::json> assertions = nlohmann::json{{"PreventUserIdleDisplaySleep", 0}};
};
std::mutex& mu() {
    static std::mutex m;
    return m;
}
State& st() {
    static State s;
    return s;
}

// /etc/machine-id is 32 hex digits; the Mac's UUID is the same 128 bits, upper-case with hyphens.
std::optional<std::string> machineIdAsUUID() {
    auto text = Files::read("/etc/machine-id");
    if (!text) return std::nullopt;
    // Only hexadecimal digits are kept, upper-cased, so newlines and hyphens drop out; anything
    // other than exactly 32 digits gives no UUID.
    std::string hex;
    for (char c : *text)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(static_cast<char>(std::toupper(c)));
    if (hex.size() != 32) return std::nullopt;
    // Split 8-4-4-4-12, which gives 36 characters.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}
}  // namespace

Version osVersion() {
    std::lock_guard<std::mutex> g(mu());
    return st().version;
}

void setOSVersion(Version v) {
    std::lock_guard<std::mutex> g(mu());
    st().version = v;
}

bool atLeast(int major, int minor) {
    auto v = osVersion();
    // Major is compared first, then minor: with 14.2, atLeast(14, 1) and atLeast(13, 9) are true
    // and atLeast(15, 0) is false.
    return v.major > major || (v.major == major && v.minor >= minor);
}

std::string osVersionString() {
    auto v = osVersion();
    std::string s = std::to_string(v.major) + "." + std::to_string(v.minor);
    // A zero patch is left out: 14.2.0 prints as 14.2, while 14.2.1 prints in full.
    if (v.patch) s += "." + std::to_string(v.patch);
    return s;
}

std::string hardwareModel() {
    std::lock_guard<std::mutex> g(mu());
    if (st().model) return *st().model;
    // An override wins; otherwise a non-empty SIMULATOR_MODEL_IDENTIFIER is used, and failing that
    // the fixed name below.
    if (const char* sim = std::getenv("SIMULATOR_MODEL_IDENTIFIER"); sim && *sim) return sim;
    return "LinuxStandIn1,1";
}

void setHardwareModel(const std::string& model) {
    std::lock_guard<std::mutex> g(mu());
    st().model = model;
}

std::optional<std::string> platformUUID() {
    {
        std::lock_guard<std::mutex> g(mu());
        // The lock covers only the override check; the file read below runs without it.
        if (st().uuidSet) return st().uuid;
    }
    return machineIdAsUUID();
}

void setPlatformUUID(std::optional<std::string> uuid) {
    std::lock_guard<std::mutex> g(mu());
    st().uuidSet = true;
    st().uuid = std::move(uuid);
}

bool reduceMotion() {
    std::lock_guard<std::mutex> g(mu());
    return st().reduceMotion;
}

void setReduceMotion(bool on) {
    std::lock_guard<std::mutex> g(mu());
    st().reduceMotion = on;
}

bool voiceOverEnabled() {
    std::lock_guard<std::mutex> g(mu());
    return st().voiceOver;
}

void setVoiceOverEnabled(bool on) {
    std::lock_guard<std::mutex> g(mu());
    st().voiceOver = on;
}

bool increaseContrast() {
    std::lock_guard<std::mutex> g(mu());
    return st().increaseContrast;
}

void setIncreaseContrast(bool on) {
    std::lock_guard<std::mutex> g(mu());
    st().increaseContrast = on;
}

bool darkAppearance() {
    std::lock_guard<std::mutex> g(mu());
    return st().dark;
}

void setDarkAppearance(bool on) {
    std::lock_guard<std::mutex> g(mu());
    st().dark = on;
}

std::optional<int> hypervisorPresent() {
    std::lock_guard<std::mutex> g(mu());
    return st().hypervisor;
}

void setHypervisorPresent(std::optional<int> value) {
    std::lock_guard<std::mutex> g(mu());
    st().hypervisor = value;
}

std::string computerName() {
    {
        std::lock_guard<std::mutex> g(mu());
        if (st().computerName) return *st().computerName;
    }
    char name[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even if
    // gethostname fills the rest. A failure gives an empty string.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

void setComputerName(std::optional<std::string> name) {
    std::lock_guard<std::mutex> g(mu());
    st().computerName = std::move(name);
}

std::string cpuBrand() {
    {
        std::lock_guard<std::mutex> g(mu());
        if (st().cpuBrand) return *st().cpuBrand;
    }
    const auto info = Files::read("/proc/cpuinfo");
    if (!info) return "";
    size_t at = 0;
    while (at < info->size()) {
        // find returns npos on a last line with no newline, and min turns that into the end of the
        // text.
        const size_t end = std::min(info->find('\n', at), info->size());
        const std::string line = info->substr(at, end - at);
        at = end + 1;
        // Only lines that begin with model name count, and the first one decides: a value of
        // Example CPU after the colon, with spaces or tabs before it, is returned as Example CPU.
        if (line.rfind("model name", 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) return "";
        const auto first = line.find_first_not_of(" \t", colon + 1);
        return first == std::string::npos ? "" : line.substr(first);
    }
    return "";
}

void setCpuBrand(std::optional<std::string> brand) {
    std::lock_guard<std::mutex> g(mu());
    st().cpuBrand = std::move(brand);
}

unsigned long long physicalMemory() {
    {
        std::lock_guard<std::mutex> g(mu());
        if (st().memory) return *st().memory;
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 when it cannot tell, and either count not being positive gives 0; the
    // product is taken in unsigned long long.
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
}

void setPhysicalMemory(std::optional<unsigned long long> bytes) {
    std::lock_guard<std::mutex> g(mu());
    st().memory = bytes;
}

std::optional<nlohmann::json> powerAssertionStatus() {
    std::lock_guard<std::mutex> g(mu());
    return st().assertions;
}

void setPowerAssertionStatus(std::optional<nlohmann::json> status) {
    std::lock_guard<std::mutex> g(mu());
    st().assertions = std::move(status);
}

void resetToDefaults() {
    std::lock_guard<std::mutex> g(mu());
    // Replaces the whole State, so every override, uuidSet included, returns to its default.
    st() = State{};
}

}  // namespace platform::System
