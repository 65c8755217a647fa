#pragma once
// The drag helper's edge cases as check tables its self-test runs: each check runs the real
// vocabulary, panel, model and contrast guard and says whether it held. Groups and counts: panes 4 +
// 3 decoys, titles 2, style 4, skins 3, key 6, copy 66, contrast 6. Main thread (the key checks make
// a panel record and ask the application's current event).
#include <string>
#include <vector>

namespace murmelo::QMDragHelperChecks {

struct Check {
    std::string group;  // "panes", "titles", "style", "skins", "key", "copy", "contrast"
    std::string name;
    bool passed = false;
};

std::vector<Check> panes();     // each pane from its own URL; three other privacy anchors give none
std::vector<Check> titles();    // the Accessibility title at 26 and at 27
std::vector<Check> style();     // the style resolution table
std::vector<Check> skins();     // both configured remote-desktop identifiers, another one, none
std::vector<Check> key();       // the key rule's table and a real panel with no current event
std::vector<Check> copy();      // 16 pane x mode x granted cases x 4 rules, the 92-character bound, the plus button
std::vector<Check> contrast();  // the accent guard's cases
// The contrast checks run with the blend fraction held at 0 (a guard that never moves the colour);
// at least one of them must fail, or the checks could not see a broken guard.
std::vector<Check> contrastUnderDecoy();
std::vector<Check> all();

}  // namespace murmelo::QMDragHelperChecks
