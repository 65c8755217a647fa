/*
 * Holds the two display settings as atomics; each setter posts the change notification only when
 * its value really flips, and reset clears both without posting.
 */
#include "platform/AccessibilityDisplay.h"

#include "platform/NotificationCenter.h"

#include <atomic>

namespace platform::AccessibilityDisplay {
namespace {
std::atomic<bool> contrast{false};
std::atomic<bool> motion{false};
}  // namespace

bool shouldIncreaseContrast() { return contrast.load(); }
bool shouldReduceMotion() { return motion.load(); }
void setIncreaseContrast(bool on) {
    // exchange reads and writes in one step, so setting the value already held posts nothing.
    if (contrast.exchange(on) != on) NotificationCenter::defaultCenter().post(didChangeNotification);
}
void setReduceMotion(bool on) {
    if (motion.exchange(on) != on) NotificationCenter::defaultCenter().post(didChangeNotification);
}
void reset() { contrast.store(false), motion.store(false); }

}  // namespace platform::AccessibilityDisplay
