/*
 * Holds process-wide checklist fit state: an atomic grow-rows switch, on at start, and a set
 * holding the ids of rows last reported as cut.
 */
#include "permscreens/QMChecklistFit.h"

#include <atomic>

namespace murmelo::QMChecklistFit {
namespace {
std::atomic<bool>& flag() {
    static std::atomic<bool> on{true};
    return on;
}
std::set<std::string>& cut() {
    static std::set<std::string> rows;
    return rows;
}
}  // namespace
bool growRows() { return flag().load(); }
void setGrowRows(bool on) { flag().store(on); }
const std::set<std::string>& cutRows() { return cut(); }
void clearCutRows() { cut().clear(); }
void report(const std::string& id, bool isCut) {
    // Repeated reports keep one entry per id.
    if (isCut) cut().insert(id);
    else cut().erase(id);
}
}  // namespace murmelo::QMChecklistFit
