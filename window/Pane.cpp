/*
 * Maps each pane to its sidebar title and system symbol, and to its Command-digit position, by
 * linear lookup in two constant tables; allCases and fromRaw pass straight through to the generic
 * raw-text helpers.
 */
#include "window/Pane.h"

namespace murmelo::Panes {

namespace {
struct Face {
    Pane pane;
    const char* title;
    const char* symbol;
};
constexpr Face faces[] = {{Pane::dictations, "Dictations", "waveform"},
                          {Pane::insights, "Insights", "chart.bar"},
                          {Pane::dictionary, "Dictionary", "character.book.closed"},
                          {Pane::snippets, "Snippets", "scissors"},
                          {Pane::style, "Style", "textformat"},
                          {Pane::transforms, "Transforms", "wand.and.stars"},
                          {Pane::settings, "Settings", "gearshape"}};

// A pane missing from the table falls back to the first entry, so title and symbol always return
// some text.
const Face& face(Pane pane) {
    for (const auto& f : faces)
        if (f.pane == pane) return f;
    return faces[0];
}
}  // namespace

std::vector<Pane> allCases() { return murmelo::allCases<Pane>(); }
std::optional<Pane> fromRaw(std::string_view raw) { return enumFromRaw<Pane>(raw); }
std::string title(Pane pane) { return face(pane).title; }
std::string symbol(Pane pane) { return face(pane).symbol; }

// Counts places in the raw-word table, which lists the panes in sidebar order, so dictations gives
// 1 and settings gives 7; a pane not found gives 0.
int shortcutNumber(Pane pane) {
    int n = 1;
    for (const auto& [p, word] : RawWords<Pane>::table) {
        if (p == pane) return n;
        ++n;
    }
    return 0;
}

}  // namespace murmelo::Panes
