#pragma once
// The application delegate: owns the launch sequence of the running application and the services it
// starts: the dictation session, its hold key and the formatting configuration.
#include "platform/Application.h"

#include <memory>

namespace platform {
class FolderWatch;
}

namespace murmelo {

class DictationSession;
class HotkeyMonitor;

class AppDelegate : public platform::ApplicationDelegate {
public:
    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;

    // What launch made (none before it).
    std::shared_ptr<DictationSession> session() const { return session_; }
    std::shared_ptr<HotkeyMonitor> hotkey() const { return hotkey_; }

private:
    std::shared_ptr<DictationSession> session_;
    std::shared_ptr<HotkeyMonitor> hotkey_;
    std::shared_ptr<platform::FolderWatch> configWatch_;  // reloads the formatting file when it changes
};

}  // namespace murmelo
