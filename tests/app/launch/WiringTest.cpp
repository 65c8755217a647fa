// What the launch connects and a person meets in the running app: every hook a landed area hands out
// for launch is set; a dictation in a browser is polished at the level of the page in front; a name
// fixed in place after a dictation is learned; the display's menu shows and stores the place's level;
// an updater's report brings the Install row.
#include "tests/app/launch/LaunchFixture.h"

#include "app/MenuNeighbours.h"
#include "delivery/TypeAssistLog.h"
#include "delivery/TypeAssistPrefs.h"
#include "delivery/LiveWords.h"
#include "dictionary/EditWatch.h"
#include "display/HUD.h"
#include "feedback/FeedbackComposerWindow.h"
#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "display/HUDNeighbours.h"
#include "format/AppRules.h"
#include "format/Formatter.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "permissions/QMLossNotice.h"
#include "permscreens/QMWizardHost.h"
#include "permwizard/QMPermissionWizard.h"
#include "platform/AXTree.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/FocusedField.h"
#include "platform/Log.h"
#include "platform/MacFiles.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunningApps.h"
#include "platform/SerialQueue.h"
#include "platform/Tools.h"
#include "platform/Workspace.h"
#include "polish/PolishPrefs.h"
#include "polish/ServedPolish.h"
#include "polishsettings/PolishStore.h"
#include "session/DictationTiming.h"
#include "session/TakeHooks.h"
#include "speech/DirUvoreVovi.h"
#include "speech/Seats.h"
#include "speech/SpeechHooks.h"
#include "update/MurmeloLiveWork.h"
#include "update/QMMenuController.h"
#include "update/QMUpdate.h"
#include "window/DictionaryPane.h"
#include "window/SettingsPane.h"
#include "window/TransformsPane.h"
#include "window/MurmeloWindow.h"
#include "typing/MurmeloOrb.h"

#include <QMenu>

#include <unicode/unistr.h>

namespace murmelo::test {
namespace {

namespace AX = platform::AX;

// An engine that hears the words it is given.
class SpeakingEngine : public QuietEngine {
public:
    std::string words;
    std::atomic<int> stops{0};
    std::vector<std::string> segments() const override { return {words}; }
    std::string stop() override {
        ++stops;
        return words;
    }
};

// One hook the launch must leave set (or, for an area not in this build, unset).
struct HookRow {
    std::string name;
    std::function<void()> clear;
    std::function<bool()> isSet;
    bool expected = true;
};
template <class Hook>
HookRow hook(std::string name, Hook& h, bool expected = true) {
    return {std::move(name), [&h] { h = nullptr; }, [&h] { return static_cast<bool>(h); }, expected};
}
// A hook held as an optional function: emptied, then set again by the launch.
template <class F>
HookRow hook(std::string name, std::optional<F>& h, bool expected = true) {
    return {std::move(name), [&h] { h.reset(); }, [&h] { return h && static_cast<bool>(*h); }, expected};
}
// A hook of the self-updater: put back to its default, set again by the launch.
template <class Signature>
HookRow hook(std::string name, QMUpdateHook<Signature>& h, bool expected = true) {
    return {std::move(name), [&h] { h.reset(); }, [&h] { return h.isSet(); }, expected};
}

std::string utf8(const std::u16string& units) {
    std::string out;
    icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())).toUTF8String(out);
    return out;
}

class Wiring : public Launch {
protected:
    std::shared_ptr<SpeakingEngine> speaking = std::make_shared<SpeakingEngine>();

    void SetUp() override {
        Launch::SetUp();
        DictationSession::makeEngine = [e = speaking](const std::string&) { return e; };
        AX::Script::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::clearFront();
        grantAll();
        DictationTiming::flush();
        std::remove(DictationTiming::logPath().c_str());
    }
    void TearDown() override {
        if (app) app->applicationWillTerminate();
        EditWatch::shared().stop();
        platform::SerialQueue::drainAll();
        AX::Script::reset();
        platform::RunningApps::reset();
        Launch::TearDown();
    }

    // A modelled app in front with a focused, empty text field.
    AX::Element front(const std::string& bundle, pid_t* pid = nullptr) {
        platform::RunningApps::Launch how;
        how.bundleIdentifier = bundle;
        const pid_t p = platform::RunningApps::launch(how);
        if (pid) *pid = p;
        return AX::Script::focusField(p, "");
    }
    // The field sits in a web page at `url`, as a browser shows it.
    static void inPage(const AX::Element& field, pid_t pid, const std::string& url) {
        const AX::Element page = AX::Script::makeElement(pid, "AXWebArea");
        AX::Script::setAttribute(page, "AXURL", AX::AttributeValue::ofURL(url));
        AX::Script::setAttribute(field, "AXParent", AX::AttributeValue::ofElement(page));
    }
    static std::string text(const AX::Element& field) {
        const auto units = AX::Script::textNow(field);
        return units ? utf8(*units) : "<gone>";
    }

