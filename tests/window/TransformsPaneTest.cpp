// The Transforms pane over a real store: what each action selects, saves and counts (the file and
// the hot-key stand-in both looked at), the new transform's key and id, reset and delete with one
// save each, the editor's writes, the warnings, the faces, and renders read by relations.
#include "tests/window/WindowFixture.h"

#include "core/Brand.h"
#include "platform/HotKeys.h"
#include "platform/Paths.h"
#include "platform/Symbols.h"
#include "polishsettings/CardText.h"
#include "speech/NameCheck.h"
#include "tests/support/StatCount.h"
#include "transforms/TransformHotkeys.h"
#include "transforms/TransformStore.h"
#include "window/MurmeloStore.h"
#include "window/TransformsPane.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>

#include <regex>

namespace murmelo::test {
namespace {

namespace HK = platform::HotKeys;

// Builds a person's own prompt transform with the given id, shortcut key and prompt text, named
// "Own " plus the id. The last field is false, so it is not built-in. Passing an empty prompt
// gives a transform that later tests expect to be blocked.
Transform own(const std::string& id, const std::string& key, const std::string& prompt = "Do it.") {
    return {id, "Own " + id, "", key, Transform::Kind::prompt, {}, prompt, "", "", false};
}

class TransformsPaneTest : public WindowTest {
protected:
    // Each test starts with an empty scripted hot-key registry and with signedOutFixture off, so
    // state left by an earlier test cannot leak in.
    void SetUp() override {
        WindowTest::SetUp();
        HK::Script::reset();
        TransformsPaneState::signedOutFixture = false;
    }
    void TearDown() override {
        TransformsPaneState::signedOutFixture = false;
        // Unregisters every transform hot key before the script is reset, so the next test sees no
        // registrations left over from this one.
        TransformHotkeys::shared().unregisterAll();
        HK::Script::reset();
        WindowTest::TearDown();
    }
    // Writes the list to the transforms file and puts the same list into a fresh store. Tests that
    // check whether an action saves must remove the file after this call, because this call has
    // already written it.
    static std::shared_ptr<MurmeloStore> storeWith(const std::vector<Transform>& list) {
        TransformStore::save(list);
        auto store = MurmeloStore::make();
        store->transforms.set(list);  // exactly this list, without the built-ins a load adds
        return store;
    }
    static TransformsPaneState stateOver(MurmeloStore& s) {
        // The state reaches the store only through these three callbacks (read, modify, save).
        // They capture the store by reference, so the store must outlive the returned state.
        return TransformsPaneState(TransformList{[&s]() -> const std::vector<Transform>& { return s.transforms(); },
                                                 [&s](const auto& edit) { s.transforms.modify(edit); },
                                                 [&s] { s.saveTransforms(); }});
    }
    // Returns nullopt when the file is absent. After removing the file, a test uses has_value() to
    // tell whether an action saved.
    static std::optional<std::string> fileText() { return platform::Files::read(TransformStore::url()); }
    static void tavelin(const std::string& json) {
        // Creates the parent folder first, then writes the JSON to the bindings file at
        // tavelinBindingsURL(). An ASSERT failure inside this void helper ends only the helper,
        // not the calling test.
        const std::string path = TransformHotkeys::tavelinBindingsURL();
        platform::Files::makeDirs(platform::Paths::parent(path));
        ASSERT_TRUE(platform::Files::atomicWrite(path, json));
    }
    // The key codes the stand-in holds for us now, sorted.
    static std::vector<uint32_t> registeredCodes() {
        std::vector<uint32_t> out;
        // Only key codes are kept, so two registrations of the same digit would show up as a
        // repeated code.
        for (const auto& r : HK::Script::registrations()) out.push_back(r.keyCode);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Dereferences keyCode's optional without checking, so pass only keys it maps, such as the
    // digits used in these tests.
    static uint32_t code(const char* key) { return *TransformHotkeys::keyCode(key); }
    static std::vector<QWidget*> shown(QWidget& root, const char* name) {
        std::vector<QWidget*> out;
        // isVisibleTo(&root) drops hidden widgets and those under hidden parents, even when root
        // itself has never been shown.
        for (QWidget* w : root.findChildren<QWidget*>(name))
            if (w->isVisibleTo(&root)) out.push_back(w);
        return out;
    }
};

// A list in memory whose saves are counted, for the actions that must save exactly once.
struct CountedList {
    std::vector<Transform> list;
    // changes counts calls to the modify callback and saves counts calls to the save callback.
    // This lets a test check that one action both edits and saves exactly once.
    int saves = 0, changes = 0;
    // The callbacks capture this, so the CountedList must stay at the same address while a state
    // built from access() is in use. Assigning a new value to the same variable keeps it usable.
    TransformList access() {
        return {[this]() -> const std::vector<Transform>& { return list; },
                [this](const std::function<void(std::vector<Transform>&)>& edit) {
                    edit(list);
                    ++changes;
                },
                [this] { ++saves; }};
    }
};

TEST_F(TransformsPaneTest, EachActionSelectsSavesAndCountsAsTheStateTableSays) {
    struct Case {
        const char* name;
        std::function<void(TransformsPaneState&, MurmeloStore&)> act;
        std::function<std::string(const MurmeloStore&)> selected;
        bool saved;
        int64_t edited;
    };
    // After a delete, the selection moves to the first transform left, which in this list is
    // custom-A.
    const auto firstId = [](const MurmeloStore& s) { return s.transforms().front().id; };
    const std::vector<Case> cases = {
        {"nothing done: the pane starts on Polish", [](auto&, auto&) {}, [](auto&) { return std::string("polish"); },
         false, 0},
        {"a card's click", [](auto& st, auto&) { st.select("custom-B"); }, [](auto&) { return std::string("custom-B"); },
         false, 0},
        {"create", [](auto& st, auto&) { st.createNew(); }, [](auto& s) { return s.transforms().back().id; }, true, 1},
        {"reset", [](auto& st, auto&) { st.resetToDefaults(); }, [](auto&) { return std::string("polish"); }, true, 0},
        {"a name edited", [](auto& st, auto& s) { st.write(s.transforms()[1], &Transform::name, std::string("Z")); },
         [](auto&) { return std::string("polish"); }, true, 1},
        {"delete of the shown own transform",
         [](auto& st, auto& s) {
             st.select("custom-B");
             // Index 2 is custom-B, the transform just selected, so the deleted transform is the
             // one being shown.
             st.remove(s.transforms()[2]);
         },
         firstId, true, 0},
        {"an outside reload", [](auto&, auto& s) { s.transforms.set({own("custom-B", "")}); },
         [](auto&) { return std::string("polish"); }, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = storeWith({own("custom-A", "1"), Transform::polish(), own("custom-B", "2")});
        // Removes the file that storeWith wrote, so that afterwards fileText() reflects only what
        // the action itself saved.
        platform::Files::remove(TransformStore::url());
        auto state = stateOver(*store);
        // statCount is read before and after and the two are compared, because the counter keeps
        // its value across cases.
        const int64_t before = statCount("transform.edited");
        c.act(state, *store);
        EXPECT_EQ(state.selected, c.selected(*store));
        EXPECT_EQ(fileText().has_value(), c.saved);
        if (c.saved) {
            auto expected = store->transforms();
            for (const auto& b : Transform::builtIns())  // a load adds the built-ins the file lacks
                if (std::none_of(expected.begin(), expected.end(), [&](auto& t) { return t.id == b.id; }))
                    expected.push_back(b);
            EXPECT_EQ(TransformStore::load(), expected);
        }
        EXPECT_EQ(statCount("transform.edited") - before, c.edited);
    }
}

// current() falls back to the first transform when the selected id is missing. The selected string
// itself is left unchanged.
TEST_F(TransformsPaneTest, TheShownTransformFallsBackToTheFirstWhenThePickedOneIsGone) {
    auto store = storeWith({own("custom-A", ""), own("custom-B", "")});
    auto state = stateOver(*store);
    EXPECT_EQ(state.current()->id, "custom-A") << "no Polish in the list";
    state.select("custom-B");
    // The list is replaced directly on the store, not through the state. custom-B is no longer in
    // it, so the shown transform becomes the new first entry, custom-C.
    store->transforms.set({own("custom-C", ""), own("custom-A", "")});
    EXPECT_EQ(state.current()->id, "custom-C");
    EXPECT_TRUE(state.isHighlighted(store->transforms()[0]));
    EXPECT_FALSE(state.isHighlighted(store->transforms()[1]));
    EXPECT_EQ(state.selected, "custom-B") << "kept until the person picks again";
    // With an empty list there is nothing to fall back to, so current() is empty.
    store->transforms.set({});
    EXPECT_FALSE(state.current().has_value());
}

TEST_F(TransformsPaneTest, ANewTransformTakesTheFirstFreeKeyAndAFreshBlockedPrompt) {
    struct Case {
        const char* name;
        std::vector<std::string> taken;
        std::string key;
    };
    // The "2", "1" order shows that the free key is the lowest unused digit, not the next one
    // after the list's order. With all nine digits taken, the new key is empty.
    const std::vector<Case> cases = {
        {"nothing taken", {}, "1"},
        {"1 and 2 taken", {"2", "1"}, "3"},
        {"a gap", {"1", "3"}, "2"},
        {"all nine taken", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, ""},
    };
    // A new id is "custom-" followed by exactly eight uppercase hexadecimal digits.
    const std::regex idForm("custom-[0-9A-F]{8}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountedList l;
        // Each taken key goes to a filler transform t0, t1 and so on, so only the keys matter for
        // the search.
        for (size_t i = 0; i < c.taken.size(); ++i) l.list.push_back(own("t" + std::to_string(i), c.taken[i]));
        TransformsPaneState state(l.access());
        const std::string id = state.createNew();
        ASSERT_EQ(l.list.size(), c.taken.size() + 1);
        const Transform& made = l.list.back();
        EXPECT_EQ(made.id, id);
        EXPECT_TRUE(std::regex_match(id, idForm)) << id;
        EXPECT_EQ(made.name, "My transform");
        EXPECT_EQ(made.shortcutKey, c.key);
        EXPECT_EQ(made.kind, Transform::Kind::prompt);
        EXPECT_FALSE(made.builtIn);
        EXPECT_TRUE(made.template_.empty() && made.blurb.empty() && made.rules.empty() && made.exampleBefore.empty());
        // The new transform has an empty prompt, so it is not runnable until the person writes
        // one.
        EXPECT_FALSE(made.isRunnable());
        EXPECT_EQ(state.selected, id);
        EXPECT_EQ(l.saves, 1);
    }
    CountedList l;
    TransformsPaneState state(l.access());
    // Two creates in a row give different ids and the same default name. The second takes key 2
    // because the first already holds key 1, and the selection follows the newer one.
    const std::string a = state.createNew(), b = state.createNew();
    EXPECT_NE(a, b);
    EXPECT_EQ(l.list[0].name, l.list[1].name);
    EXPECT_EQ(l.list[0].shortcutKey, "1");
    EXPECT_EQ(l.list[1].shortcutKey, "2");
    EXPECT_EQ(state.selected, b);
}

TEST_F(TransformsPaneTest, ResetAndDeleteEachSaveOnceAndPickAsTold) {
    CountedList l;
    // Polish is renamed and given key 4, so the reset has to restore its built-in name and key as
    // well as dropping both custom transforms.
    Transform renamed = Transform::polish();
    renamed.name = "Mine now";
    renamed.shortcutKey = "4";
    l.list = {own("custom-A", "1"), renamed, own("custom-B", "2")};
    TransformsPaneState state(l.access());
    state.select("custom-B");
    const int64_t before = statCount("transform.edited");
    state.resetToDefaults();
    EXPECT_EQ(l.list, Transform::builtIns());
    EXPECT_EQ(state.selected, "polish");
    EXPECT_EQ(l.saves, 1);
    // The reset replaces the list with one modify call and one save.
    EXPECT_EQ(l.changes, 1);

    // Duplicated ids go together; the first left is picked.
    l = CountedList{};
    // The second custom-A has key 3, not 1. Both entries are removed anyway, which shows that
    // removal matches on id alone.
    l.list = {own("custom-A", "1"), Transform::bullets(), own("custom-A", "3"), Transform::email()};
    TransformsPaneState second(l.access());
    second.remove(own("custom-A", "1"));
    EXPECT_EQ(l.list, (std::vector<Transform>{Transform::bullets(), Transform::email()}));
    EXPECT_EQ(second.selected, "bullets");
    EXPECT_EQ(l.saves, 1);
    EXPECT_EQ(l.changes, 1);
    // The last one gone: Polish is picked though no transform has that id.
    l.list = {own("custom-Z", "")};
    second.remove(own("custom-Z", ""));
    EXPECT_TRUE(l.list.empty());
    EXPECT_EQ(second.selected, "polish");
    // before was read ahead of the reset, so this compares the count across the reset and both
    // deletes together.
    EXPECT_EQ(statCount("transform.edited"), before) << "reset and delete count nothing";
}

TEST_F(TransformsPaneTest, TheKeyPickerWritesOnlyAChangeAndEverySaveReachesTheFileAndTheKeys) {
    // The chord alt+5 makes 5 one of the digits returned by tavelinOwnedDigits(), which the key-5
    // write below relies on.
    tavelin(R"({"combinations":[{"chord":"alt+5"}]})");
    auto store = storeWith({own("custom-A", "1"), own("custom-B", "2")});
    auto state = stateOver(*store);
    const Transform a = store->transforms()[0];

    const auto options = TransformsPaneState::keyOptions();
    // Ten options: "None" with an empty value, then the digits 1 to 9, each labelled and valued as
    // itself.
    ASSERT_EQ(options.size(), 10u);
    EXPECT_EQ(options.front(), (std::pair<std::string, std::string>{"None", ""}));
    EXPECT_EQ(options.back(), (std::pair<std::string, std::string>{"9", "9"}));

    platform::Files::remove(TransformStore::url());
    int64_t edited = statCount("transform.edited");
    // Writing the value the transform already has returns false, does not save (the file stays
    // absent) and is not counted.
    EXPECT_FALSE(state.write(a, &Transform::shortcutKey, std::string("1"))) << "the key it already has";
    EXPECT_FALSE(fileText().has_value());
    EXPECT_EQ(statCount("transform.edited"), edited);

    EXPECT_TRUE(state.write(a, &Transform::shortcutKey, std::string("4")));
    EXPECT_EQ(TransformStore::load()[0].shortcutKey, "4");
    // After the write, only custom-B's key 2 and custom-A's new key 4 are registered. The old key
    // 1 has been released.
    EXPECT_EQ(registeredCodes(), (std::vector<uint32_t>{code("2"), code("4")})) << "registered at once";
    EXPECT_EQ(statCount("transform.edited"), ++edited);

    // Key 5 is written to the file but dropped from the registrations, leaving only custom-B's key
    // 2.
    EXPECT_TRUE(state.write(a, &Transform::shortcutKey, std::string("5")));
    EXPECT_EQ(TransformStore::load()[0].shortcutKey, "5") << "stored though Tavelin keeps it";
    EXPECT_EQ(registeredCodes(), (std::vector<uint32_t>{code("2")})) << "Tavelin's digit is never registered";

    // Now both transforms hold 2, so the collision warning names ⌥2.
    EXPECT_TRUE(state.write(a, &Transform::shortcutKey, std::string("2")));
    EXPECT_EQ(TransformsPaneState::collisionWarning(store->transforms()),
              "Two transforms share ⌥2. Only one of them will fire. Give the other a different key.");

    EXPECT_TRUE(state.write(a, &Transform::shortcutKey, std::string("")));
    EXPECT_EQ(TransformStore::load()[0].shortcutKey, "") << "None stores the empty text";
    EXPECT_EQ(state.read(a, &Transform::shortcutKey), "");

    // A transform gone from the list: reads give its old value, writes change nothing.
    const Transform gone = own("custom-gone", "7");
    EXPECT_EQ(state.read(gone, &Transform::shortcutKey), "7");
    platform::Files::remove(TransformStore::url());
    EXPECT_FALSE(state.write(gone, &Transform::name, std::string("X")));
    EXPECT_FALSE(fileText().has_value());
}

TEST_F(TransformsPaneTest, ARuleSwitchAddsItsEntryAndLeavesUnknownRulesAlone) {
    // The rules map holds one known entry, "concise", and one entry, "from-elsewhere", that the
    // setRule calls below never touch.
    Transform tidy{"tidy", "Tidy", "", "", Transform::Kind::rules, {{"concise", true}, {"from-elsewhere", true}}, "",
                   "", "", false};
    auto store = storeWith({tidy});
    auto state = stateOver(*store);
    EXPECT_TRUE(state.ruleOn(tidy, "concise"));
    EXPECT_FALSE(state.ruleOn(tidy, "clarity")) << "a missing entry reads as off";
    const int64_t edited = statCount("transform.edited");
    // Turning on an absent rule adds its entry and keeps every other entry, the unknown one
    // included.
    EXPECT_TRUE(state.setRule(tidy, "clarity", true));
    const auto saved = TransformStore::load()[0].rules;
    EXPECT_EQ(saved, (std::map<std::string, bool>{{"clarity", true}, {"concise", true}, {"from-elsewhere", true}}));
    state.setRule(tidy, "concise", false);
    state.setRule(tidy, "clarity", false);
    // With concise and clarity off, only from-elsewhere is still true in the map. The stored
    // transform is still not runnable, and the write is not refused.
    EXPECT_FALSE(TransformStore::load()[0].isRunnable()) << "every rule off is stored as it is";
    // Three setRule calls, each counted once.
    EXPECT_EQ(statCount("transform.edited"), edited + 3);
    // A transform that is not in the list cannot be switched, and its rules read as off.
    EXPECT_FALSE(state.setRule(own("gone", ""), "clarity", true));
    EXPECT_FALSE(state.ruleOn(own("gone", ""), "concise"));
}

TEST_F(TransformsPaneTest, EachKindGetsItsEditorGroup) {
    using G = TransformsPaneState::EditorGroup;
    Transform rulesOther = Transform::polish();
    // A copy of Polish with only its id changed lands in a different group, so the choice depends
    // on the id and not only on the kind.
    rulesOther.id = "tidy";
    const std::vector<std::pair<Transform, G>> cases = {{Transform::polish(), G::polishExplanation},
                                                        {rulesOther, G::ruleSwitches},
                                                        {Transform::promptEngineer(), G::outputShape},
                                                        {own("x", ""), G::prompt}};
    for (const auto& [t, group] : cases) EXPECT_EQ(TransformsPaneState::editorGroup(t), group) << t.id;
}

TEST_F(TransformsPaneTest, TheWarningsNameTheirKeysInOrderCollisionFirst) {
    // Keys 5 and 2 each appear twice, 7 once, and two transforms have no key. The two empty keys
    // must not count as a collision.
    const std::vector<Transform> list = {own("a", "5"), own("b", "2"), own("c", "5"), own("d", "2"), own("e", "7"),
                                         own("f", ""), own("g", "")};
    // Owned digits 7, 3 and 2. Both warnings list their keys in ascending order, 2 before 5 even
    // though 5 comes first in the list. The owned-key warning names only digits some transform
    // uses, so 3 is left out.
    EXPECT_EQ(TransformsPaneState::warnings(list, {"7", "3", "2"}),
              (std::vector<std::string>{
                  "Two transforms share ⌥2, ⌥5. Only one of them will fire. Give the other a different key.",
                  "Tavelin uses ⌥2, ⌥7, so those keys stay with Tavelin. Pick another number for that transform."}));
    EXPECT_TRUE(TransformsPaneState::warnings({own("a", "1"), own("b", "")}, {"3"}).empty())
        << "a digit of Tavelin's that no transform uses, and an empty key, warn of nothing";
    // Tavelin's file unreadable: no digits, so no warning.
    tavelin("not json at all {");
    // An unreadable bindings file yields no owned digits, not an error.
    EXPECT_TRUE(TransformHotkeys::tavelinOwnedDigits().empty());
    // tavelinWarning gives a value that tests false here, because no digit is owned.
    EXPECT_FALSE(TransformsPaneState::tavelinWarning({own("a", "1")}, TransformHotkeys::tavelinOwnedDigits()));
}

TEST_F(TransformsPaneTest, TheFacesAreTheInstalledBannerAppsWithIcons) {
    const AppIcon icon{true, ""};
    // Every app gets the same icon, so in this lookup only the installed predicate decides which
    // faces appear.
    const auto withIcon = [&](const std::string&) { return std::optional<AppIcon>(icon); };
    const auto ids = [](const std::vector<TransformsPaneState::Face>& faces) {
        std::vector<std::string> out;
        for (const auto& f : faces) out.push_back(f.bundleID);
        return out;
    };
    // When every app is installed and has an icon, the faces are exactly bannerApps(), in the same
    // order.
    EXPECT_EQ(ids(TransformsPaneState::faces([](auto&) { return true; }, withIcon)), TransformsPaneState::bannerApps());
    EXPECT_TRUE(TransformsPaneState::faces([](auto&) { return false; }, withIcon).empty());
    // One app is dropped as not installed and another for having no icon. The three left keep
    // their banner order.
    const auto someIcons = TransformsPaneState::faces(
        [](const std::string& id) { return id != "com.apple.mail"; },
        [&](const std::string& id) { return id == "com.tinyspeck.slackmacgap" ? std::nullopt : std::optional(icon); });
    EXPECT_EQ(ids(someIcons), (std::vector<std::string>{"com.anthropic.claudefordesktop", "com.openai.chat",
                                                       "com.apple.Notes"}));
    // The stand-in Mac has Mail and Notes; an installed app's name is its help tag.
    platform::InstalledApps::install("com.tinyspeck.slackmacgap", "Slack");
    // Past any "not installed" answer an earlier test of this process left in the shared lookup cache.
    platform::Clock::advance(3600);
    // With no arguments, faces() uses the platform's installed-app and icon lookups. Slack was
    // installed just above, and the other two are listed as present.
    const auto real = TransformsPaneState::faces();
    EXPECT_EQ(ids(real), (std::vector<std::string>{"com.tinyspeck.slackmacgap", "com.apple.mail", "com.apple.Notes"}));
    // The face's name comes from the name given when the app was installed.
    EXPECT_EQ(real[0].name, "Slack");
}

TEST_F(TransformsPaneTest, TheSignedOutFixtureUnlinksAndShowsTheCloudKeyNote) {
    NameCheck::setAccountSource([] { return std::optional<std::string>("token"); });
    // An account source that returns a token links the seats while signedOutFixture is off.
    EXPECT_TRUE(TransformsPaneState::seatsLinked());
    TransformsPaneState::signedOutFixture = true;
    // signedOutFixture set to true unlinks the seats even though the token is still returned.
    EXPECT_FALSE(TransformsPaneState::seatsLinked());
    EXPECT_EQ(TransformsPaneState::cloudKeyNote(), "Needs a cloud key (Polish comes with your Norvane sign-in)");
    TransformsPaneState::signedOutFixture = false;
    NameCheck::setAccountSource([] { return std::optional<std::string>(); });
    // With the fixture off and no token, the seats are not linked either.
    EXPECT_FALSE(TransformsPaneState::seatsLinked());
}

// ---- the view ----

TEST_F(TransformsPaneTest, TheSignedOutRenderShowsTheNoteEightUnsetCardsAndPolish) {
    // The store holds every built-in, which this test expects to be eight cards with none having a
    // key set.
    auto store = storeWith(Transform::builtIns());
    NameCheck::setAccountSource([] { return std::optional<std::string>("token"); });
    TransformsPaneState::signedOutFixture = true;
    {
        // The second argument picks the colour scheme. false is the light look, matching the dark
        // flag passed to render below.
        TransformsPane pane(store, false);
        QWidget& c = *pane.content();
        // Lays out the content at width 820 before any geometry or visibility is read.
        CardText::fit(c, 820);
        EXPECT_EQ(shown(c, "cloudKeyNote").size(), 1u);
        const auto cards = shown(c, "listCard");
        ASSERT_EQ(cards.size(), 8u);
        for (size_t i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(shown(*cards[i], "notSet").size(), 1u) << i;
            // Only card 0 is highlighted, because it holds the default selection, polish.
            EXPECT_EQ(cards[i]->property("highlighted").toBool(), i == 0) << i;
        }
        EXPECT_EQ(shown(c, "createCard").size(), 1u);
        EXPECT_EQ(c.findChild<QWidget*>("explanationName")->property("fullText").toString(), "Polish");
        EXPECT_EQ(shown(c, "polishExplanation").size(), 1u);
        EXPECT_EQ(shown(c, "signInNote").size(), 1u) << "not linked in the signed-out look";
        EXPECT_TRUE(shown(c, "deleteTransform").empty()) << "a built-in cannot be deleted";
        EXPECT_EQ(shown(c, "savedNote").size(), 1u);
        // Cards of one row sit side by side, none overlapping.
        for (size_t i = 0; i + 1 < cards.size(); ++i)
            EXPECT_FALSE(cards[i]->geometry().intersects(cards[i + 1]->geometry())) << i;
    }
    // The fixture is turned off while the token source is still set, so the pane built next should
    // be linked.
    TransformsPaneState::signedOutFixture = false;
    {
        TransformsPane pane(store, false);
        CardText::fit(*pane.content(), 820);
        EXPECT_TRUE(shown(*pane.content(), "signInNote").empty()) << "linked once the fixture is off";
    }
    // Clears the account source so later tests start signed out.
    NameCheck::setAccountSource([] { return std::optional<std::string>(); });

    // The renders: the ground of each scheme, and the highlighted card's fill against a plain one.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The render is expected to leave signedOutFixture off, as the next line checks. The pane
        // below turns the fixture on by hand while it is built, so that its layout matches the
        // render's.
        const QImage img = TransformsPane::render(store, dark, true);
        EXPECT_FALSE(TransformsPaneState::signedOutFixture) << "put back after the render";
        ASSERT_GT(img.width(), 1000);
        // The image is drawn at twice the widget scale, so widget points are doubled before
        // reading pixels.
        EXPECT_EQ(img.devicePixelRatio(), 2);
        // The bottom-left corner, 4 pixels in, must be this scheme's ground colour and not the
        // other scheme's.
        EXPECT_EQ(img.pixelColor(4, img.height() - 4).rgb(), CardText::ink(Brand::ground(dark)).rgb());
        EXPECT_NE(img.pixelColor(4, img.height() - 4).rgb(), CardText::ink(Brand::ground(!dark)).rgb());
        TransformsPaneState::signedOutFixture = true;
        TransformsPane pane(store, dark);
        CardText::fit(*pane.content(), 820);
        TransformsPaneState::signedOutFixture = false;
        const auto cards = shown(*pane.content(), "listCard");
        const auto inside = [&](QWidget* card) {
            // Samples a point 6 points in from a card's bottom-right corner, mapped into content
            // coordinates and then doubled. This assumes the content's origin is the image's
            // origin.
            return img.pixelColor(card->mapTo(pane.content(), QPoint(card->width() - 6, card->height() - 6)) * 2).rgb();
        };
        EXPECT_NE(inside(cards[0]), inside(cards[1])) << "the first card is filled";
        EXPECT_EQ(inside(cards[1]), CardText::ink(Brand::ground(dark)).rgb()) << "the others are not";
    }
}

TEST_F(TransformsPaneTest, BothWarningsShowCollisionFirstAndEverySymbolIsOneTheSetDraws) {
    // Key 2 is owned by the bindings, so the two transforms on 2 trigger both warnings at once.
    tavelin(R"({"combinations":[{"chord":"alt+2"}]})");
    // custom-A has no prompt. custom-A and custom-B share key 2, and custom-C and custom-D share
    // key 5.
    auto store = storeWith({own("custom-A", "2", ""), own("custom-B", "2"), own("custom-C", "5"), own("custom-D", "5")});
    // Clears the symbol log, so unknownNames() covers only what this pane and its render draw.
    platform::Symbols::resetLog();
    TransformsPane pane(store, false);
    QWidget& c = *pane.content();
    CardText::fit(c, 820);
    const auto collision = shown(c, "collisionWarning"), tavelinLine = shown(c, "tavelinWarning");
    ASSERT_EQ(collision.size(), 1u);
    ASSERT_EQ(tavelinLine.size(), 1u);
    EXPECT_LT(collision[0]->y(), tavelinLine[0]->y()) << "the collision warning comes first";
    EXPECT_EQ(collision[0]->findChild<QLabel*>("text")->text().toStdString(),
              "Two transforms share ⌥2, ⌥5. Only one of them will fire. Give the other a different key.");
    EXPECT_EQ(tavelinLine[0]->findChild<QLabel*>("text")->text().toStdString(),
              "Tavelin uses ⌥2, so those keys stay with Tavelin. Pick another number for that transform.");
    const auto marks = shown(c, "blockedMark");
    ASSERT_EQ(marks.size(), 1u) << "only the transform with no prompt";
    // The tooltip must equal the blocked reason of any own transform with an empty prompt.
    EXPECT_EQ(marks[0]->toolTip().toStdString(), *own("x", "", "").blockedReason());
    TransformsPane::render(store, false, true);
    // The streamed message is built only when the check fails. In that case the list is not empty,
    // so front() is safe to call.
    EXPECT_TRUE(platform::Symbols::unknownNames().empty()) << platform::Symbols::unknownNames().front();
}

TEST_F(TransformsPaneTest, ALongBlurbIsCutOnItsCardAndWholeInTheExplanation) {
    Transform wordy = own("custom-W", "3");
    // The blurb is 60 w's, a space, 400 x's, a newline, then "last line", which is far more than
    // three lines at card width.
    wordy.blurb = std::string(60, 'w') + " " + std::string(400, 'x') + "\nlast line";
    // The name has its own line break and a 500-character run with no spaces, so it has to wrap or
    // break inside the card.
    wordy.name = "A name\nwith a break " + std::string(500, 'n');
    auto store = storeWith({wordy, own("custom-E", "")});
    TransformsPane pane(store, false);
    pane.pick("custom-W");
    QWidget& c = *pane.content();
    CardText::fit(c, 820);
    auto* blurb = shown(*shown(c, "listCard")[0], "cardBlurb").at(0);
    const int line = QFontMetrics(blurb->font()).lineSpacing();
    // The card's blurb is cut to exactly three lines of its own font.
    EXPECT_EQ(blurb->height(), 3 * line) << "three lines at most on the card";
    auto* whole = c.findChild<QWidget*>("explanationBlurb");
    EXPECT_EQ(whole->property("fullText").toString().toStdString(), wordy.blurb);
    EXPECT_GT(whole->height(), 3 * line) << "the explanation shows it whole";
    // The long name wraps inside its card and pushes nothing over the next card.
    const auto cards = shown(c, "listCard");
    ASSERT_EQ(cards.size(), 2u);
    auto* name = shown(*cards[0], "cardName").at(0);
    // The name's geometry is in card-local coordinates, so it is checked against the card's rect()
    // and not its geometry().
    EXPECT_TRUE(cards[0]->rect().contains(name->geometry()));
    EXPECT_FALSE(cards[0]->geometry().intersects(cards[1]->geometry()));
    // The explanation's key row and the no-example text.
    EXPECT_EQ(c.findChild<QLabel*>("keyNote")->text(), "to use");
    EXPECT_EQ(shown(c, "noExample").size(), 1u);
    pane.pick("custom-E");
    CardText::fit(c, 820);
    EXPECT_EQ(c.findChild<QLabel*>("keyNote")->text(), "no key yet");
    // custom-E's blurb is empty, so the explanation shows the default text.
    EXPECT_EQ(c.findChild<QWidget*>("explanationBlurb")->property("fullText").toString(), "No description yet.");
}

TEST_F(TransformsPaneTest, TheExampleShowsTheAfterTextOnlyWhenThereIsOne) {
    Transform before = own("custom-B", "");
    before.exampleBefore = "um so yes";
    Transform onlyAfter = own("custom-A", "");
    onlyAfter.exampleAfter = "Yes.";
    auto store = storeWith({before, onlyAfter, Transform::slack()});
    TransformsPane pane(store, false);
    QWidget& c = *pane.content();
    struct Case {
        const char* id;
        size_t before, after, none;
    };
    // Before-text alone shows only the before diff. After-text alone counts as no example. The
    // built-in slack shows both sides.
    for (const Case& k : {Case{"custom-B", 1, 0, 0}, Case{"custom-A", 0, 0, 1}, Case{"slack", 1, 1, 0}}) {
        SCOPED_TRACE(k.id);
        pane.pick(k.id);
        // Lets the updates from pick run before the visible widgets are counted.
        QApplication::processEvents();
        EXPECT_EQ(shown(c, "diffBefore").size(), k.before);
        EXPECT_EQ(shown(c, "diffAfter").size(), k.after);
        EXPECT_EQ(shown(c, "noExample").size(), k.none);
    }
}

TEST_F(TransformsPaneTest, TypingInTheEditorSavesEachKeystrokeAndKeepsTheField) {
    auto store = storeWith({Transform::polish()});
    TransformsPane pane(store, false);
    // The pane is sized and shown so that focus and typed text behave as they would in the app.
    pane.resize(900, 800);
    pane.show();
    QApplication::processEvents();
    pane.createNew();
    QApplication::processEvents();
    const std::string id = pane.state().selected;
    // Reads the file on each call. If the id is absent it returns a default Transform whose id is
    // empty, which the delete check below relies on.
    const auto saved = [&id] {
        for (const auto& t : TransformStore::load())
            if (t.id == id) return t;
        return Transform{};
    };
    QWidget& c = *pane.content();
    EXPECT_EQ(shown(c, "prompt").size(), 1u);
    ASSERT_NE(pane.deleteButton(), nullptr) << "the person's own transform can be deleted";
    EXPECT_EQ(shown(c, "blockedMark").size(), 1u) << "a new transform has no prompt yet";
    EXPECT_EQ(shown(c, "blockedReason").size(), 1u);
    auto* placeholder = c.findChild<QLabel*>("placeholder");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isVisibleTo(&c));
    // The placeholder ignores the mouse, so clicks on it reach the text box underneath.
    EXPECT_TRUE(placeholder->testAttribute(Qt::WA_TransparentForMouseEvents));

