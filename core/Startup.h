#pragma once
// Opening at login: whether the app opens when the person logs in, switching it on and off, healing
// a login item a new build or a moved copy left stale, the one-time switch-on at the first launch of
// the installed copy, the "startup" command line and its self-test. Every state comes with a plain
// reason, and a state that cannot be known is reported as such, never as a confident "off".
// The system is reached only through LoginItemGate.
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/MacFiles.h"

namespace murmelo {

class Startup {
public:
    struct Product {
        static inline const std::string name = "Murmelo";
        static inline const std::string installedPath = "/Applications/Murmelo.app";
        static inline const std::optional<std::string> agentLabel = std::nullopt;
        static std::string stateDir();  // ~/.murmelo
        static inline const std::vector<std::string> retiredAgentLabels = {};
        static inline const std::string appSwitchTitle = "Open Murmelo when I log in";
        static inline const std::string agentSwitchTitle = "Keep Murmelo working from login";
    };

    enum class State { on, off, needsApproval, dangling, trouble, unavailable };
    static std::string rawValue(State s);
    static std::optional<State> stateFromRaw(std::string_view raw);

    struct Report {
        State app = State::unavailable;
        std::string appWhy;
        State agent = State::unavailable;
        std::string agentWhy;
        bool bothOn() const { return app == State::on && (agent == State::on || agent == State::unavailable); }
        bool neitherOn() const { return app != State::on && agent != State::on; }
        bool operator==(const Report&) const = default;
    };

    static inline const std::string healFlag = "loginItemHealedForBuild";
    static inline const std::string launchOfferFlag = "murmeloLoginItemOffered";

    static bool inAppBundle();
    static std::pair<State, std::string> appState();
    static std::pair<State, std::string> agentState();
    static Report report();
    static std::string setApp(bool on);
    static std::string repairApp();
    static std::string setAgent(bool on);
    static std::string afterARestart(const Report& report);
    static bool shouldHeal(bool enabled, bool dangling, const std::optional<std::string>& healedFor,
                           const std::string& build);
    static std::optional<std::string> healAtLaunch(const std::string& flag = healFlag);
    static bool isNeverRegistered(std::optional<int> status);
    static std::optional<std::string> offerOnceAtFirstLaunch(const std::string& flag = "offeredLogin");
    static bool offerDismissed();
    static void setOfferDismissed(bool dismissed);
    static bool shouldOffer();
    static void openLoginItems();
    static std::vector<std::string> staleAgents();
    static std::vector<std::string> retireOldAgents();
    // The same answers worked out on a background task; `done` runs on the main loop.
    static void appStateInBackground(std::function<void(std::pair<State, std::string>)> done);
    static void reportInBackground(std::function<void(Report)> done);

    // ---- the system's background task database (read-only) ----
    static inline const std::string databaseDir = "/private/var/db/com.apple.backgroundtaskmanagement";
    static std::vector<std::string> newestDatabaseFiles(const std::vector<std::string>& names);
    static std::vector<std::string> databaseFiles(const std::vector<std::string>& names,
                                                  const std::optional<std::string>& userUUID);
    struct DatabaseRead {
        std::optional<std::vector<nlohmann::json>> objects;
        std::optional<std::string> denial;
    };
    static DatabaseRead readDatabase();
    static std::optional<std::vector<nlohmann::json>> liveDatabaseObjects();
    static std::optional<std::string> denialText(const platform::MacFiles::Error& error, const std::string& path);
    static std::vector<std::string> registrationPaths(const std::vector<nlohmann::json>& objects,
                                                      const std::string& installedPath);
    static std::optional<std::string> danglingPath(
        const std::vector<nlohmann::json>& objects, const std::string& installedPath,
        const std::function<bool(const std::string&)>& exists = platform::MacFiles::exists);
    static std::optional<std::string> danglingRegistration();
    static std::optional<std::string> userUUID();

    // ---- the "startup" command line ----
    struct Command {
        std::string what;
        std::string arg;
    };
    static Command parseCLI(const std::vector<std::string>& arguments);
    static bool arityOK(const std::vector<std::string>& arguments);
    static bool onOffWord(std::string_view word);
    static int runCLI(const std::vector<std::string>& arguments);
    static void selfTest(const std::function<void(const std::string& name, bool passed)>& report);

private:
    static std::string switchApp(bool on, bool byPerson);
    static std::string bundlePath();
};

namespace LoginLaunch {
// Whether this launch was made by the system as a login item.
bool detect();
}

}  // namespace murmelo