    // Key-down, the page host read of key-down let finish, key-up, and the take run until its timing
    // line is written (every take that ends writes one).
    void dictate(const std::string& words, bool letReadFinish = true) {
        speaking->words = words;
        auto session = app->session();
        const size_t before = timingLines().size();
        session->beginDictation();
        ASSERT_TRUE(session->utterancePlace);
        if (letReadFinish) {
            ASSERT_TRUE(realAndVirtual([&] { return session->utterancePlace->done(); }));
        }
        platform::Clock::advance(1.0);
        session->endDictation();
        ASSERT_TRUE(realAndVirtual([&] { return timingLines().size() > before && session->delivering == 0; }));
    }
    static std::vector<std::string> timingLines() {
        DictationTiming::flush();
        std::ifstream in(DictationTiming::logPath());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Until `done` holds, for work of other threads (the engine's stop, a page-host read) that also
    // waits on virtual time: the main loop turns, real time passes for those threads, and the clock
    // moves on in small steps.
    bool realAndVirtual(const std::function<bool()>& done) {
        for (int i = 0; i < 20000; ++i) {
            platform::RunLoop::main().drainPosted();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (i % 5 == 4) platform::Clock::advance(0.01);
        }
        return false;
    }
    // Reads still hanging on a slow browser end (their time limits pass).
    void letHungReadsEnd() {
        for (int i = 0; i < 40; ++i) {
            platform::Clock::advance(0.5);
            platform::RunLoop::main().drainPosted();
        }
    }
    // The last timing line's value of a tag ("" when none).
    static std::string lastTag(const std::string& key) {
        const auto lines = timingLines();
        const std::string last = lines.empty() ? std::string() : lines.back();
        const auto at = last.find(" " + key + "=");
        if (at == std::string::npos) return "";
        const auto from = at + key.size() + 2;
        return last.substr(from, last.find(' ', from) - from);
    }
    // A plan where email is Full, a site's own choice, and the rest as shipped.
    static void saveEmailFull(const std::optional<std::pair<std::string, PolishLevel>>& site = std::nullopt) {
        FormatterConfig config = Formatter::load();
        PolishPrefs::set(PolishLevel::full, PolishPlace::email, config);
        if (site) PolishPrefs::set(site->second, site->first, config);
        Formatter::save(config);
    }
};

TEST_F(Wiring, EveryHookALandedAreaHandsOutIsSetAtLaunch) {
    const std::vector<HookRow> rows = {
        // Learning from edits.
        hook("TakeHooks::editWatch", TakeHooks::editWatch),
        hook("TakeHooks::editWatchStop", TakeHooks::editWatchStop),
        // Its note goes on typing assistance's card; its lines go to the typing-assistance log.
        hook("EditWatch::showNote", EditWatch::showNote),
        hook("EditWatch::logNote", EditWatch::logNote),
        // The dictation key's lines go to the typing-assistance log too; a quick tap or speech over a
        // selection improves on demand, with the selection read at key-down.
        hook("TakeHooks::typeAssistLog", TakeHooks::typeAssistLog),
        hook("TakeHooks::improveNow", TakeHooks::improveNow),
        hook("TakeHooks::selectionSpot", TakeHooks::selectionSpot),
        // A take that runs a transform, and the permission wizard for a provider not yet decided.
        hook("SessionHooks::transformRun", SessionHooks::transformRun),
        hook("SpeechHooks::openWizardForUndecided", SpeechHooks::openWizardForUndecided),
        // Typing assistance's settings are migrated before it starts.
        hook("LaunchNeighbours::typeAssistMigrate", LaunchNeighbours::typeAssistMigrate),
        // The controller starts after them.
        hook("LaunchNeighbours::typeAssistStart", LaunchNeighbours::typeAssistStart),
        // The orb starts after typing assistance with its window and saved-count callbacks; the
        // credit alert opens beside it.
        hook("LaunchNeighbours::orbStart", LaunchNeighbours::orbStart),
        hook("LaunchNeighbours::orbNotice", LaunchNeighbours::orbNotice),
        hook("MurmeloOrb::shared().openHistory", MurmeloOrb::shared().openHistory),
        hook("MurmeloOrb::shared().savedCount", MurmeloOrb::shared().savedCount),
        // The display's "Polish here" menu.
        hook("HUDNeighbours::placeBegin", HUDNeighbours::placeBegin),
        hook("HUDNeighbours::placeDone", HUDNeighbours::placeDone),
        hook("HUDNeighbours::placeNow", HUDNeighbours::placeNow),
        hook("HUDNeighbours::setPlaceLevel", HUDNeighbours::setPlaceLevel),
        // The after-polish chip and the what-changed panel beside the display.
        hook("HUDNeighbours::chipShow", HUDNeighbours::chipShow),
        hook("HUDNeighbours::chipDismiss", HUDNeighbours::chipDismiss),
        hook("HUDNeighbours::chipGeneration", HUDNeighbours::chipGeneration),
        hook("HUDNeighbours::changesDismiss", HUDNeighbours::changesDismiss),
        hook("HUDNeighbours::chipRender", HUDNeighbours::chipRender),
        // The place of a take and the offers after it.
        hook("SessionHooks::placeLevel", SessionHooks::placeLevel),
        hook("SessionHooks::polishLearnOffered", SessionHooks::polishLearnOffered),
        hook("SessionHooks::polishLearnUndone", SessionHooks::polishLearnUndone),
        hook("SessionHooks::polishChipShow", SessionHooks::polishChipShow),
        hook("SessionHooks::polishChipGeneration", SessionHooks::polishChipGeneration),
        hook("SessionHooks::polishChangesShow", SessionHooks::polishChangesShow),
        // The take's route, its hearings and its cleanup.
        hook("TakeHooks::studioAvailable", TakeHooks::studioAvailable),
        hook("TakeHooks::shouldUseCloud", TakeHooks::shouldUseCloud),
        hook("TakeHooks::cloudPrewarm", TakeHooks::cloudPrewarm),
        hook("TakeHooks::nameCheckPrewarm", TakeHooks::nameCheckPrewarm),
        hook("TakeHooks::rehearLater", TakeHooks::rehearLater),
        hook("TakeHooks::automationDelivered", TakeHooks::automationDelivered),
        hook("TakeHooks::automationDisarmReturn", TakeHooks::automationDisarmReturn),
        hook("SessionHooks::cloudAvailable", SessionHooks::cloudAvailable),
        hook("SessionHooks::cloudTranscribe", SessionHooks::cloudTranscribe),
        hook("SessionHooks::nameCheckReady", SessionHooks::nameCheckReady),
        hook("SessionHooks::nameCheckTranscribe", SessionHooks::nameCheckTranscribe),
        hook("SessionHooks::refinerReady", SessionHooks::refinerReady),
        hook("SessionHooks::refine", SessionHooks::refine),
        hook("SessionHooks::judge", SessionHooks::judge),
        hook("SessionHooks::earlyBegin", SessionHooks::earlyBegin),
        hook("SessionHooks::earlyFinish", SessionHooks::earlyFinish),
        hook("SessionHooks::localPolish", SessionHooks::localPolish),
        hook("SessionHooks::tidyClean", SessionHooks::tidyClean),
        hook("SessionHooks::seats", SessionHooks::seats),
        hook("SessionHooks::polishRoute", SessionHooks::polishRoute),
        hook("SessionHooks::tightenWhy", SessionHooks::tightenWhy),
        hook("SessionHooks::tightenRun", SessionHooks::tightenRun),
        hook("SessionHooks::hudUpdate", SessionHooks::hudUpdate),
        hook("SessionHooks::hudFinishing", SessionHooks::hudFinishing),
        hook("SessionHooks::hudRest", SessionHooks::hudRest),
        // The recording display and the recovery card.
        hook("SessionDisplayHooks::show", SessionDisplayHooks::show),
        hook("SessionDisplayHooks::level", SessionDisplayHooks::level),
        hook("SessionDisplayHooks::beginDraft", SessionDisplayHooks::beginDraft),
        hook("SessionDisplayHooks::recoveryShow", SessionDisplayHooks::recoveryShow),
        hook("SessionDisplayHooks::setIcon", SessionDisplayHooks::setIcon),
        // The updater's dialogs and its report to the status menu.
        hook("QMUpdate::presentNotice", QMUpdate::presentNotice),
        hook("QMUpdate::presentConfirm", QMUpdate::presentConfirm),
        // The updater holds an install while a take is captured or typed.
        hook("QMUpdate::mustNotInstallNow", QMUpdate::mustNotInstallNow),
        hook("TakeHooks::noteCapturing", TakeHooks::noteCapturing),
        hook("TakeHooks::noteDelivering", TakeHooks::noteDelivering),
        hook("LaunchNeighbours::onPendingUpdate", LaunchNeighbours::onPendingUpdate),
        // The updater's held version reaches the status menu; the menus ask it for checks.
        hook("QMUpdate::onPendingUpdate", QMUpdate::onPendingUpdate),
        hook("MenuNeighbours::updaterCheckNow", MenuNeighbours::updaterCheckNow),
        // The Help menu's status line follows the updater's reports.
        hook("QMUpdate::onStatus", QMUpdate::onStatus),
        // The permission wizard decides after the reconnect wizard's turn; the "Permissions…" action
        // opens it; a restart of a stale grant waits for live work.
        hook("LaunchNeighbours::permissionWizardPresentIfNeeded", LaunchNeighbours::permissionWizardPresentIfNeeded),
        hook("MenuNeighbours::permissionWizardPresent", MenuNeighbours::permissionWizardPresent),
        hook("QMPermissionWizard::liveWorkHold", QMPermissionWizard::liveWorkHold),
        // A lost grant's notice opens the wizard when clicked: the wizard connects it as it is configured.
        hook("QMLossNotice::presentWizard", QMLossNotice::presentWizard),
        // The wizard's screens reach the controller hosting them in its window.
        hook("QMWizardHost::relaunchApp", QMWizardHost::relaunchApp),
        hook("QMWizardHost::restartOrPresent", QMWizardHost::restartOrPresent),
        hook("QMWizardHost::restartBlocked", QMWizardHost::restartBlocked),
        hook("QMWizardHost::screenRect", QMWizardHost::screenRect),
        hook("QMWizardHost::fitWindow", QMWizardHost::fitWindow),
        hook("QMWizardHost::stepAsideForSettings", QMWizardHost::stepAsideForSettings),
        hook("QMWizardHost::snapshot", QMWizardHost::snapshot),
        hook("QMWizardHost::bringForward", QMWizardHost::bringForward),
        // The reconnect wizard takes the launch after a move; the app menu opens it on request.
        hook("LaunchNeighbours::reconnectConfigure", LaunchNeighbours::reconnectConfigure),
        hook("LaunchNeighbours::reconnectPresentIfMoved", LaunchNeighbours::reconnectPresentIfMoved),
        hook("MenuNeighbours::reconnectPresent", MenuNeighbours::reconnectPresent),
        // Re-hearing and the name check's start after the warm-up.
        hook("LaunchNeighbours::rehearHooks", LaunchNeighbours::rehearHooks),
        hook("LaunchNeighbours::nameCheckStart", LaunchNeighbours::nameCheckStart),
        // The engine's level readings reach the display's shared feed.
        hook("SpeechHooks::pushLevels", SpeechHooks::pushLevels),
        // The hearing server: its pending forget after launch and the session's give-up.
        hook("LaunchNeighbours::retryPendingForget", LaunchNeighbours::retryPendingForget),
        hook("SessionHooks::serverGaveUp", SessionHooks::serverGaveUp),
        hook("SessionHooks::studioWaitLeft", SessionHooks::studioWaitLeft),
        hook("SessionHooks::studioSettles", SessionHooks::studioSettles),
        hook("SessionHooks::studioLateLimit", SessionHooks::studioLateLimit),
        hook("SessionHooks::streamBegin", SessionHooks::streamBegin),
        hook("SessionHooks::raceStart", SessionHooks::raceStart),
        // The status menu's account row reads the account client.
        hook("LaunchNeighbours::signedInToken", LaunchNeighbours::signedInToken),
        // Sign-in from the status menu and its return through the URL handler.
        hook("MenuNeighbours::accountHandleCallback", MenuNeighbours::accountHandleCallback),
        hook("MenuNeighbours::accountSignIn", MenuNeighbours::accountSignIn),
        // The account dictionary rounds: launch step 29, did-become-active and every configuration change.
        hook("LaunchNeighbours::accountSyncRun", LaunchNeighbours::accountSyncRun),
        hook("LaunchNeighbours::accountSyncSoon", LaunchNeighbours::accountSyncSoon),
        // The Zidor Flow import: the store test, the pass and its report.
        hook("LaunchNeighbours::zidorStoreExists", LaunchNeighbours::zidorStoreExists),
        hook("LaunchNeighbours::zidorPass", LaunchNeighbours::zidorPass),
        hook("LaunchNeighbours::zidorRecord", LaunchNeighbours::zidorRecord),
        hook("LaunchNeighbours::pelloraLibraryExists", LaunchNeighbours::pelloraLibraryExists),
        hook("LaunchNeighbours::pelloraRead", LaunchNeighbours::pelloraRead),
        // The self-updater's start at launch: its key, the live-work hold and the dialogs.
        hook("LaunchNeighbours::updaterStart", LaunchNeighbours::updaterStart),
        // The status menu's "Install" row hands the staged update to the swap.
        hook("LaunchNeighbours::installPendingUpdate", LaunchNeighbours::installPendingUpdate),
        // The feedback hub's settings at launch step 3.
        hook("LaunchNeighbours::feedbackStart", LaunchNeighbours::feedbackStart),
        // The text transforms: their keys, and what served polish borrows of them.
        hook("LaunchNeighbours::transformHotkeys", LaunchNeighbours::transformHotkeys),
        hook("LaunchNeighbours::transformHotkeysStop", LaunchNeighbours::transformHotkeysStop),
        hook("ServedPolish::builtIns", ServedPolish::builtIns),
        hook("ServedPolish::produceByOwnKey", ServedPolish::produceByOwnKey),
        hook("ServedPolish::seatsLine", ServedPolish::seatsLine),
        // Every take and a failed sign-in feed the feedback hub's failure and journey records.
        hook("TakeHooks::tried", TakeHooks::tried),
        hook("TakeHooks::succeeded", TakeHooks::succeeded),
        hook("TakeHooks::failed", TakeHooks::failed),
        hook("MenuNeighbours::feedbackFailed", MenuNeighbours::feedbackFailed),
        // The AI-plans client behind the seams of `Seats`.
        HookRow{"Seats::setBackend", [] { Seats::setBackend(std::nullopt); }, [] { return Seats::hasBackend(); }},
        // The AI-plans link answers polish and the cards, and is refreshed at launch and on activation.
        HookRow{"DirUvoreVovi::setBackend", [] { DirUvoreVovi::setBackend(std::nullopt); },
                [] { return DirUvoreVovi::hasBackend(); }},
        hook("LaunchNeighbours::aiPlansRefresh", LaunchNeighbours::aiPlansRefresh),
        hook("MacSeatsCall::sentenceEnds", MacSeatsCall::sentenceEnds),
        // The main window's store: the polish cards edit its configuration, the menu reaches it.
        hook("PolishStore::window().config", PolishStore::window().config),
        hook("PolishStore::window().change", PolishStore::window().change),
        hook("PolishStore::window().save", PolishStore::window().save),
        hook("PolishStore::window().entries", PolishStore::window().entries),
        hook("PolishStore::window().observe", PolishStore::window().observe),
        hook("PolishStore::window().unobserve", PolishStore::window().unobserve),
        hook("MenuNeighbours::windowFocusSearch", MenuNeighbours::windowFocusSearch),
        hook("MenuNeighbours::windowReload", MenuNeighbours::windowReload),
        // The main window's owner behind the menus, the status menu and the presence controller.
        hook("LaunchNeighbours::mainWindowShow", LaunchNeighbours::mainWindowShow),
        hook("LaunchNeighbours::mainWindowKeyAndNotEditing", LaunchNeighbours::mainWindowKeyAndNotEditing),
        hook("LaunchNeighbours::styleCleanupTab", LaunchNeighbours::styleCleanupTab),
        hook("MenuNeighbours::windowStepPane", MenuNeighbours::windowStepPane),
        hook("MurmeloWindow::menuStyle", MurmeloWindow::menuStyle),
        hook("DictionaryPane::signIn", DictionaryPane::signIn),
        hook("DictionaryPane::syncRun", DictionaryPane::syncRun),
        // The settings view's notices and questions go through the app's dialogs.
        hook("SettingsPane::notice", SettingsPane::notice),
        hook("SettingsPane::confirm", SettingsPane::confirm),
        // The settings pane's learning group embedded in the Dictionary pane.
        hook("DictionaryPane::learningSection", DictionaryPane::learningSection),
        // The settings pane's typing help group embedded in the Transforms pane.
        hook("TransformsPane::settingsSection", TransformsPane::settingsSection),
        hook("SettingsPane::registeredImproveLabels", SettingsPane::registeredImproveLabels),
        // The drag helper's skin for the remote-desktop viewers.
        HookRow{"QMPermissionDragHelper::setRemoteDesktopBundleIDs",
                [] { QMPermissionDragHelper::setRemoteDesktopBundleIDs({}); },
                [] { return QMPermissionDragHelper::Skin::forBundle("com.norvane.ternwick") == QMPermissionDragHelper::Skin::ternwick; }},
    };
    for (const auto& r : rows)
        if (r.expected) r.clear();
    LiveWords::setFinishedPaths({});
    launch();
    for (const auto& r : rows) EXPECT_EQ(r.isSet(), r.expected) << r.name;
    EXPECT_EQ(QMUpdate::appKey(), "murmelo");

    // Live words learn of a finished-text path through the readiness the take's route asks.
    LiveWords::setForced(std::nullopt);
    const auto ready = SessionHooks::nameCheckReady;
    SessionHooks::nameCheckReady = [] { return true; };
    EXPECT_TRUE(LiveWords::finishedPathUp()) << "LiveWords::setFinishedPaths";
    SessionHooks::nameCheckReady = [] { return false; };
    EXPECT_FALSE(LiveWords::finishedPathUp()) << "LiveWords::setFinishedPaths";
    SessionHooks::nameCheckReady = ready;
}

// The dictation key's own lines reach the typing-assistance log file of a launched app, with the app
// in front and the characters said.
TEST_F(Wiring, TheDictationKeysLinesReachTheTypingAssistanceLog) {
    launch();
    const auto dictationKeyLines = [] {
        TypeAssistLog::waitForQueue();
        std::vector<nlohmann::json> out;
        std::istringstream in(platform::Files::read(TypeAssistLog::url()).value_or(""));
        for (std::string line; std::getline(in, line);) {
            const auto j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_object() && j.value("kind", "") == "dictation-key") out.push_back(j);
        }
        return out;
    };
    // A quick tap: under a second, nothing said.
    front("com.apple.Notes");
    speaking->words = "";
    auto session = app->session();
    session->beginDictation();
    platform::Clock::advance(0.4);
    session->endDictation();
    ASSERT_TRUE(realAndVirtual([&] { return !dictationKeyLines().empty(); }));
    const auto lines = dictationKeyLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("code", ""), "quick-tap-400ms");
    EXPECT_EQ(lines[0].value("app", ""), "com.apple.Notes");
    EXPECT_EQ(lines[0].value("characters", -1), 0);
    ASSERT_TRUE(realAndVirtual([&] { return session->delivering == 0; }));
}

