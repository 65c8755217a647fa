#pragma once
// Opening a URL in its handler (System Settings panes, the browser). Here every request is recorded
// in the opened-URL log and answered as a test scripted it (true unless told otherwise); a link of the
// app's own scheme "murmelo" is handed to the app's running copy (LinkHandOff) and answers whether it
// got there.
#include <functional>
#include <string>
#include <vector>

namespace platform::URLOpener {

bool open(const std::string& url);
// The scheme is "murmelo" (in any case).
bool isOwnSchemeLink(const std::string& url);

// The workspace's reveal: a file viewer window with exactly these files selected (Mac paths). Recorded
// as asked, also for a file that no longer exists.
void revealInFileViewer(const std::vector<std::string>& paths);

// ---- script and observe (tests) ----
void setAnswer(bool answer);
// The default browser: handed each web address the opener answered true for (a test's fake browser).
void setBrowser(std::function<void(const std::string& url)> browser);
std::vector<std::string> opened();
// Each reveal request, in order.
std::vector<std::vector<std::string>> revealed();
void reset();

}  // namespace platform::URLOpener
