// The Style section's punctuation engine and Text groups: what each control writes (one field of
// "formatting.json", the rest read back unchanged), the events and notices, and the notes chosen.
#include "window/SettingsPane.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "format/Formatter.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "tests/window/WindowFixture.h"
#include "tests/window/PaneLookup.h"
#include "window/MurmeloStore.h"
#include "window/MurmeloWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <nlohmann/json.hpp>

namespace murmelo::test {
namespace {

// Fixture that builds a Style-section SettingsPane and counts each MurmeloWindow::configChanged
// notice posted during a test, so a test can check how many notices one control sends.
class SettingsText : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The observer is added after the base SetUp and removed in TearDown before the base
        // tear-down, so the counter sees only this test's posts. The token is what removeObserver
        // needs to find it.
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            MurmeloWindow::configChanged, [this](const platform::Notification&) { ++configPosts_; });
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(token_);
        WindowTest::TearDown();
    }
    // Each call makes a new store and keeps it in store_ while the pane built on it is used.
    // Because the next call replaces store_, a pane from an earlier call should be gone by then;
    // the loop below scopes p to one pass for this reason. Showing the pane and processing events
    // lets visibility-based lookups find its controls.
    std::unique_ptr<SettingsPane> pane() {
        store_ = MurmeloStore::make();
        auto p = std::make_unique<SettingsPane>(*store_, SettingsPane::Section::style, false);
        p->resize(900, 1400);
        p->show();
        QApplication::processEvents();
        return p;
    }
    // Switches are found by the object name "switch:" followed by their shown title.
    static QCheckBox* box(QWidget& root, const std::string& title) {
        return shown<QCheckBox>(root, QString::fromStdString("switch:" + title));
    }
    std::shared_ptr<MurmeloStore> store_;
    uint64_t token_ = 0;
    int configPosts_ = 0;
};

// Title of the local cleanup switch. It is not part of formattingSwitches and starts off, unlike
// those switches.
const char* const kLocalTitle = "Also take out repeats and restarts (Apple's model, on this Mac)";

TEST_F(SettingsText, FirstUseShowsTheDefaults) {
    auto p = pane();
    EXPECT_TRUE(shown<QPushButton>(*p, "segment:On this Mac")->isChecked());
    EXPECT_FALSE(shown<QPushButton>(*p, "segment:Cloud")->isChecked());
    EXPECT_EQ(label(*p, "punctuationNote"), "Punctuation is ready right here, the moment you're done speaking.");
    EXPECT_EQ(p->mirrors().injection, InjectionMode::autoMode);
    // With no configuration written yet, every switch in formattingSwitches must exist and start
    // checked.
    for (const auto& sw : SettingsPane::formattingSwitches()) {
        ASSERT_NE(box(*p, sw.title), nullptr) << sw.title;
        EXPECT_TRUE(box(*p, sw.title)->isChecked()) << sw.title;
    }
    ASSERT_NE(box(*p, kLocalTitle), nullptr);
    EXPECT_FALSE(box(*p, kLocalTitle)->isChecked());
}

TEST_F(SettingsText, EachFormattingSwitchRewritesOnlyItsField) {
    // The start has a substitution, a vocabulary word, an app rule with its own leadingSpace flag
    // and a style tone. A write that dropped or reset any field other than the switch's own would
    // change the file or the rule checked below.
    FormatterConfig start;
    start.substitutions.push_back({"murmelo", "Murmelo"});
    start.vocabulary = {"Zidor"};
    AppRule rule("com.example.Term", "Term");
    rule.leadingSpace = true;
    start.appRules.push_back(rule);
    start.styleTones = {{"work", "formal"}};
    Formatter::save(start);
    int edited = 0;
    for (const auto& sw : SettingsPane::formattingSwitches()) {
        // A fresh pane and a fresh load on each pass: the flips accumulate in the file, so before
        // is reloaded each time rather than taken from start.
        auto p = pane();
        const FormatterConfig before = Formatter::load();
        QCheckBox* b = box(*p, sw.title);
        ASSERT_NE(b, nullptr) << sw.title;
        const int posts = configPosts_;
        b->setChecked(!b->isChecked());
        FormatterConfig want = before;
        // sw.field points to a bool member of FormatterConfig. The expected configuration is the
        // one read before, with just that member inverted.
        want.*sw.field = !(before.*sw.field);
        // The pane's bytes are read now, before the save below overwrites the file.
        const auto written = platform::Files::read(Formatter::configURL());
        const FormatterConfig after = Formatter::load();
        EXPECT_EQ(after.*sw.field, want.*sw.field) << sw.title;
        // Every other field survives the write: the file is the one the expected configuration makes.
        Formatter::save(want);
        // Saving want also leaves the file as the next pass must find it, since the two are equal
        // when the check passes.
        EXPECT_EQ(platform::Files::read(Formatter::configURL()), written) << sw.title;
        ASSERT_EQ(after.appRules.size(), 1u);
        EXPECT_EQ(after.appRules[0].leadingSpace, std::optional<bool>(true)) << "a rule's own flag is kept";
        // One dictionary.edited per flip across all passes, so after the nth switch n events are
        // recorded.
        EXPECT_EQ(events("dictionary.edited"), ++edited) << sw.title;
        EXPECT_EQ(configPosts_, posts + 1) << sw.title;
    }
}

