#pragma once
// The keychain's generic-password items, answering with the Mac's statuses. The items live in one
// JSON file under ~/Library/Keychains (folder 0700, file 0600), replaced whole and guarded by a flock
// on a sibling lock file, so the command line and the app see one keychain. An access group is usable
// only when the code signature's "keychain-access-groups" entitlement lists it. Values are bytes and
// are never logged: the call log holds the operation, service, account, group and status only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace KeychainStatus {
constexpr int32_t success = 0;
constexpr int32_t ioError = -36;                  // the store could not be written
constexpr int32_t itemNotFound = -25300;
constexpr int32_t duplicateItem = -25299;
constexpr int32_t interactionNotAllowed = -25308;  // locked, or a prompt refused
constexpr int32_t missingEntitlement = -34018;
constexpr int32_t authFailed = -25293;
}  // namespace KeychainStatus

class Keychain {
public:
    // Which items a query matches by their synchronizable attribute; a query that leaves it out
    // matches only items that do not synchronize, as on the Mac.
    enum class Sync { no, yes, any };

    struct Item {
        std::string service;
        std::string account;
        std::optional<std::string> accessGroup;  // nothing: the app's default group
        bool synchronizable = false;
        std::optional<std::string> accessible;   // accessibility class, e.g. "ak"
        std::optional<std::string> label;
        bool dataProtection = false;             // the data-protection keychain
        std::string value;                       // bytes
        bool operator==(const Item&) const = default;
    };

    struct Query {
        std::string service;
        std::optional<std::string> account;      // nothing: any account
        std::optional<std::string> accessGroup;  // nothing: any group the app may use
        Sync sync = Sync::no;
        bool dataProtection = false;
    };

    // What an update changes; the unset fields stay.
    struct Changes {
        std::optional<std::string> value;
        std::optional<std::string> label;
        std::optional<std::string> accessible;
    };

    enum class Op { copy, add, update, remove };

    // Copy-matching, one result: the value bytes.
    static int32_t copyData(const Query& query, std::string* value);
    // Copy-matching, one result: the attributes only (the value is left empty).
    static int32_t copyAttributes(const Query& query, Item* attributes);
    // A data-protection item added without a group lands in the first group the entitlement lists.
    static int32_t add(const Item& item);
    // Every matching item takes the changes.
    static int32_t update(const Query& query, const Changes& changes);
    // Every matching item is deleted.
    static int32_t remove(const Query& query);

    // Where the store lives: ~/Library/Keychains/login.keychain.json.
    static std::string filePath();
    static std::string lockPath();

    // The items of a store file, or nothing when the text is not a store (truncated, not JSON, wrong
    // kinds, a value that is not base64). Never throws.
    static std::optional<std::vector<Item>> parse(const std::string& text);
    static std::string serialize(const std::vector<Item>& items);

    // ---- script face (tests) ----
    struct Call {
        Op op;
        std::string service;
        std::string account;
        std::string group;
        int32_t status;
    };
    struct Script {
        // Put an item straight into the store (no entitlement check), replacing one with its key.
        static void seed(const Item& item);
        // Every item of the store; nothing when the file is missing or broken.
        static std::optional<std::vector<Item>> items();
        // The next `count` calls of `op` answer `status` without touching the store.
        static void failNext(Op op, int32_t status, int count = 1);
        // A locked keychain: every call answers interactionNotAllowed.
        static void setLocked(bool locked);
        // The entitlement switch: add or take `group` out of "keychain-access-groups".
        static void entitle(const std::string& group, bool entitled);
        static int calls(Op op);
        static std::vector<Call> log();
        // Injections, the lock, counts and the log back to nothing (the store file stays).
        static void reset();
    };
};

}  // namespace platform
