#include "app/Battery.h"

#include "app/selftest/SelftestDefaults.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "format/AppRules.h"
#include "format/Formatter.h"
#include "format/Shadow.h"
#include "format/Style.h"

#include <iostream>

namespace murmelo {

// Each component joins this table at its own position when it lands. Rows print their own result
// lines; a row that reports a list of failures prints them through a small wrapper here.
const std::vector<BatteryRow>& batteryRows() {
    static const std::vector<BatteryRow> rows = {
        {1, "Formatter", [] { return Formatter::selftest(); }},
        {37, "Stats", [] { return Stats::selftest(); }},
        {38, "Transcript", [] { return Transcript::selftest(); }},
        // The segment-closing and tokenizer checks of the Shadow self-test (the comparison bench adds its own).
        {44, "Shadow", [] { return Shadow::closingSelftest(); }},
        {77, "AppRules", [] { return AppRules::selftest(); }},
        {79, "Style", [] { return Style::selftest(); }},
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
