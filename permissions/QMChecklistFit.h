#pragma once
// Whether long benefit lines may make checklist rows taller (on at start; renders and tests may
// switch it off).
namespace murmelo::QMChecklistFit {
bool growRows();
void setGrowRows(bool on);
}  // namespace murmelo::QMChecklistFit
