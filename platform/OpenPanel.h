#pragma once
// The modal open panel: a title, a message, a prompt, the folder it starts in, the content types it
// allows (none: any), whether files, folders and several items may be chosen.
// Here nobody picks: a test scripts the answer (a path, or a cancel) and every call is logged with
// what the panel was asked to show. Without a script the panel answers a cancel. Main thread only.
#include <optional>
#include <string>
#include <vector>

namespace platform::OpenPanel {

struct Request {
    std::string title;
    std::string prompt;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    std::string message;
    std::string directory;                  // the folder the panel starts in; empty: the last one
    std::vector<std::string> allowedTypes;  // uniform type identifiers, "com.apple.application-bundle"
    bool operator==(const Request&) const = default;
};

// Runs the panel modally; the chosen paths, or nothing when the person cancelled.
std::optional<std::vector<std::string>> runModal(const Request& request);

// ---- script and observe (tests) ----
// The next panels answer these paths (nothing: a cancel), in order; the last answer stays.
void script(std::optional<std::vector<std::string>> answer);
std::vector<Request> requests();
void reset();

}  // namespace platform::OpenPanel