TEST_F(Wiring, ADictationInABrowserIsPolishedAtTheLevelOfThePageInFront) {
    struct Case {
        const char* bundle;
        std::optional<std::string> page;  // the web page around the field, none: not in a page
        std::optional<std::pair<std::string, PolishLevel>> site;  // a site's own choice
        const char* level;
    };
    const Case cases[] = {
        {"com.google.Chrome", "https://mail.google.com/mail/u/0/#inbox", std::nullopt, "full"},
        {"com.google.Chrome", "https://claude.ai/new", std::nullopt, "everyWord"},
        {"com.google.Chrome", std::nullopt, std::nullopt, "light"},  // no page: the browser's own level
        {"com.google.Chrome", "https://news.example.org/today", std::pair{std::string("news.example.org"), PolishLevel::full},
         "full"},
        // A native app never has a page host, whatever its field sits in.
        {"com.tinyspeck.slackmacgap", "https://claude.ai/new", std::nullopt, "light"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + " " + c.page.value_or("(no page)"));
        saveEmailFull(c.site);
        launch();
        pid_t pid = 0;
        const auto field = front(c.bundle, &pid);
        if (c.page) inPage(field, pid, *c.page);
        dictate("ship it on thursday");
        EXPECT_EQ(lastTag("polish"), c.level);
        EXPECT_NE(text(field).find("hursday"), std::string::npos) << text(field);
        app->applicationWillTerminate();
        app.reset();
    }
}

