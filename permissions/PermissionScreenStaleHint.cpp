/*
 * Every condition must hold for the hint; a wait of exactly 45 seconds already counts, since the
 * comparison is >=.
 */
#include "permissions/PermissionScreenStaleHint.h"

namespace murmelo::PermissionScreen {

bool showsStaleRowHint(bool isWaiting, bool forcedDidAsk, bool isTickedDead, bool restarting, double waitedSeconds) {
    return isWaiting && !forcedDidAsk && !isTickedDead && !restarting && waitedSeconds >= staleRowHintSeconds;
}

}  // namespace murmelo::PermissionScreen
