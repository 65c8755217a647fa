// The two launch callbacks and the launch sequence: every long-lived service started in one fixed
// order. A failing step (a refused event tap, a failed warm-up, a login-item refusal) never stops the
// launch; only a bundle that must be relocated ends it, before any service starts.
#include "app/MurmeloReconnect.h"
#include "app/AppDelegate.h"

#include "app/AudioHooks.h"
#include "app/DictionaryWiring.h"
#include "app/DisplayWiring.h"
#include "app/FeedbackKey.h"
#include "app/LaunchInstalls.h"
#include "app/LaunchNeighbours.h"
#include "app/LaunchTrace.h"
#include "app/MenuKitBridge.h"
#include "app/MenuNeighbours.h"
#include "app/FeedbackStart.h"
#include "app/ServiceWiring.h"
#include "app/MeetingWiring.h"
#include "app/WindowWiring.h"

#include "account/NorvanePro.h"
#include "core/AppPresence.h"
#include "core/Migration.h"
#include "core/PersonGate.h"
#include "core/Prefs.h"
#include "core/Solo.h"
#include "core/Startup.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "dictionary/NameUse.h"
#include "dictionary/QMVoiceEngine.h"
#include "dictionary/VoiceTaught.h"
#include "format/Formatter.h"
#include "input/AudioKeep.h"
#include "input/HotkeyMonitor.h"
#include "input/HoldKey.h"
#include "input/QMVoiceMic.h"
#include "input/RemoteSeat.h"
#include "input/ZidorKey.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "app/PermissionSetupWiring.h"
#include "app/StaleGrantWiring.h"
#include "platform/Defaults.h"
#include "platform/DesktopScenarioRun.h"
#include "platform/Log.h"
#include "platform/StatusItem.h"
#include "platform/Task.h"
#include "polish/PolishHere.h"
#include "polish/PolishPrefs.h"
#include "session/DictationSession.h"
#include "session/DictationTiming.h"
#include "session/SessionDisplayHooks.h"
#include "session/SessionHooks.h"
#include "speech/Refiner.h"
#include "update/MurmeloLiveWork.h"
#include "window/SettingsPane.h"

namespace murmelo {

std::function<void(int)> LaunchTrace::onStep;

namespace {
void step(int n) {
    if (LaunchTrace::onStep) LaunchTrace::onStep(n);
}
template <class F>
void call(const F& hook) {
    if (hook) hook();
}
// Joins console lines as the stale-instance report does.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : ", ") + l;
    return out;
}
}  // namespace

AppDelegate::AppDelegate() = default;
// A delegate may end without its app's terminate (a second delegate, a test): nothing it started
// outlives it.
AppDelegate::~AppDelegate() { endTimersAndObservers(); }

const FormatterConfig& AppDelegate::config() const { return session_ ? session_->config : fallbackConfig_; }

void AppDelegate::applicationWillFinishLaunching() {
    auto& presence = AppPresence::shared();
    presence.appName = "Murmelo";
    auto w = weak();
    presence.openMainWindow = [w] {
        if (w.lock() && LaunchNeighbours::mainWindowShow) LaunchNeighbours::mainWindowShow("dictations");
    };
    presence.openSettings = [w] {
        if (w.lock() && LaunchNeighbours::mainWindowShow) LaunchNeighbours::mainWindowShow("settings");
    };
    presence.setStatusItemVisible = [w](bool visible) {
        auto self = w.lock();
        if (self && self->statusItem_) self->statusItem_->setVisible(visible);
    };
    presence.launch();
}

void AppDelegate::applicationDidFinishLaunching() { runLaunchSteps(); }