TEST_F(Wiring, TheWindowsDocumentNamesThePageWhenTheFieldIsOutsideIt) {
    saveEmailFull();
    launch();
    pid_t pid = 0;
    const auto field = front("com.apple.Safari", &pid);
    const AX::Element window = AX::Script::makeElement(pid, "AXWindow");
    AX::Script::setAttribute(window, "AXDocument", AX::AttributeValue::ofText("https://mail.google.com/mail/u/0/"));
    AX::Script::setAttribute(AX::applicationElement(pid), "AXFocusedWindow", AX::AttributeValue::ofElement(window));
    dictate("see you at noon");
    EXPECT_EQ(lastTag("polish"), "full");
    EXPECT_FALSE(text(field).empty());
}

// A browser whose accessibility reads are slow: given the time at key-down its page host names the
// page; a host read that needs half a second, started afresh at key-up, gets only the take's 0.3 s,
// and the take goes on at the browser's own level.
TEST_F(Wiring, ASlowBrowserNeverHoldsTheTakeAndFallsBackToItsOwnLevel) {
    const struct {
        bool readFinishesAtKeyDown;
        double latency;  // of every accessibility read: five reads find the page
        const char* level;
    } cases[] = {{true, 0.05, "full"}, {false, 0.1, "light"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readFinishesAtKeyDown ? "read finished at key-down" : "read still running at key-up");
        saveEmailFull();
        launch();
        pid_t pid = 0;
        const auto field = front("com.google.Chrome", &pid);
        inPage(field, pid, "https://mail.google.com/mail/u/0/");
        AX::Script::setLatency(pid, c.latency);
        dictate("back in five", c.readFinishesAtKeyDown);
        EXPECT_EQ(lastTag("polish"), c.level);
        AX::Script::setLatency(pid, 0);
        letHungReadsEnd();
        app->applicationWillTerminate();
        app.reset();
    }
}

