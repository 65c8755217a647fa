#include "app/AppDelegate.h"

namespace murmelo {

// Services start here in their launch order as they are built.
void AppDelegate::applicationWillFinishLaunching() {}
void AppDelegate::applicationDidFinishLaunching() {}
void AppDelegate::applicationWillTerminate() {}

}  // namespace murmelo
