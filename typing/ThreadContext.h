#pragma once
// The visible conversation around a chat field, read from a snapshot of the window's accessibility
// tree as a short list of turns marked "me" or "them", for Messages, WhatsApp's web page and Slack.
// Each reader keys on its app's landmarks and sends nothing rather than something wrong: a missing
// landmark, a centred balloon, a label that contradicts its side or an author named like the person
// empties the whole reading. The draft being typed and the list of other chats never appear.
// Pure functions of their inputs; characters are grapheme clusters.
#include "speech/Seats.h"

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace murmelo::ThreadContext {

struct Node {
    std::string role;
    std::string identifier;
    std::string domID;
    std::string description;
    std::string title;
    std::string value;  // always empty for a secure text field
    std::vector<std::string> classes;
    std::optional<std::vector<double>> frame;  // x, y, width, height in points
    bool focused = false;
    std::vector<Node> children;
};

enum class Source { messages, whatsappWeb, slack };

using Turn = Seats::ThreadTurn;
using Turns = std::vector<Turn>;

inline constexpr int maxTurns = 12;
inline constexpr int maxCharacters = 2000;
const std::set<std::string>& defaultMine();

std::optional<Source> source(const std::string& appID, const std::string& bundle);
std::optional<Turns> thread(const Node& root, Source source, const std::set<std::string>& mine = defaultMine());
std::optional<Turns> messagesTurns(const Node& root, const std::set<std::string>& mine);
std::optional<Turns> whatsappWebTurns(const Node& root);
std::optional<Turns> slackTurns(const Node& root);
std::optional<Turns> trimmed(const Turns& turns);
// (who, text) of a Messages row description: "<sender>, <message>, <time and status parts>".
std::optional<std::pair<std::string, std::string>> parseMessagesRow(const std::string& description);
// Whether a whole part of a row description is a time or a status word.
bool isTrailer(const std::string& part);

template <class Pred>
const Node* first(const Node& root, Pred pred) {
    if (pred(root)) return &root;
    for (const auto& c : root.children)
        if (const Node* hit = first(c, pred)) return hit;
    return nullptr;
}
// From the root down to the first focused node, both ends included; none when nothing is focused.
std::optional<std::vector<const Node*>> pathToFocus(const Node& root);
bool isChatList(const Node& node);
bool has(const Node& node, const std::string& cls);
std::string words(const Node& message);
std::string slackText(const Node& message);

// The labels the installed system gives the person's own Messages rows, in the person's language,
// from the system's accessibility strings file; empty when it cannot be read.
inline constexpr const char* labelsFile =
    "/System/iOSSupport/System/Library/AccessibilityBundles/ChatKitFramework.axbundle/Contents/Resources/"
    "Accessibility.loctable";
std::set<std::string> mineLabels();

// ---- the capture: a budgeted snapshot of the focused window of another app ----
inline constexpr double readBudget = 0.3;          // seconds from the start of a read to its deadline
inline constexpr int maxNodes = 4000;              // most elements one capture visits
inline constexpr double requestTimeout = 0.05;     // messaging timeout of the app and of every element
inline constexpr int depthLimit = 60;              // children are read only at this depth or above (window: 0)
// The eleven attribute names asked of every element in one request, in order.
const std::vector<std::string>& attributes();

// The snapshot of the focused window of `pid`, walked with `source`'s pruning; `deadline` is on the
// uptime clock (platform::Clock::uptime). None when the window cannot be had or the budget ran out
// (more than `maxNodes` elements, or the deadline passed): a partial tree is never given. Blocks its
// thread for as long as the requests take.
std::optional<Node> capture(pid_t pid, Source source, double deadline);

// The conversation of the focused window of `pid`, captured and read on a worker, never on the main
// loop. `done` is called exactly once with the turns, or with none when the app may not be read, the
// capture failed or finished past its deadline, or the reader found nothing. Called on the main loop
// when `read` was called there, else on the worker. The 0.3 s budget starts before the labels are read.
void read(pid_t pid, Source source, std::function<void(std::optional<Turns>)> done);

// Runs the fixture cases and prints one PASS or FAIL line; true when all passed.
bool selftest();

// Test seams: each puts back one plausible wrong rule. Never set by the app.
struct Seams {
    std::atomic<bool> labelOverSide{false};    // a Messages row's label decides, whatever its side
    std::atomic<bool> quotesCounted{false};    // a WhatsApp reply's quoted text is read as its own
};
Seams& seams();

}  // namespace murmelo::ThreadContext
