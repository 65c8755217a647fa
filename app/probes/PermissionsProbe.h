#pragma once
// "--permissions": which of the app's permissions the process running the command holds. Run from a
// terminal that is the terminal's grants, so the listing says so and keeps its hands off the person's
// permission record.
#include <iosfwd>

namespace murmelo::PermissionsProbe {

inline constexpr const char* closingLine = "(a CLI run reports the TERMINAL's grants, never the app bundle's)";

// Configures the wizard without writing its state (through the app's configuration hook), then one
// line per configured permission in order, "GRANTED" or "MISSING", two spaces and its title, then the
// closing line. Status 0.
int run(std::ostream& out);

}  // namespace murmelo::PermissionsProbe
