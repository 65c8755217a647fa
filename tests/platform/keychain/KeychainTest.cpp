// The keychain stand-in: the Mac's statuses, query matching, the entitlement switch, injected failures,
// the locked mode, the store file (modes, broken files copied aside) and the lock across processes.
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::Keychain;
namespace S = platform::KeychainStatus;
using Op = Keychain::Op;

// Builds an item under the fixed service. The group defaults to none and synchronizable defaults
// to false.
Keychain::Item item(const std::string& account, const std::string& value, std::optional<std::string> group = {},
                    bool sync = false) {
    Keychain::Item i;
    i.service = "com.norvane.murmelo.account";
    i.account = account;
    i.value = value;
    i.accessGroup = std::move(group);
    i.synchronizable = sync;
    return i;
}

// Builds a query under the same service. The account and group may be left unset, and sync
// defaults to Sync::no.
Keychain::Query query(std::optional<std::string> account, std::optional<std::string> group = {},
                      Keychain::Sync sync = Keychain::Sync::no) {
    Keychain::Query q;
    q.service = "com.norvane.murmelo.account";
    q.account = std::move(account);
    q.accessGroup = std::move(group);
    q.sync = sync;
    return q;
}

// Returns the value on success, or otherwise the status in angle brackets; a status of 5, for
// example, gives "<5>". One string comparison can then check either a value or a failure.
std::string dataOf(const Keychain::Query& q, int32_t* status = nullptr) {
    std::string v;
    const int32_t st = Keychain::copyData(q, &v);
    if (status) *status = st;
    return st == S::success ? v : "<" + std::to_string(st) + ">";
}

// Keeps only the permission bits (& 0777) and returns 0 when stat fails, so a missing path never
// matches 0700 or 0600.
mode_t modeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the scripted keychain state and the bundle's entitlements on both sides of each
        // test, so that injected failures, the locked mode and granted groups do not leak between
        // tests.
        Keychain::Script::reset();
        platform::Bundle::resetToDefaults();
    }
    void TearDown() override {
        Keychain::Script::reset();
        platform::Bundle::resetToDefaults();
    }
};

TEST_F(KeychainTest, EachOperationAnswersTheMacStatus) {
    struct Step {
        const char* what;
        std::function<int32_t()> call;
        int32_t status;
    };
    // The steps run in array order against one store, and each expectation depends on the steps
    // before it. update's second argument is a three-part change whose first part is the new
    // value.
    const Step steps[] = {
        {"copy of nothing", [] { std::string v; return Keychain::copyData(query("token"), &v); }, S::itemNotFound},
        {"update of nothing", [] { return Keychain::update(query("token"), {std::string("x"), {}, {}}); }, S::itemNotFound},
        {"remove of nothing", [] { return Keychain::remove(query("token")); }, S::itemNotFound},
        {"add", [] { return Keychain::add(item("token", "one")); }, S::success},
        {"add again", [] { return Keychain::add(item("token", "two")); }, S::duplicateItem},
        {"copy", [] { return dataOf(query("token")) == "one" ? S::success : -1; }, S::success},
        {"update", [] { return Keychain::update(query("token"), {std::string("three"), {}, {}}); }, S::success},
        {"copy after update", [] { return dataOf(query("token")) == "three" ? S::success : -1; }, S::success},
        {"remove", [] { return Keychain::remove(query("token")); }, S::success},
        {"copy after remove", [] { std::string v; return Keychain::copyData(query("token"), &v); }, S::itemNotFound},
    };
    for (const auto& s : steps) EXPECT_EQ(s.call(), s.status) << s.what;
    EXPECT_EQ(Keychain::Script::calls(Op::add), 2);
    // Four copies: the two direct copyData steps plus the two made through dataOf.
    EXPECT_EQ(Keychain::Script::calls(Op::copy), 4);
}

TEST_F(KeychainTest, QueriesMatchBySynchronizableAccountAndStore) {
    // Three items share the service and account and differ only in synchronizable and
    // dataProtection, so only those attributes can tell them apart.
    Keychain::Script::seed(item("token", "local"));
    Keychain::Script::seed(item("token", "synced", std::nullopt, true));
    auto dp = item("token", "protected");
    dp.dataProtection = true;
    Keychain::Script::seed(dp);
    EXPECT_EQ(dataOf(query("token")), "local");
    EXPECT_EQ(dataOf(query("token", {}, Keychain::Sync::yes)), "synced");
    // Sync::any removes both the local and the synced item. The dataProtection item is kept, as
    // the lookup below shows.
    EXPECT_EQ(Keychain::remove(query("token", {}, Keychain::Sync::any)), S::success);
    EXPECT_EQ(dataOf(query("token")), "<-25300>");
    auto q = query("token");
    q.dataProtection = true;
    EXPECT_EQ(dataOf(q), "protected");  // the other store kept its item
    // After the removal, a query that names no account also misses.
    EXPECT_EQ(dataOf(query(std::nullopt)), "<-25300>");
}

