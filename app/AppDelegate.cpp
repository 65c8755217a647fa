#include "app/AppDelegate.h"

#include "session/DictationTiming.h"

namespace murmelo {

// Services start here in their launch order as they are built.
void AppDelegate::applicationWillFinishLaunching() {}
void AppDelegate::applicationDidFinishLaunching() {
    // First of all: a take that a crash cut off becomes its failed timing line before any take can begin.
    DictationTiming::closeLeftOpen();
}
void AppDelegate::applicationWillTerminate() {}

}  // namespace murmelo
