/*
 * Decides from local state alone whether a take goes to a cloud route. Each route has its own
 * availability check: the signed-in server, or the person's key, which needs monthly spending
 * under the cap and no active pause. The engine preference can forbid or force cloud use; in
 * Automatic, the server wins whenever usable, and otherwise the own key is used only when the
 * local pass is not ready or the machine is hot or loaded.
 */
#include "speech/CloudSpeechChoice.h"

#include "core/Prefs.h"
#include "platform/Clock.h"
#include "platform/SystemLoad.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/CloudSpeechPause.h"
#include "speech/CloudSpeechUsage.h"
#include "speech/RazodiZedurid.h"

namespace murmelo::CloudSpeech {

bool studioAvailable() {
    auto& server = RazodiZedurid::shared();
    return RazodiZedurid::signedIn() && !server.resting() && !server.refusedForThisSignIn();
}

bool openAIAvailable() {
    const Config c = config();
    if (c.key.empty()) return false;
    // Spending at the cap blocks the route, e.g. a cap of 10 with 10.00 spent.
    if (!(Usage::load().usd < c.monthlyCapUSD)) return false;
    return !currentPause(platform::Clock::now()).has_value();
}

bool available() {
    if (Prefs::speechEngine() == SpeechEngine::onDevice) return false;
    return studioAvailable() || openAIAvailable();
}

bool shouldUseCloud(bool localReady) {
    if (!available()) return false;
    if (Prefs::speechEngine() == SpeechEngine::cloud) return true;
    if (studioAvailable()) return true;
    if (!localReady) return true;
    return machineIsBusy();
}

bool machineIsBusy() {
    using platform::System::ThermalState;
    const auto thermal = platform::System::thermalState();
    if (thermal == ThermalState::serious || thermal == ThermalState::critical) return true;
    const auto load = platform::System::loadAverages();
    // When fewer than three load averages are reported, the machine counts as not busy.
    if (load.size() < 3) return false;
    // Busy at two runnable tasks per core, e.g. a one-minute load of 16 on 8 active cores.
    return load[0] / platform::System::activeCores() >= busyLoadPerCore;
}

}  // namespace murmelo::CloudSpeech