TEST_F(KeychainTest, AnAccessGroupIsUsableOnlyWhenTheEntitlementListsIt) {
    const std::string group = "ABCDE12345.app.norvane.keyring";
    auto shared = item("app.norvane.keyring", "kr-1", group, true);
    shared.label = "Norvane keyring";
    shared.accessible = "ak";
    // Without the entitlement the add is refused, and the check below shows that no store file was
    // created.
    EXPECT_EQ(Keychain::add(shared), S::missingEntitlement);
    EXPECT_FALSE(platform::Files::exists(Keychain::filePath())) << "a refused add writes nothing, not even an empty store";

    // Granting the group lists it under keychain-access-groups, as the next line verifies.
    Keychain::Script::entitle(group, true);
    EXPECT_EQ(platform::Bundle::entitlement("keychain-access-groups"), std::vector<std::string>{group});
    EXPECT_EQ(Keychain::add(shared), S::success);
    Keychain::Item attrs;
    EXPECT_EQ(Keychain::copyAttributes(query("app.norvane.keyring", group, Keychain::Sync::any), &attrs), S::success);
    EXPECT_EQ(attrs.accessGroup, group);  // the stored group reveals the team prefix
    EXPECT_EQ(attrs.label, "Norvane keyring");
    EXPECT_EQ(attrs.accessible, "ak");
    EXPECT_TRUE(attrs.value.empty()) << "attributes only";

    // Revoking the entitlement makes the same lookup fail even though the item is still stored.
    Keychain::Script::entitle(group, false);
    EXPECT_EQ(Keychain::copyAttributes(query("app.norvane.keyring", group, Keychain::Sync::any), &attrs),
              S::missingEntitlement);
    // A query naming no group does not reach another app's group either.
    EXPECT_EQ(dataOf(query("app.norvane.keyring", {}, Keychain::Sync::any)), "<-25300>");
}

TEST_F(KeychainTest, InjectedFailuresAndTheLockedModeComeBeforeTheStore) {
    Keychain::Script::seed(item("token", "kept"));
    // The next two update calls fail with authFailed and leave the stored value untouched; the
    // third goes through.
    Keychain::Script::failNext(Op::update, S::authFailed, 2);
    EXPECT_EQ(Keychain::update(query("token"), {std::string("new"), {}, {}}), S::authFailed);
    EXPECT_EQ(Keychain::update(query("token"), {std::string("new"), {}, {}}), S::authFailed);
    EXPECT_EQ(dataOf(query("token")), "kept");
    EXPECT_EQ(Keychain::update(query("token"), {std::string("new"), {}, {}}), S::success);

    // While locked, copy, add and remove all fail before reaching the store. The value survives,
    // as the "new" read after unlocking shows.
    Keychain::Script::setLocked(true);
    EXPECT_EQ(dataOf(query("token")), "<-25308>");
    EXPECT_EQ(Keychain::add(item("email", "a@b.test")), S::interactionNotAllowed);
    EXPECT_EQ(Keychain::remove(query("token")), S::interactionNotAllowed);
    Keychain::Script::setLocked(false);
    EXPECT_EQ(dataOf(query("token")), "new");

    // The call log names the item and the status, never the value.
    const auto log = Keychain::Script::log();
    ASSERT_FALSE(log.empty());
    // The seed above is not logged, since the first entry is the first injected update failure.
    EXPECT_EQ(log.front().op, Op::update);
    EXPECT_EQ(log.front().account, "token");
    EXPECT_EQ(log.front().status, S::authFailed);
}

TEST_F(KeychainTest, TheStoreIsOwnerOnlyAndKeepsAnyBytes) {
    // An 11-byte value with a leading NUL, high bytes, a quote and a newline. The explicit length
    // keeps the NUL, where the C-string constructor would stop at it.
    const std::string bytes("\x00\xff\xfe token \n\"", 11);
    ASSERT_EQ(Keychain::add(item("token", bytes)), S::success);
    EXPECT_EQ(Keychain::filePath(), murmelo::test::home() + "/Library/Keychains/login.keychain.json");
    // The store's folder is 0700 and its file 0600.
    EXPECT_EQ(modeOf(platform::Paths::parent(Keychain::filePath())), 0700u);
    EXPECT_EQ(modeOf(Keychain::filePath()), 0600u);
    EXPECT_EQ(dataOf(query("token")), bytes);
    const auto text = platform::Files::read(Keychain::filePath());
    ASSERT_TRUE(text);
    // The value's visible substring must not appear in the file, so values are stored encoded
    // rather than as raw text.
    EXPECT_EQ(text->find(" token "), std::string::npos) << "values are not kept as plain text";
}

