// Typing assistance's part of the launch: the one-time migrations of its settings, and the log that
// learning from edits writes its lines to.
#include "app/LaunchNeighbours.h"
#include "app/ServiceWiring.h"

#include "delivery/TypeAssistLog.h"
#include "delivery/TypeAssistPrefs.h"
#include "dictionary/EditWatch.h"
#include "platform/Defaults.h"

namespace murmelo {

void wireTypeAssist() {
    // Apps first: the suggest switch's migration does not depend on it, but the order is fixed.
    if (!LaunchNeighbours::typeAssistMigrate)
        LaunchNeighbours::typeAssistMigrate = [] {
            TypeAssistPrefs::migrateApps(platform::Defaults::standard());
            TypeAssistPrefs::migrateSuggestToOnDemand(platform::Defaults::standard());
        };
    EditWatch::logNote = [](const std::string& kind, const std::string& code, const std::string& app) {
        TypeAssistLog::note(kind, code, app, 0);
    };
}

}  // namespace murmelo
