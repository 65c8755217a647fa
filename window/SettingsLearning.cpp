// The Learning group of the Dictionary section: following Zidor Flow's dictionary with its last
// check's line, and learning from corrections.
#include "window/SettingsPane.h"
#include "window/SettingsCardKit.h"

#include "core/Prefs.h"
#include "dictionary/ZidorImport.h"
#include "platform/Clock.h"
#include "polishsettings/CardText.h"

#include <QHBoxLayout>

namespace murmelo {

using namespace settingskit;

// The wording depends only on whether Zidor Flow's store exists, not on whether following is
// switched on.
std::string SettingsPane::zidorNote(bool installed) {
    return installed ? "When Murmelo starts and every 30 minutes, it reads Zidor Flow's dictionary. New names and "
                       "corrections are added here, anything you remove in Zidor Flow leaves here too, and anything "
                       "you delete in Murmelo, on this Mac or your iPhone, stays deleted. Corrections you edit in "
                       "Murmelo keep your version."
                     : "Zidor Flow is not installed on this Mac, so there is nothing to follow.";
}

std::optional<std::string> SettingsPane::zidorStatusLine(bool syncZidor, bool installed, double now) {
    // No status line unless following is on and Zidor Flow is installed. learningCard then leaves
    // out the whole status row.
    if (!syncZidor || !installed) return std::nullopt;
    // now is passed straight through, to be set against the last check's time.
    return ZidorImport::statusLine(ZidorImport::lastCheck(), now);
}

// The same order every setter keeps: ignore a repeat, update the mirror, write the preference,
// notify, then redraw.
void SettingsPane::setSyncZidor(bool on) {
    if (on == m_.syncZidor) return;
    m_.syncZidor = on;
    Prefs::setSyncZidorDictionary(on);
    postConfigChanged();
    rebuild();  // the status line shows only while following
}

void SettingsPane::setAutoAddToDictionary(bool on) {
    if (on == m_.autoAddToDictionary) return;
    m_.autoAddToDictionary = on;
    // No rebuild: nothing else in the card changes with this switch, and the checkbox already
    // shows its new state.
    Prefs::setAutoAddToDictionary(on);
    postConfigChanged();
}

std::vector<QWidget*> SettingsPane::learningCard() {
    std::vector<QWidget*> items;
    // Checked on every build, so a newly installed Zidor Flow shows up at the next rebuild.
    const bool installed = ZidorImport::storeExists();
    items.push_back(toggle("Keep my dictionary in step with Zidor Flow", m_.syncZidor, [this](bool v) { setSyncZidor(v); }));
    items.push_back(note(zidorNote(installed)));
    items.back()->setObjectName("zidorNote");
    // The status row is added only when zidorStatusLine returns a line.
    if (const auto line = zidorStatusLine(m_.syncZidor, installed, platform::Clock::now())) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* text = CardText::line(*line, CardText::font(12), Brand::inkMuted(dark_), false, row);
        text->setObjectName("zidorStatus");
        h->addWidget(text);
        h->addStretch(1);
        items.push_back(row);
    }
    items.push_back(toggle("Learn from my corrections", m_.autoAddToDictionary,
                           [this](bool v) { setAutoAddToDictionary(v); }));
    items.push_back(note("Fix a word right after Murmelo types it, in any app or in the list, and Murmelo remembers it, "
                         "so the same mishearing does not come back. A misheard name is learned the first time; a swap "
                         "between two everyday words is learned the second time you make it. A rewrite, an added word, "
                         "a number or a change of capitals teaches nothing. Each one learned shows a short note and "
                         "appears in the Corrections list, where you can remove it."));
    return items;
}

}  // namespace murmelo
