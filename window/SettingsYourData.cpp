// The Your data group of the settings list: how long history and recordings are kept, the import
// and forget buttons, the dictation-keeping switch and where each file lives with its size.
#include "window/SettingsPane.h"
#include "window/SettingsCardKit.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "dictionary/ZidorImport.h"
#include "format/Formatter.h"
#include "input/AudioKeep.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/URLOpener.h"
#include "polish/Polish.h"
#include "polishsettings/CardText.h"
#include "speech/RazodiZedurid.h"
#include "transforms/TransformStore.h"
#include "window/MurmeloStore.h"
#include "window/MurmeloWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace murmelo {

using namespace settingskit;

// Zero hours is the "Forever" choice of the history picker; every other value gets the deletion
// note.
std::string SettingsPane::historyNote(int64_t hours) {
    return hours != 0 ? "Anything older is deleted automatically. A short history is the point: it is there for the "
                        "dictation you just lost, not as an archive."
                      : "Everything is kept until you forget it.";
}

// Zero days is the picker's "Off". One day reads "a day", and any other count is spelled out, e.g.
// 30 gives "30 days".
std::string SettingsPane::recordingsNote(int64_t days) {
    if (days == 0) return "Off: no recording is kept, and the ones kept are deleted now.";
    const std::string period = days == 1 ? "a day" : std::to_string(days) + " days";
    return "Each dictation's recording stays in ~/.murmelo/recordings on this Mac for " + period +
           ", so Murmelo can hear it again with its best model and you can check it if " +
           "something went wrong. Then it is deleted.";
}

// Uses decimal units (1000, not 1024), rounding at each unit's shown precision. Examples: 0 or
// below gives "Zero KB", 999 gives "999 bytes", 1500 gives "2 KB". For 999,500 the KB value rounds
// to 1000, so it moves up to MB: round(9.995) / 10 = 1.0, shown as "1.0 MB". 1,234,567,890 is
// 1234.6 MB, which is not below 1000, so it shows as "1.23 GB".
std::string SettingsPane::byteCount(int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    char out[32];
    const double b = double(bytes);
    // Rounded half away from zero at the shown precision, and carried into the next unit.
    const double kb = std::round(b / 1e3);
    if (kb < 1000) return std::to_string(int64_t(kb)) + " KB";
    const double mb = std::round(b / 1e5) / 10;
    if (mb < 1000) {
        std::snprintf(out, sizeof out, "%.1f MB", mb);
        return out;
    }
    std::snprintf(out, sizeof out, "%.2f GB", std::round(b / 1e7) / 100);
    return out;
}

// Replaces a leading HOME with "~" only at a path-component boundary. With HOME=/Users/a,
// "/Users/a/x" becomes "~/x", but "/Users/ab" is left as it is. An unset or empty HOME leaves
// every path unchanged.
std::string SettingsPane::tildePath(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return path;
    const std::string h = home;
    if (path == h) return "~";
    if (path.size() > h.size() && path.compare(0, h.size(), h) == 0 && path[h.size()] == '/')
        return "~" + path.substr(h.size());
    return path;
}

// These are the rows under "Where it is kept", in display order. Each path comes from the function
// of the component that owns the file.
std::vector<SettingsPane::StorageRow> SettingsPane::storageRows() {
    return {
        {"Dictation history", Transcript::url(),
         "The text of each dictation, plus which app it went to. Deleted automatically on the schedule above."},
        {"Dictionary and settings", Formatter::configURL(), "Your corrections, vocabulary, per-app rules and style choices."},
        {"Transforms", TransformStore::url(), "Your transforms and their prompts."},
        {"Cloud key", Polish::configPath(), "Only the provider, the model and the key. Readable by you alone."},
    };
}

// An unchanged value returns early, with no pref write and no notification. Unlike the choosers
// below, this one does not rebuild, because the toggle already shows the new state.
void SettingsPane::setKeepHistory(bool on) {
    if (on == m_.keepHistory) return;
    m_.keepHistory = on;
    Prefs::setKeepHistory(on);
    postConfigChanged();
}

