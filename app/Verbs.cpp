#include "app/Verbs.h"

#include "app/Battery.h"
#include "app/selftest/SelftestFocusGuard.h"
#include "core/Stats.h"

#include <iostream>

namespace murmelo {

// The verb table in the order the entry point tests it. A verb joins the table, at its own number,
// when the component behind it lands.
const std::vector<Verb>& verbTable() {
    static const std::vector<Verb> table = {
        {2, "--selftest-focus-guard", VerbForm::flag, 0, true,
         [](const VerbCall&) { return SelftestFocusGuard::selftest(); }},
        {3, "--selftest-focus-guard-decoy", VerbForm::flag, 0, true,
         [](const VerbCall&) -> int { SelftestFocusGuard::decoy(); }},
        {17, "--selftest", VerbForm::flag, 0, false, [](const VerbCall&) { return runBattery(); }},
        {50, "--stats", VerbForm::flag, 0, false,
         [](const VerbCall&) {
             // Every "--" run counts into a scratch file, so this verb names the person's file.
             std::cout << Stats::summary(Stats::realFile()) << std::endl;
             return 0;
         }},
    };
    return table;
}

}  // namespace murmelo
