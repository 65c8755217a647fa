// The Text group of the Style section: how text is put into the app, the formatter's switches
// (written straight into the store's configuration) and the on-device cleanup.
#include "window/SettingsPane.h"
#include "window/SettingsCardKit.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "delivery/Injector.h"
#include "polish/LocalPolish.h"
#include "window/MurmeloStore.h"

namespace murmelo {

using namespace settingskit;

// Builds the Text card: a picker for how text is inserted, toggles for the formatter's switches
// and for the on-device cleanup, and the cleanup's note, whose text depends on whether the model
// and the speech analyzer are present. The injection mode and local cleanup are held in m_ and
// written through Prefs with a config-changed notice. The formatter switches write into the
// store's configuration through pointers to its bool members and then save the store. None of
// these setters calls rebuild.
std::string SettingsPane::localCleanupNote(bool modelAvailable, bool hasSpeechAnalyzer) {
    if (modelAvailable)
        return "Apple's on-device model removes ums, repeats and restarts. Its edit is used only when it deleted words "
               "or fixed one of your names; anything else, and your words arrive as they were.";
    if (hasSpeechAnalyzer) return "Needs Apple Intelligence, which is not available on this Mac right now.";
    return "Uses the on-device model that arrives with macOS 26.";
}

// Built once, on first use. textCard depends on this order: the first two entries go above the
// cleanup toggle, and the rest, from index 2 on, go below its note.
const std::vector<SettingsPane::FormattingSwitch>& SettingsPane::formattingSwitches() {
    static const std::vector<FormattingSwitch> switches = {
        {"Smart spacing", &FormatterConfig::smartSpacing},
        {"Remove \u201Cum\u201D and \u201Cuh\u201D", &FormatterConfig::removeFillers},
        {"Drop what you take back (\u201Cactually no\u2026\u201D, \u201Cscratch that\u201D)",
         &FormatterConfig::dropCorrections},
        {"Times and small numbers in house style (3pm, two nights)", &FormatterConfig::houseNumbers},
        {"Capitalize the first word", &FormatterConfig::capitalizeFirst},
    };
    return switches;
}

void SettingsPane::chooseInjection(InjectionMode mode) {
    if (mode == m_.injection) return;
    m_.injection = mode;
    Prefs::setInjection(mode);
    postConfigChanged();
}

void SettingsPane::setLocalCleanup(bool on) {
    if (on == m_.localCleanup) return;
    m_.localCleanup = on;
    Prefs::setLocalCleanup(on);
    // Each change is recorded under its own name.
    Stats::record(on ? "cleanup.local.on" : "cleanup.local.off");
    postConfigChanged();
}

void SettingsPane::setFormatting(bool FormatterConfig::*field, bool on) {
    // An unchanged value returns before the store is modified or saved.
    if (store_.config().*field == on) return;
    // The member pointer picks which bool of FormatterConfig is set.
    store_.config.modify([&](FormatterConfig& c) { c.*field = on; });
    store_.save();  // writes the file, records "dictionary.edited", tells the app
}

std::vector<QWidget*> SettingsPane::textCard() {
    std::vector<QWidget*> items;
    items.push_back(picker<InjectionMode>(
        "Insert text by", m_.injection, {InjectionMode::type, InjectionMode::paste, InjectionMode::autoMode},
        [](InjectionMode m) { return title(m); }, [this](InjectionMode m) { chooseInjection(m); }, 300));
    // Each switch reads the store's configuration as drawn: a configuration reloaded meanwhile shows.
    auto formatting = [this](const FormattingSwitch& sw) {
        // The toggle's starting state is read from the store each time the card is built.
        return toggle(sw.title, store_.config().*sw.field,
                      [this, field = sw.field](bool v) { setFormatting(field, v); });
    };
    const auto& switches = formattingSwitches();
    items.push_back(formatting(switches[0]));
    items.push_back(formatting(switches[1]));
    items.push_back(toggle("Also take out repeats and restarts (Apple's model, on this Mac)", m_.localCleanup,
                           [this](bool v) { setLocalCleanup(v); }));
    items.push_back(note(localCleanupNote(LocalPolish::isAvailable(), accuracy().hasSpeechAnalyzer())));
    items.back()->setObjectName("localCleanupNote");
    // Adds the switches from index 2 on, which is three switches with the current table.
    for (size_t i = 2; i < switches.size(); ++i) items.push_back(formatting(switches[i]));
    return items;
}

}  // namespace murmelo
