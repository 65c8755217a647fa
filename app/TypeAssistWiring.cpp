// Typing assistance's part of the launch: the one-time migrations of its settings, the Improve
// service and chords, the dictation's way into improving on demand, the orb, and the log that
// learning from edits and the dictation key write their lines to.
#include "app/LaunchNeighbours.h"
#include "app/ServiceWiring.h"

#include "core/AppPresence.h"

#include "delivery/TypeAssistLog.h"
#include "delivery/TypeAssistPrefs.h"
#include "dictionary/EditWatch.h"
#include "platform/Defaults.h"
#include "platform/RunLoop.h"
#include "platform/Services.h"
#include "session/TakeHooks.h"
#include "typing/ImproveHotkey.h"
#include "typing/ImproveService.h"
#include "typing/MurmeloOrb.h"
#include "typing/OrbNotice.h"
#include "typing/SuggestionHistory.h"
#include "typing/TypeAssist.h"

namespace murmelo {

void wireTypeAssist() {
    // Apps first: the suggest switch's migration does not depend on it, but the order is fixed.
    if (!LaunchNeighbours::typeAssistMigrate)
        LaunchNeighbours::typeAssistMigrate = [] {
            TypeAssistPrefs::migrateApps(platform::Defaults::standard());
            TypeAssistPrefs::migrateSuggestToOnDemand(platform::Defaults::standard());
        };
    // The Services-menu entry: picks start improving on demand with the text they bring.
    if (!LaunchNeighbours::improveServiceInstall)
        LaunchNeighbours::improveServiceInstall = [] {
            ImproveService::improveNow = [](const std::string& via, const std::optional<std::string>& pasted) {
                TypeAssist::shared().improveNow(via, pasted);
            };
            platform::Services::setServicesProvider(ImproveService::shared().provider());
            platform::Services::updateDynamicServices();
        };
    // The improve chords, before the controller starts.
    if (!LaunchNeighbours::improveHotkeyStart)
        LaunchNeighbours::improveHotkeyStart = [] {
            ImproveHotkey::shared().start([] { TypeAssist::shared().improveNow("shortcut"); });
        };
    // A take that ends as a quick polish, or as spoken words over a selection, improves on demand; the
    // controller lives on the main loop, whichever thread the take ends on.
    TakeHooks::improveNow = [](const std::string& via, const std::optional<std::string>& instruction) {
        platform::RunLoop::main().post([via, instruction] { TypeAssist::shared().improveNow(via, std::nullopt, instruction); });
    };
    // The dictation key's own lines (a quick tap, the judgement of speech over a selection) go to the
    // same log as typing assistance's, with the app in front and the characters said.
    TakeHooks::typeAssistLog = [](const std::string& kind, const std::string& code, const std::optional<std::string>& app,
                                  int64_t characters) { TypeAssistLog::note(kind, code, app.value_or(""), characters); };
    // The orb starts after typing assistance: a click with nothing to improve or bring back opens
    // the main window, and its menu counts the saved suggestions.
    // A test may stand in for either.
    if (!LaunchNeighbours::orbStart)
        LaunchNeighbours::orbStart = [] {
        MurmeloOrb& orb = MurmeloOrb::shared();
        orb.recall = [] { return TypeAssist::shared().recall(); };
        orb.improveSelection = [] { return TypeAssist::shared().improveSelectionIfAny(); };
        orb.openHistory = [] { AppPresence::shared().showWindowNow(); };
        orb.savedCount = [] { return static_cast<int64_t>(SuggestionHistory::shared().entries().size()); };
        orb.start();
    };
    // The cloud credit alert opens beside the orb.
    if (!LaunchNeighbours::orbNotice)
        LaunchNeighbours::orbNotice = [](const std::string& title, const std::string& detail, const std::string& action,
                                     std::function<void()> run) {
        OrbNotice::shared().show(title, detail, action, std::move(run));
    };
    // The controller starts after the migrations and the improve chords; a test may stand in for it.
    if (!LaunchNeighbours::typeAssistStart) LaunchNeighbours::typeAssistStart = [] { TypeAssist::shared().start(); };
    // Learning from edits says what it learned on the card, beside the field.
    EditWatch::showNote = [](const std::string& note) { TypeAssist::shared().showNote(note); };
    EditWatch::logNote = [](const std::string& kind, const std::string& code, const std::string& app) {
        TypeAssistLog::note(kind, code, app, 0);
    };
}

}  // namespace murmelo
