#include "feedback/FeedbackExternalHost.h"

#include "platform/RunningApps.h"

namespace murmelo {

void FeedbackExternalHost::returnToOwner() {
    if (!ownerPID) return;
    for (const auto& app : platform::RunningApps::list())
        if (app.pid == *ownerPID) {
            app.activate();
            return;
        }
}

}  // namespace murmelo
