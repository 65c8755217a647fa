#pragma once
// The application delegate of the one running process: it owns the long-lived objects of the running
// app (the dictation session with its engine, the hold key's monitor, the status item, the in-memory
// formatting configuration, the repeating timers) and starts every long-lived service in one fixed
// order when the application has finished launching. Everything here runs on the main thread. Hooks it
// hands to other components hold it weakly and do nothing, or answer a neutral value, once it is gone.
//
// Its parts live in files named after what they hold: AppLaunch (the two launch callbacks and the
// steps), AppObservers (notifications observed at launch, the credit notice), AppTimers (the file
// watch, the reload, the snippet bridge, the Zidor Flow import passes), ZidorKeyHandOff (Option-Shift-W),
// StatusItem (the item, its symbol, the readiness notice), MainMenu (the main menu, reopen), HotkeyWiring
// (the key callbacks, Tighten's still-current check).
#include "app/StatusMenu.h"
#include "format/FormatterConfig.h"
#include "platform/Application.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "window/MurmeloWindow.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class StatusItem;
}

namespace murmelo {

class DictationSession;
class MeetingWindowController;
class HotkeyMonitor;

class AppDelegate : public platform::ApplicationDelegate,
                    public platform::MenuTarget,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate();
    ~AppDelegate() override;

    // Main menu validation: every item is enabled except the section steps, which need the main
    // window in front and not editing text.
    bool validateMenuItem(const platform::MenuItem& item) const;
    void applicationWillFinishLaunching() override;
    // Closing the last window never ends the app.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    void applicationDidFinishLaunching() override;
    // A Dock-icon click: always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    void applicationWillTerminate() override;
    // Links of the app's scheme opened for it: sign-in returns to the account, every other link read as
    // a keyed command (start or stop a dictation, move Option-Shift-W) and refused without the key.
    void application(platform::Application& app, const std::vector<std::string>& urls) override;

    // Menu actions by selector ("toggleZidorKey", "showSetting:", "installUpdate", "importZidor",
    // "showHow"); a value of the wrong type makes an action do nothing.
    bool perform(const std::string& action, platform::MenuItem& sender) override;
    // The status menu strip's verbs, which carry no value.
    bool performFromView(const std::string& action, QWidget* sender) override;

    // The target that menu items hold: it sends their actions to the delegate while it exists and
    // holds it weakly, as a menu item holds its target.
    std::shared_ptr<platform::MenuTarget> menuTarget();

    // --- the launch sequence's parts ---
    void buildMainMenu();
    void showSetting(const platform::MenuItem& item);
    void buildStatusItem();
    void setIcon(bool recording);
    void rebuildMenu();
    void waitForReadyThenAnnounce();
    void showReadyNotice();
    void installUpdate();

    // --- configuration, bridges and imports ---
    void configWatchTick();
    void reloadConfiguration(const platform::Notification& n);
    void startDictionarySync();
    void startPelloraBridge();
    void bridgePelloraNow();
    void runZidorPass(bool manual);
    void importZidor();

    // --- Option-Shift-W ---
    void moveZidorKey(bool toMurmelo);
    void toggleZidorKey();
    void zidorKeyRequested(const platform::Notification& n);
    void zidorKeyScheduleTick();

    // --- the status menu's and main menu's actions (a sender of the wrong kind does nothing) ---
    void toggleDictation();
    void toggleMeeting();
    void showMeeting();
    void openAskDay();
    void openWindow();
    void signInToNorvane();
    void copyHistoryEntry(const platform::MenuItem* sender);
    void searchHistory();
    void openMeetingsFolder();
    void pickPresence(const platform::MenuItem* sender);
    void openPermissions();
    void checkUpdates();
    void openSettings();
    void showPane(const platform::MenuItem* sender);
    void stepPane(const platform::MenuItem* sender);
    void focusSearch();
    void reloadWindow();
    void checkConnections();
    void pickKey(const platform::MenuItem* sender);
    void pickTriggerMode(const platform::MenuItem* sender);
    void pickInjection(const platform::MenuItem* sender);
    void pickTranscriber(const platform::MenuItem* sender);
    void toggleSmartSpacing();
    void toggleFillers();
    void openDictionary();
    void forgetHistory();
    // A history row's time for the search's match dialog (medium date, short time); empty when `t` is
    // not ISO 8601.
    static std::string matchDate(const std::string& t);

    // --- hotkey and transforms ---
    void latchChanged(bool on);
    // True only while the polish chip's generation is still `generation` and, when an identifier is
    // given, the frontmost app has exactly that bundle identifier.
    bool tightenStillCurrent(int generation, const std::optional<std::string>& bundleID) const;

    // --- observers ---
    void becameActive();
    void creditAlert(const platform::Notification& n);

