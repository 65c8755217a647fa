/*
 * Builds the status menu fresh from a StatusMenuState snapshot and keeps the newest menu for the
 * status item. stored() fills the fields read from settings and history, and the caller fills the
 * live ones. build() adds rows top to bottom through Builder, which aims every row that has an
 * action at the delegate, and it formats history times and counts with ICU. StatusMenuSlot hands
 * the latest menu to the status item whichever of the two arrives first.
 */
#include "app/StatusMenu.h"

#include <QVariant>

#include <unicode/datefmt.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>

#include <memory>

#include "app/MenuRows.h"
#include "app/MenuStripView.h"
#include "core/AppPresence.h"
#include "core/IsoJson.h"
#include "core/Prefs.h"
#include "core/Transcript.h"
#include "input/HoldKey.h"
#include "input/ZidorKey.h"
#include "meetings/AskDay.h"
#include "platform/System.h"

namespace murmelo {

// Fills only the stored fields; listener, dictation, hand-over, meeting, sign-in and update fields
// stay at their defaults for the caller to set.
StatusMenuState StatusMenuState::stored() {
    StatusMenuState s;
    s.holdKey = Prefs::holdKey();
    s.triggerMode = Prefs::triggerMode();
    s.murmeloOwnsShortcut = ZidorKey::murmeloOwns();
    s.meetingsSupported = MeetingSupport::isSupported();
    s.recent = Transcript::recent(4);
    s.historyCount = Transcript::count();
    s.presence = AppPresence::shared().choice();
    return s;
}

namespace StatusMenu {
namespace {

using MenuBarMenu::StripGear;
using MenuBarMenu::StripVerb;

struct Builder {
    std::shared_ptr<platform::Menu> menu = std::make_shared<platform::Menu>();
    std::shared_ptr<platform::MenuTarget> delegate;

