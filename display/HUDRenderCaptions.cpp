// The render check's run: the caption matrix (5 states x 5 variants x 2 appearances) with its fit
// check, then the compact, interaction and voice-look renders, then the negative control that proves
// the fit check can fail; the display settings are put back exactly as they were stored.
#include "display/HUDRender.h"

#include "core/Prefs.h"
#include "display/HUD.h"
#include "display/HUDPanel.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

#include <QTextBoundaryFinder>
#include <QWidget>

#include <iostream>

namespace murmelo::HUDRender {

// Built once as a function-local static and returned by reference. renderState names its files
// after each `name`, and run's negative control reads index 2 for its long utterance.
const std::vector<State>& states() {
    static const std::vector<State> list = {
        {"01-listening", "", 0},
        {"02-short", "Let's move the board memo to Thursday.", 0.35f},
        {"03-long",
         "Following up on the note conversion, I want to confirm the discount audit finding before the board memo "
         "goes out, and please advise whether the section 382 limitation applies to the accumulated losses.",
         0.62f},
        {"04-unicode",
         "Book Lake Saranac \u2014 caf\u00e9, na\u00efve, \U0001F3AF \u00b7 25% \u00b7 \"quoted\"", 0.8f},
        {"05-error", "Microphone access is off.", 0},
    };
    return list;
}

namespace {
struct Variant {
    std::string name;
    HUDSize size;
    bool words;
    bool meter;
};

// Three full variants named by the raw value of each size, then a badge with no words and a
// caption with no meter, both at medium. With five states and two appearances this makes 50
// caption renders.
std::vector<Variant> variants() {
    std::vector<Variant> list;
    for (HUDSize s : {HUDSize::small, HUDSize::medium, HUDSize::large}) list.push_back({rawValue(s), s, true, true});
    list.push_back({"badge", HUDSize::medium, false, true});
    list.push_back({"nometer", HUDSize::medium, true, false});
    return list;
}

// Characters as a person counts them (an emoji or an accented letter is one).
int characters(const std::string& text) {
    // Counts grapheme clusters: each toNextBoundary moves to the next cluster end and returns -1
    // past the end. "café" counts 4 whether the é is one code point or two, and an empty string
    // counts 0.
    const QString s = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int n = 0;
    while (finder.toNextBoundary() > 0) ++n;
    return n;
}

void say(const std::string& line) { std::cout << line << std::endl; }

// One caption state; answers whether it passed.
bool renderState(const std::string& folder, const std::string& appearance, const State& state, const std::string& name) {
    // The test name, e.g. "hud-render/dark/small-02-short"; the file is named
    // "hud-dark-small-02-short.png".
    const std::string where = "hud-render/" + appearance + "/" + name;
    HUD hud;
    hud.show();
    hud.update(state.words);
    hud.update(state.level);
    if (faults().showStart) hud.showBeginningInsteadOfEndForTest();
    QWidget* view = hud.renderableView();
    if (!view) {
        say("FAIL " + where + ": no content view");
        hud.hide();
        return false;
    }
    // The appearance is set on the panel's record after the view exists. The main run loop then
    // runs for a quarter second before the snapshot, so pending work is handled before drawing.
    if (hud.panel) hud.panel->record()->darkAppearance = appearance == "dark";
    platform::RunLoop::main().runFor(0.25);
    const QImage image = snapshot(view);
    if (image.isNull()) {
        say("FAIL " + where + ": no bitmap");
        hud.hide();
        return false;
    }
    const auto data = png(image);
    const std::string file = "hud-" + appearance + "-" + name + ".png";
    // A picture that did not reach the folder is as missing as one that could not be encoded.
    if (!data || !write(folder, appearance + "-" + name, *data)) {
        say("FAIL " + where + ": no PNG");
        hud.hide();
        return false;
    }
    // The state fails here even though its picture was written. Both must hold: the label stays
    // inside the panel, and it wraps.
    const bool fits = !hud.labelOverflowsPanel() && hud.labelWraps();
    if (fits)
        say("PASS " + where + ": " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + ", " +
            std::to_string(characters(state.words)) + " chars, contained -> " + file);
    else
        say("FAIL " + where + ": the HUD is not showing the END of the utterance, or the label spills past the panel");
    hud.hide();
    return fits;
}
}  // namespace

// `asked` may be empty, which picks defaultFolder; a folder that fails prepareFolder returns
// before any setting or the offscreen flag is touched.
bool run(const std::string& asked) {
    // The pictures can show history rows: they go into the folder asked for or nowhere.
    const std::string folder = asked.empty() ? std::string(defaultFolder) : asked;
    if (const auto why = prepareFolder(folder, 0700)) {
        say("FAIL hud-render/folder: " + folder + " is not a folder the pictures can be written into (" + *why + ")");
        return false;
    }
    // Stays set for every HUD built during the run and is cleared only at the end.
    HUD::offscreen = true;
    const bool darkBefore = platform::System::darkAppearance();
    // Taken before any setter runs; restore() at the end puts back these four keys, including
    // their absence.
    const StoredSettings stored({Prefs::Key::hudStyle, Prefs::Key::hudSize, Prefs::Key::hudShowsText,
                                 Prefs::Key::hudShowsMeter});
    bool ok = true;

    const auto list = variants();
    Prefs::setHudStyle(HUDStyle::caption);
    for (const std::string appearance : {"light", "dark"}) {
        platform::System::setDarkAppearance(appearance == "dark");
        for (const Variant& v : list) {
            Prefs::setHudSize(v.size);
            Prefs::setHudShowsText(v.words);
            Prefs::setHudShowsMeter(v.meter);
            // `renderState(...) && ok` keeps the call first, so every state still renders after a
            // failure. `ok && renderState(...)` would short-circuit and skip all later states.
            for (const State& s : states()) ok = renderState(folder, appearance, s, v.name + "-" + s.name) && ok;
        }
    }
    // Puts the system appearance back before the sub-renders; renderHands saves and restores it
    // again on its own.
    platform::System::setDarkAppearance(darkBefore);

    const bool compact = renderCompact(folder);
    const bool hands = renderHands(folder);
    const bool waves = renderWaves(folder);

    // Fixes a known caption setting for the control, whatever style and size the sub-renders left
    // behind.
    Prefs::setHudStyle(HUDStyle::caption);
    Prefs::setHudSize(HUDSize::small);
    Prefs::setHudShowsText(true);
    Prefs::setHudShowsMeter(true);
    bool baseline = false, control = false;
    {
        HUD hud;
        hud.show();
        hud.update(states()[2].words);
        // Both halves are needed. The baseline fails a check that flags every layout, and the
        // control fails a check that flags none.
        baseline = !hud.labelOverflowsPanel();
        say(baseline ? "PASS hud-render/negative-control-baseline: a correctly fitted long utterance is accepted"
                     : "FAIL hud-render/negative-control-baseline: a correctly fitted long utterance was reported as "
                       "not showing its end, so the check flags healthy layouts");
        hud.showBeginningInsteadOfEndForTest();
        control = hud.labelOverflowsPanel();
        say(control ? "PASS hud-render/negative-control: showing the START of an utterance instead of its end was "
                      "correctly caught"
                    : "FAIL hud-render/negative-control: the HUD displayed the OPENING of a long utterance and the check "
                      "called it fine, so every PASS above proves nothing");
        hud.hide();
    }

    // Restored only after the sub-renders, because they change style, size, words and meter too.
    stored.restore();
    HUD::offscreen = false;
    return ok && baseline && control && compact && hands && waves;
}

}  // namespace murmelo::HUDRender