    QLineEdit* field = pane.nameField();
    const int64_t edited = statCount("transform.edited");
    field->setFocus();
    // Moves the cursor to the end without selecting anything, so the insert appends to the name.
    field->end(false);
    field->insert("!");  // one keystroke as the person types it
    EXPECT_EQ(saved().name, "My transform!");
    EXPECT_EQ(statCount("transform.edited"), edited + 1);
    // The pane keeps the same field object after saving, so the person's typing is not
    // interrupted.
    EXPECT_EQ(pane.nameField(), field) << "the field the person types in stays";

    QPlainTextEdit* box = pane.textBox();
    box->insertPlainText("S");
    QApplication::processEvents();
    EXPECT_FALSE(placeholder->isVisibleTo(&c));
    EXPECT_EQ(saved().template_, "S");
    EXPECT_EQ(shown(c, "blockedMark").size(), 0u) << "runnable once it has a prompt";
    box->clear();
    QApplication::processEvents();
    EXPECT_TRUE(placeholder->isVisibleTo(&c));
    // Three counted edits: the "!" in the name, the "S" in the text box, and the clear.
    EXPECT_EQ(statCount("transform.edited"), edited + 3);

    pane.deleteButton()->click();
    QApplication::processEvents();
    // Deleting the new transform leaves only Polish, and the selection returns to it.
    EXPECT_EQ(store->transforms().size(), 1u);
    EXPECT_EQ(saved().id, "") << "gone from the file";
    EXPECT_EQ(pane.state().selected, "polish");
    EXPECT_EQ(c.findChild<QWidget*>("explanationName")->property("fullText").toString(), "Polish");
    EXPECT_NE(id, "polish");
    pane.hide();
}

TEST_F(TransformsPaneTest, RenamingABuiltInKeepsItBuiltInAndItsTitleFollows) {
    // The last field is true, so tidy is built-in, with the rules kind and only concise on.
    Transform tidy{"tidy", "Tidy", "", "", Transform::Kind::rules, {{"concise", true}}, "", "", "", true};
    auto store = storeWith({tidy, Transform::promptEngineer()});
    TransformsPane pane(store, false);
    pane.pick("tidy");
    QWidget& c = *pane.content();
    EXPECT_EQ(c.findChild<QLabel*>("groupTitle")->text(), "Select rules for Tidy");
    const auto switches = shown(c, "ruleSwitch");
    // One switch per PolishRule, in that order, each carrying its rule id. Only concise starts
    // checked.
    ASSERT_EQ(switches.size(), PolishRule::all().size());
    for (size_t i = 0; i < switches.size(); ++i) {
        EXPECT_EQ(switches[i]->property("ruleId").toString().toStdString(), PolishRule::all()[i].id);
        EXPECT_EQ(static_cast<QCheckBox*>(switches[i])->isChecked(), PolishRule::all()[i].id == "concise");
    }
    // Clicking the second switch saves that rule as on straight away.
    static_cast<QCheckBox*>(switches[1])->click();
    EXPECT_TRUE(TransformStore::load()[0].isRuleOn(PolishRule::all()[1].id));
    // The name field's cursor sits at the end, so "er" is appended and the group title follows the
    // new name.
    pane.nameField()->insert("er");
    EXPECT_EQ(c.findChild<QLabel*>("groupTitle")->text(), "Select rules for Tidyer");
    EXPECT_TRUE(store->transforms()[0].builtIn);
    // A built-in stays built-in after the rename, so it has no delete button.
    EXPECT_EQ(pane.deleteButton(), nullptr);
    pane.pick("prompt-engineer");
    EXPECT_EQ(shown(c, "outputShape").size(), 1u);
    EXPECT_EQ(c.findChild<QLabel*>("placeholder"), nullptr) << "the output shape has no placeholder";
    // The output-shape editor's text box sits in a parent that is 220 high.
    EXPECT_EQ(pane.textBox()->parentWidget()->height(), 220);
}

TEST_F(TransformsPaneTest, AnEmptyListShowsOnlyTheCreateCardAndClicksPickAndCreate) {
    auto store = storeWith({});
    TransformsPane pane(store, false);
    QWidget& c = *pane.content();
    CardText::fit(c, 820);
    // With no transforms there are no list cards, no editor card and no warnings, only the create
    // card.
    EXPECT_TRUE(shown(c, "listCard").empty());
    EXPECT_EQ(shown(c, "createCard").size(), 1u);
    EXPECT_TRUE(shown(c, "editorCard").empty());
    EXPECT_TRUE(shown(c, "collisionWarning").empty());
    QWidget* create = shown(c, "createCard")[0];
    // A left-button press and release at (10, 10), in the create card's own coordinates, delivered
    // directly as a click.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(create, &press);
    QApplication::sendEvent(create, &release);
    // The click created one transform and saved it, and it took the first free key.
    ASSERT_EQ(store->transforms().size(), 1u);
    EXPECT_EQ(TransformStore::load()[0].id, store->transforms()[0].id);
    EXPECT_EQ(registeredCodes(), std::vector<uint32_t>{}) << "no prompt yet, so its key is not registered";
}

}  // namespace
}  // namespace murmelo::test
