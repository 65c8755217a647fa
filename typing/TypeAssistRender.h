#pragma once
// The card and orb render check: every state of the suggestion card in light and dark, the orb idle
// and waiting and the orb menu, drawn offscreen at 2x into PNG files in a folder; it fails when a
// state draws nothing or cannot be written, or when the compact and fitted card sizes misbehave.
// Main thread only.
#include <map>
#include <string>
#include <vector>

namespace murmelo::TypeAssistRender {

// A 165-character chat message in lower case without punctuation, and its 177-character improved form.
extern const char* const original;
extern const char* const improved;

// The card states, in drawing order.
std::vector<std::string> cardLabels();

// The size checks on the recorded heights (by state label): one "FAIL ..." line per broken rule; a
// rule whose labels have no height is skipped.
std::vector<std::string> sizeFailures(const std::map<std::string, double>& heights);

// Draws everything into `folder` (made when missing), prints one line per failure and a summary.
bool run(const std::string& folder);

}  // namespace murmelo::TypeAssistRender
