#pragma once
// Privacy grants (the Mac's TCC table): which app identity may watch input, be trusted for
// accessibility, and so on. Kept as a grant table per identity under the home folder, so a child
// process reads the same facts. Only the services the product asks about are named here.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::Privacy {

// Service names as the grant table stores them.
constexpr const char* inputMonitoring = "ListenEvent";   // event taps that watch keys
constexpr const char* accessibility = "Accessibility";
constexpr const char* microphone = "Microphone";                // AVCaptureDevice audio access
constexpr const char* speechRecognition = "SpeechRecognition";  // SFSpeechRecognizer authorization
constexpr const char* screenCapture = "ScreenCapture";          // screen and system audio recording
constexpr const char* postEvent = "PostEvent";                  // posting synthetic events to other apps
constexpr const char* fullDisk = "SystemPolicyAllFiles";        // reading other apps' protected files

// The Mac's four authorization statuses; granted is the Mac's "authorized".
enum class State { notDetermined, denied, granted, restricted };

// The state of `service` for this process's identity (our bundle identifier). Read afresh each call.
State state(const std::string& service);
// The listen-event preflight: true only when granted.
bool listenEventAccess();
// The screen-capture preflight (CGPreflightScreenCaptureAccess): the grant, unless a test made it
// answer a stale value, as the Mac's preflight can for a while after the grant changes.
bool screenCapturePreflight();

// The event-posting preflight (CGPreflightPostEventAccess): true only when granted.
bool postEventPreflight();

// AXIsProcessTrustedWithOptions: whether this process is trusted for accessibility now. With `prompt`
// an untrusted process shows the system's Accessibility dialog (counted under "Accessibility"); the
// dialog changes nothing unless a test scripted the person's answer, and the answer read here is the
// one from before it.
bool accessibilityTrusted(bool prompt);

// The files the system keeps for the full-disk grant: ~/Library/Safari/Bookmarks.plist,
// ~/Library/Messages/chat.db, ~/Library/Safari/CloudTabs.db and
// ~/Library/Application Support/com.apple.TCC/TCC.db (made afresh: tests move the home folder).
std::vector<std::string> protectedFiles();
// Opening `path` for reading and closing it again: false when it cannot be opened, which for the
// protected files is always so (permission denied, through the file layer's injection) unless this
// identity holds the full-disk grant.
bool openForReading(const std::string& path);

// The system's access request for `service`. Only a service never decided shows the prompt (counted);
// the person's answer is scripted (grant, deny, or never answer: the completion is then held until a
// test answers it). A decided service answers at once without a prompt. The completion runs on a
// thread of its own, exactly once, with whether access is now granted.
void request(const std::string& service, std::function<void(bool)> completion);

// The system side of "tccutil reset <service> <identity>": the identity's decision for the service is
// forgotten (it reads notDetermined again and may be asked anew).
void resetGrant(const std::string& service, const std::string& identity);

// Where the table lives: ~/Library/Application Support/com.apple.TCC/grants.json.
std::string tablePath();

namespace Script {
// Set the state of `service` for `identity` (empty: our own bundle identifier).
void set(const std::string& service, State s, const std::string& identity = {});
// The recorded state of `service` for `identity`, without logging a read.
State stateOf(const std::string& service, const std::string& identity);
void reset();  // forget every grant (and any stale preflight answer)
// The screen-capture preflight answers `answer` whatever the grant, for the next `reads` reads (all of
// them when negative); none: it reads the grant again.
void setScreenCapturePreflight(std::optional<bool> answer, int reads = -1);
// Every state() read, in order, as "service=state" (tests observe what the product asked).
std::vector<std::string> reads();
// How the person answers the next prompts for `service` (the default is never to answer).
enum class Answer { grant, deny, never };
void setPromptAnswer(const std::string& service, Answer answer);
int promptCount(const std::string& service);
// Answers the prompts still waiting for `service` as the person would (grant or deny).
void answerPending(const std::string& service, bool grant);
}  // namespace Script

}  // namespace platform::Privacy
