/*
 * Decides whether a capture or a delivery in progress should hold an update, each only up to its
 * ceiling. `within` defers to a swappable comparison, and `holdReason` checks the capture before
 * the delivery.
 */
#include "update/DictationLivePolicy.h"

#include <atomic>

namespace murmelo::DictationLivePolicy {
namespace {

bool inclusive(double age, double ceiling) { return age >= 0 && age <= ceiling; }

// Atomic, so `setWithinRule` may swap the rule while other threads call `within`.
std::atomic<WithinRule> rule{&inclusive};

}  // namespace

bool within(double age, double ceiling) { return rule.load(std::memory_order_relaxed)(age, ceiling); }

// Passing nullptr restores the inclusive rule, so the stored rule is never null.
void setWithinRule(WithinRule r) { rule.store(r ? r : &inclusive); }

std::optional<std::string> holdReason(std::optional<double> capturingFor, std::optional<double> deliveringFor) {
    if (capturingFor && within(*capturingFor, captureCeiling)) return std::string(capturingText);
    if (deliveringFor && within(*deliveringFor, deliveryCeiling)) return std::string(deliveringText);
    return std::nullopt;
}

}  // namespace murmelo::DictationLivePolicy
