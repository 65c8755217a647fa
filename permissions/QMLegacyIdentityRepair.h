#pragma once
// The legacy identity repair's actions: the process runner every external command of the repair goes
// through, grant resets with tccutil, registering and unregistering bundles with lsregister, moving
// earlier copies out of folders the product owns, and throw-away stub bundles that carry an earlier
// identifier no copy carries any more. Nothing here throws: a failure is a line or a false answer, and
// the item is left for the next launch. Every command blocks the calling thread (never the main one).
#include "permissions/QMOwnedBundleFolder.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo {

class QMPermission;
class QMWizardProduct;

class QMLegacyIdentityRepair {
public:
    // One copy of the app found on disk or in the registry.
    struct Copy {
        std::string path;
        std::string bundleID;
        bool declared = false;  // the identifier is one of the product's earlier ones
        // "<path>  [<id>, legacy id]" or "<path>  [<id>, same name, other id]"
        std::string description() const;
        bool operator==(const Copy&) const = default;
    };

    // One grant reset for an earlier identity.
    struct LegacyReset {
        std::string bundleID;
        std::vector<std::string> services;  // tccutil's service names, in order
        bool viaStub = false;               // no registered copy carries the identifier
        bool operator==(const LegacyReset&) const = default;
    };

    // One earlier copy inside a folder the product owns.
    struct OwnedAction {
        std::string path;      // resolved bundle path
        std::string bundleID;  // what the copy carried when it was found
        QMOwnedBundleFolder::Disposition disposition = QMOwnedBundleFolder::Disposition::remove;
        // path + "." + bundleID + ".disabled": no longer a bundle to Launch Services.
        std::string renamedPath() const;
        // "<disposition> <path>  [<id>, in a folder this app owns]"
        std::string description() const;
        bool operator==(const OwnedAction&) const = default;
    };

    // What the repair means to do, as discovery and planning decide it.
    struct Plan {
        std::vector<Copy> copies;              // earlier copies to take out of Launch Services
        std::vector<LegacyReset> legacyResets;  // in the order of the product's earlier identifiers
        std::vector<OwnedAction> ownedActions;
        std::vector<std::string> ownResets;  // at most "ScreenCapture"
        std::vector<std::string> notes;      // decisions not to act
        // Nothing to carry out (notes do not count).
        bool isEmpty() const;
        std::vector<std::string> lines(const std::string& ownID) const;
        bool operator==(const Plan&) const = default;
    };

    // One application record of a Launch Services dump.
    struct DumpRecord {
        std::string path;
        std::string id;
        std::vector<std::string> names;
        bool operator==(const DumpRecord&) const = default;
    };

    struct RunResult {
        std::int32_t status = -1;
        std::string output;  // standard output and error together, UTF-8 (empty when not valid UTF-8)
    };

    static constexpr const char* cliFlag = "--permission-repair-legacy";
    static constexpr double commandTimeout = 30;

    // The first of the two places macOS keeps lsregister that holds an executable file; worked out
    // once per process.
    static const std::optional<std::string>& lsregisterPath();
    static const std::string& tccutilPath();  // "/usr/bin/tccutil"

    // Runs a tool by its Mac path and blocks until it ends or its time limit (seconds on the Clock)
    // terminates it. Status -1 and the start error's text when it cannot start.
    static RunResult run(const std::string& path, const std::vector<std::string>& args, double timeout);

    // lsregister "-f" "-R" path (the Mac's `register`, a reserved word here); false without starting
    // anything when there is no lsregister.
    static bool registerBundle(const std::string& path);
    // lsregister "-u" path; false without starting anything when there is no lsregister.
    static bool unregister(const std::string& path);
    // tccutil "reset" service bundleID.
    static bool tccReset(const std::string& service, const std::string& bundleID);

    // Removes or renames each owned earlier copy that still carries the identifier found at discovery;
    // reports one line per action through `log`; answers how many were removed or renamed.
    static int applyOwned(const std::vector<OwnedAction>& actions, const std::function<void(const std::string&)>& log);
    // Whether `path` lies strictly inside `folder`, by plain text (callers pass resolved paths).
    static bool isInside(const std::string& path, const std::string& folder);

