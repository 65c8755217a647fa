#pragma once
// A desktop set-up: a small JSON file that sets up the virtual desktop for a command-line run (the
// stand-in's answer to "put that app in front with a text field focused"): the apps, which one is in
// front, its focused field, how it takes typing and accessibility writes, the privacy grants and the
// hypervisor flag. A run loads it when the environment names one (MURMELO_DESKTOP_SETUP).
//
//   {"apps": [{"bundle": "com.example.notes", "name": "Notes", "path": "/Applications/Notes.app",
//              "field": {"text": "Hello ", "selection": [6, 0], "subrole": "AXTextArea"},
//              "typing": {"delay": 0, "autocapitalize": false, "smartQuotes": false, "crlf": false,
//                         "trailingNewline": false},
//              "writes": {"mode": "applies", "selectedTextSettable": true, "ignoresCursorMove": false,
//                         "late": 0}}],
//    "front": "com.example.notes", "grants": ["Accessibility"], "hypervisor": 1}
#include <optional>
#include <string>

namespace platform::DesktopSetup {

constexpr const char* environmentKey = "MURMELO_DESKTOP_SETUP";

// Applies the scenario in `text`; false with a one-line `error` when it is not a scenario (nothing is
// applied then). Unknown keys are ignored.
bool apply(const std::string& text, std::string& error);
// Reads and applies the file at `path`.
bool load(const std::string& path, std::string& error);
// Loads the file the environment names; true when none is named.
bool loadFromEnvironment(std::string& error);

}  // namespace platform::DesktopSetup
