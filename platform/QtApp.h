#pragma once
// The Qt application object. It exists in every run; command-line runs and machines without a
// display draw offscreen.
namespace platform::QtApp {

// Create the application object once. `offscreen` forces the offscreen platform.
void ensure(bool offscreen);
bool exists();

}  // namespace platform::QtApp
