#pragma once
// The command line's run of the update experience's self-test: an application with no Dock icon or
// menu bar adopts the updater as the app does, the self-test runs, each failure becomes a "FAIL "
// line and one summary line ends the report. 0 when nothing failed, 1 otherwise.
#include <ostream>

namespace murmelo {

int updateExperienceSelftest(std::ostream& out);

}  // namespace murmelo