// The order matters. The pref is stored first, then transcripts past the new limit are purged at
// once. The store is reloaded so its list drops the purged entries, listeners are notified, and
// the pane is rebuilt so the history note follows the new value.
void SettingsPane::chooseHistoryHours(int64_t hours) {
    if (hours == m_.historyHours) return;
    m_.historyHours = hours;
    Prefs::setHistoryHours(hours);
    Transcript::purgeExpired(hours, platform::Clock::now());
    store_.reload();
    postConfigChanged();
    rebuild();
}

void SettingsPane::chooseRecordingDays(int64_t days) {
    if (days == m_.recordingDays) return;
    m_.recordingDays = days;
    Prefs::setKeepRecordingsDays(days);
    // Kept recordings are purged right away against the new day count, not at some later sweep.
    AudioKeep::purge(days, platform::Clock::now());
    postConfigChanged();
    rebuild();
}

void SettingsPane::setKeepDictations(bool on) {
    if (on == m_.keepDictations) return;
    RazodiZedurid::setKeepDictations(on);
    m_.keepDictations = RazodiZedurid::keepDictations();  // what the owner stored, not what was asked
    // The rebuild makes the toggle show the stored value, even when it differs from what was
    // asked.
    postConfigChanged();
    rebuild();
}

// Only posts the request; the import itself happens wherever importRequested is observed.
void SettingsPane::requestImport() {
    platform::NotificationCenter::defaultCenter().post(MurmeloWindow::importRequested);
}

// Returns true only when the user confirmed and the history file is gone afterwards. With no
// confirm callback set, nothing is asked and nothing is deleted. Transcripts and recordings are
// removed first, and the store is reloaded before the check, so the list empties even if the check
// then fails.
bool SettingsPane::forgetAll() {
    const bool yes = confirm && confirm("Forget every dictation?",
                                        "This empties your history and deletes the kept recordings on this Mac. It "
                                        "cannot be undone.",
                                        "Forget", "Cancel");
    if (!yes) return false;
    Transcript::forgetEverything();
    AudioKeep::forgetAll();
    store_.reload();
    // The removal's own failure is swallowed below us: only a file that is really gone counts.
    if (platform::Files::exists(Transcript::url())) {
        // The failure message is shown only when a notice callback is set; either way the result
        // is false.
        if (notice)
            notice("Could not delete the history", "Your saved dictations are still on this Mac. Try again, or remove " +
                                                       Transcript::url() + " yourself.");
        return false;
    }
    // The statistic is recorded only on a confirmed, verified deletion.
    Stats::record("history.forgotten");
    return true;
}

void SettingsPane::showInFinder() { platform::URLOpener::revealInFileViewer({Transcript::url()}); }