void AppDelegate::runLaunchSteps() {
    // Upward hooks this application owns are set first, in one place, before any service runs.
    installHooksHandedOut();
    auto w = weak();

    step(1);
    DictationTiming::closeLeftOpen();

    step(2);
    LaunchInstalls::touchInput();

    step(3);
    if (LaunchNeighbours::feedbackStart) LaunchNeighbours::feedbackStart(FeedbackKey::ingestKey());

    step(4);
    call(LaunchNeighbours::feedbackReporterActivate);

    step(5);
    // The stand-in system never naps the app, so there is no activity token to hold.

    step(6);
    if (Migration::relocateBundleIfNeeded()) {
        launchStopped_ = true;
        // Asked once the run loop turns: a quit asked before it starts would be forgotten by it.
        platform::RunLoop::main().post([] { platform::Application::shared().terminate(); });
        return;
    }

    step(7);
    const auto ended = Solo::claim();
    if (!ended.empty()) platform::Log::line("Murmelo: stopped a stale instance (" + joined(ended) + ")");

    step(8);
    Transcript::lockDown();
    AudioKeep::purge(std::nullopt, platform::Clock::now(), std::nullopt);

    step(9);
    // The session with its engine and the configuration it formats with.
    session_ = DictationSession::make();
    try {
        session_->config = Formatter::load();
    } catch (...) {
        // A damaged file leaves the defaults; the loader copied it aside and dictation still works.
    }
    if (LaunchNeighbours::rehearHooks)
        LaunchNeighbours::rehearHooks(
            [w] {
                auto self = w.lock();
                return self ? self->config().vocabulary : std::vector<std::string>{};
            },
            [w](const std::string& text, const std::string& bundleID, const std::optional<std::string>&) {
                auto self = w.lock();
                if (!self) return text;
                return Formatter::apply(text, self->config().effective(bundleID), std::nullopt, true);
            },
            [w] {
                auto self = w.lock();
                return self && self->session_ && !self->session_->busy && self->session_->delivering == 0;
            });

    step(10);
    call(LaunchNeighbours::retryPendingForget);

    step(11);
    call(LaunchNeighbours::permissionSetupConfigure);

    step(12);
    // The updater: its product key, the live-work hold and the app's own dialogs, then its start.
    call(LaunchNeighbours::updaterStart);

    step(13);
    buildMainMenu();

    step(14);
    LaunchInstalls::windowCommands();

    step(15);
    buildStatusItem();
    AppPresence::shared().didFinishLaunching();

    step(16);
    if (auto said = Startup::offerOnceAtFirstLaunch(Startup::launchOfferFlag))
        platform::Log::line("Murmelo: open at login: " + *said);

    step(17);
    Prefs::retireDraftFirstOnce();

    step(18);
    if (auto healed = Startup::healAtLaunch()) platform::Log::line("Murmelo: open at login healed: " + *healed);

    step(19);
    handEngineTheDictionary();

    step(20);
    {
        std::weak_ptr<DictationSession> forDisplay = session_;
        DisplayActions actions;
        actions.cancel = [forDisplay] {
            if (auto s = forDisplay.lock()) s->onCancel();
        };
        actions.confirm = [forDisplay] {
            if (auto s = forDisplay.lock()) s->onConfirm();
        };
        actions.submitDraft = [forDisplay] {
            if (auto s = forDisplay.lock()) s->submitDraft();
        };
        actions.insert = [forDisplay](const std::string& text) {
            if (auto s = forDisplay.lock()) s->onInsert(text);
        };
        wireDisplay(std::move(actions));
        // The status item's symbol follows the session's takes.
        SessionDisplayHooks::setIcon = [w](bool recording) {
            if (auto self = w.lock()) self->setIcon(recording);
        };
        session_->wireEngine();
        session_->wireHUD();
    }

    step(21);
    call(LaunchNeighbours::automationEnsureKey);

    step(22);
    HotkeyMonitor::recordUsage = [](const std::string& id) { Stats::record(id); };
    hotkey_ = std::make_shared<HotkeyMonitor>(Prefs::holdKey());
    session_->hotkey = hotkey_;
    hotkey_->mode = Prefs::triggerMode();
    hotkey_->onPress = [w] {
        auto self = w.lock();
        if (self && self->session_) self->session_->beginDictation();
    };
    hotkey_->onRelease = [w] {
        auto self = w.lock();
        if (self && self->session_) self->session_->endDictation();
    };
    hotkey_->enableLatch = Prefs::doubleTapLatch();
    hotkey_->onLatchChange = [w](bool on) {
        if (auto self = w.lock()) self->latchChanged(on);
    };
    hotkeyListening_ = hotkey_->start();
    if (ZidorKey::murmeloOwns()) hotkey_->setZidorChord(true);
    if (!zidorKeyObserver_)
        zidorKeyObserver_ = platform::NotificationCenter::defaultCenter().addObserverOnMain(
            ZidorKey::requested, [w](const platform::Notification& n) {
                if (auto self = w.lock()) self->zidorKeyRequested(n);
            });
    platform::Log::line("Murmelo: hold key " + title(Prefs::holdKey()) + " " +
                        (hotkeyListening_ ? "listening" : "REFUSED: no event tap (Accessibility)"));

    step(23);
    if (LaunchNeighbours::transformHotkeys)
        LaunchNeighbours::transformHotkeys([w](const std::string& name, const std::string& id) {
            auto self = w.lock();
            if (self && self->session_) self->session_->runTransform(SessionHooks::TransformRef{name, id});
        });

    step(24);
    rebuildMenu();

    step(25);
    // A scripted desktop ends the app once the field has settled; a take whose words are typed but
    // whose second hearing or history row is still to come keeps it waiting.
    platform::DesktopScenarioRun::setTakeUnderWay([ws = std::weak_ptr<DictationSession>(session_)] {
        const auto s = ws.lock();
        return (s && s->busy) || MurmeloLiveWork::deliveries() > 0;
    });
    // The engine's model and warm-up as a task off the main loop (the model load can take seconds and
    // the hold key must answer meanwhile); a failed model load is ignored. The name check starts after.
    if (session_->engine) {
        std::weak_ptr<DictationEngineProtocol> forWarmUp = session_->engine;
        platform::Task::detached([forWarmUp] {
            auto engine = forWarmUp.lock();
            if (!engine) return;
            try {
                engine->ensureModel();
            } catch (...) {
            }
            try {
                engine->prewarm();
            } catch (...) {
            }
            platform::RunLoop::main().post([] {
                platform::DesktopScenarioRun::appReady();  // a scripted desktop presses the key from here
                call(LaunchNeighbours::nameCheckStart);
            });
        });
    }

    step(26);
    if (Prefs::accuracyPass()) {
        const std::string model = Prefs::accuracyModel();
        Refiner::shared().start(model.empty() ? std::string(Refiner::defaultModel) : model);
    }

    step(27);
    startDictionarySync();

    step(28);
    startPelloraBridge();

    step(29);
    call(LaunchNeighbours::accountSyncRun);

    step(30);
    VoiceTaught::shared().start();

    step(31);
    observeOnMain(platform::Application::didBecomeActiveNotification, [w](const platform::Notification&) {
        if (auto self = w.lock()) self->becameActive();
    });

    step(32);
    call(LaunchNeighbours::aiPlansRefresh);

    step(33);
    call(LaunchNeighbours::typeAssistMigrate);

    step(34);
    call(LaunchNeighbours::improveServiceInstall);

    step(35);
    call(LaunchNeighbours::improveHotkeyStart);

    step(36);
    call(LaunchNeighbours::typeAssistStart);

    step(37);
    call(LaunchNeighbours::orbStart);

    step(38);
    session_->wireInjector();  // the undelivered text goes to the recovery card
    observeOnMain("MurmeloCloudCreditsAlert", [w](const platform::Notification& n) {
        if (auto self = w.lock()) self->creditAlert(n);
    });

    step(39);
    zidorKeySchedule_ = platform::RunLoop::main().addTimer(zidorScheduleInterval, true, [w] {
        if (auto self = w.lock()) self->zidorKeyScheduleTick();
    });
    configWatch_ = platform::RunLoop::main().addTimer(configWatchInterval, true, [w] {
        if (auto self = w.lock()) self->configWatchTick();
    });

    step(40);
    observeOnMain(Formatter::configChangedNotification, [w](const platform::Notification& n) {
        if (auto self = w.lock()) self->reloadConfiguration(n);
    });
    observeOnMain(importRequested, [w](const platform::Notification&) {
        if (auto self = w.lock()) self->importZidor();
    });

    step(41);
    call(LaunchNeighbours::reconnectConfigure);
    const bool reconnectOpened = LaunchNeighbours::reconnectPresentIfMoved && LaunchNeighbours::reconnectPresentIfMoved();
    if (!reconnectOpened && LaunchNeighbours::permissionWizardPresentIfNeeded)
        LaunchNeighbours::permissionWizardPresentIfNeeded(1.5);

    step(42);
    if (!LaunchNeighbours::allGranted()) Stats::record("wizard.shown");

    step(43);
    if (!platform::Defaults::standard().boolean(hasShownReadyKey).value_or(false)) waitForReadyThenAnnounce();
}

