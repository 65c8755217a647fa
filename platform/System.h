#pragma once
// Facts about the machine that differ between the Mac and this host are stand-in values, so the
// host never decides which branch a test takes. Each has a setter for tests.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::System {

struct Version {
    int major = 26;
    int minor = 0;
    int patch = 0;
};
Version osVersion();                 // macOS 26.0 unless set
void setOSVersion(Version v);
bool atLeast(int major, int minor = 0);
std::string osVersionString();       // "26.0" or "26.0.1"

std::string hardwareModel();         // the "hw.model" reading
void setHardwareModel(const std::string& model);
// The processor's brand ("machdep.cpu.brand_string"): the "model name" of /proc/cpuinfo here, "" when
// unreadable; and the physical memory in bytes (sysconf; 0 when unknown). Both settable (nothing: the
// real reading).
std::string cpuBrand();
void setCpuBrand(std::optional<std::string> brand);
unsigned long long physicalMemory();
void setPhysicalMemory(std::optional<unsigned long long> bytes);
// The platform UUID ("IOPlatformUUID"); nullopt when the machine has none.
std::optional<std::string> platformUUID();
void setPlatformUUID(std::optional<std::string> uuid);

// Accessibility display settings: "Reduce motion" and "Increase contrast" (off unless a test sets them).
bool reduceMotion();
void setReduceMotion(bool on);
bool increaseContrast();
void setIncreaseContrast(bool on);
// The workspace's VoiceOver state (off unless a test sets it).
bool voiceOverEnabled();
void setVoiceOverEnabled(bool on);
// The dark appearance (off unless a test or a render sets it).
bool darkAppearance();
void setDarkAppearance(bool on);

// The "kern.hv_vmm_present" reading: 1 inside a virtual machine, 0 on bare metal; none when the value
// cannot be read. A stand-in value (0 unless a test or a desktop scenario sets it), so the host
// never decides whether the live instant-text check may type.
std::optional<int> hypervisorPresent();
void setHypervisorPresent(std::optional<int> value);

// The computer's name as the person sees it (the Mac's localized host name): the host name here, or a
// test value; "" when there is none.
std::string computerName();
void setComputerName(std::optional<std::string> name);  // nothing: back to the host name

// The power manager's status of all assertion types (IOPMCopyAssertionsStatus): assertion names to
// their values, as the Mac answers it; none when it cannot be read. Any JSON a test sets is answered
// as set (an answer that is not a dictionary is the caller's to judge). By default nothing keeps a
// display awake: {"PreventUserIdleDisplaySleep": 0}.
std::optional<nlohmann::json> powerAssertionStatus();
void setPowerAssertionStatus(std::optional<nlohmann::json> status);

void resetToDefaults();

}  // namespace platform::System
