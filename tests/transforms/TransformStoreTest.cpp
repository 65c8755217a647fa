// The transforms file: what each file loads as, the built-ins added after the file's own, the save
// round trip with sorted keys, the copy kept aside before an unreadable file is replaced, and key
// collisions.
#include "transforms/TransformStore.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace murmelo;
namespace Files = platform::Files;

namespace {

// Each test gets an emptied folder under the temporary directory. TearDown clears injected
// failures and removes the folder.
class TransformStoreTest : public testing::Test {
protected:
    void SetUp() override {
        folder = platform::Paths::join(platform::Paths::temporaryDirectory(), "transform-store-test");
        // Removing first keeps an aside copy from an earlier run out of aside().
        Files::removeTree(folder);
        Files::makeDirs(folder);
        path = platform::Paths::join(folder, "transforms.json");
    }
    void TearDown() override {
        Files::clearInjectedFailures();
        Files::removeTree(folder);
    }
    static std::vector<std::string> ids(const std::vector<Transform>& list) {
        std::vector<std::string> out;
        for (const auto& t : list) out.push_back(t.id);
        return out;
    }
    // Names in the folder that begin with "transforms.json.unreadable-". rfind from position 0 is
    // a prefix test.
    std::vector<std::string> aside() const {
        std::vector<std::string> out;
        for (const auto& n : Files::list(folder))
            if (n.rfind("transforms.json.unreadable-", 0) == 0) out.push_back(n);
        return out;
    }
    std::string folder, path;
};

// The same order as Transform::builtIns, which TransformBuiltIns checks.
const std::vector<std::string> builtInIds = {"polish", "prompt-engineer", "bullets", "slack", "email", "professional",
                                             "strip-the-ai", "my-voice"};

}  // namespace

TEST_F(TransformStoreTest, WhatEachFileLoadsAs) {
    EXPECT_EQ(TransformStore::url(), platform::Paths::join(platform::Paths::home(), ".murmelo/transforms.json"));
    auto withBoss = builtInIds;
    withBoss.insert(withBoss.begin(), "custom");
    // An edited polish replaces the built-in at index 0 instead of being added in front, so the id
    // order is unchanged.
    auto editedFirst = builtInIds;
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::vector<std::string> ids;
    };
    // Any file that does not read as a list of valid transforms loads as the built-ins alone. A
    // file's own entries go first, duplicates included.
    const Case cases[] = {
        {"no file", std::nullopt, builtInIds},
        {"empty array", "[]", builtInIds},
        {"an edited polish keeps its place", R"([{"id":"polish","name":"Mine","kind":"rules","rules":{"concise":true}}])", editedFirst},
        {"a legacy transform, then every built-in", R"([{"id":"custom","name":"Boss Mode","template":"Make it assertive."}])",
         withBoss},
        {"a bad kind", R"([{"id":"custom","name":"B","kind":"shape"}])", builtInIds},
        {"no name", R"([{"id":"custom"}])", builtInIds},
        {"not JSON", "{{{", builtInIds},
        {"not an array", R"({"id":"custom","name":"B"})", builtInIds},
        {"duplicate ids are all kept", R"([{"id":"x","name":"1"},{"id":"x","name":"2"}])",
         [] {
             auto v = builtInIds;
             v.insert(v.begin(), {"x", "x"});
             return v;
         }()},
    };
    for (const auto& c : cases) {
        // Each case starts without a file, so "no file" really has none.
        Files::remove(path);
        if (c.text) {
            ASSERT_TRUE(Files::atomicWrite(path, *c.text));
        }
        EXPECT_EQ(ids(TransformStore::load(path)), c.ids) << c.name;
        // Loading never writes: the text is unchanged, and a missing file stays missing.
        EXPECT_EQ(Files::read(path), c.text) << c.name << ": loading changes nothing";
    }
    ASSERT_TRUE(Files::atomicWrite(path, R"([{"id":"polish","name":"Mine","kind":"rules","rules":{"concise":true}}])"));
    const auto loaded = TransformStore::load(path);
    EXPECT_EQ(loaded[0].name, "Mine");
    // Same id as the built-in, but the file's version is what loads.
    EXPECT_NE(loaded[0], Transform::polish());
}

