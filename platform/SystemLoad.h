#pragma once
// How hot and how loaded the machine is: the process's thermal state (a stand-in value, nominal unless
// a test says otherwise), the load averages (getloadavg) and the active cores (sysconf). Tests set each.
#include <optional>
#include <vector>

namespace platform::System {

// The Mac's thermal states, in its order.
enum class ThermalState { nominal = 0, fair = 1, serious = 2, critical = 3 };
ThermalState thermalState();
void setThermalState(ThermalState state);

// The 1-, 5- and 15-minute load averages; fewer values when the system gives fewer.
std::vector<double> loadAverages();
void setLoadAverages(std::optional<std::vector<double>> values);  // nothing: the real ones

int activeCores();  // at least 1
void setActiveCores(std::optional<int> cores);

void resetLoad();  // nominal, the real load and cores

}  // namespace platform::System
