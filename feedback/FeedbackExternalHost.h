#pragma once
// The hub run for another application (its owner): while an owner is known, closing the composer
// gives the focus back to it. Outside that mode no owner is set and nothing happens.
#include <optional>
#include <sys/types.h>

namespace murmelo {

class FeedbackExternalHost {
public:
    static inline std::optional<pid_t> ownerPID;
    static bool isHosting() { return ownerPID.has_value(); }
    // The owner, when it still runs, is asked to come to the front.
    static void returnToOwner();
};

}  // namespace murmelo