// Returns the group's widgets in display order, for the caller to lay out.
std::vector<QWidget*> SettingsPane::yourDataCard() {
    std::vector<QWidget*> items;
    items.push_back(toggle("Keep a history on this Mac", m_.keepHistory, [this](bool v) { setKeepHistory(v); }));
    items.push_back(note("Off stops the writing entirely, it does not merely hide it. What is kept is the text that "
                         "was transcribed, never the surrounding document, stored right here on this Mac."));
    const std::vector<std::pair<std::string, int64_t>> hours = {{"24 hours", 24}, {"3 days", 72}, {"7 days", 168},
                                                                {"Forever", 0}};
    const std::vector<std::pair<std::string, int64_t>> days = {{"1 day", 1}, {"7 days", 7}, {"30 days", 30}, {"Off", 0}};
    // labelOf copies the table into the returned function, so the function outlives the local
    // vectors. A value that is not in the table shows as its number, e.g. 48 shows as "48".
    auto labelOf = [](std::vector<std::pair<std::string, int64_t>> table) {
        return std::function<std::string(int64_t)>([table](int64_t v) {
            for (const auto& [l, n] : table)
                if (n == v) return l;
            return std::to_string(v);
        });
    };
    // The picker's choices, in table order: for history that is 24, 72, 168 and then 0 for
    // Forever.
    auto valuesOf = [](const std::vector<std::pair<std::string, int64_t>>& table, int64_t current) {
        std::vector<int64_t> out;
        for (const auto& [l, n] : table) out.push_back(n);
        (void)current;
        return out;
    };
    QWidget* historyRow = picker<int64_t>("Keep history for", m_.historyHours, valuesOf(hours, m_.historyHours),
                                          labelOf(hours), [this](int64_t h) { chooseHistoryHours(h); }, 240);
    // Renames the first QLabel found in the picker row to the shorter "Keep for"; if the row has
    // no label, it stays as built.
    if (auto* l = historyRow->findChild<QLabel*>()) l->setText("Keep for");
    items.push_back(historyRow);
    items.push_back(note(historyNote(m_.historyHours)));
    // Object names on the two notes let them be found after the pane is built.
    items.back()->setObjectName("historyNote");
    items.push_back(picker<int64_t>("Keep recordings for", m_.recordingDays, valuesOf(days, m_.recordingDays),
                                    labelOf(days), [this](int64_t d) { chooseRecordingDays(d); }, 240));
    items.push_back(note(recordingsNote(m_.recordingDays)));
    items.back()->setObjectName("recordingsNote");
    auto* buttons = new QWidget;
    auto* h = new QHBoxLayout(buttons);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* import = new QPushButton("Import from Zidor Flow…", buttons);
    import->setObjectName("importButton");
    import->setEnabled(ZidorImport::storeExists());
    // The import button is enabled only when ZidorImport::storeExists() returns true when the card
    // is built.
    QObject::connect(import, &QPushButton::clicked, this, [this] { requestImport(); });
    auto* forget = new QPushButton("Forget all dictations…", buttons);
    forget->setObjectName("forgetButton");
    // forgetAll's result is not used here; the outcome shows through the store reload and any
    // notice.
    QObject::connect(forget, &QPushButton::clicked, this, [this] { forgetAll(); });
    h->addWidget(import);
    h->addWidget(forget);
    h->addStretch(1);
    items.push_back(buttons);
    items.push_back(toggle("Keep my dictations to improve Murmelo", m_.keepDictations,
                           [this](bool v) { setKeepDictations(v); }));
    items.push_back(note("Your Mac Studio keeps each cloud dictation's recording and words for 30 days, and a copy of "
                         "each Zidor Flow dictation on this Mac, so Murmelo can hear them again, measure itself against "
                         "Zidor Flow, and learn how you say your names. Turn this off and it deletes both for this Mac."));
    items.push_back(storage());
    return items;
}

// Builds one storage row: the title with its size or "Not created yet", the path with HOME
// shortened to "~" in a monospace font, and the description.
QWidget* SettingsPane::storageRow(const StorageRow& row) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    const bool exists = platform::Files::exists(row.path);
    // The size is read only for an existing file; if it cannot be read, it counts as 0 and shows
    // "Zero KB".
    const std::string state = exists ? byteCount(platform::Files::size(row.path).value_or(0)) : "Not created yet";
    col->addWidget(CardText::line(row.title + " · " + state, CardText::font(12.5, QFont::Medium), Brand::ink(dark_),
                                  false, w));
    QFont mono = CardText::font(11);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily("monospace");
    col->addWidget(CardText::line(tildePath(row.path), mono, Brand::inkMuted(dark_), true, w));
    col->addWidget(CardText::line(row.detail, CardText::font(11.5), Brand::inkMuted(dark_), true, w));
    // The object name carries the title, e.g. "storage:Transforms", so each row can be found.
    w->setObjectName(QString::fromStdString("storage:" + row.title));
    return w;
}

QWidget* SettingsPane::storage() {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(11);
    col->addWidget(subhead("Where it is kept"));
    col->addWidget(CardText::line("Everything Murmelo keeps is in one folder on this Mac, easy to find and easy to clear.",
                                  CardText::font(12), Brand::inkMuted(dark_), true, w));
    // One row per entry of storageRows, in its order.
    for (const auto& row : storageRows()) col->addWidget(storageRow(row));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(10);
    auto* show = new QPushButton("Show in Finder", w);
    show->setObjectName("showInFinder");
    QObject::connect(show, &QPushButton::clicked, this, [this] { showInFinder(); });
    buttons->addWidget(show);
    buttons->addStretch(1);
    col->addLayout(buttons);
    return w;
}

}  // namespace murmelo