    // A row with no action gets no target; every other row targets the delegate. Returns the item
    // the menu holds, so callers can attach a represented object or tooltip.
    platform::MenuItem& add(std::shared_ptr<QWidget> view, const std::string& action = "", const std::string& key = "") {
        auto item = platform::MenuItem::make("", action, key);
        if (!action.empty()) item->target = delegate;
        item->setView(std::move(view));
        return menu->add(item);
    }
};

}  // namespace

std::string instruction(const StatusMenuState& s) { return murmelo::instruction(s.triggerMode, s.holdKey); }

// parseDate yields seconds since the epoch, and UDate counts milliseconds, hence the factor of
// 1000. A parse or formatter failure gives an empty time.
std::string timeText(const std::string& t) {
    const auto at = IsoJson::parseDate(t);
    if (!at) return "";
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat f(icu::UnicodeString("h:mm a"), status);
    if (U_FAILURE(status)) return "";
    icu::UnicodeString out;
    f.format(UDate(*at * 1000.0), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

// Falls back to plain digits when no formatter can be made or it produces nothing; 12345 reads
// "12,345" in an English locale and "12345" on fallback.
std::string countText(int64_t n) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(status));
    if (U_FAILURE(status) || !f) return std::to_string(n);
    f->setGroupingUsed(true);
    icu::UnicodeString out;
    f->format(static_cast<int64_t>(n), out);
    std::string text;
    out.toUTF8String(text);
    return text.empty() ? std::to_string(n) : text;
}

std::shared_ptr<platform::Menu> build(const StatusMenuState& s, std::shared_ptr<platform::MenuTarget> delegate) {
    using namespace MenuBarMenu;
    Builder b{std::make_shared<platform::Menu>(), std::move(delegate)};
    // Without the key listener, the header, the extra trouble row and the empty-history invite all
    // point at Accessibility instead of the how-to.
    const bool ready = s.listenerRunning;
    const std::string how = instruction(s);

    b.add(header(ready ? how : "Needs Accessibility to hear your key"));
    if (!ready)
        b.add(troubleRow("Allow Accessibility", "Murmelo listens for your key once it is allowed"), "openPermissions");
    b.add(actionRow(s.dictationRunning ? "Stop dictating" : "Dictate now", "⌘D", std::nullopt, true), "toggleDictation",
          "d");

    // A hand-over note takes precedence over the ownership text.
    const std::string shortcutDetail = s.handOverNote ? *s.handOverNote
                                       : s.murmeloOwnsShortcut ? "Murmelo answers Option-Shift-W now"
                                                               : "Zidor Flow answers it now";
    auto shortcut = actionRow(s.murmeloOwnsShortcut ? "Give Option-Shift-W back to Zidor Flow"
                                                    : "Use Option-Shift-W for Murmelo",
                              "⌥⇧W", shortcutDetail);
    // An inert row is added without an action, and its menuDump property gains " (inert)" so a
    // text dump of the menu shows it.
    if (s.handOverMoving) {
        // While a hand-over runs, the row neither highlights nor acts.
        shortcut->inert = true;
        shortcut->setProperty("menuDump", shortcut->property("menuDump").toString() + " (inert)");
        b.add(shortcut);
    } else {
        b.add(shortcut, "toggleZidorKey");
    }

    // Meeting rows appear only where meetings are supported; the show-window row appears only
    // while a meeting runs.
    if (s.meetingsSupported) {
        b.add(actionRow(s.meetingRunning ? "Stop meeting notes" : "Start meeting notes", "⌘M"), "toggleMeeting", "m");
        if (s.meetingRunning) b.add(actionRow("Show the meeting window"), "showMeeting");
        b.add(actionRow("Ask your day", "⌘A", std::string("What you missed, what to say, your notes")), "openAskDay", "a");
    }
    b.add(actionRow("Open Murmelo", "⌘O", std::string("History, dictionary and settings")), "openWindow", "o");
    if (!s.signedIn) b.add(actionRow("Sign in to your Norvane account…"), "signInToNorvane");

    // Caps the list at four even if the snapshot holds more; with none, the section has no count
    // and shows an invite instead.
    const size_t shown = std::min<size_t>(s.recent.size(), 4);
    if (shown > 0) {
        b.add(sectionLabel("Recent", countText(s.historyCount) + " kept"));
        for (size_t i = 0; i < shown; ++i) {
            const TranscriptEntry& e = s.recent[i];
            auto view = dictationRow(timeText(e.t), e.text, e.delivered);
            auto& item = b.add(view, "copyHistoryEntry:");
            // The entry's text rides with the item as its represented object; the tooltip is set
            // on both the item and its custom view.
            item.representedObject = e.text;
            item.toolTip = e.delivered ? "Click to copy" : "Never delivered. Click to copy";
            view->setToolTip(QString::fromStdString(item.toolTip));
        }
        b.add(actionRow("Search history…"), "searchHistory");
    } else {
        b.add(sectionLabel("Recent"));
        b.add(emptyInvite(ready ? "Nothing yet. " + how + "." : "Nothing yet. Allow Accessibility first."));
    }

    if (s.meetingsSupported) b.add(actionRow("Meeting notes folder…"), "openMeetingsFolder");
    b.add(sectionLabel("Show in"));
    for (const PresenceChoice c : kPresenceChoices) {
        // One row per presence choice, checked for the current one, carrying the choice's raw
        // value.
        auto& item = b.add(choiceRow(title(c), c == s.presence), "pickPresence:");
        item.representedObject = rawValue(c);
    }

    // Strip order: Permissions, then Install when an update is staged or Updates otherwise, then
    // Quit; the badge "<version> ready" shows only with a staged update.
    std::vector<StripVerb> verbs = {{"Permissions", "Permissions and setup", "openPermissions"}};
    if (s.pendingUpdate)
        verbs.push_back({"Install", "Install Murmelo " + *s.pendingUpdate + " and relaunch", "installUpdate"});
    else
        verbs.push_back({"Updates", "Check for updates now", "checkUpdates"});
    verbs.push_back({"Quit", "Quit Murmelo  ⌘Q", "terminate:"});
    b.add(commandStrip(verbs, StripGear{"Settings", "openSettings"}, b.delegate,
                       s.pendingUpdate ? std::optional<std::string>(*s.pendingUpdate + " ready") : std::nullopt));

    // ⌘Q works while the menu is open, though no visible row carries it; no target, so it goes up
    // the responder chain to the application.
    auto quit = platform::MenuItem::make("Quit Murmelo", "terminate:", "q");
    quit->hidden = true;
    quit->allowsKeyEquivalentWhenHidden = true;
    b.menu->add(quit);
    return b.menu;
}

}  // namespace StatusMenu

// Stores the menu even before attach, so only the last rebuild survives until the item arrives;
// once attached, each rebuild is passed on at once.
void StatusMenuSlot::rebuilt(std::shared_ptr<platform::Menu> menu) {
    latest_ = std::move(menu);
    if (assign_) assign_(latest_);
}

// Replaces any earlier callback and hands it the latest menu right away if one exists.
void StatusMenuSlot::attach(Assign assign) {
    assign_ = std::move(assign);
    if (assign_ && latest_) assign_(latest_);
}

}  // namespace murmelo
