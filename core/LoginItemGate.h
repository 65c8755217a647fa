#pragma once
// The only road from the app to the system's login-item service. Only an installed copy (a bundle
// sitting directly in /Applications, ~/Applications or their Data-volume spellings) may register,
// unregister or even read a login item; any other copy gets no answer and changes nothing, because
// registering it would point the system at a path that is later deleted.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace murmelo {

class LoginItemGate {
public:
    struct Item {
        enum class Kind { agent, daemon, loginItem, mainApp };
        Kind kind = Kind::mainApp;
        std::string name;  // property-list name or bundle identifier; empty for mainApp
        static Item mainApp() { return {}; }
        static Item agent(std::string plist) { return {Kind::agent, std::move(plist)}; }
        static Item daemon(std::string plist) { return {Kind::daemon, std::move(plist)}; }
        static Item loginItem(std::string id) { return {Kind::loginItem, std::move(id)}; }
        std::string description() const;
    };

    // The service's status values.
    static constexpr int notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3;

    // A register or unregister the service refused, with the service's own description.
    struct ServiceError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    static std::string runningPath();
    static std::string accountHome();
    static std::vector<std::string> roots(const std::string& home);
    static std::vector<std::string> appParents(const std::string& path);
    static bool installed(const std::string& path, const std::string& home);
    static bool installedOnDisk(const std::string& path, const std::string& home);
    static bool mayAsk();

    static std::optional<int> status(const Item& item = Item::mainApp());
    // `register` is a reserved word here; these are the service's register and unregister.
    static bool registerItem(const Item& item = Item::mainApp());    // throws ServiceError
    static bool unregisterItem(const Item& item = Item::mainApp());  // throws ServiceError
    static std::string label(std::optional<int> status);
    static std::optional<std::string> readAtLaunch(std::vector<Item> items);
    static void readAtLaunchInBackground(std::vector<Item> items = {Item::mainApp()});

    // "--selftest-login-gate" with its options "--expect-refused" and "--force-fail".
    static int selftestCLI(const std::vector<std::string>& arguments);

    // ---- test hooks (set only by the self-test and tests) ----
    static std::optional<std::string> testPath;
    static bool trap;
    static int trapped;

private:
    static void skip(const std::string& op, const Item& item);
};

}  // namespace murmelo
