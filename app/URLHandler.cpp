// Links opened for the app: sign-in returns go to the account; every other link is a keyed command
// (start or stop a dictation, move Option-Shift-W), refused without the right key.
#include "app/AppDelegate.h"

#include "app/Automation.h"
#include "app/MenuNeighbours.h"
#include "core/Stats.h"
#include "input/HotkeyMonitor.h"
#include "input/ZidorKey.h"
#include "platform/Log.h"
#include "platform/URLComponents.h"
#include "session/DictationSession.h"

namespace murmelo {

namespace {
bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

void AppDelegate::application(platform::Application&, const std::vector<std::string>& urls) {
    // One key for the whole call; without one no link of this call becomes a command.
    const auto key = Automation::ensureKey();
    for (const auto& url : urls) {
        if (MenuNeighbours::accountHandleCallback && MenuNeighbours::accountHandleCallback(url)) continue;
        const auto command = Automation::command(url, key);
        if (!command) {
            // The host as written, never the key.
            const auto parts = platform::URLComponents::parse(url);
            if (parts && parts->host && endsWith(*parts->host, "-dictation"))
                platform::Log::line("Murmelo: refused a " + *parts->host + " link without the right key");
            continue;
        }
        const auto s = session_;
        switch (command->kind) {
        case Automation::Command::Kind::start:
            if (!s || s->busy) break;
            Automation::disarmReturn();
            s->nextSource = command->source;
            s->nextSilent = command->silent;
            Stats::record("automation.start");
            s->beginDictation();
            if (!s->busy) {
                // Refused to begin: a later key press must not inherit the link's tag.
                s->nextSource.reset();
                s->nextSilent = false;
            }
            break;
        case Automation::Command::Kind::stop:
            if (!s || !s->busy) break;
            Stats::record("automation.stop");
            if (Automation::wantsReturn(url)) {
                Automation::armReturn();
                Stats::record("automation.stop.return");
            }
            if (hotkey_) hotkey_->clearRunningState();
            s->endDictation();
            break;
        case Automation::Command::Kind::optionShiftW:
            if (command->murmelo == ZidorKey::murmeloOwns() || (s && s->busy) || zidorKeyMoving_) break;
            moveZidorKey(command->murmelo);
            break;
        }
    }
}

}  // namespace murmelo
