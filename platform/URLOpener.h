#pragma once
// Opening a URL in its handler (System Settings panes, the browser). Here every request is recorded
// in the opened-URL log and answered as a test scripted it (true unless told otherwise).
#include <string>
#include <vector>

namespace platform::URLOpener {

bool open(const std::string& url);

// ---- script and observe (tests) ----
void setAnswer(bool answer);
std::vector<std::string> opened();
void reset();

}  // namespace platform::URLOpener
