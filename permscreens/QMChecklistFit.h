#pragma once
// Whether long benefit lines may make checklist rows taller (on at start; renders and tests may
// switch it off), and the rows whose text did not fit the room they got.
#include <set>
#include <string>

namespace murmelo::QMChecklistFit {
bool growRows();
void setGrowRows(bool on);
// The ids of rows whose text column is taller than its room (main thread).
const std::set<std::string>& cutRows();
void clearCutRows();
// Adds the id when `cut`, removes it otherwise.
void report(const std::string& id, bool cut);
}  // namespace murmelo::QMChecklistFit
