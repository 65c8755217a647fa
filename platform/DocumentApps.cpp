/*
 * Opens documents by finding or launching a modelled app for the application's bundle identifier,
 * then building accessibility elements for each file: a focused text area holding the file's text
 * for the textEdit identifier, or a window, web area and content box filled from readPage for the
 * chrome identifier. One State behind one mutex holds the script settings: identifiers kept
 * behind, page file names never loaded, and a one-shot flag that dooms the next box. A doomed box
 * gets watchDoomedBox hooked onto requests, which removes the box once the call log shows a
 * successful read of its AXValue. open always reports through the main run loop, so `done` never
 * runs inside the call.
 */
#include "platform/DocumentApps.h"

#include "platform/AXTree.h"
#include "platform/Files.h"
#include "platform/FocusedField.h"
#include "platform/InstalledApps.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

#include <unicode/unistr.h>

#include <mutex>
#include <set>

namespace platform::DocumentApps {
namespace {

struct State {
    std::mutex mutex;
    // Lowercased bundle identifiers; keepBehind and open both lower theirs, so matching ignores
    // case.
    std::set<std::string> behind;
    std::set<std::string> neverLoads;  // page file names
    // One-shot: the next openInChrome consumes it and moves its box into doomedBox.
    bool loseNextBox = false;
    std::optional<AX::Element> doomedBox;  // the box that goes once its text was read
};

// Function-local static, built on first use; every read or write of its fields takes s.mutex.
State& st() {
    static State s;
    return s;
}

std::string lowered(std::string s) {
    // The unsigned char cast keeps bytes above 127 out of the negative range, where std::tolower
    // would be undefined.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWith(const std::string& s, const std::string& end) {
    // Compares only the tail, e.g. "page.htm" against ".htm" starts at offset 4; a shorter string
    // never matches.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The running app with this identifier, or a new modelled one.
pid_t runningOrLaunched(const std::string& bundleID, const std::string& appPath) {
    // Case-insensitive match on the identifier; the first running app listed wins and nothing is
    // launched.
    for (const auto& app : RunningApps::list())
        if (app.bundleIdentifier && lowered(*app.bundleIdentifier) == lowered(bundleID)) return app.pid;
    std::string name = InstalledApps::displayName(appPath);
    // Drops the bundle suffix from the shown name, e.g. "Foo.app" becomes "Foo".
    if (endsWith(name, ".app")) name.resize(name.size() - 4);
    RunningApps::Launch how;
    how.bundleIdentifier = bundleID;
    how.localizedName = name;
    const pid_t pid = RunningApps::launch(how);
    // Registers the new pid with the workspace model under the same identifier, path and name.
    Workspace::Script::describe({pid, bundleID, appPath, name, false});
    return pid;
}

// After each request: the doomed box goes once a reading of its text has succeeded.
void watchDoomedBox() {
    // The box is copied out under the lock, so the call-log scan and the element removal below run
    // unlocked.
    auto& s = st();
    std::optional<AX::Element> box;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        box = s.doomedBox;
    }
    // Once the box is reset, every later request returns here at once.
    if (!box) return;
    for (const auto& call : AX::calls())
        if (call.attribute == "AXValue" && call.element == box->id && call.pid == box->pid && call.error == AX::errSuccess) {
            AX::Script::removeElement(*box);
            std::lock_guard<std::mutex> g(s.mutex);
            s.doomedBox.reset();
            return;
        }
}

void openInTextEdit(pid_t pid, const std::string& path) {
    // A failed read gives an empty field rather than an error; the caret starts at offset 0.
    const auto field = AX::Script::makeField(pid, Files::read(path).value_or(""));
    AX::Script::setAttribute(field, "AXRole", AX::AttributeValue::ofText("AXTextArea"));
    AX::Script::setSelection(field, {0, 0});
    AX::Script::focusInBackground(field);
}

void openInChrome(pid_t pid, const std::string& path) {
    // The extension test ignores case, so "A.HTML" counts as a page.
    const bool html = endsWith(lowered(path), ".html") || endsWith(lowered(path), ".htm");
    bool loads = html;
    {
        std::lock_guard<std::mutex> g(st().mutex);
        // With no '/' in the path, find_last_of gives npos and npos + 1 wraps to 0, so the whole
        // path is the name.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (st().neverLoads.count(name)) loads = false;
    }
    // No page, whether unloadable or rejected by readPage, leaves the box empty with its caret at
    // 0.
    const auto page = loads ? readPage(Files::read(path).value_or("")) : std::nullopt;
    const AX::Element app = AX::applicationElement(pid);
    const AX::Element window = AX::Script::makeElement(pid, "AXWindow");
    const AX::Element area = AX::Script::makeElement(pid, "AXWebArea");
    AX::Script::setAttribute(app, "AXFocusedWindow", AX::AttributeValue::ofElement(window));
    AX::Script::setAttribute(area, "AXParent", AX::AttributeValue::ofElement(window));
    AX::Script::setAttribute(area, "AXURL", AX::AttributeValue::ofURL("file://" + path));
    const AX::Element box = AX::Script::makeField(pid, page ? page->text : "");
    AX::Script::setAttribute(box, "AXRole", AX::AttributeValue::ofText("AXTextArea"));
    AX::Script::setAttribute(box, "AXParent", AX::AttributeValue::ofElement(area));
    AX::Script::setAttribute(window, "AXChildren", AX::AttributeValue::ofElements({area}));
    AX::Script::setAttribute(area, "AXChildren", AX::AttributeValue::ofElements({box}));
    // AX::Range is location plus length: selStart 2 and selEnd 5 become {2, 3}.
    AX::Script::setSelection(box, page ? AX::Range{page->selStart, page->selEnd - page->selStart} : AX::Range{0, 0});
    AX::Script::focusInBackground(box);
    // A web composer answers a selection write and keeps its own selection.
    AX::WritePolicy policy;
    policy.ignoresCursorMove = true;
    AX::Script::setWritePolicy(pid, policy);
    bool doom = false;
    {
        std::lock_guard<std::mutex> g(st().mutex);
        // The flag is read and cleared in one locked step, so only one box is ever doomed per
        // request for it.
        if (st().loseNextBox) {
            st().loseNextBox = false;
            st().doomedBox = box;
            doom = true;
        }
    }
    // The hook is registered outside the lock because watchDoomedBox takes the same mutex.
    if (doom) AX::Script::onRequest(watchDoomedBox);
}

}  // namespace

namespace {
// The offset in "setStart(<node>, <n>)" / "setEnd(...)": the first call of that name in the script;
// none when it is missing or malformed.
std::optional<int> offsetOf(std::string_view page, std::string_view call) {
    // Example: "r.setStart(t, 12)" finds the comma inside the parentheses, skips the space and
    // reads "12" as 12; a comma after the ')' , no digits, a non-digit, or more than six
    // characters between them gives none.
    const size_t at = page.find(call);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t close = page.find(')', at);
    const size_t comma = page.find(',', at);
    if (close == std::string_view::npos || comma == std::string_view::npos || comma > close) return std::nullopt;
    size_t i = comma + 1;
    while (i < close && page[i] == ' ') ++i;
    // The six-character cap keeps the number at most 999999, so n cannot overflow an int.
    if (i == close || close - i > 6) return std::nullopt;
    int n = 0;
    for (; i < close; ++i) {
        if (page[i] < '0' || page[i] > '9') return std::nullopt;
        n = n * 10 + (page[i] - '0');
    }
    return n;
}
}  // namespace

// Example: `<div id="b">hello</div><script>r.setStart(t, 1); r.setEnd(t, 4)</script>` gives text
// "hello" with selection 1 to 4; any tag inside the div makes the next '<' not "</div>" and
// rejects the page.
std::optional<Page> readPage(std::string_view page) {
    // The div with id "b": its start tag, then its text up to the next tag, which must end the div.
    const size_t div = page.find("<div id=\"b\"");
    if (div == std::string_view::npos) return std::nullopt;
    const size_t open = page.find('>', div);
    if (open == std::string_view::npos) return std::nullopt;
    const size_t close = page.find('<', open + 1);
    if (close == std::string_view::npos || page.substr(close, 6) != "</div>") return std::nullopt;
    // Both calls are searched only from the div's closing tag onward, so text before it cannot
    // supply an offset.
    const auto start = offsetOf(page.substr(close), "setStart(");
    const auto end = offsetOf(page.substr(close), "setEnd(");
    if (!start || !end) return std::nullopt;
    Page out;
    out.text = std::string(page.substr(open + 1, close - open - 1));
    out.selStart = *start;
    out.selEnd = *end;
    // Offsets are UTF-16 units of the text, as the DOM counts them.
    const auto units = icu::UnicodeString::fromUTF8(out.text).length();
    // Offsets are never negative (digits only), so this leaves start at most end at most the
    // text's UTF-16 length; an emoji counts two units here.
    if (out.selStart > out.selEnd || out.selEnd > units) return std::nullopt;
    return out;
}

void open(const std::vector<std::string>& paths, const std::string& appPath, const RunningApps::OpenConfiguration& config,
          std::function<void(std::optional<std::string>)> done) {
    const auto bundleID = InstalledApps::bundleIdentifierAt(appPath);
    std::optional<std::string> error;
    if (!bundleID) {
        // An unresolvable application launches nothing and opens no file; the error is still
        // delivered through the main loop.
        error = "The application \"" + InstalledApps::displayName(appPath) + "\" could not be found.";
    } else {
        const pid_t pid = runningOrLaunched(*bundleID, appPath);
        // Identifiers other than the two known ones launch the app but get no field for any path.
        for (const auto& path : paths) {
            if (lowered(*bundleID) == lowered(textEdit)) openInTextEdit(pid, path);
            else if (lowered(*bundleID) == lowered(chrome)) openInChrome(pid, path);
        }
        bool behind = false;
        {
            std::lock_guard<std::mutex> g(st().mutex);
            behind = st().behind.count(lowered(*bundleID)) > 0;
        }
        // The app comes to the front only when the configuration activates it and no script keeps
        // it behind.
        if (config.activates && !behind) Workspace::Script::setFront(pid);
    }
    // `done` is posted even on success, with no error; a null `done` is skipped.
    RunLoop::main().post([done = std::move(done), error] {
        if (done) done(error);
    });
}

namespace Script {
void keepBehind(const std::string& bundleID, bool behind) {
    std::lock_guard<std::mutex> g(st().mutex);
    if (behind) st().behind.insert(lowered(bundleID));
    else st().behind.erase(lowered(bundleID));
}
void loseNextBoxOnReread() {
    std::lock_guard<std::mutex> g(st().mutex);
    st().loseNextBox = true;
}
// Matched exactly, case included, against the text after the path's last '/'.
void neverLoads(const std::string& fileName) {
    std::lock_guard<std::mutex> g(st().mutex);
    st().neverLoads.insert(fileName);
}
// Clears a pending doomed box too; a hook already registered then finds nothing and returns.
void reset() {
    std::lock_guard<std::mutex> g(st().mutex);
    st().behind.clear();
    st().neverLoads.clear();
    st().loseNextBox = false;
    st().doomedBox.reset();
}
}  // namespace Script

}  // namespace platform::DocumentApps
