// The shared permission ask, the fresh-copy question it waits on, and the "+" hint line of the lists
// the app is added to by hand.
#include "permissions/QMDragCapableLists.h"
#include "permissions/QMWizardConfiguration.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"

#include <filesystem>

namespace murmelo {

// Declines until the launch hands it the quiet restart (restartForUnseenPane), so the pane opens.
std::function<bool(const std::string&)> QMWizardConfiguration::restartForUnseen = [](const std::string&) { return false; };

// Three outcomes: in a tool run it only logs the silent reading and never prompts; when a fresh
// copy can be asked, a reading that is already on ends here and an off one defers to the fresh
// copy; otherwise it prompts only when the reading is off and a prompt was given.
void QMWizardConfiguration::askOnlyWhenMissing(const std::string& pane, std::function<bool()> silent,
                                            std::function<void()> prompt, bool toolRun) {
    if (toolRun) {
        emitDecision("tool run: no dialog for " + pane + " (read " + (silent() ? "on" : "off") + " silently)");
        return;
    }
    const bool on = silent();
    if (canAskFresh(pane)) {
        if (on) return;
        // This process may be the one that cannot see a grant the system holds; a fresh copy can.
        askFresh(pane, [pane, silent, prompt](std::optional<bool> fresh) {
            // The reading is taken again because the grant may have arrived while the fresh copy
            // was being asked; no answer from the copy drops the ask with no dialog.
            if (silent() || !fresh) return;
            // The copy also lacks the grant, so this is a real missing grant and the dialog is
            // shown.
            if (!*fresh) {
                if (prompt) prompt();
                return;
            }
            // The copy holds a grant this process cannot see: the restart hook gets the first
            // chance, and only when it is unset or declines is the pane opened.
            if (!(restartForUnseen && restartForUnseen(pane))) platform::URLOpener::open(pane);
        });
        return;
    }
    if (!on && prompt) prompt();
}

void QMWizardConfiguration::askFresh(const std::string& pane, std::function<void(std::optional<bool>)> completion) {
    const auto id = permissionID(pane);
    // Without a usable provider or a known id the completion still runs later on the main loop,
    // never inside this call, so callers see the same ordering on both paths.
    if (!(freshProcessGrants && *freshProcessGrants) || !id) {
        platform::RunLoop::main().post([completion] { completion(std::nullopt); });
        return;
    }
    const FreshGrants ask = *freshProcessGrants;
    // The provider runs off the main thread; a map it cannot return, or one without this id, gives
    // nothing.
    platform::Task::detached([ask, id = *id, completion] {
        std::optional<bool> answer;
        if (const auto grants = ask()) {
            const auto it = grants->find(id);
            if (it != grants->end()) answer = it->second;
        }
        platform::RunLoop::main().post([completion, answer] { completion(answer); });
    });
}

std::optional<std::string> QMWizardConfiguration::plusLine(const QMPermission& permission, const std::string& bundlePath) {
    if (!QMDragCapableLists::isDragCapable(permission)) return std::nullopt;
    return "Not in the list? Click + under it and choose " + pickerPath(bundlePath, platform::Paths::home()) + ".";
}

// Example: "/Users/me/Applications/Murmelo.app/" normalises to no trailing slash, stem "Murmelo",
// folder "/Users/me/Applications", giving "Applications in your home folder > Murmelo"; home is
// compared with and without normalising its join, so a trailing slash on it still matches.
std::string QMWizardConfiguration::pickerPath(const std::string& bundlePath, const std::string& home) {
    const auto standard = [](const std::string& p) {
        std::string s = std::filesystem::path(p).lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    const std::string bundle = standard(bundlePath);
    const std::string name = std::filesystem::path(bundle).stem().string();
    const std::string folder = standard(platform::Paths::parent(bundle));
    if (folder == "/Applications") return "Applications > " + name;
    if (folder == standard(home) + "/Applications" || folder == standard(home + "/Applications"))
        return "Applications in your home folder > " + name;
    return platform::Paths::lastComponent(folder) + " > " + name;
}

// The restart hook is required as well as the provider, because a fresh answer of granted may lead
// to restarting this process.
bool QMWizardConfiguration::canAskFresh(const std::string& pane) {
    return freshProcessGrants && *freshProcessGrants && restartThisProcess && *restartThisProcess &&
           permissionID(pane).has_value();
}

}  // namespace murmelo
