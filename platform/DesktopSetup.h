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
//    "front": "com.example.notes", "grants": ["Accessibility"], "denied": ["Microphone"], "hypervisor": 1,
//    "osVersion": "26.0",
//    "microphone": {"file": "open-the-window.wav"},
//    "speech": {"backend": "scripted", "results": [{"text": "Open the window.", "start": 0, "end": 1.2}]}}
// "load" (the one-minute load average, or null for none) and "cores" set the machine's load; "install"
// lists apps to install ([{"bundle": "com.google.Chrome", "name": "Google Chrome"}]); "staysBehind" lists
// stand-in apps that never come to the front when opened; "loseBoxOnReread": true makes the next web
// box Chrome opens unreadable once it was read (platform/DocumentApps.h).
// "microphone" and "speech" are read as a desktop scenario reads them (DesktopScenario.h); the
// microphone plays its file from the start, and every engine started hears the scripted results.
#include <optional>
#include <string>

namespace platform::DesktopSetup {

constexpr const char* environmentKey = "MURMELO_DESKTOP_SETUP";

// Applies the scenario in `text`; false with a one-line `error` when it is not a scenario (nothing is
// applied then). Unknown keys are ignored. Relative paths are taken from `baseFolder`.
bool apply(const std::string& text, std::string& error, const std::string& baseFolder = ".");
// Reads and applies the file at `path`.
bool load(const std::string& path, std::string& error);
// Loads the file the environment names; true when none is named.
bool loadFromEnvironment(std::string& error);

}  // namespace platform::DesktopSetup