TEST_F(Wiring, ANameFixedInTheFieldAfterADictationJoinsTheDictionary) {
    launch();
    const auto field = front("com.apple.TextEdit");
    dictate("did you ask Kathrin");
    const std::string typed = text(field);
    const auto at = typed.find("Kathrin");
    ASSERT_NE(at, std::string::npos) << typed;
    std::string fixed = typed;
    fixed.replace(at, 7, "Katrien");
    AX::Script::setValueAt(field, platform::Clock::monotonic() + 3, fixed);
    for (int i = 0; i < 200; ++i) {  // 20 s: the change is seen, rests 4 s, and is learned
        platform::SerialQueue::drainAll();
        platform::RunLoop::main().drainPosted();
        platform::Clock::advance(0.1);
    }
    platform::SerialQueue::drainAll();
    platform::RunLoop::main().drainPosted();
    const FormatterConfig config = Formatter::load();
    EXPECT_EQ(config.substitutions, (std::vector<Substitution>{Substitution("Kathrin", "Katrien")}));
    EXPECT_NE(std::find(config.vocabulary.begin(), config.vocabulary.end(), "Katrien"), config.vocabulary.end());
    // The typing-assistance log has the learning's line, owner-only.
    TypeAssistLog::waitForQueue();
    const auto log = platform::Files::read(TypeAssistLog::url()).value_or("");
    EXPECT_NE(log.find("\"code\":\"learned\",\"kind\":\"learn\"}\n"), std::string::npos) << log;
    EXPECT_EQ(platform::Files::mode(TypeAssistLog::url()), static_cast<mode_t>(0600));
    // A new take ends the watch.
    ASSERT_TRUE(EditWatch::shared().watching());
    app->session()->beginDictation();
    EXPECT_FALSE(EditWatch::shared().watching());
    app->session()->onCancel();
}

