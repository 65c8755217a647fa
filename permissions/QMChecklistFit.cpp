/*
 * A single process-wide switch, on at start, kept in an atomic so any thread may read or set it.
 */
#include "permissions/QMChecklistFit.h"

#include <atomic>

namespace murmelo::QMChecklistFit {
namespace {
std::atomic<bool>& flag() {
    static std::atomic<bool> on{true};
    return on;
}
}  // namespace
bool growRows() { return flag().load(); }
void setGrowRows(bool on) { flag().store(on); }
}  // namespace murmelo::QMChecklistFit