TEST_F(KeychainTest, ABrokenStoreReadsAsEmptyAndIsCopiedAsideBeforeTheNextWrite) {
    // Each text is a store that parse rejects: cut short, not JSON, the wrong top-level type,
    // items not an array, a numeric account, an unusable value, and synchronizable given as a
    // string.
    const char* broken[] = {
        "{\"items\":[{\"service\":\"com.norvane.murmelo.account\",\"account\":\"token\",\"val",  // truncated
        "not json",
        "[]",
        "{\"items\":{}}",
        "{\"items\":[{\"service\":\"s\",\"account\":7,\"value\":\"\"}]}",
        "{\"items\":[{\"service\":\"s\",\"account\":\"a\",\"value\":\"@@@\"}]}",
        "{\"items\":[{\"service\":\"s\",\"account\":\"a\",\"value\":\"\",\"synchronizable\":\"yes\"}]}",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        // Each row starts from an empty home, so stores and aside copies from earlier rows cannot
        // satisfy the checks.
        murmelo::test::freshHome();
        const std::string path = Keychain::filePath();
        ASSERT_TRUE(platform::Files::makeDirs(platform::Paths::parent(path)));
        ASSERT_TRUE(platform::Files::atomicWrite(path, text));
        EXPECT_FALSE(Keychain::parse(text));
        EXPECT_EQ(dataOf(query("token")), "<-25300>");
        EXPECT_EQ(Keychain::update(query("token"), {std::string("x"), {}, {}}), S::itemNotFound);
        EXPECT_EQ(Keychain::remove(query("token")), S::itemNotFound);
        EXPECT_EQ(platform::Files::read(path), std::string(text)) << "reads and misses change nothing";

        // Writing over a broken store first copies it to a name containing ".broken-" in the same
        // folder, with its bytes unchanged.
        ASSERT_EQ(Keychain::add(item("token", "fresh")), S::success);
        EXPECT_EQ(dataOf(query("token")), "fresh");
        const auto names = platform::Files::list(platform::Paths::parent(path));
        const auto aside = std::find_if(names.begin(), names.end(),
                                        [](const std::string& n) { return n.find(".broken-") != std::string::npos; });
        ASSERT_NE(aside, names.end());
        EXPECT_EQ(platform::Files::read(platform::Paths::join(platform::Paths::parent(path), *aside)), std::string(text));
    }
}

TEST_F(KeychainTest, ABrokenStoreThatCannotBeCopiedAsideIsNotReplaced) {
    const std::string path = Keychain::filePath();
    ASSERT_TRUE(platform::Files::makeDirs(platform::Paths::parent(path)));
    ASSERT_TRUE(platform::Files::atomicWrite(path, "not json"));
    // Makes one open of the aside copy fail with EIO. The add then returns ioError, and the broken
    // file stays exactly as it was.
    platform::Files::injectFailure(path + ".broken-", platform::Files::Op::open, EIO, 1);
    EXPECT_EQ(Keychain::add(item("token", "fresh")), S::ioError);
    platform::Files::clearInjectedFailures();
    EXPECT_EQ(platform::Files::read(path), std::string("not json"));
}

TEST_F(KeychainTest, TwoProcessesAddingAtOnceLoseNoItem) {
    constexpr int perProcess = 40;
    // The first add creates the folder, so the two processes race only on the store file.
    ASSERT_EQ(Keychain::add(item("seed", "0")), S::success);  // the folder exists before the race
    // After the fork, both processes run the same loop under different account prefixes. The child
    // leaves through _exit, which skips the test framework's teardown, and reports success only if
    // every add succeeded.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    const std::string who = child == 0 ? "child-" : "parent-";
    int failures = 0;
    for (int i = 0; i < perProcess; ++i)
        if (Keychain::add(item(who + std::to_string(i), "v")) != S::success) ++failures;
    if (child == 0) _exit(failures == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failures, 0);
    const auto items = Keychain::Script::items();
    ASSERT_TRUE(items);
    // 2 × 40 + 1 = 81 items: every add from both processes plus the seed, so no overlapping write
    // lost an item.
    EXPECT_EQ(items->size(), size_t(2 * perProcess + 1));
}

}  // namespace
