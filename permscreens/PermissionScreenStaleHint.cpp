/*
 * Shows the stale row hint only while waiting, with forcedDidAsk, isTickedDead and restarting all
 * unset, once waitedSeconds reaches staleRowHintSeconds.
 */
#include "permscreens/PermissionScreen.h"

namespace murmelo {

bool PermissionScreen::showsStaleRowHint(bool isWaiting, bool forcedDidAsk, bool isTickedDead, bool restarting,
                                         double waitedSeconds) {
    return isWaiting && !forcedDidAsk && !isTickedDead && !restarting && waitedSeconds >= staleRowHintSeconds;
}

}  // namespace murmelo
