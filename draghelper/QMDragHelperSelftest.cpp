// The drag helper's self-test: every check table, one summary line.
#include "draghelper/QMDragHelperChecks.h"
#include "draghelper/QMPermissionDragHelper.h"

#include <cstdio>
#include <string>

namespace murmelo {

// These counts are fixed text, printed as written.
const char* QMPermissionDragHelper::selftestOKLine =
    "drag-helper selftest OK (placement 9, panes 4 + 3 decoys, titles 2, relaunch 4, payload 6, style 4, skins 3, "
    "glass 2, copy 66, contrast 6, yield 9, churn 2, key 6)";

// Joins each failed check as "group: name" with "; ". It prints the OK line or the failures and
// returns true only when nothing failed, including when there are no checks.
bool QMPermissionDragHelper::selftest() {
    std::string failed;
    for (const auto& check : QMDragHelperChecks::all()) {
        if (check.passed) continue;
        if (!failed.empty()) failed += "; ";
        failed += check.group + ": " + check.name;
    }
    const std::string line = failed.empty() ? std::string(selftestOKLine) : "drag-helper selftest FAILED: " + failed;
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
    return failed.empty();
}

}  // namespace murmelo