TEST_F(Wiring, TheLaunchMigratesTypingAssistanceSettingsOnTheStandardDefaults) {
    auto& d = platform::Defaults::standard();
    for (const char* k : {TypeAssistPrefs::appsMigrationKey, TypeAssistPrefs::suggestMigrationKey}) d.remove(k);
    d.set(TypeAssistPrefs::appsKey, platform::DefaultsValue::array(nlohmann::json{"whatsapp", "messages"}));
    d.setBool(TypeAssistPrefs::suggestKey, true);
    launch();
    EXPECT_EQ(d.array(TypeAssistPrefs::appsKey), nlohmann::json({"messages", "slack", "whatsapp"}));
    EXPECT_EQ(d.integer(TypeAssistPrefs::appsMigrationKey), 1);
    EXPECT_EQ(d.boolean(TypeAssistPrefs::suggestKey), false);
    EXPECT_EQ(d.boolean(TypeAssistPrefs::suggestMigrationKey), true);
    for (const char* k : {TypeAssistPrefs::appsKey, TypeAssistPrefs::suggestKey, TypeAssistPrefs::appsMigrationKey,
                          TypeAssistPrefs::suggestMigrationKey})
        d.remove(k);
}

TEST_F(Wiring, TheDisplaysMenuShowsThePlacesLevelsAndStoresAChoice) {
    saveEmailFull();
    launch();
    pid_t pid = 0;
    const auto field = front("com.google.Chrome", &pid);
    inPage(field, pid, "https://mail.google.com/mail/u/0/");

    // The place the menu is about: the page's host once its read has finished.
    ASSERT_TRUE(HUDNeighbours::placeBegin());
    ASSERT_TRUE(realAndVirtual([] { return HUDNeighbours::placeDone(); }));
    const auto place = HUDNeighbours::placeNow();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->key, std::optional<std::string>("mail.google.com"));
    EXPECT_EQ(place->name, "mail.google.com");
    EXPECT_EQ(place->level, "full");
    EXPECT_EQ(place->pid, std::optional<int64_t>(pid));

    // A choice is the site's own level from then on; a word that names no level is refused.
    EXPECT_FALSE(HUDNeighbours::setPlaceLevel("loud", "mail.google.com"));
    ASSERT_TRUE(HUDNeighbours::setPlaceLevel("everyWord", "mail.google.com"));
    const auto plan = PolishPrefs::plan(Formatter::load());
    EXPECT_EQ(PolishHere::make(std::nullopt, std::string("com.google.Chrome"))->level(plan), PolishLevel::light);
    ASSERT_TRUE(HUDNeighbours::placeBegin());
    ASSERT_TRUE(realAndVirtual([] { return HUDNeighbours::placeDone(); }));
    EXPECT_EQ(HUDNeighbours::placeNow()->level, "everyWord");

    // The pill's menu itself, over a browser too slow to name its page: the browser's own levels.
    AX::Script::setLatency(pid, 5.0);
    HUD hud;
    std::unique_ptr<QMenu> menu(hud.compactMenu());
    QMenu* polish = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text().startsWith("Polish here (")) polish = a->menu();
    ASSERT_TRUE(polish);
    EXPECT_EQ(polish->title().toStdString(), "Polish here (" + AppRules::displayName("com.google.Chrome") + ")");
    std::vector<std::string> levels;
    for (QAction* a : polish->actions())
        levels.push_back(a->text().toStdString() + (a->isChecked() ? " (checked)" : ""));
    EXPECT_EQ(levels, (std::vector<std::string>{"Every word", "Light (checked)", "Full"}));
    AX::Script::setLatency(pid, 0);
    letHungReadsEnd();
}

