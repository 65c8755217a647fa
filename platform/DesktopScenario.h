#pragma once
// A scripted desktop for a running application: which app is in front with which focused field, what
// the microphone hears, which speech backend listens, the grants the person gave, and when the person
// presses and lets go of the dictation key. The application loads one at start-up when
// MURMELO_DESKTOP_SCENARIO names a file (DesktopScenarioRun.h plays it). This file holds the
// description and its reader; the reader checks everything it is given and refuses a bad file with one
// line saying what is wrong.
//
// The file is JSON:
// {
//   "app": {"name": "TextEdit", "bundleId": "com.apple.TextEdit", "bundlePath": "/System/Applications/TextEdit.app",
//           "field": ""},                                   // the focused field's text at the start
//   "grants": ["ListenEvent", "Accessibility", "Microphone", "SpeechRecognition"],
//   "defaults": {"accuracyPass": false},                 // optional: switches the person set (standard defaults)
//   "microphone": {"file": "../speech/open-the-window.wav", "startsAt": "keyDown" | "launch"},
//   "speech": {"backend": "pocketsphinx"} or
//             {"backend": "scripted", "startSeconds": 0, "finalizeSeconds": 0,
//              "results": [{"text": "...", "start": 0, "end": 1.2, "after": 0.3, "final": true, "atFinalize": false}]},
//   "holdKey": "rightOption" | "rightCommand" | "fn" | "rightCommandOption",
//   "schedule": {"press": 0.5, "release": 4.0, "waitForField": 30, "settle": 1.0,
//                "from": "launch" | "ready", "readyWithin": 120,
//                "releaseWhen": "path"},                   // optional: the key stays down until this file exists
//   "expectField": "Exact text the field must hold at the end"            // optional
// }
// Relative paths are taken from the scenario file's folder. Times are seconds on platform::Clock:
// press and release from the moment the launch finished (with "from": "ready", from the moment the
// application said it is ready to listen: its speech warm-up ended; the run fails when that does not
// come within readyWithin), waitForField from the release, settle from the field's last change or, when
// it last changed while the key was held, from the release.
#include "platform/SpeechScripted.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct DesktopScenario {
    // A scenario the reader refuses; what() is one line.
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct App {
        std::string name = "TextEdit";
        std::string bundleId = "com.apple.TextEdit";
        std::string bundlePath = "/System/Applications/TextEdit.app";
        std::string fieldText;
    };
    struct Microphone {
        std::string file;           // absolute after reading
        bool startsAtKeyDown = true;  // else from the launch
    };
    struct Speech {
        bool scripted = false;  // false: the default backend (PocketSphinx)
        platform::Speech::Scripted::Take take;
    };
    // One modifier-flags movement of the hold key: the key that moved and the flags after it.
    struct KeyMove {
        uint16_t keyCode = 0;
        uint64_t flags = 0;
    };
    struct Schedule {
        double press = 0.5;
        double release = 3.0;
        double waitForField = 30;
        double settle = 1.0;
        bool fromReady = false;    // press and release count from the application's readiness
        double readyWithin = 120;  // seconds from the launch
        // The person holds the key past `release` until this file exists (another process says when).
        std::optional<std::string> releaseWhen;
    };

    App app;
    std::vector<std::string> grants;
    std::vector<std::pair<std::string, bool>> defaults;  // switches written to the standard defaults first
    std::optional<Microphone> microphone;
    Speech speech;
    std::string holdKey = "rightOption";
    std::vector<KeyMove> pressMoves;    // in order: the hold key going down
    std::vector<KeyMove> releaseMoves;  // in order: the hold key coming up
    Schedule schedule;
    std::optional<std::string> expectField;

    // Reads scenario text; relative paths are resolved against `baseFolder`. Touches no file.
    // Throws Error.
    static DesktopScenario parse(std::string_view text, const std::string& baseFolder);
    // Reads only "microphone" and "speech" of `text` (other keys are the caller's): a command-line
    // set-up borrows them. Throws Error.
    static DesktopScenario parseSound(std::string_view text, const std::string& baseFolder);
    // Reads the file and checks what it names (the microphone's file must be readable audio).
    // Throws Error, whose text names the file.
    static DesktopScenario load(const std::string& path);

    // The default input device (the built-in microphone, added when there is none), set to run at the
    // rate of `file`, whose audio it plays from now on when `playNow`, else silence. Its id.
    static uint32_t defaultMicrophonePlaying(const std::string& file, bool playNow);
};

}  // namespace platform
