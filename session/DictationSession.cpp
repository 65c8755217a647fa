/*
 * Creates the session and tears down what it leaves on the main loop. make fills in an engine for
 * the locale preference when none is passed, using "en-US" when that preference is empty;
 * makeEngine is a settable static, so the engine choice can be swapped for the whole application.
 */
#include "session/TakeHandOff.h"

#include "core/Prefs.h"
#include "platform/NotificationCenter.h"
#include "speech/DictationEngine.h"
#include "speech/EngineChoice.h"

namespace murmelo {

std::function<std::shared_ptr<DictationEngineProtocol>(const std::string&)> DictationSession::makeEngine =
    // The engine this Mac offers (the speech analyzer, or the older recognizer before it or when asked for).
    [](const std::string& locale) -> std::shared_ptr<DictationEngineProtocol> { return DictationSupport::makeEngine(locale); };

std::shared_ptr<DictationSession> DictationSession::make(std::shared_ptr<DictationEngineProtocol> engine,
                                                         std::shared_ptr<HotkeyMonitor> hotkey) {
    // The constructor is private, so make_shared cannot reach it. Shared ownership is still
    // needed, because weak() relies on weak_from_this.
    std::shared_ptr<DictationSession> s(new DictationSession());
    if (!engine) {
        const std::string locale = Prefs::localeID().empty() ? "en-US" : Prefs::localeID();
        engine = makeEngine(locale);
    }
    s->engine = std::move(engine);
    s->hotkey = std::move(hotkey);
    return s;
}

// A zero id means nothing is armed, so only live timers are cancelled, along with the undelivered
// observer if one was added.
DictationSession::~DictationSession() {
    auto& loop = platform::RunLoop::main();
    if (runaway_) loop.cancel(runaway_);
    if (micWatchTimer_) loop.cancel(micWatchTimer_);
    if (undeliveredToken_) platform::NotificationCenter::defaultCenter().removeObserver(undeliveredToken_);
}

}  // namespace murmelo
