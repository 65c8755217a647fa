#pragma once
// The update card's content: the app's icon, "<name> <version> is ready", the release notes (or one
// reassuring sentence), a "See what's new" link when there is one, the silent-from-now-on checkbox,
// and "Later" (left out for a critical update) beside "Update Now". What it shows lives here without
// Qt; `QMUpdateCardWidget` lays it out and draws it.
#include "platform/Color.h"

#include <functional>
#include <optional>
#include <string>

namespace murmelo {

struct QMUpdateCardView {
    static constexpr double width = 380;
    static constexpr double paddingX = 32;
    static constexpr double paddingTop = 28;
    static constexpr double paddingBottom = 24;
    static constexpr double spacing = 14;        // between the column's items
    static constexpr double iconSize = 64;
    static constexpr double titleSize = 20;      // semibold
    static constexpr double notesSize = 12.5;
    static constexpr double linkSize = 12;
    static constexpr double checkboxSize = 11.5;
    static constexpr double buttonSpacing = 12;
    static constexpr double buttonsExtraTop = 2;
    static constexpr const char* defaultNotes =
        "Downloaded and verified in the background. One quick relaunch finishes it.";
    static constexpr const char* linkTitle = "See what's new";
    static constexpr const char* checkboxTitle = "From now on, update silently even while I'm working";
    static constexpr const char* laterTitle = "Later";
    static constexpr const char* updateNowTitle = "Update Now";

    std::string appName;
    std::string version;
    platform::Color accent = platform::Color::controlAccent();
    std::optional<std::string> icon;  // PNG bytes of the app's icon; none leaves the icon out
    std::function<void()> onLater = [] {};
    std::function<void()> onUpdateNow = [] {};

    std::string title() const { return appName + " " + version + " is ready"; }
    // The staged update's notes, else the fixed sentence.
    static std::string notes();
    // The staged update's notes link, else the adopted one; only a web address is offered.
    static std::optional<std::string> link();
    // A critical update cannot be put off.
    static bool showsLater();

    // The checkbox: read from the silent switch when the card first shows, written back on every change.
    bool silentFromNowOn() const { return silent_.value_or(false); }
    void appear();
    void setSilentFromNowOn(bool on);

private:
    std::optional<bool> silent_;
};

}  // namespace murmelo
