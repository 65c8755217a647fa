#include "platform/AccessibilityDisplay.h"

#include <atomic>

namespace platform::AccessibilityDisplay {
namespace {
std::atomic<bool> contrast{false};
std::atomic<bool> motion{false};
}  // namespace

bool shouldIncreaseContrast() { return contrast.load(); }
bool shouldReduceMotion() { return motion.load(); }
void setIncreaseContrast(bool on) { contrast.store(on); }
void setReduceMotion(bool on) { motion.store(on); }
void reset() { contrast.store(false), motion.store(false); }

}  // namespace platform::AccessibilityDisplay
