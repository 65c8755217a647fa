/*
 * Holds the thermal state and optional overrides of the load averages and core count in one
 * never-deleted, mutex-guarded record; each getter answers its override when one is set and
 * otherwise reads the system, releasing the lock first.
 */
#include "platform/SystemLoad.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace platform::System {

namespace {

struct LoadState {
    std::mutex mutex;
    ThermalState thermal = ThermalState::nominal;
    std::optional<std::vector<double>> load;
    std::optional<int> cores;
};

LoadState& ls() {
    static LoadState* s = new LoadState;
    return *s;
}

}  // namespace

ThermalState thermalState() {
    std::lock_guard<std::mutex> g(ls().mutex);
    return ls().thermal;
}

void setThermalState(ThermalState state) {
    std::lock_guard<std::mutex> g(ls().mutex);
    ls().thermal = state;
}

std::vector<double> loadAverages() {
    {
        std::lock_guard<std::mutex> g(ls().mutex);
        if (ls().load) return *ls().load;
    }
    double values[3];
    // getloadavg yields how many samples it filled, or -1 on failure, which becomes an empty
    // vector.
    const int n = ::getloadavg(values, 3);
    if (n <= 0) return {};
    return std::vector<double>(values, values + n);
}

void setLoadAverages(std::optional<std::vector<double>> values) {
    std::lock_guard<std::mutex> g(ls().mutex);
    ls().load = std::move(values);
}

int activeCores() {
    {
        std::lock_guard<std::mutex> g(ls().mutex);
        if (ls().cores) return std::max(1, *ls().cores);
    }
    // sysconf gives -1 when it cannot tell; like an override of 0 or less, that answers 1.
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

void setActiveCores(std::optional<int> cores) {
    std::lock_guard<std::mutex> g(ls().mutex);
    ls().cores = cores;
}

void resetLoad() {
    std::lock_guard<std::mutex> g(ls().mutex);
    ls().thermal = ThermalState::nominal;
    ls().load.reset();
    ls().cores.reset();
}

}  // namespace platform::System
