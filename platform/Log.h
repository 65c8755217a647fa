#pragma once
// Console lines (the Mac's system log): written to standard error. Tests capture them in memory
// and compare them exactly.
#include <string>
#include <string_view>
#include <vector>

namespace platform::Log {

void line(std::string_view text);
// Once per process for a given key (the first call prints, later ones do nothing).
void once(std::string_view key, std::string_view text);
// While capturing, lines are kept in memory instead of written.
void startCapture();
void stopCapture();
std::vector<std::string> captured();

}  // namespace platform::Log
