#pragma once
// The decision log beside the permission record: the last 400 wizard decisions, one sorted-keys JSON
// line each, with the readings and the timing facts that explain them, so a wrong decision on a
// person's Mac can be traced afterwards. Only the installed copy and copies of kind other write it;
// the file work runs in append order on one serial queue and a failure loses at most that line.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class SerialQueue;
}

namespace murmelo::QMDecisionFile {

inline constexpr size_t decisionCharacterLimit = 1000;

// The record's folder + "permission-decisions.jsonl".
std::string url();
// The serial queue "QMDecisionFile" every read-trim-write runs on.
platform::SerialQueue& queue();
// When this build was first seen (seconds since 1970), computed once per process; stored in qmStore
// only by the installed copy.
double buildFirstSeen();
std::string buildFirstSeenKey();  // "QMPermissionWizard.buildFirstSeen." + slug + "." + CFBundleVersion or "?"
// The running copy is the installed one.
bool thisCopyMayStore();
// The writer kind of those inputs is installed or other.
bool mayLogDecision(const std::string& bundlePath, const std::optional<std::string>& resolvedPath,
                    const std::vector<std::string>& arguments, const std::string& homeDir);

// The first `limit` characters (grapheme clusters) of a UTF-8 text; invalid UTF-8 gives nothing.
std::optional<std::string> prefixCharacters(const std::string& text, size_t limit);
// The line `append` would write, without its line feed; nothing when it cannot be made.
std::optional<std::string> line(const std::string& decision, const std::map<std::string, bool>& readings);

// Builds the line on the calling thread and queues its write; returns at once. Nothing for a
// command-line question, an override record location, a build copy or a tool run.
void append(const std::string& decision, const std::map<std::string, bool>& readings);

// A fresh process as far as the log knows (tests: the build-first-seen date computed again).
void resetForTests();

}  // namespace murmelo::QMDecisionFile