TEST_F(Wiring, ATakeHoldsUpdatesWhileItIsCapturedAndTypedAndNoLonger) {
    launch();
    front("com.apple.TextEdit");
    MurmeloLiveWork::reset();
    // What the updater hears at each moment of the take: its hold reason and its hook's answer.
    std::vector<std::string> heard;
    const auto ask = [&heard](const std::string& when) {
        const auto reason = MurmeloLiveWork::holdReason();
        const bool held = QMUpdate::mustNotInstallNow();
        heard.push_back(when + ": " + reason.value_or("nothing") + (held ? " (held)" : " (free)"));
    };
    const auto delivering = TakeHooks::noteDelivering;
    TakeHooks::noteDelivering = [&, delivering](bool on) {
        delivering(on);
        // The session marks the capture's end right after a delivery begins; ask once both are done,
        // while the text is still being typed.
        if (on) platform::RunLoop::main().post([&] { ask("typing"); });
        else ask("delivered");
    };
    ask("before");
    speaking->words = "the quarterly numbers look fine";
    auto session = app->session();
    session->beginDictation();
    ask("key held");
    platform::Clock::advance(1.0);
    session->endDictation();
    ASSERT_TRUE(realAndVirtual([&] { return session->delivering == 0 && heard.size() == 4; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"before: nothing (free)", "key held: a dictation is being captured (held)",
                                               "typing: a dictation is still being typed (held)",
                                               "delivered: nothing (free)"}));
    TakeHooks::noteDelivering = delivering;
}

TEST_F(Wiring, AnUpdatersReportBringsTheInstallRow) {
    launch();
    const auto dump = [&] { return app->statusItem()->menu()->dump(); };
    EXPECT_EQ(dump().find("Install Murmelo"), std::string::npos);
    LaunchNeighbours::onPendingUpdate("2.1.0");
    platform::RunLoop::main().drainPosted();
    EXPECT_NE(dump().find("Install (Install Murmelo 2.1.0 and relaunch) -> installUpdate"), std::string::npos) << dump();
    EXPECT_NE(dump().find("note 2.1.0 ready"), std::string::npos);
    // A later rebuild (a presence change, a new take) keeps the row.
    app->rebuildMenu();
    EXPECT_NE(dump().find("Install Murmelo 2.1.0"), std::string::npos);
}

TEST_F(Wiring, TheUpdaterStartsAtLaunchAndTheMenusAskItForChecks) {
    platform::Log::startCapture();
    launch();
    // This copy runs from an Applications folder: the first automatic check is due 20 s in.
    platform::Clock::advance(QMUpdate::kFirstCheckDelay);
    QMUpdate::q().flush();
    const auto logged = [](const std::string& text) {
        for (const auto& line : platform::Log::captured())
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    const bool stopped = logged("[QMUpdate] appKey not set") || logged("[QMUpdate] QM_UPDATE_OFF=1") ||
                         logged("which is not an installable location");
    EXPECT_TRUE(stopped || logged("check started (interactive=false")) << "the launch never started the updater";
    if (!stopped) {
        platform::Clock::advance(1);
        QMUpdate::q().flush();
        ASSERT_TRUE(MenuNeighbours::updaterCheckNow);
        std::vector<std::string> shown;  // the check's notice, instead of a modal dialog
        QMUpdate::presentNotice.set([&](const std::string& title, const std::string&) { shown.push_back(title); });
        MenuNeighbours::updaterCheckNow(true);
        QMUpdate::q().flush();
        platform::RunLoop::main().drainPosted();
        EXPECT_TRUE(logged("check started (interactive=true"));
        EXPECT_EQ(shown.size(), 1u) << "an interactive check says how it ended";
        QMUpdate::presentNotice.reset();
    }
    platform::Log::stopCapture();
}

TEST_F(Wiring, TheLaunchedAppHasTheSystemsToolsAtTheirMappedPaths) {
    // A tool someone placed before the launch stays theirs.
    const std::string placed = platform::Tools::mappedPath(platform::Tools::kXattr);
    platform::Files::makeDirs(platform::Paths::parent(placed));
    ASSERT_TRUE(platform::Files::atomicWrite(placed, "#!/bin/sh\nexit 0\n", 0755));
    launch();
    for (const auto& tool : platform::Tools::systemTools()) {
        if (tool == platform::Tools::kXattr) continue;
        EXPECT_EQ(platform::MacFiles::resolvingLinks(platform::Tools::mappedPath(tool)),
                  platform::MacFiles::resolvingLinks(platform::Tools::standInProgram().value_or("none")))
            << tool;
    }
    EXPECT_EQ(platform::Files::read(placed), "#!/bin/sh\nexit 0\n");
    // They answer as the tools they stand for: the swap script reads a build's number with "defaults".
    const std::string bundle = platform::Paths::home() + "/Applications/Other.app";
    platform::Files::makeDirs(bundle + "/Contents");
    platform::Files::atomicWrite(bundle + "/Contents/Info.plist",
                                 platform::PropertyList::serialize({{"CFBundleVersion", "204"}}, false), 0644);
    const auto read = QMUpdate::run(platform::Tools::mappedPath(platform::Tools::kDefaults),
                                    {"read", bundle + "/Contents/Info", "CFBundleVersion"});
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.output, "204\n");
    // An unsigned bundle is refused by the stand-in itself, which says why (a missing tool says nothing).
    const auto verify = QMUpdate::run(platform::Tools::kCodesign, {"--verify", "--deep", "--strict", bundle});
    EXPECT_FALSE(verify.ok);
    EXPECT_FALSE(verify.output.empty());
}