TEST_F(SettingsText, TheCloudEngineChangesTheNoteAndKeepsTheCredentials) {
    auto p = pane();
    shown<QPushButton>(*p, "segment:Cloud")->click();
    drain();
    // Choosing Cloud writes the cloudCleanup preference and posts once. It leaves formatting.json
    // alone, so no dictionary.edited event is recorded.
    EXPECT_TRUE(Prefs::cloudCleanup());
    // rfind from position 0 returns 0 only when the note starts with this text.
    EXPECT_EQ(label(*p, "punctuationNote").rfind("Your transcribed TEXT goes out for repunctuation", 0), 0u);
    EXPECT_NE(shown(*p, "keyRow:cloudKey"), nullptr);
    EXPECT_EQ(configPosts_, 1);
    EXPECT_EQ(events("dictionary.edited"), 0);
    shown<QPushButton>(*p, "segment:Cloud")->click();  // the choice already shown does nothing
    drain();
    EXPECT_EQ(configPosts_, 1);
}

TEST_F(SettingsText, TheAppleModelSwitchCountsEachFlipWhereverTheModelIsMissing) {
    auto p = pane();
    // Each flip writes Prefs::localCleanup, records its own on or off event and posts one notice,
    // so two flips give two posts.
    box(*p, kLocalTitle)->setChecked(true);
    EXPECT_TRUE(Prefs::localCleanup());
    box(*p, kLocalTitle)->setChecked(false);
    EXPECT_FALSE(Prefs::localCleanup());
    EXPECT_EQ(events("cleanup.local.on"), 1);
    EXPECT_EQ(events("cleanup.local.off"), 1);
    EXPECT_EQ(configPosts_, 2);
    const struct {
        bool available, analyzer;
        const char* note;
    } notes[] = {
        {true, true, "Apple's on-device model removes ums, repeats and restarts. Its edit is used only when it deleted "
                     "words or fixed one of your names; anything else, and your words arrive as they were."},
        {false, true, "Needs Apple Intelligence, which is not available on this Mac right now."},
        {false, false, "Uses the on-device model that arrives with macOS 26."},
    };
    // The note is chosen only from the two flags passed in, so each case is checked through the
    // static function whatever this machine has. Both true gives the working description.
    // Unavailable with the analyzer gives the "Needs" line. Neither gives the line about the model
    // arriving with the OS.
    for (const auto& n : notes) EXPECT_EQ(SettingsPane::localCleanupNote(n.available, n.analyzer), n.note);
}

TEST_F(SettingsText, AnUnknownInsertionModeShowsAutomaticAndStaysStored) {
    // An unrecognised stored word. The pane shows automatic without writing that default back.
    // Only an explicit choice replaces the string, with one notice and no dictionary.edited event.
    platform::Defaults::standard().setString("injection", "teleport");
    auto p = pane();
    EXPECT_EQ(p->mirrors().injection, InjectionMode::autoMode);
    EXPECT_EQ(platform::Defaults::standard().string("injection"), std::optional<std::string>("teleport"));
    p->chooseInjection(InjectionMode::paste);
    EXPECT_EQ(platform::Defaults::standard().string("injection"), std::optional<std::string>("paste"));
    EXPECT_EQ(configPosts_, 1);
    EXPECT_EQ(events("dictionary.edited"), 0);
}

}  // namespace
}  // namespace murmelo::test
