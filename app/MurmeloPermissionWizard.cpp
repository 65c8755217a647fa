/*
 * Builds the app's product and permission rows for the permission kit once per process, and hands
 * them to the kit in configure. It adds the app's own steps: a one-time skip of the screen row,
 * posting the wizard to the main loop when a feature finds an undecided permission, and a 3-second
 * poll of the event-tap probe. The shared state is the function-local statics, the optional poll
 * timer and the two hooks that tests may set. openForUndecided presents nothing until configure
 * has given the kit a non-empty list.
 */
#include "app/MurmeloPermissionWizard.h"

#include "core/Brand.h"
#include "permscreens/QMCapabilityArt.h"
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"
#include "permwizard/QMRestartBookkeeping.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "speech/DictationEngine.h"
#include "speech/DictationSupport.h"
#include "speech/EngineChoice.h"
#include "speech/SpeechRecognitionAccess.h"

#include <QColor>

#include <atomic>
#include <mutex>

namespace murmelo::MurmeloPermissionWizard {

// Both hooks are empty by default, and each poll round reads them anew, so setting one changes the
// next round.
std::function<bool()> pollProbe;
std::function<void(bool, double)> pollTick;

namespace {

QColor qcolor(const BrandColor& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

using Art = QMCapabilityArt::View (*)(QColor, QColor, QColor, bool);

// A hero drawn with the brand's accent, ink and line of the appearance asked for.
QMPermission::Hero hero(Art art) {
    // Each call builds a new widget. release() hands its ownership to whoever called the hero, as
    // a raw pointer.
    return [art](bool dark) -> QWidget* {
        return art(qcolor(Brand::accent(dark)), qcolor(Brand::ink(dark)), qcolor(Brand::line(dark)), dark).release();
    };
}

QMPermission::Hero crossingHero() {
    // Same as hero() for the crossing art, which takes one more trailing flag, passed as false.
    return [](bool dark) -> QWidget* {
        return QMCapabilityArt::crossing(qcolor(Brand::accent(dark)), qcolor(Brand::ink(dark)),
                                         qcolor(Brand::line(dark)), dark, false)
            .release();
    };
}

QMPermission microphoneEntry() {
    return QMPermission(
        "microphone", "Microphone", "So Murmelo can hear you when you start a dictation.",
        {"Hold one key, speak, and let go",
         "Transcribes while you are still talking, so the text is ready when you stop",
         "Works with no internet connection at all"},
        "Your voice is transcribed on this Mac, and the microphone is only open while you are holding the key.",
        QMPermissionProbes::Pane::microphone(), [] { return DictationEngine::microphoneAuthorized(); }, std::nullopt,
        QMPermission::Request([] { platform::Task::detached([] { (void)DictationSupport::requestMicrophone(); }); }),
        false, std::nullopt, {}, std::nullopt, true, std::nullopt, hero(&QMCapabilityArt::listening), false, true);
}

QMPermission accessibilityEntry() {
    // Whether Accessibility counts as granted is read from whether a listen-only event tap can be
    // created. The request shows the system prompt directly, without a task.
    return QMPermission(
        "accessibility", QMPermissionProbes::accessibilityPaneName(),
        "So Murmelo can notice your hold key and place the text where you were typing.",
        {"Start dictating from any app without switching to Murmelo first",
         "Text lands at your cursor, in the app you were already in", "Leaves your clipboard exactly as you left it"},
        "Murmelo only watches for the one key you choose to hold. To place text correctly it looks at up to 12 "
        "characters immediately before your cursor, only at the moment it inserts, and only to decide spacing and "
        "capitalization. It keeps nothing it reads, records no keystrokes, and never reads anything else in any "
        "window. Turning off Smart spacing stops that read entirely.",
        QMPermissionProbes::Pane::accessibility(), [] { return QMPermissionProbes::canCreateListenOnlyEventTap(); },
        std::nullopt, QMPermission::Request([] { QMPermissionProbes::requestAccessibilityPrompt(); }), false,
        std::nullopt, {}, std::nullopt, true, std::nullopt, crossingHero(), false, true);
}

QMPermission speechRecognitionEntry() {
    return QMPermission(
        "speech-recognition", "Speech Recognition",
        "So the speech model built into your Mac can turn what you say into text.",
        {"Words appear while you are still talking", "Your names are what it listens for first",
         "Works with no internet connection at all"},
        "Murmelo only asks the model on this Mac, and never uses Apple's servers for recognition: if this Mac has no "
        "on-device model for your language, dictation says so instead.",
        "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition",
        [] { return SpeechRecognitionAccess::authorized(); }, std::nullopt,
        QMPermission::Request([] { platform::Task::detached([] { (void)SpeechRecognitionAccess::request(); }); }),
        false, std::nullopt, {}, std::nullopt, true, std::nullopt, hero(&QMCapabilityArt::listening), false, true);
}

QMPermission screenEntry() {
    // The only entry that passes true after its request, together with a line saying what still
    // works without it and a one-item list.
    return QMPermission(
        "screen", "Screen & System Audio Recording",
        "So meeting notes can hear the other side of the call and keep the slides that were shared.",
        {"Transcribes the people on the call, not only you", "Keeps a snapshot each time the shared screen changes",
         "Used only while a meeting note is running"},
        "Murmelo only captures while you have a meeting note running, never during dictation, and the call's sound "
        "is transcribed on this Mac.",
        QMPermissionProbes::Pane::screenRecording(), [] { return QMPermissionProbes::screenRecording(); },
        std::nullopt, QMPermission::Request([] { QMPermissionProbes::requestScreenRecordingPrompt(); }), true,
        std::string("Dictation works the same. Meeting notes transcribe your side only, with no snapshots."),
        {"Murmelo"}, std::nullopt, true, std::nullopt, hero(&QMCapabilityArt::capture), false, true);
}

// Main thread only, like everything that touches the kit.
std::optional<platform::RunLoop::TimerId> staleRecheckTimer;

}  // namespace

const QMWizardProduct& product() {
    static const QMWizardProduct p("Murmelo", "murmelo", std::nullopt, std::nullopt,
                                   std::string("Type as easy as you speak."));
    return p;
}

const QMPermission& screenRecording() {
    // A single static entry, so that permissions() copies it and configure() reads its id from the
    // same value.
    static const QMPermission entry = screenEntry();
    return entry;
}

const std::vector<QMPermission>& permissions() {
    // The engine reading of the first build holds for the process, whatever it says later.
    static const std::vector<QMPermission> list = [] {
        std::vector<QMPermission> made{microphoneEntry(), accessibilityEntry()};
        // Speech recognition is listed only when the speech analyzer is absent. For example, a
        // process that first sees the analyzer gets three rows, and one that does not gets four.
        if (!DictationSupport::hasSpeechAnalyzer()) made.push_back(speechRecognitionEntry());
        made.push_back(screenRecording());
        return made;
    }();
    return list;
}

void configure(bool writeState) {
    // The launched-installed mark is read from the store the controller writes it to, so a capture
    // suite is read and written alike. A record only has to exist: an unreadable one still counts.
    const std::string launchedKey = "QMPermissionWizard.launchedInstalled." + product().slug;
    // Read before the kit is configured, so it reflects what existed before this call: a stored
    // launched mark or a permissions record file.
    const bool existingSetup = qmStore().boolean(launchedKey).value_or(false) ||
                               platform::Files::exists(platform::Paths::home() + recordPath);
    QMPermissionWizard::configure(product(), Brand::wizard(), permissions(), writeState);
    QMPermissionWizard::enableFreshProcessCheck();
    if (!writeState) return;
    auto& standard = platform::Defaults::standard();
    // The introduced flag is set before the other checks. A fresh install therefore uses up the
    // one-time chance, and never gets the skip on a later launch.
    if (standard.boolean(screenRowIntroducedKey).value_or(false)) return;
    standard.setBool(screenRowIntroducedKey, true);
    // The row is skipped only for an existing setup whose screen recording reads off. An upgrade
    // that already has the grant, or a first setup, leaves it alone.
    if (!existingSetup || QMPermissionProbes::screenRecording()) return;
    QMPermissionWizard::markSkipped(screenRecording().id);
}

void openForUndecided(const std::optional<std::string>& id) {
    // Posting makes the call safe to make from any thread. The configured check and the
    // application check are made when the block runs, not when it is posted.
    platform::RunLoop::main().post([id] {
        if (QMPermissionWizard::configuredPermissions().empty() || !platform::Application::exists()) return;
        if (id) QMPermissionWizard::clearSkipped(*id);
        const bool active = platform::Application::shared().isActive();
        // presentWizard is a hook, and nothing is presented while it is unset.
        if (QMPermissionWizard::presentWizard) QMPermissionWizard::presentWizard(active);
    });
}

void startStaleRecheckPoll() {
    // The existing timer makes later calls do nothing.
    if (staleRecheckTimer) return;
    staleRecheckTimer = platform::RunLoop::main().addTimer(3.0, true, [] {
        // The probe is read on a detached task so the main loop never waits on it. Only the tick
        // goes back to the main loop, and it carries the answer and the time it is posted at.
        platform::Task::detached([] {
            const bool capable = pollProbe ? pollProbe() : QMPermissionProbes::canCreateListenOnlyEventTap();
            platform::RunLoop::main().post([capable] {
                if (pollTick)
                    pollTick(capable, platform::Clock::now());
                else
                    QMPermissionWizard::StaleRecheck::tick(capable, platform::Clock::now(), {});
            });
        });
    });
}

bool pollStarted() { return staleRecheckTimer.has_value(); }

void stopPollForTesting() {
    // The timer is cancelled, and the optional is cleared so that startStaleRecheckPoll can start
    // a new poll.
    if (staleRecheckTimer) platform::RunLoop::main().cancel(*staleRecheckTimer);
    staleRecheckTimer.reset();
}

}  // namespace murmelo::MurmeloPermissionWizard
