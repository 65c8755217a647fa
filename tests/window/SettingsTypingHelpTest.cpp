// The "As you type" group: each control writes through its owner (whose notice follows), the watched
// apps store the whole set (an empty one included), the polish note names the improve shortcuts, and
// the AI-plans line follows the account link's notice.
#include "window/SettingsPane.h"

#include "delivery/TypeAssistApps.h"
#include "delivery/TypeAssistPrefs.h"
#include "platform/Defaults.h"
#include "platform/Symbols.h"
#include "speech/DirUvoreVovi.h"
#include "tests/window/PaneLookup.h"
#include "tests/window/WindowFixture.h"
#include "typing/MurmeloOrb.h"
#include "window/MurmeloStore.h"
#include "window/TransformsPane.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>

namespace murmelo::test {
namespace {

// Fixture that counts TypeAssistPrefs and OrbPrefs notices separately, so a test can tell which
// owner a control wrote through.
class TypingHelp : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        auto& nc = platform::NotificationCenter::defaultCenter();
        // Both tokens are kept so that TearDown removes each observer.
        tokens_ = {nc.addObserver(TypeAssistPrefs::changed, [this](const platform::Notification&) { ++typePosts_; }),
                   nc.addObserver(OrbPrefs::changed, [this](const platform::Notification&) { ++orbPosts_; })};
    }
    void TearDown() override {
        for (auto t : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(t);
        // registeredImproveLabels is a static hook on SettingsPane. Clearing it here keeps a test
        // that sets it from changing the labels seen by later tests.
        SettingsPane::registeredImproveLabels = nullptr;
        WindowTest::TearDown();
    }
    std::unique_ptr<SettingsPane> pane() {
        store_ = MurmeloStore::make();
        // Built on the transforms section, which the tests expect to show only the "As you type"
        // group.
        auto p = std::make_unique<SettingsPane>(*store_, SettingsPane::Section::transforms, false);
        p->resize(900, 1600);
        p->show();
        QApplication::processEvents();
        return p;
    }
    static QCheckBox* box(QWidget& root, const std::string& title) {
        return shown<QCheckBox>(root, QString::fromStdString("switch:" + title));
    }
    std::shared_ptr<MurmeloStore> store_;
    std::vector<uint64_t> tokens_;
    int typePosts_ = 0, orbPosts_ = 0;
};

TEST_F(TypingHelp, FirstUseShowsTheOwnersDefaults) {
    // Cleared before the pane is built, so unknownNames reports only names that this pane asks
    // for.
    platform::Symbols::resetLog();
    auto p = pane();
    p->grab();  // drawn once: every symbol asked for
    EXPECT_EQ(platform::Symbols::unknownNames(), std::vector<std::string>{});
    EXPECT_EQ(p->shownGroups(), std::vector<std::string>{"As you type"});
    EXPECT_FALSE(box(*p, "Fix slips in each sentence as I type")->isChecked());
    EXPECT_FALSE(box(*p, "Also offer it on its own when I pause")->isChecked());
    EXPECT_TRUE(box(*p, "Show the Murmelo button on screen")->isChecked());
    // Expected starting state of each watched-app toggle, keyed by its shown title. Three start on
    // and two off.
    const std::map<std::string, bool> apps = {{"Messages", true}, {"WhatsApp", true}, {"Mail", false},
                                              {"Gmail in your browser", false}, {"Slack", true}};
    for (const auto& [name, on] : apps) EXPECT_EQ(box(*p, name)->isChecked(), on) << name;
    EXPECT_EQ(p->mirrors().typeStyle, "keep");
    EXPECT_NE(shown(*p, "shortcutField"), nullptr);
    EXPECT_EQ(typePosts_ + orbPosts_, 0) << "the first values shown are not changes";
}

TEST_F(TypingHelp, EachControlWritesItsOwner) {
    auto p = pane();
    // The two switches and the style choice each write TypeAssistPrefs and post its notice: three
    // changes, three notices. The on-screen button writes OrbPrefs and posts only the orb notice.
    box(*p, "Fix slips in each sentence as I type")->setChecked(true);
    EXPECT_TRUE(TypeAssistPrefs::autoOn());
    box(*p, "Also offer it on its own when I pause")->setChecked(true);
    EXPECT_TRUE(TypeAssistPrefs::suggest());
    p->chooseTypeStyle("warm");
    EXPECT_EQ(TypeAssistPrefs::style(), "warm");
    EXPECT_EQ(typePosts_, 3);
    box(*p, "Show the Murmelo button on screen")->setChecked(false);
    EXPECT_FALSE(OrbPrefs::shown());
    EXPECT_EQ(orbPosts_, 1);
}

TEST_F(TypingHelp, TheWatchedAppsStoreTheWholeSetDownToNone) {
    auto p = pane();
    box(*p, "Mail")->setChecked(true);
    // Turning one more toggle on stores the whole set: the three default apps plus the new one, as
    // lower-case keys.
    EXPECT_EQ(TypeAssistPrefs::apps(), (std::set<std::string>{"mail", "messages", "slack", "whatsapp"}));
    // Four more writes, one per toggle that is on. With the first write that makes five notices.
    for (const char* name : {"Messages", "WhatsApp", "Mail", "Slack"}) box(*p, name)->setChecked(false);
    EXPECT_TRUE(TypeAssistPrefs::apps().empty()) << "an empty list is stored, not the default set";
    EXPECT_EQ(typePosts_, 5);
    // The list of toggles itself does not change.
    for (const auto& app : TypeAssistApps::all()) EXPECT_NE(box(*p, app.name), nullptr) << app.name;
}

TEST_F(TypingHelp, AWatchedAppsValueThatIsNotAListShowsTheDefaultsAndIsReplacedOnlyByAChoice) {
    // A plain string where a list is expected. The toggles fall back to the defaults, and the
    // stored value stays as it was until a toggle is used.
    platform::Defaults::standard().setString(TypeAssistPrefs::appsKey, "messages");
    auto p = pane();
    EXPECT_TRUE(box(*p, "Slack")->isChecked());
    EXPECT_FALSE(box(*p, "Mail")->isChecked());
    EXPECT_EQ(platform::Defaults::standard().string(TypeAssistPrefs::appsKey), std::optional<std::string>("messages"));
    // The first choice replaces the string with the set shown: the defaults that were on, minus
    // the one just unchecked.
    box(*p, "Slack")->setChecked(false);
    EXPECT_EQ(TypeAssistPrefs::apps(), (std::set<std::string>{"messages", "whatsapp"}));
}

TEST_F(TypingHelp, ThePolishNoteNamesTheImproveShortcuts) {
    // Each case gives the labels, the expected joined form and the expected first label. Labels
    // are separated by commas, with "or" before the last. An empty list falls back to a single
    // chord for both results.
    const struct {
        std::vector<std::string> labels;
        const char* all;
        const char* first;
    } cases[] = {
        {{"⌃⌥I"}, "⌃⌥I", "⌃⌥I"},
        {{"⌃⌥⌘P", "⌃⌥I"}, "⌃⌥⌘P or ⌃⌥I", "⌃⌥⌘P"},
        {{"⌃⌥⌘P", "⌃⌥⌘I", "⌃⌥I"}, "⌃⌥⌘P, ⌃⌥⌘I or ⌃⌥I", "⌃⌥⌘P"},
        {{}, "⌃⌥⌘P", "⌃⌥⌘P"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsPane::shownPolishLabels(c.labels), c.all);
        EXPECT_EQ(SettingsPane::shownPolishLabel(c.labels), c.first);
    }
    // The hook supplies the registered labels, so the note the pane builds names exactly this
    // chord.
    SettingsPane::registeredImproveLabels = [] { return std::vector<std::string>{"⌃⌥I"}; };
    auto p = pane();
    const std::string note = label(*p, "polishNote");
    EXPECT_EQ(note.rfind("Polish any text on your Mac: select it and press ⌃⌥I, right-click it", 0), 0u) << note;
    EXPECT_NE(note.find("In a message box, ⌃⌥I with nothing selected"), std::string::npos) << note;
    // Nothing registered: the configured chords stand in.
    SettingsPane::registeredImproveLabels = nullptr;
    // With the hook cleared, improveLabels returns the three configured chords in this order.
    EXPECT_EQ(SettingsPane::improveLabels(), (std::vector<std::string>{"⌃⌥⌘P", "⌃⌥⌘I", "⌃⌥I"}));
}

TEST_F(TypingHelp, TheAIPlansLineFollowsTheAccountNotice) {
    auto p = pane();
    QLabel* before = shown<QLabel>(*p, "seatsLine");
    ASSERT_NE(before, nullptr);
    // The line is read from DirUvoreVovi::shared() when the group is built.
    EXPECT_EQ(before->text().toStdString(), DirUvoreVovi::shared().line());
    // The notice re-reads the line and redraws the group while it is shown; hidden, it is not followed.
    platform::NotificationCenter::defaultCenter().post(DirUvoreVovi::changed);
    drain();
    QLabel* after = shown<QLabel>(*p, "seatsLine");
    ASSERT_NE(after, nullptr);
    // A different label object shows the group was rebuilt, not just its text reset.
    EXPECT_NE(after, before);
    EXPECT_EQ(after->text().toStdString(), DirUvoreVovi::shared().line());
    const size_t observed = platform::NotificationCenter::defaultCenter().observerCount(DirUvoreVovi::changed);
    p->hide();
    // Hiding the pane removes exactly one observer of that notice.
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(DirUvoreVovi::changed), observed - 1);
}

TEST_F(TypingHelp, TheTransformsPaneShowsTheGroupThroughItsSeam) {
    // TransformsPane builds its settings section through the static settingsSection factory. The
    // test swaps in one that builds a SettingsPane and puts the saved factory back at the end.
    auto saved = TransformsPane::settingsSection;
    TransformsPane::settingsSection = [](std::shared_ptr<MurmeloStore> store, bool dark) -> QWidget* {
        return new SettingsPane(*store, SettingsPane::Section::transforms, dark);
    };
    auto store = MurmeloStore::make();
    TransformsPane pane(store);
    // Found by object name, then cast to confirm it is a SettingsPane.
    auto* section = dynamic_cast<SettingsPane*>(pane.findChild<QWidget*>("settingsSection"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->shownGroups(), std::vector<std::string>{"As you type"});
    TransformsPane::settingsSection = saved;
}

}  // namespace
}  // namespace murmelo::test
