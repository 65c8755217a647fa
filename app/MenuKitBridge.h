#pragma once
// The application's one adapter onto the menu and dialog kit: the app's style (a light and a dark
// theme derived from the brand palette), the three modal dialogs every part of the app asks through
// (a notice, a yes-or-no question, a one-line prompt), the same dialogs handed to the self-updater,
// dialog renders to PNG for review, and a self-test that every text pairing of both themes is legible.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QMMenuKit/Dialog.h"
#include "QMMenuKit/Theme.h"

namespace murmelo::MenuKitBridge {

inline constexpr const char* productName = "Murmelo";

struct ThemeName {
    const char* name;
    bool dark;
};
inline constexpr ThemeName themes[] = {{"light", false}, {"dark", true}};

QMMenuStyle style();
QMMenuTheme theme(bool dark);

void notice(const std::string& title, const std::string& message);
bool confirm(const std::string& title, const std::string& message, const std::string& verb,
             const std::string& cancel = "Cancel", bool destructive = false, bool cautious = false);
// The entered text ("" when the card hands back none), nothing when canceled.
std::optional<std::string> prompt(const std::string& title, const std::string& message, const std::string& verb,
                                  const std::string& placeholder);
// Sets the self-updater's notice and question hooks to the two dialogs above.
void installUpdaterDialogs();

// Each dialog in light and dark, 520 points wide at scale 2, as "<folder>/<name>-<light|dark>.png";
// answers the paths written, in order. Nothing stops the run: a failed render or write is skipped.
std::vector<std::string> writeShots(const std::string& folder,
                                    const std::vector<std::pair<std::string, QMDialogContent>>& dialogs);
// The nine dialogs the command line renders for review, in order.
std::vector<std::pair<std::string, QMDialogContent>> reviewDialogs();

// The colour arithmetic (sRGB components 0...1).
QMColor rgb(const QMColor& c);
QMColor over(const QMColor& fg, const QMColor& bg);
double luminance(const QMColor& c);
double contrast(const QMColor& a, const QMColor& b);
// The accent darkened in 3 % steps of brightness (at most 40) until near-black or white text on it
// reaches 4.5:1.
QMColor legibleAccent(const QMColor& accent);
// The brand's muted ink when it reads at 4.5:1 on the panel (by its own alpha), else the ink.
QMColor mutedInk(const QMColor& muted, const QMColor& ink, const QMColor& panel);
// White only when it reads strictly better than the near-black ink on `background`.
QMColor betterInk(const QMColor& background);

struct Selftest {
    std::string report;
    int code;
};
// `sabotage` measures the panel on itself in place of the muted ink, so the check must fail.
Selftest selftest(bool sabotage);
// Reads "MENU_KIT_SABOTAGE" ("1" turns the sabotage on).
Selftest selftest();

// Faults the tests put into the card self-test to see its checks catch them.
struct CardFaults {
    bool blankCards = false;     // every card's picture is wiped to its ground after drawing
    bool panelOnItself = false;  // the legibility measure takes the sabotaged muted ink
};
// The dialog cards: each review dialog laid out and drawn in both themes, every text pairing legible,
// and the controls that prove both measures can fail. Main thread; prints "PASS menu-kit-cards: ..."
// or one "FAIL menu-kit-cards/<check>" line per failure; true when all passed.
bool cardSelftest(const CardFaults& faults = {});

}  // namespace murmelo::MenuKitBridge