void AppDelegate::installHooksHandedOut() {
    installAudioHooks();
    QMVoiceEngine::micChecks = [](const QMVoiceEngine::Reporter& r) { QMVoiceMic::checks(r); };
    wireServices();
    StaleGrantWiring::wire();
    PermissionSetupWiring::wire();
    installDictionaryHooks();
    mainWindow_ = installMainWindow();
    meetingWindow_ = installMeetingWindow();
    installAskDay();
    // The settings view's notices and questions are the app's dialogs.
    SettingsPane::notice = [](const std::string& title, const std::string& message) {
        MenuKitBridge::notice(title, message);
    };
    SettingsPane::confirm = [](const std::string& title, const std::string& message, const std::string& verb,
                               const std::string& cancel) { return MenuKitBridge::confirm(title, message, verb, cancel); };
    LaunchNeighbours::signedInToken = [] { return NorvanePro::token(); };  // the status menu's account row
    // Sign-in returns are offered to the account before any URL command; the status menu signs in
    // with no window and hears only whether it failed.
    MenuNeighbours::accountHandleCallback = [](const std::string& url) { return NorvanePro::handleBrowserCallback(url); };
    MenuNeighbours::accountSignIn = [](std::function<void(std::optional<std::string> error)> done) {
        NorvanePro::signIn(nullptr, [done](std::optional<std::string>, std::optional<std::string> error) {
            if (done) done(error);
        });
    };
    installFeedbackStart();
    MurmeloReconnect::install();
    // The drag helper takes the remote-desktop viewers' skin when one of them hosts it.
    QMPermissionDragHelper::setRemoteDesktopBundleIDs({RemoteSeat::viewerBundleIDs.begin(), RemoteSeat::viewerBundleIDs.end()});
    auto w = weak();
    // The polish level of a take's place (its app and, in a browser, the page's host with the site's own
    // choice), under the plan of the configuration in use now.
    SessionHooks::placeLevel = [w](const std::shared_ptr<PolishHere>& place, const std::optional<std::string>& landing) {
        auto self = w.lock();
        if (!self) return PolishLevel::everyWord;
        const auto here = place ? place : PolishHere::make(std::nullopt, std::nullopt);
        return here->level(PolishPrefs::plan(self->config()), landing);
    };
}