    // What launch made (none before it).
    std::shared_ptr<DictationSession> session() const { return session_; }
    std::shared_ptr<HotkeyMonitor> hotkey() const { return hotkey_; }
    std::shared_ptr<platform::StatusItem> statusItem() const { return statusItem_; }
    const FormatterConfig& config() const;
    const std::shared_ptr<platform::Menu>& mainMenu() const { return mainMenu_; }
    const std::shared_ptr<MurmeloWindow>& mainWindow() const { return mainWindow_; }
    const std::shared_ptr<MeetingWindowController>& meetingWindow() const { return meetingWindow_; }
    bool launchStopped() const { return launchStopped_; }
    const std::optional<std::string>& zidorKeyNote() const { return zidorKeyNote_; }
    bool zidorKeyMoving() const { return zidorKeyMoving_; }
    bool zidorPassRunning() const { return zidorPassRunning_; }
    bool dictionarySyncRunning() const { return dictionarySync_.has_value(); }
    bool readinessWaiting() const { return readyPoll_.has_value(); }
    std::optional<double> configDate() const { return configDate_; }

    // The repeating timers' intervals.
    static constexpr double configWatchInterval = 2;
    static constexpr double zidorScheduleInterval = 30;
    static constexpr double syncInterval = 1800;
    static constexpr double bridgeInterval = 1800;
    static constexpr double readyFirstPoll = 1.0;
    static constexpr double readyPollEvery = 2.0;
    static constexpr double readyWaitLimit = 120;
    static constexpr double readyHideAfter = 5.0;
    static constexpr double triggerNoticeSeconds = 2.5;  // the trigger instruction after a mode change
    static constexpr const char* statusAutosaveName = "amblet.menubar";
    static constexpr const char* positionKey = "NSStatusItem Preferred Position amblet.menubar";
    static constexpr const char* earlierPositionKey = "NSStatusItem Preferred Position Item-0";
    static constexpr const char* hasShownReadyKey = "hasShownReady";
    static constexpr const char* importRequested = MurmeloWindow::importRequested;

    // Where the manual import's messages go: the kit's notice card (tests record them instead).
    static std::function<void(const std::string& title, const std::string& text)> showNotice;

private:
    void runLaunchSteps();
    bool runMenuAction(const std::string& action, const platform::MenuItem* sender);
    void installHooksHandedOut();
    void applyHotkeySettings();
    void handEngineTheDictionary();
    void readyPoll(double deadline);
    // Cancels the readiness poll and every timer and observer this delegate started (its end, and the
    // application's); they must not fire for, or keep alive, a delegate whose app has ended.
    void endTimersAndObservers();
    // A one-shot hide of the display, kept so the end can cancel it.
    void hideLater(double delay, std::function<void()> job);
    // An observer on the main loop, kept so the end can remove it.
    void observeOnMain(const std::string& name, platform::NotificationCenter::Handler handler);
    void zidorPassFinished(bool manual, const struct ZidorPassOutcome& outcome);
    std::weak_ptr<AppDelegate> weak() { return weak_from_this(); }

    std::shared_ptr<platform::StatusItem> statusItem_;
    std::shared_ptr<DictationSession> session_;
    std::shared_ptr<HotkeyMonitor> hotkey_;
    std::shared_ptr<platform::Menu> mainMenu_;
    std::shared_ptr<MurmeloWindow> mainWindow_;  // the one main window's owner, made at launch
    std::shared_ptr<MeetingWindowController> meetingWindow_;  // the one meeting window's owner, made at launch
    FormatterConfig fallbackConfig_;  // answered before the session exists
    bool launchStopped_ = false;
    bool statusItemWired_ = false;  // the updater hook chained and the presence observed, once
    std::optional<std::string> pendingUpdate_;  // the version the updater last reported staged

    std::optional<platform::RunLoop::TimerId> configWatch_;
    std::optional<double> configDate_;
    std::optional<platform::RunLoop::TimerId> dictionarySync_;
    std::optional<platform::RunLoop::TimerId> pelloraBridge_;
    bool zidorPassRunning_ = false;

    std::optional<std::string> zidorKeyNote_;
    std::optional<uint64_t> zidorKeyObserver_;
    bool zidorKeyMoving_ = false;
    std::optional<platform::RunLoop::TimerId> zidorKeySchedule_;

    std::optional<platform::RunLoop::TimerId> readyPoll_;
    std::vector<platform::RunLoop::TimerId> hides_;
    std::vector<platform::NotificationCenter::Token> observers_;
    bool hotkeyListening_ = false;
    StatusMenuSlot menuSlot_;  // the latest status menu, kept until the item exists
};

}  // namespace murmelo
