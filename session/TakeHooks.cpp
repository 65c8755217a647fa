/*
 * Defines the storage for every static hook of TakeHooks and gives each one a default. Most
 * defaults do nothing, and those that return a value answer as an absent service would: no
 * selection, no server and no cloud. So any hook can be called without a null check until a
 * neighbour installs its own function. reset() is the one place those defaults live, and the
 * constant at the end runs it while this file's statics are initialised.
 */
#include "session/TakeHooks.h"

namespace murmelo {

std::function<void(bool)> TakeHooks::noteCapturing;
std::function<void(bool)> TakeHooks::noteDelivering;
std::function<void()> TakeHooks::editWatchStop;
decltype(TakeHooks::editWatch) TakeHooks::editWatch;
std::function<void(const TakeHooks::RehearJob&)> TakeHooks::rehearLater;
std::function<void()> TakeHooks::automationDelivered;
std::function<void()> TakeHooks::automationDisarmReturn;
std::function<void(const std::string&)> TakeHooks::tried;
std::function<void(const std::string&)> TakeHooks::succeeded;
decltype(TakeHooks::failed) TakeHooks::failed;
decltype(TakeHooks::selectionSpot) TakeHooks::selectionSpot;
decltype(TakeHooks::improveNow) TakeHooks::improveNow;
decltype(TakeHooks::typeAssistLog) TakeHooks::typeAssistLog;
std::function<bool()> TakeHooks::studioAvailable;
std::function<bool(bool)> TakeHooks::shouldUseCloud;
std::function<void()> TakeHooks::cloudPrewarm;
std::function<void()> TakeHooks::nameCheckPrewarm;

// Calling this again puts every hook back to its default and drops whatever neighbours installed.
// studioAvailable and shouldUseCloud return false, so by default a take never picks the server or
// the cloud.
void TakeHooks::reset() {
    noteCapturing = noteDelivering = [](bool) {};
    editWatchStop = automationDelivered = automationDisarmReturn = [] {};
    editWatch = [](const std::string&, const std::string&, const std::optional<std::string>&) {};
    rehearLater = [](const RehearJob&) {};
    tried = succeeded = [](const std::string&) {};
    failed = [](const std::string&, const std::string&, const std::string&) {};
    selectionSpot = [] { return std::optional<SelectionSpot>(); };
    improveNow = [](const std::string&, const std::optional<std::string>&) {};
    typeAssistLog = [](const std::string&, const std::string&, const std::optional<std::string>&, int64_t) {};
    studioAvailable = [] { return false; };
    shouldUseCloud = [](bool) { return false; };
    cloudPrewarm = nameCheckPrewarm = [] {};
}

namespace {
// Runs reset() once during static initialisation. The hooks are defined earlier in this same file,
// so they are constructed before this runs. The bool itself is never read.
const bool installed = (TakeHooks::reset(), true);
}

}  // namespace murmelo