TEST_F(TransformStoreTest, SavedListsComeBackEqualWithSortedKeys) {
    auto list = Transform::builtIns();
    list[2].shortcutKey = "3";
    // A legacy-shaped prompt transform with shortcut key "4", appended after the built-ins.
    list.push_back({"custom", "Boss Mode", "", "4", Transform::Kind::prompt, {}, "Make it assertive.", "", "", false});
    TransformStore::save(list, path);
    EXPECT_EQ(TransformStore::load(path), list);
    const std::string text = Files::read(path).value_or("");
    // Alphabetical key order. Each key is searched from the previous hit, so it must come later in
    // the text.
    const char* order[] = {"\"blurb\"", "\"builtIn\"", "\"exampleAfter\"", "\"exampleBefore\"", "\"id\"", "\"kind\"",
                           "\"name\"", "\"rules\"", "\"shortcutKey\"", "\"template\""};
    size_t at = 0;
    for (const char* key : order) {
        const size_t next = text.find(key, at);
        ASSERT_NE(next, std::string::npos) << key;
        at = next;
    }
    // Array elements indented by two spaces.
    EXPECT_NE(text.find("\n  {"), std::string::npos) << "pretty-printed";
    EXPECT_LT(text.find("\"clarity\""), text.find("\"concise\"")) << "rule ids sorted too";
}

TEST_F(TransformStoreTest, AnUnreadableFileIsCopiedAsideBeforeASave) {
    // This entry has no name, which TransformModel's JSON table shows does not read.
    ASSERT_TRUE(Files::atomicWrite(path, "[{\"id\":\"mine\"}]"));
    TransformStore::save(Transform::builtIns(), path);
    ASSERT_EQ(aside().size(), 1u);
    EXPECT_EQ(Files::read(platform::Paths::join(folder, aside()[0])), "[{\"id\":\"mine\"}]");
    // The save replaced the unreadable file with the built-ins.
    EXPECT_EQ(TransformStore::load(path), Transform::builtIns());
    TransformStore::save(Transform::builtIns(), path);
    // The second save found a readable file and made no new copy.
    EXPECT_EQ(aside().size(), 1u) << "a readable file is simply replaced";
    // When the copy cannot be made, nothing is written.
    ASSERT_TRUE(Files::atomicWrite(path, "garbage"));
    // Opening the aside copy is made to fail with EACCES.
    Files::injectFailure(path + ".unreadable-", Files::Op::open, EACCES, 1);
    TransformStore::save(Transform::builtIns(), path);
    // Without the copy, save left the unreadable text in place.
    EXPECT_EQ(Files::read(path), "garbage");
}

TEST_F(TransformStoreTest, KeyCollisions) {
    auto one = [](const std::string& id, const std::string& key) {
        return Transform{id, id, "", key, Transform::Kind::prompt, {}, "x", "", "", false};
    };
    EXPECT_EQ(TransformStore::collisions({one("a", "1"), one("b", "1")}), std::set<std::string>{"1"});
    EXPECT_TRUE(TransformStore::collisions({one("a", ""), one("b", "")}).empty());
    EXPECT_TRUE(TransformStore::collisions(Transform::builtIns()).empty());
    // Keys are compared as written: "1" and " 1" do not collide.
    EXPECT_TRUE(TransformStore::collisions({one("a", "1"), one("b", " 1")}).empty());
    // Three transforms sharing "2" report it once, and "3" is used only once.
    EXPECT_EQ(TransformStore::collisions({one("a", "2"), one("b", "2"), one("c", "2"), one("d", "3")}),
              std::set<std::string>{"2"});
}
