#pragma once
// Opening documents with an application (NSWorkspace's open of file URLs with the application at a
// path and an open configuration), and the two stand-in apps the delivery tests open documents in:
//  - TextEdit ("com.apple.TextEdit"): each opened file becomes its focused text field holding the
//    file's text; keys typed at the HID level land there while it is in front.
//  - Chrome ("com.google.Chrome", installed only when a test installs it): an ".html" page becomes a
//    window whose "AXWebArea" holds one focused content-editable box ("AXTextArea") with the text of
//    the page's div with id "b" and the selection its script sets. A page of any other shape gives an
//    empty box. The box takes typed and selecting keys as a web composer does: a write of its selected
//    range is answered and ignored.
// Either comes to the front when the configuration activates it, unless a script keeps it behind.
// Other applications launch as the workspace launches them and get no field.
#include "platform/RunningApps.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::DocumentApps {

constexpr const char* textEdit = "com.apple.TextEdit";
constexpr const char* chrome = "com.google.Chrome";

// Opens `paths` (real file paths) with the application at `appPath` (Mac path text); `done` runs later
// on the main loop with an error text, or none when the documents opened.
void open(const std::vector<std::string>& paths, const std::string& appPath,
          const RunningApps::OpenConfiguration& config, std::function<void(std::optional<std::string>)> done);

// What Chrome makes of a page: the box's text and its selection (UTF-16 offsets); none when the page
// is not of the test pages' shape.
struct Page {
    std::string text;
    int selStart = 0;
    int selEnd = 0;
};
std::optional<Page> readPage(std::string_view html);

namespace Script {
// The app with this identifier never comes to the front by being opened.
void keepBehind(const std::string& bundleID, bool behind);
// Chrome's next box becomes unreadable from the first request after its text was read once (the box
// lost between a reading and the write's re-read); one box only.
void loseNextBoxOnReread();
// Chrome never loads a page with this file name: its box stays empty.
void neverLoads(const std::string& fileName);
void reset();
}  // namespace Script

}  // namespace platform::DocumentApps