    // ---- discovery and planning ----
    // The tccutil service of a privacy list link (whole-link equality), or nothing.
    static std::optional<std::string> tccService(const std::string& url);
    // The distinct services of the permissions' lists, in order of first appearance.
    static std::vector<std::string> services(const std::vector<QMPermission>& permissions);
    // The ".app" records of a dump, in dump order.
    static std::vector<DumpRecord> parseDump(const std::string& text);
    // lsregister "-dump" (90 s); nothing without the tool, on a failure or an empty output.
    static std::optional<std::string> dumpText();
    // Earlier copies registered under an earlier identifier, or (through the dump) wearing the app's
    // name under another one; sorted by path.
    static std::vector<Copy> discover(const std::vector<std::string>& legacyIDs, const std::vector<std::string>& displayNames,
                                      const std::string& ownID, const std::string& ownPath,
                                      const std::optional<std::string>& dumpText);
    // Earlier copies inside the folders the product owns, in folder order and sorted entry order.
    static std::vector<OwnedAction> discoverOwned(const std::vector<QMOwnedBundleFolder>& folders,
                                                  const std::vector<std::string>& legacyIDs,
                                                  const std::vector<std::string>& displayNames, const std::string& ownID,
                                                  const std::string& ownPath);
    static Plan plan(const std::vector<std::string>& legacyIDs, const std::vector<Copy>& copies,
                     const std::vector<std::string>& services, std::optional<bool> ownScreenOff,
                     const std::set<std::string>& stubDone, const std::vector<OwnedAction>& ownedActions);
    static constexpr double dumpTimeout = 90;

    // ---- the run ----
    // Carries a plan out: legacy resets (directly, or through a stub bundle registered for the span of
    // its resets), earlier copies unregistered, owned copies moved aside, the identity change recorded,
    // then own resets, each only while `recheckOwnScreenOff` still answers true. One line per step
    // through `log`. Answers the services whose reset went through (direct and own resets only).
    static std::set<std::string> apply(const Plan& plan, const std::string& ownID, const std::string& slug,
                                       const std::function<bool()>& recheckOwnScreenOff,
                                       const std::function<void(const std::string&)>& log);
    // What the repair cleared in this process, for the wizard's screens: only grows, on the main
    // thread; each growth posts `changedNotification`.
    class Status {
    public:
        static Status& shared();
        std::set<std::string> clearedServices() const;
        void add(const std::set<std::string>& services);
        static constexpr const char* changedNotification = "QMLegacyIdentityRepairStatusChanged";

    private:
        friend class QMLegacyIdentityRepair;
        std::set<std::string> cleared_;
    };

    // Set once the launch-time repair has been handed to the background; never reset.
    static bool ranThisLaunch();
    // Before the wizard shows itself (main thread): when the product declares earlier identifiers and
    // a configured permission reads off, runs discovery, planning and the actions once per process in
    // the background, reporting each line, and adds what it cleared to Status.
    static void runIfNeeded(const QMWizardProduct& product, const std::vector<QMPermission>& permissions);

    // The command line of the repair ("--permission-repair-legacy" "--dry-run" | "--apply" |
    // "--selftest"), printing to standard output; answers the exit code (0 done, 1 self-test failed,
    // 2 nothing measured or a usage error).
    static std::int32_t runCLI(const std::vector<std::string>& arguments);
    // The repair's self-test: the dump parser and the plan's branches, and a live arm with a stub
    // bundle found by identifier and, through the dump, by name. Prints its result line.
    static bool selftest();
    // One battery over the rules that decide how the wizard behaves after an identity change: whose
    // permission record counts, the settle waits, how the window comes up, which skips survive, and
    // what happens to earlier copies in owned folders (live, with scratch stubs). Calls `check` once
    // per check with its name; answers the live arms' notes joined by "; ".
    static std::string identitySelftest(const std::function<void(bool, const std::string&)>& check);
    // How long a freshly registered stub is given before its grants are reset (seconds on the Clock).
    static constexpr double stubSettleSeconds = 2;

    // ---- stub bundles ----
    // Builds an ad hoc signed application bundle carrying `bundleID`; its path, or nothing when any
    // step fails (a failed signature leaves nothing on disk). Without `folder` it lies in the caches
    // folder's "<slug>/tcc-stub" under the identifier's name ("/" as "-"), else in `folder` under `name`.
    static std::optional<std::string> makeStub(const std::string& bundleID, const std::string& slug,
                                               const std::string& name = "TCC Reset Stub",
                                               const std::optional<std::string>& folder = std::nullopt,
                                               const nlohmann::json& extraInfo = nlohmann::json::object(),
                                               const std::string& script = "#!/bin/sh\nexit 0\n");
    // Unregisters the stub (when lsregister is there) and deletes it; failures are ignored.
    static void removeStub(const std::string& path);
    // The earlier identifiers whose grants a stub already cleared for the product `slug`.
    static std::set<std::string> stubDone(const std::string& slug);
    static void markStubDone(const std::string& bundleID, const std::string& slug);
    static std::string stubDoneKey(const std::string& slug);

    // ---- tests ----
    // Earlier rules the self-test must catch, switched back in by its decoys.
    struct Seams {
        static inline bool dumpKeepsEveryPath = false;  // extensions kept as copies
        static inline bool ownResetEvenWhenOn = false;  // a working own grant reset
    };
    static void resetLsregisterPathForTesting();
    static void resetRunForTesting();  // ranThisLaunch and Status back to a fresh process
};

}  // namespace murmelo
