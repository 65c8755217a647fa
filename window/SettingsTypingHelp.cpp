// The "As you type" group of the settings pane's Transforms section: typing assistance's switches,
// its improve style and shortcut, the floating button and the watched apps, each written through
// its owner's setter (which posts the owner's own notice), and the AI-plans line that follows the
// account link.
#include "window/SettingsPane.h"

#include "QMMenuKit/MurmeloPicker.h"
#include "delivery/TypeAssistApps.h"
#include "delivery/TypeAssistPrefs.h"
#include "polishsettings/CardText.h"
#include "typing/ImproveHotkey.h"
#include "typing/MurmeloOrb.h"
#include "typing/TypeAssistShortcutField.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace murmelo {

// Builds the "As you type" card and handles its toggles, style picker and app list. Each setter
// stores the value in m_ and writes it through TypeAssistPrefs or OrbPrefs; unlike the setters of
// the other cards, these call neither postConfigChanged nor rebuild. The shortcut labels used in
// the polish note come from registeredImproveLabels, a static hook that starts empty. When the
// hook is unset or yields no labels, the labels of the configured chords are used instead. The
// watched-apps list is written as a whole set on every change.
std::function<std::vector<std::string>()> SettingsPane::registeredImproveLabels;

std::string SettingsPane::shownPolishLabels(const std::vector<std::string>& labels) {
    // Joins all the labels for the note's first mention of the shortcut.
    return TypeAssistPrefs::joinedLabels(labels);
}

std::string SettingsPane::shownPolishLabel(const std::vector<std::string>& labels) {
    // With no labels, the fixed polish key label is used; otherwise only the first label is.
    return labels.empty() ? std::string(TypeAssistPrefs::polishKeyLabel) : labels.front();
}

std::vector<std::string> SettingsPane::improveLabels() {
    // An unset hook is skipped, and one that returns no labels is treated the same way.
    if (registeredImproveLabels) {
        auto registered = registeredImproveLabels();
        if (!registered.empty()) return registered;
    }
    std::vector<std::string> configured;
    // The fallback gives one label per configured chord, in their order.
    for (const auto& chord : TypeAssistPrefs::polishChords) configured.emplace_back(chord.label);
    return configured;
}

std::string SettingsPane::polishNote(const std::vector<std::string>& labels) {
    // Example: with labels {"A","B"}, the note first names the joined form of both, then only "A"
    // for the message-box case.
    return "Polish any text on your Mac: select it and press " + shownPolishLabels(labels) +
           ", right-click it and choose Improve with Murmelo, or press your dictation key. Murmelo polishes it in "
           "place and offers Undo. With the dictation key, say nothing to polish, say a note such as \"make it "
           "shorter\" to polish it that way, or dictate in full to replace it. In a message box, " +
           shownPolishLabel(labels) +
           " with nothing selected polishes the whole message. Tap your dictation key twice quickly, saying "
           "nothing, to polish everything before the cursor, in any app.";
}

// Like the other setters here, it returns early when the value is unchanged and writes through the
// owner's setter without rebuilding the pane.
void SettingsPane::setTypeAuto(bool on) {
    if (on == m_.typeAuto) return;
    m_.typeAuto = on;
    TypeAssistPrefs::setAuto(on);
}

void SettingsPane::setTypeSuggest(bool on) {
    if (on == m_.typeSuggest) return;
    m_.typeSuggest = on;
    TypeAssistPrefs::setSuggest(on);
}

void SettingsPane::chooseTypeStyle(const std::string& key) {
    if (key == m_.typeStyle) return;
    m_.typeStyle = key;
    TypeAssistPrefs::setStyle(key);
}

void SettingsPane::setOrbShown(bool on) {
    if (on == m_.orbShown) return;
    m_.orbShown = on;
    OrbPrefs::setShown(on);
}

// There is no unchanged check: inserting an id already present or erasing an absent one leaves the
// set as it was, and the whole set is written anyway.
void SettingsPane::setTypeApp(const std::string& id, bool on) {
    if (on)
        m_.typeApps.insert(id);
    else
        m_.typeApps.erase(id);
    TypeAssistPrefs::setApps(m_.typeApps);  // the whole set, an empty one included
}

std::vector<QWidget*> SettingsPane::typingHelpCard() {
    std::vector<QWidget*> items;
    items.push_back(toggle("Fix slips in each sentence as I type", m_.typeAuto, [this](bool v) { setTypeAuto(v); }));
    items.push_back(note("A moment after you finish a sentence, Murmelo fixes typing slips, spelling, apostrophes and "
                         "capitals in it, the way its iPhone keyboard does. Your words and their order stay yours, and a "
                         "small note offers Put back."));
    items.push_back(note(polishNote(improveLabels())));
    items.back()->setObjectName("polishNote");
    items.push_back(toggle("Also offer it on its own when I pause", m_.typeSuggest,
                           [this](bool v) { setTypeSuggest(v); }));
    items.push_back(note("When you stop typing in the apps below, the card opens by itself. Each message is offered once."));

    std::vector<std::string> styles = TypeAssistPrefs::styles();
    const auto& titles = TypeAssistPrefs::styleTitles();
    items.push_back(picker<std::string>(
        "Improve toward", m_.typeStyle, styles,
        [&titles](std::string key) {
            // A key with no entry in the titles map is shown as the raw key.
            const auto it = titles.find(key);
            return it == titles.end() ? key : it->second;
        },
        [this](std::string key) { chooseTypeStyle(key); }, 300));
    auto* shortcut = new TypeAssistShortcutField(dark_);
    shortcut->setObjectName("shortcutField");
    items.push_back(shortcut);
    items.push_back(toggle("Show the Murmelo button on screen", m_.orbShown, [this](bool v) { setOrbShown(v); }));
    items.push_back(note("A small round button that stays on top of every app. Drag it anywhere. Select text in any app "
                         "and click it to improve that text. With nothing selected, a click brings back the last "
                         "improved message."));

    auto* apps = new QWidget;
    auto* col = new QVBoxLayout(apps);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(CardText::line("In these apps", CardText::font(12, QFont::DemiBold), Brand::inkMuted(dark_), false,
                                  apps));
    // Adds one toggle per known app, checked when its id is in the watched set.
    for (const TypeAssistApp& app : TypeAssistApps::all())
        col->addWidget(toggle(app.name, m_.typeApps.count(app.id) > 0,
                              [this, id = app.id](bool v) { setTypeApp(id, v); }));
    items.push_back(apps);
    items.push_back(note("While one of these apps is in front, Murmelo reads the box you are typing in and sends a "
                         "finished sentence, or the message you paused on, to your own AI plans. Password boxes and every "
                         "other app are left alone."));

    auto* plans = new QWidget;
    auto* h = new QHBoxLayout(plans);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(new CardText::SymbolView("sparkles", 14, 11, Brand::inkMuted(dark_), false, plans));
    // Shows m_.seatsLine as the pane holds it.
    auto* line = CardText::line(m_.seatsLine, CardText::font(12), Brand::inkMuted(dark_), true, plans);
    line->setObjectName("seatsLine");
    h->addWidget(line, 1);
    items.push_back(plans);
    return items;
}

}  // namespace murmelo
