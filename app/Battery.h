#pragma once
// The "--selftest" battery: every component's self-test in one fixed order, one verdict line, and
// an exit status a script can rely on.
#include "permissions/QMPermission.h"

#include <functional>
#include <string>
#include <vector>

namespace murmelo {

struct BatteryRow {
    int number;                  // position in the battery's order
    std::string name;            // the component, for readers of the table
    std::function<bool()> run;   // prints its own lines (or the battery's lines for it); true when it passed
};

// The battery's rows, in order.
const std::vector<BatteryRow>& batteryRows();

// The list the closing permission copy lint checks; unset: the app's own permission list (tests put
// a decoy in here).
extern std::function<std::vector<QMPermission>()> batteryPermissions;

// Run `rows` and the closing checks (permission copy lint, permission routes, automatic restart), print "ALL PASS" or "FAILURES ABOVE", and return 0 or 1.
int runBattery(const std::vector<BatteryRow>& rows);
int runBattery();

}  // namespace murmelo
