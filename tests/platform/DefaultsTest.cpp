/*
 * Tests the preferences store. Each domain is kept as an owner-only JSON file under
 * Library/Preferences, and each value is stored with its kind. Reads reload the file, so writes
 * from another process show up. An unreadable file is copied aside before a write starts afresh.
 * Every set and remove is announced on the default notification center. A write whose rename fails
 * leaves the old file, and so the old value, in place.
 */
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using platform::Defaults;
using platform::DefaultsValue;

TEST(Defaults, KindsStayApart) {
    Defaults d("com.example.kinds");
    d.setBool("b", true);
    d.setInteger("i", 1);
    d.setReal("r", 1.0);
    d.setString("s", "1");
    d.set("data", DefaultsValue::data({0, 1, 2, 255}));
    d.set("date", DefaultsValue::date(1'800'000'000.5));
    d.set("a", DefaultsValue::array({1, "x"}));
    d.set("dict", DefaultsValue::dictionary({{"k", true}}));

    EXPECT_EQ(d.boolean("b"), true);
    // Each getter returns a value only for its own kind: an integer 1 is not a bool, and a real
    // 1.0 is not an integer.
    EXPECT_EQ(d.boolean("i"), std::nullopt) << "an integer 1 is not a bool in the store";
    EXPECT_EQ(d.integer("i"), 1);
    EXPECT_EQ(d.integer("r"), std::nullopt);
    EXPECT_EQ(d.real("r"), 1.0);
    EXPECT_EQ(d.string("s"), "1");
    EXPECT_EQ(d.data("data"), (std::vector<uint8_t>{0, 1, 2, 255}));
    EXPECT_EQ(d.date("date"), 1'800'000'000.5);
    EXPECT_EQ(d.array("a"), (nlohmann::json{1, "x"}));
    EXPECT_EQ(d.dictionary("dict"), (nlohmann::json{{"k", true}}));
    // A missing key gives nullopt, not an empty value.
    EXPECT_EQ(d.object("missing"), std::nullopt);
}

TEST(Defaults, DataRoundTripsEveryLength) {
    Defaults d("com.example.data");
    for (size_t n = 0; n < 7; ++n) {
        std::vector<uint8_t> bytes;
        // Lengths 0 to 6, including empty, each with distinct byte values, all round-trip.
        for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(i * 77 + 3));
        d.set("k", DefaultsValue::data(bytes));
        EXPECT_EQ(d.data("k"), bytes) << n;
    }
}

TEST(Defaults, RemoveAndMissingFile) {
    Defaults d("com.example.remove");
    // Removing a key that was never set still reports success.
    EXPECT_TRUE(d.remove("nothing"));
    d.setString("k", "v");
    EXPECT_TRUE(d.remove("k"));
    EXPECT_EQ(d.string("k"), std::nullopt);
    // Removing the last key leaves the domain file in place.
    EXPECT_TRUE(platform::Files::exists(Defaults::filePath("com.example.remove")));
}

TEST(Defaults, AnotherProcessWriteIsSeenByTheNextRead) {
    Defaults d("com.example.shared");
    d.setInteger("n", 1);
    ASSERT_EQ(d.integer("n"), 1);
    // The child writes through its own Defaults object. _exit ends it without running the parent's
    // test teardown.
    pid_t pid = fork();
    if (pid == 0) {
        Defaults child("com.example.shared");
        child.setInteger("n", 2);
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // The parent's object sees 2, so reads go back to the file rather than a copy held in memory.
    EXPECT_EQ(d.integer("n"), 2);
}

TEST(Defaults, FileIsOwnerOnlyJsonUnderPreferences) {
    Defaults d("com.example.mode");
    d.setBool("x", false);
    const auto path = Defaults::filePath("com.example.mode");
    EXPECT_NE(path.find("/Library/Preferences/com.example.mode.json"), std::string::npos);
    // The file is readable and writable by the owner only.
    EXPECT_EQ(platform::Files::mode(path), 0600u);
}

TEST(Defaults, UnreadableDomainIsCopiedAsideBeforeARewrite) {
    const auto path = Defaults::filePath("com.example.broken");
    platform::Files::makeDirs(platform::Paths::parent(path));
    ASSERT_TRUE(platform::Files::atomicWrite(path, "{not json"));
    Defaults d("com.example.broken");
    // An unparsable file reads as empty, not as an error.
    EXPECT_EQ(d.string("k"), std::nullopt);
    EXPECT_TRUE(d.setString("k", "v"));
    EXPECT_EQ(d.string("k"), "v");
    int aside = 0;
    for (auto& name : platform::Files::list(platform::Paths::parent(path)))
        if (name.find("com.example.broken.json.unreadable-") == 0) {
            ++aside;
            EXPECT_EQ(platform::Files::read(platform::Paths::join(platform::Paths::parent(path), name)), "{not json");
        }
    EXPECT_EQ(aside, 1);
}

// A domain file nested far deeper than any real one (another program wrote it) reads as unreadable:
// nothing from it, and a write copies it aside and starts afresh instead of crashing.
TEST(Defaults, DeeplyNestedDomainIsUnreadable) {
    const auto path = Defaults::filePath("com.example.deep");
    platform::Files::makeDirs(platform::Paths::parent(path));
    // 100000 nested arrays inside the type/value layout that the store uses for an array value.
    std::string deep = "{\"k\":{\"type\":\"array\",\"value\":";
    for (int i = 0; i < 100000; ++i) deep += "[";
    for (int i = 0; i < 100000; ++i) deep += "]";
    deep += "}}";
    ASSERT_TRUE(platform::Files::atomicWrite(path, deep));
    Defaults d("com.example.deep");
    EXPECT_EQ(d.array("k"), std::nullopt);
    EXPECT_EQ(Defaults::persistentDomain("com.example.deep"), std::nullopt);
    EXPECT_TRUE(d.setString("other", "v"));
    EXPECT_EQ(d.string("other"), "v");
    int aside = 0;
    for (auto& name : platform::Files::list(platform::Paths::parent(path)))
        aside += name.find("com.example.deep.json.unreadable-") == 0;
    EXPECT_EQ(aside, 1);
}

TEST(Defaults, SuiteNamesThatCannotBeDomains) {
    // Empty names, names that climb out of the directory, and the global domain name are all
    // refused.
    EXPECT_EQ(Defaults::suite(""), nullptr);
    EXPECT_EQ(Defaults::suite("../escape"), nullptr);
    EXPECT_EQ(Defaults::suite("NSGlobalDomain"), nullptr);
    EXPECT_NE(Defaults::suite("murmelo.selftest.x.1"), nullptr);
}

TEST(Defaults, PersistentDomainsAndListing) {
    EXPECT_EQ(Defaults::persistentDomain("app.other.domain"), std::nullopt);
    // Writes a whole domain at once, without a Defaults object.
    Defaults::setPersistentDomain("app.other.domain", {{"a", DefaultsValue::integer(3)}});
    auto dom = Defaults::persistentDomain("app.other.domain");
    ASSERT_TRUE(dom);
    EXPECT_EQ(dom->at("a").asInteger(), 3);
    bool listed = false;
    for (auto& f : Defaults::listDomains())
        if (f.name == "app.other.domain") listed = f.modified.has_value();
    EXPECT_TRUE(listed);
    Defaults::removePersistentDomain("app.other.domain");
    EXPECT_EQ(Defaults::persistentDomain("app.other.domain"), std::nullopt);
}

TEST(Defaults, ChangesAreAnnounced) {
    std::vector<std::string> keys;
    auto& nc = platform::NotificationCenter::defaultCenter();
    auto t = nc.addObserver(Defaults::changedNotification, [&](const platform::Notification& n) {
        // The notification's object is the domain name and userInfo["key"] is the changed key.
        // Both a set and a remove are announced.
        if (n.objectText() == "com.example.notes") keys.push_back(n.userInfo["key"].get<std::string>());
    });
    Defaults d("com.example.notes");
    d.setBool("orbShown", true);
    d.remove("orbShown");
    nc.removeObserver(t);
    EXPECT_EQ(keys, (std::vector<std::string>{"orbShown", "orbShown"}));
}

TEST(Defaults, FailedWriteLeavesTheOldValue) {
    Defaults d("com.example.fail");
    d.setString("k", "old");
    // Makes the rename step of the next write to this file fail with ENOSPC, so the set reports
    // false and the old file stays.
    platform::Files::injectFailure(Defaults::filePath("com.example.fail"), platform::Files::Op::rename, ENOSPC);
    EXPECT_FALSE(d.setString("k", "new"));
    EXPECT_EQ(d.string("k"), "old");
}
