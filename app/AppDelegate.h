#pragma once
// The application delegate: owns the launch sequence of the running application.
#include "platform/Application.h"

namespace murmelo {

class AppDelegate : public platform::ApplicationDelegate {
public:
    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
};

}  // namespace murmelo