TEST_F(Wiring, QuittingHandsAStagedUpdateToTheInstallerWithoutRelaunch) {
    launch();
    const std::string installed = platform::Paths::home() + "/Applications/Murmelo.app";
    platform::Files::makeDirs(installed + "/Contents");
    QMUpdate::setTargetBundlePath(installed);
    std::vector<std::string> handed;
    QMUpdate::startSwap.set([&](const std::string& staged, bool relaunch, bool, const std::optional<std::string>& mark) {
        handed.push_back(staged + (relaunch ? " relaunch " : " stays closed ") + mark.value_or(""));
    });
    QMUpdate::Appcast entry;
    entry.version = "2.1.0";
    QMUpdate::hold("/tmp/QMUpdate-murmelo-2.1.0-9/Murmelo.app", entry);
    platform::NotificationCenter::defaultCenter().post(platform::Application::willTerminateNotification,
                                                        &platform::Application::shared());
    EXPECT_EQ(handed, std::vector<std::string>{"/tmp/QMUpdate-murmelo-2.1.0-9/Murmelo.app stays closed 2.1.0"});
    QMUpdate::startSwap.reset();
    QMUpdate::setTargetBundlePath(std::nullopt);
}

TEST_F(Wiring, TheStatusMenusInstallRowStartsTheSwapInFront) {
    launch();
    const std::string installed = platform::Paths::home() + "/Applications/Murmelo.app";
    platform::Files::makeDirs(installed + "/Contents");
    QMUpdate::setTargetBundlePath(installed);
    std::vector<std::string> handed;
    QMUpdate::startSwap.set([&](const std::string& staged, bool relaunch, bool foreground,
                                const std::optional<std::string>& mark) {
        handed.push_back(staged + (relaunch ? " relaunch" : " no relaunch") + (foreground ? " in front " : " behind ") +
                         mark.value_or(""));
    });
    QMUpdate::Appcast entry;
    entry.version = "2.4.0";
    QMUpdate::hold("/tmp/QMUpdate-murmelo-2.4.0-9/Murmelo.app", entry);
    app->rebuildMenu();
    const auto dump = app->statusItem()->menu()->dump();
    ASSERT_NE(dump.find("Install (Install Murmelo 2.4.0 and relaunch) -> installUpdate"), std::string::npos) << dump;
    app->installUpdate();
    QMUpdate::q().flush();
    EXPECT_EQ(handed, std::vector<std::string>{"/tmp/QMUpdate-murmelo-2.4.0-9/Murmelo.app relaunch in front 2.4.0"});
    EXPECT_FALSE(QMUpdate::hasPendingUpdate());
    QMUpdate::startSwap.reset();
    QMUpdate::setTargetBundlePath(std::nullopt);
}

TEST_F(Wiring, AHeldUpdateShowsTheInstallRowAndAnAnnouncedOneReachesTheMenu) {
    launch();
    const auto dump = [&] { return app->statusItem()->menu()->dump(); };
    QMUpdate::Appcast entry;
    entry.version = "2.2.0";
    QMUpdate::hold("/tmp/QMUpdate-murmelo-2.2.0-9/Murmelo.app", entry);
    app->rebuildMenu();
    EXPECT_NE(dump().find("Install Murmelo 2.2.0"), std::string::npos) << dump();
    QMUpdate::claimPending();
    QMUpdate::onPendingUpdate("2.3.0");
    platform::RunLoop::main().drainPosted();
    EXPECT_NE(dump().find("Install Murmelo 2.3.0"), std::string::npos) << dump();
}

TEST_F(Wiring, TheHelpMenuEndsWithSendFeedbackAndChoosingItOpensTheComposer) {
    launch();
    const auto help = app->mainMenu()->items().back()->submenu;
    ASSERT_TRUE(help);
    ASSERT_FALSE(help->items().empty());
    const auto item = help->items().back();
    EXPECT_EQ(item->title, "Send Feedback\u2026");
    EXPECT_EQ(item->keyEquivalent, "");
    if (help->items().size() > 1) {
        EXPECT_TRUE(help->items()[help->items().size() - 2]->separator);
    }
    ASSERT_TRUE(item->target);
    ASSERT_FALSE(FeedbackComposerWindow::isOpen());
    EXPECT_TRUE(item->target->perform(item->action, *item));
    platform::RunLoop::main().drainPosted();
    ASSERT_TRUE(FeedbackComposerWindow::isOpen());
    EXPECT_EQ(FeedbackComposerWindow::window()->title(), "Send Feedback");
    FeedbackComposerWindow::window()->close();
    platform::RunLoop::main().drainPosted();
}

TEST_F(Wiring, TheHelpMenuHoldsTheUpdateItemsAndCheckForUpdatesStartsAnInteractiveCheck) {
    launch();
    const auto help = app->mainMenu()->items().back()->submenu;
    ASSERT_TRUE(help);
    std::vector<std::string> titles;
    for (const auto& i : help->items()) titles.push_back(i->separator ? "--" : i->title);
    const std::vector<std::string> expected{"Murmelo Help", "--", "Murmelo Website", "--", "Check for Updates\u2026",
                                            QMMenuController::statusLine(), "--", "Send Feedback\u2026"};
    EXPECT_EQ(titles, expected);
    const auto status = help->items()[5];
    EXPECT_FALSE(status->enabled);

    // The status line follows a report.
    QMUpdate::status("checked 9:05am");
    platform::RunLoop::main().drainPosted();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(status->title, "Updates: on \u00b7 checked 9:05am");

    // A copy outside Applications refuses any check; only an interactive one says so to the person.
    QMUpdate::setTargetBundlePath("/Users/probe/Desktop/Murmelo.app");
    std::vector<std::string> notices;
    QMUpdate::presentNotice.set([&](const std::string& title, const std::string&) { notices.push_back(title); });
    const auto check = help->find("Check for Updates\u2026");
    ASSERT_TRUE(check && check->target);
    EXPECT_TRUE(check->target->perform(check->action, *check));
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(notices, std::vector<std::string>{"Updates install into Applications"});
    QMUpdate::presentNotice.reset();
    QMUpdate::setTargetBundlePath(std::nullopt);
}

}  // namespace
}  // namespace murmelo::test
