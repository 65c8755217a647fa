#pragma once
// The drag helper's edge cases as check tables its self-test runs: each check runs the real
// vocabulary, panel, model, contrast guard and following rules and says whether it held. Groups and
// counts: placement 9, panes 4 + 3 decoys, titles 2, relaunch 4, payload 6, style 4, skins 3, glass
// 2, copy 66, contrast 6, yield 9, churn 2, key 6. Main thread (the key checks make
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
// The following and opening rules, pure over fixed screens, windows and panes.
std::vector<Check> placement();  // card placements on one and two displays
std::vector<Check> glass();      // glass placements
std::vector<Check> yield();      // the standing-aside cases
std::vector<Check> churn();      // the frame tolerance
std::vector<Check> relaunch();   // when System Settings is quit before a pane opens
std::vector<Check> payload();    // the drag provider, the item's name and the pasteboard item
std::vector<Check> all();

}  // namespace murmelo::QMDragHelperChecks
