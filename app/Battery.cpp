#include "app/Battery.h"

#include "app/selftest/SelftestDefaults.h"
#include "core/Migration.h"
#include "core/Solo.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "input/EscapeCancel.h"
#include "input/HotkeyMonitor.h"
#include "input/ShortcutCatalog.h"
#include "input/ZidorKey.h"

#include <iostream>

namespace murmelo {

// Each component joins this table at its own position when it lands. Rows print their own result
// lines; a row that reports a list of failures prints them through a small wrapper here.
const std::vector<BatteryRow>& batteryRows() {
    static const std::vector<BatteryRow> rows = {
        {25, "HotkeyMonitor", [] { return HotkeyMonitor::selftest(); }},
        {31, "EscapeCancel", [] { return EscapeCancel::selftest(); }},
        {37, "Stats", [] { return Stats::selftest(); }},
        {38, "Transcript", [] { return Transcript::selftest(); }},
        {42, "Migration", [] { return Migration::selftest(); }},
        {43, "Solo", [] { return Solo::selftest(); }},
        {59, "ZidorKey", [] { return ZidorKey::selftest(); }},
        {78, "ShortcutCatalog", [] { return ShortcutCatalog::selftest(); }},
    };
    return rows;
}

int runBattery(const std::vector<BatteryRow>& rows) {
    SelftestDefaults::sweepLeftovers();
    bool verdict = true;
    for (const auto& row : rows) {
        // A failure only clears the verdict: every later row still runs.
        const bool ok = row.run ? row.run() : false;
        std::cout.flush();
        verdict = verdict && ok;
    }
    std::cout << (verdict ? "ALL PASS" : "FAILURES ABOVE") << std::endl;
    return verdict ? 0 : 1;
}

int runBattery() { return runBattery(batteryRows()); }

}  // namespace murmelo
