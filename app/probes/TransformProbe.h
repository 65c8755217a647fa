#pragma once
// "--transform [<id>] [--list] [--text <text>]": lists the transforms stored on this Mac, or runs one
// on a text given on the command line and prints what it would produce. Nothing is read from or
// written to another app, and the transforms file is never changed.
#include <iosfwd>
#include <string>
#include <vector>

namespace murmelo::TransformProbe {

// `arguments` are the run's arguments and `position` where the verb stands in them. Status 0 listed
// or applied, 1 any other outcome, 2 an unknown id or a usage error.
int run(const std::vector<std::string>& arguments, size_t position, std::ostream& out);

}  // namespace murmelo::TransformProbe