void AppDelegate::handEngineTheDictionary() {
    if (!session_) return;
    if (session_->engine) {
        session_->engine->vocabulary = session_->config.vocabulary;
        session_->engine->kind = Prefs::transcriber();
    }
    NameUse::refresh(session_->config.vocabulary, false);
}

void AppDelegate::applicationWillTerminate() {
    if (hotkey_) hotkey_->stop();
    if (LaunchNeighbours::transformHotkeysStop) LaunchNeighbours::transformHotkeysStop();
    unwireDisplay();
    // The person-opened race of this launch's presence ends with it: an activation after the quit
    // must not open a window, least of all for the next launch in this process.
    endOpenRaces();
    // The readiness poll holds the delegate: cancelled here, it lets the delegate end with its app.
    endTimersAndObservers();
}

void AppDelegate::endTimersAndObservers() {
    auto& loop = platform::RunLoop::main();
    for (auto* timer : {&readyPoll_, &configWatch_, &zidorKeySchedule_, &dictionarySync_, &pelloraBridge_}) {
        if (*timer) loop.cancel(**timer);
        timer->reset();
    }
    for (const auto id : hides_) loop.cancel(id);
    hides_.clear();
    auto& center = platform::NotificationCenter::defaultCenter();
    if (zidorKeyObserver_) center.removeObserver(*zidorKeyObserver_);
    zidorKeyObserver_.reset();
    for (const auto token : observers_) center.removeObserver(token);
    observers_.clear();
}

void AppDelegate::hideLater(double delay, std::function<void()> job) {
    auto& loop = platform::RunLoop::main();
    std::erase_if(hides_, [&](platform::RunLoop::TimerId id) { return !loop.isScheduled(id); });
    hides_.push_back(loop.postAfter(delay, std::move(job)));
}

void AppDelegate::observeOnMain(const std::string& name, platform::NotificationCenter::Handler handler) {
    observers_.push_back(platform::NotificationCenter::defaultCenter().addObserverOnMain(name, std::move(handler)));
}

}  // namespace murmelo
