#pragma once
// The latch two racers share so only the first answer counts: the work under a time limit and its
// timer, or two hearings racing at key-up. It is the one-shot latch of core under the name its users
// know.
#include "core/Once.h"

namespace murmelo {

using FirstAnswer = Once;

}  // namespace murmelo
