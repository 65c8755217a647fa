/*
 * Delivers dictated text to the front application by one of two routes. One types chunks of UTF-16
 * through synthetic key events; the other puts the text on the general pasteboard, presses
 * Command-V, and later gives the clipboard back through PasteRestore. `insert` posts the
 * `inserted` notification, then sends a remote viewer in front to the remote paste path and lets
 * `pastes` pick the route for everything else. A remote paste keeps one pending restore, which the
 * next remote paste builds on and which the viewer's read callback clears.
 */
#include "delivery/Injector.h"

#include "core/Stats.h"
#include "delivery/PasteRestore.h"
#include "format/UnicodeText.h"
#include "input/RemoteSeat.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

namespace murmelo {
namespace {

// The restore of the last paste into a remote viewer until it has run; only touched on the main thread.
std::optional<Injector::PasteRestore>& pendingRemote() {
    // Holds at most one restore. It is set after each remote paste and cleared only by that
    // paste's own read callback.
    static std::optional<Injector::PasteRestore> p;
    return p;
}

// The UTF-16 high-surrogate range. A chunk that ends on one of these would cut a character in two.
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Command-V at the HID tap; when either event cannot be made, neither is posted.
void pressCommandV() {
    const auto source = platform::Events::createEventSource(platform::Events::SourceState::combinedSession);
    if (!source) return;
    auto down = platform::Events::createKeyboardEvent(*source, 9, true);
    auto up = platform::Events::createKeyboardEvent(*source, 9, false);
    if (!down || !up) return;
    // Both events carry the command flag, so the target sees Command held through the press and
    // release.
    down->flags = up->flags = platform::EventFlag::command;
    platform::Events::postToHIDTap(*down);
    platform::Events::postToHIDTap(*up);
}

bool pastes(std::string_view text, InjectionMode mode) {
    // Paste mode always pastes and type mode never does. Auto mode counts grapheme clusters, not
    // bytes: 201 'a' gives 201, which is over 200, so it pastes, while an emoji built from several
    // code points counts as 1.
    return mode == InjectionMode::paste ||
           (mode == InjectionMode::autoMode && unicode_text::graphemeCount(unicode_text::u16(text)) > Injector::pasteThreshold);
}

}  // namespace

std::string title(InjectionMode mode) {
    switch (mode) {
        case InjectionMode::type: return "Type it (clipboard untouched)";
        case InjectionMode::paste: return "Paste it (faster for long text)";
        case InjectionMode::autoMode: return "Automatic";
    }
    // Reached only for a value outside the enum's named cases.
    return {};
}

InjectionMode Injector::route(std::string_view text, InjectionMode mode) {
    if (mode != InjectionMode::autoMode) return mode;
    return pastes(text, mode) ? InjectionMode::paste : InjectionMode::type;
}

void Injector::insert(std::string_view text, InjectionMode mode) {
    // Returns before the notification, so empty text leaves no trace at all.
    if (text.empty()) return;
    // Posted before delivery, so it fires even when a remote paste later ends up undelivered.
    platform::NotificationCenter::defaultCenter().post(inserted);
    // A remote viewer in front overrides the chosen mode.
    if (RemoteSeat::frontIsRemoteViewer()) {
        pasteIntoRemoteViewer(text);
        return;
    }
    if (pastes(text, mode)) pasteText(text);
    else typeText(text, std::nullopt, 0);
}

std::vector<std::u16string> Injector::textChunks(const std::u16string& units, int size) {
    // A size of 1 cannot hold a pair, and stepping `end` back there would leave `end == start` and
    // the loop would never advance. Small sizes and empty input therefore use the plain splitter.
    if (size < 2 || units.empty()) return chunks(units, size);
    std::vector<std::u16string> out;
    size_t start = 0;
    const size_t count = units.size();
    while (start < count) {
        size_t end = std::min(start + static_cast<size_t>(size), count);
        // A pair that would straddle the edge starts the next chunk instead.
        if (end < count && isHighSurrogate(units[end - 1])) --end;
        out.push_back(units.substr(start, end - start));
        start = end;
    }
    return out;
}

void Injector::typeText(std::string_view text, std::optional<pid_t> toPid, double pace, const PostHook& post) {
    const auto source = platform::Events::createEventSource(platform::Events::SourceState::combinedSession);
    // Without an event source nothing is typed and no pace is spent.
    if (!source) return;
    const auto pieces = textChunks(unicode_text::units(text), chunkSize);
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The pause comes before every chunk except the first, so n chunks cost (n-1)·pace.
        if (pace > 0 && i > 0) platform::Clock::sleep(pace);
        auto down = platform::Events::createKeyboardEvent(*source, 0, true);
        auto up = platform::Events::createKeyboardEvent(*source, 0, false);
        if (!down || !up) continue;  // this chunk is lost; the rest still goes
        platform::Events::keyboardSetUnicodeString(*down, pieces[i]);
        platform::Events::keyboardSetUnicodeString(*up, pieces[i]);
        // Zero flags, so no modifier rides along with the typed string.
        down->flags = up->flags = 0;
        // A hook takes precedence over a pid, and a pid over the HID tap.
        if (post) {
            post(*down, *up);
        } else if (toPid) {
            platform::Events::postToPid(*toPid, *down);
            platform::Events::postToPid(*toPid, *up);
        } else {
            platform::Events::postToHIDTap(*down);
            platform::Events::postToHIDTap(*up);
        }
    }
}

void Injector::pasteText(std::string_view text) {
    auto restore = PasteRestore::begin(text, platform::Pasteboard::general());
    if (!restore) {
        // The clipboard may not be touched: type instead, paced like a paste's fallback.
        typeText(text, std::nullopt, pastePace);
        return;
    }
    pressCommandV();
    // The restore is captured by value and runs on the main run loop after `PasteRestore::delay`,
    // giving the target time to read the pasteboard first.
    platform::RunLoop::main().postAfter(PasteRestore::delay, [r = *restore] { r.restore(); });
}

void Injector::pasteIntoRemoteViewer(std::string_view text) {
    auto& pending = pendingRemote();
    std::optional<PasteRestore> restore;
    // When an earlier remote paste is still waiting, the new restore is derived from that pending
    // one. A fresh `begin` runs only if that yields nothing.
    if (pending) restore = pending->replaced(text);
    if (!restore) restore = PasteRestore::begin(text, platform::Pasteboard::general());
    // Nothing is pasted. The stat and the `undelivered` notification, which carries the text, are
    // all that happens.
    if (!restore) {
        Stats::record("injection.ternwick.protected");
        platform::NotificationCenter::defaultCenter().post(undelivered, std::string(text));
        return;
    }
    Stats::record("injection.ternwick.pasted");
    pressCommandV();
    // This paste becomes the pending one, replacing any earlier one.
    pending = restore;
    std::optional<pid_t> viewer;
    // The pid is passed only if the front app is still a remote viewer; otherwise the wait gets no
    // pid.
    if (const auto front = platform::Workspace::frontmostApplication(); front && RemoteSeat::isRemoteViewer(front->bundleIdentifier))
        viewer = front->pid;
    RemoteSeat::whenTernwickHasRead(viewer, [r = *restore] {
        r.restore();
        auto& p = pendingRemote();
        // Clears the slot only if it still holds this same restore, so a newer paste's pending
        // restore survives an older callback.
        if (p && p->ours == r.ours && p->pasteboard == r.pasteboard) p.reset();
    });
}

bool Injector::hasPendingRemote() { return pendingRemote().has_value(); }

}  // namespace murmelo
