// The Per-app rules group: adding from the open panel (new, a duplicate ignoring case, a bundle
// without an identifier, a cancel), adding a suggestion with its preset flags and reason, the
// three-way mapping, removal by position, a flag set elsewhere surviving, and the suggestions menu.
#include "window/SettingsPane.h"

#include "format/AppRules.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/InstalledApps.h"
#include "platform/OpenPanel.h"
#include "platform/Paths.h"
#include "platform/Symbols.h"
#include "tests/window/PaneLookup.h"
#include "tests/window/WindowFixture.h"
#include "window/MurmeloStore.h"
#include "window/MurmeloWindow.h"

#include <QApplication>

#include <cerrno>
#include <QLabel>
#include <QPushButton>

namespace murmelo::test {
namespace {

// Fixture for the per-app rules group: each test gets a pane on a fresh store, with pane notices
// and configChanged posts captured so tests can check what the user was told and how often a
// change was announced.
class SettingsRules : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Runs right after the base setup, before any pane is built.
        pastCachedLookups(kNow);
        // Clears scripted answers and recorded requests so each test sees only its own panel
        // traffic.
        platform::OpenPanel::reset();
        // The hook captures this fixture, so TearDown must clear it before the fixture goes away.
        SettingsPane::notice = [this](const std::string& title, const std::string& message) {
            notices_.emplace_back(title, message);
        };
        // Counts each configChanged post; the token is kept so TearDown can remove the observer.
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            MurmeloWindow::configChanged, [this](const platform::Notification&) { ++posts_; });
    }
    // Undoes SetUp's hooks before the base teardown, so no later notice or post reaches this
    // fixture's members.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(token_);
        SettingsPane::notice = nullptr;
        platform::OpenPanel::reset();
        WindowTest::TearDown();
    }
    // Builds a new store on each call and keeps it in store_ so a test can edit the configuration
    // behind the pane's back. The tall size and processEvents give laid-out widgets for the name
    // lookups that follow.
    std::unique_ptr<SettingsPane> pane() {
        store_ = MurmeloStore::make();
        auto p = std::make_unique<SettingsPane>(*store_, SettingsPane::Section::style, false);
        p->resize(900, 2400);
        p->show();
        QApplication::processEvents();
        return p;
    }
    // Bundle identifiers in list order, so tests can check both which rules exist and their order.
    static std::vector<std::string> ids(const FormatterConfig& c) {
        std::vector<std::string> out;
        for (const auto& r : c.appRules) out.push_back(r.bundleID);
        return out;
    }
    // Flattens every section's actions into titles and marks disabled ones, so a greyed
    // placeholder reads differently from an item that can be added.
    static std::vector<std::string> menuTitles(SettingsPane& p) {
        std::vector<std::string> out;
        for (const auto& section : p.suggestionSections())
            for (const auto& a : section.actions) out.push_back(a.title + (a.disabled ? " (disabled)" : ""));
        return out;
    }
    std::shared_ptr<MurmeloStore> store_;
    std::vector<std::pair<std::string, std::string>> notices_;
    uint64_t token_ = 0;
    int posts_ = 0;
};

// With no saved rules the pane shows the empty text, both add buttons and only the suggestions
// found installed.
TEST_F(SettingsRules, AnEmptyListShowsTheIntroNoRulesAndTheButtons) {
    auto p = pane();
    EXPECT_EQ(label(*p, "noRules"), "No rules yet.");
    EXPECT_NE(shown(*p, "addApplication"), nullptr);
    EXPECT_NE(shown(*p, "suggestions"), nullptr);
    // Mail and Messages are on every Mac; Claude, ChatGPT and Slack are not installed here.
    EXPECT_EQ(menuTitles(*p), (std::vector<std::string>{"Messages", "Mail"}));
}

// One pane takes four picks in a row, and each case checks the saved rules, the notice and the
// running edit count. Cancel, a bundle with no identifier and Mail (matched against
// "COM.apple.MAIL" ignoring case) leave the list alone; only Term adds a rule.
TEST_F(SettingsRules, TheOpenPanelAddsANewRuleOnlyForARealNewBundle) {
    const std::string term = platform::InstalledApps::install("com.example.Term", "Term");
    const std::string noID = platform::Paths::join(platform::Paths::home(), "Bare.app");
    platform::Files::makeDirs(noID + "/Contents");
    FormatterConfig start;
    start.appRules.push_back(AppRule("COM.apple.MAIL", "Mail"));
    Formatter::save(start);
    auto p = pane();

    const struct {
        const char* what;
        std::optional<std::vector<std::string>> answer;
        std::vector<std::string> rulesAfter;
        std::optional<std::string> noticeTitle;
    } cases[] = {
        {"cancel", std::nullopt, {"COM.apple.MAIL"}, std::nullopt},
        {"no identifier", std::vector<std::string>{noID}, {"COM.apple.MAIL"}, "Could not read that application's identifier"},
        {"duplicate ignoring case", std::vector<std::string>{"/System/Applications/Mail.app"}, {"COM.apple.MAIL"},
         "Mail already has a rule"},
        {"new", std::vector<std::string>{term}, {"COM.apple.MAIL", "com.example.Term"}, std::nullopt},
    };
    // Only the "new" case ends with two rules, so the expected edit count stays 0 through cancel,
    // no identifier and duplicate, then becomes 1.
    int saves = 0;
    for (const auto& c : cases) {
        notices_.clear();
        // Each pick takes one scripted answer; nullopt plays a cancelled panel.
        platform::OpenPanel::script(c.answer);
        p->pickApplication();
        drain();
        EXPECT_EQ(ids(Formatter::load()), c.rulesAfter) << c.what;
        if (c.noticeTitle) {
            // ASSERT ends the test on a wrong count, so notices_[0] is never read from an empty
            // vector.
            ASSERT_EQ(notices_.size(), 1u) << c.what;
            EXPECT_EQ(notices_[0].first, *c.noticeTitle) << c.what;
        } else {
            EXPECT_TRUE(notices_.empty()) << c.what;
        }
        if (c.rulesAfter.size() == 2) ++saves;
        EXPECT_EQ(events("dictionary.edited"), saves) << c.what;
    }
    // The cases run in order, so the last rule is the Term rule added by the final pick.
    const auto rule = Formatter::load().appRules.back();
    EXPECT_EQ(rule.name, std::optional<std::string>("Term"));
    // Each flag is an optional, so this passes only if none of the five holds a value.
    EXPECT_FALSE(rule.removeFillers || rule.spokenCommands || rule.capitalizeFirst || rule.leadingSpace ||
                 rule.smartSpacing);
    // The panel was asked for one application bundle from /Applications.
    const auto req = platform::OpenPanel::requests().back();
    // The last request is the one made by the final pick.
    EXPECT_EQ(req.title, "Choose an application");
    EXPECT_EQ(req.message, "Pick the app you want its own dictation rules for.");
    EXPECT_EQ(req.prompt, "Add rule");
    EXPECT_EQ(req.directory, "/Applications");
    EXPECT_EQ(req.allowedTypes, std::vector<std::string>{"com.apple.application-bundle"});
    EXPECT_TRUE(req.canChooseFiles);
    EXPECT_FALSE(req.canChooseDirectories);
    EXPECT_FALSE(req.allowsMultipleSelection);
    // The new row shows all four controls on Inherit.
    for (const auto& f : SettingsPane::ruleFlags())
        EXPECT_TRUE(shown<QPushButton>(*p, QString::fromStdString("tri:" + f.title + ":Inherit"))->isChecked());
}

// The no-identifier notice arrives during pickApplication itself, so no drain is needed before
// reading it.
TEST_F(SettingsRules, TheNoIdentifierNoticeNamesTheBundle) {
    const std::string noID = platform::Paths::join(platform::Paths::home(), "Bare.app");
    platform::Files::makeDirs(noID + "/Contents");
    auto p = pane();
    platform::OpenPanel::script(std::vector<std::string>{noID});
    p->pickApplication();
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].second, "Bare.app did not report a bundle identifier, so Murmelo has nothing to match "
                                  "against. Rules can only target real application bundles.");
}

// Picks Mail from the suggestions menu and checks the saved preset, the buttons that show it and
// the reason text.
TEST_F(SettingsRules, ASuggestionIsAddedWithItsPresetFlagsAndShowsItsReason) {
    auto p = pane();
    auto sections = p->suggestionSections();
    // With nothing ruled there is a single section of suggestions.
    ASSERT_EQ(sections.size(), 1u);
    auto mail = std::find_if(sections[0].actions.begin(), sections[0].actions.end(),
                             [](const QMMenuAction& a) { return a.id == "com.apple.mail"; });
    ASSERT_NE(mail, sections[0].actions.end());
    mail->action();
    drain();
    const auto rules = Formatter::load().appRules;
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].removeFillers, std::optional<bool>(true));
    EXPECT_EQ(rules[0].capitalizeFirst, std::optional<bool>(true));
    EXPECT_EQ(rules[0].smartSpacing, std::optional<bool>(true));
    // Spoken commands is not part of Mail's preset, so it stays unset rather than false.
    EXPECT_EQ(rules[0].spokenCommands, std::nullopt);
    EXPECT_TRUE(shown<QPushButton>(*p, "tri:Remove fillers:On")->isChecked());
    EXPECT_TRUE(shown<QPushButton>(*p, "tri:Spoken commands:Inherit")->isChecked());
    EXPECT_EQ(label(*p, "ruleReason"), "The most formal surface most people dictate into.");
    // Once Mail has a rule it drops out of a menu rebuilt from the pane.
    EXPECT_EQ(menuTitles(*p), (std::vector<std::string>{"Messages"}));
    // Adding it again (a menu drawn before the rule existed) does nothing and says nothing.
    mail->action();
    EXPECT_EQ(Formatter::load().appRules.size(), 1u);
    // Still one edit: the second add wrote nothing.
    EXPECT_EQ(events("dictionary.edited"), 1);
    EXPECT_TRUE(notices_.empty());
}

// Both installed suggestions already have rules, so the menu holds only a disabled placeholder.
TEST_F(SettingsRules, NothingLeftToSuggestOnceEveryInstalledSuggestionIsRuled) {
    FormatterConfig start;
    start.appRules = {AppRule("com.apple.mobilesms"), AppRule("com.apple.mail")};
    Formatter::save(start);
    auto p = pane();
    EXPECT_EQ(menuTitles(*p), (std::vector<std::string>{"Nothing left to suggest (disabled)"}));
    // An installed suggestion is offered again once it is installed and unruled.
    platform::InstalledApps::install("com.tinyspeck.slackmacgap", "Slack");
    // The test clock moves on before the menu is read again, so the new install is picked up.
    platform::Clock::advance(61);
    EXPECT_EQ(menuTitles(*p), (std::vector<std::string>{"Slack"}));
}

// Inherit is tag 0 and unset, On is 1 and true, Off is 2 and false.
TEST_F(SettingsRules, TheThreeWayControlMapsInheritToUnsetAndKeepsLeadingSpace) {
    EXPECT_EQ(SettingsPane::triTag(std::nullopt), 0);
    EXPECT_EQ(SettingsPane::triTag(true), 1);
    EXPECT_EQ(SettingsPane::triTag(false), 2);
    EXPECT_EQ(SettingsPane::triFlag(0), std::nullopt);
    EXPECT_EQ(SettingsPane::triFlag(1), std::optional<bool>(true));
    EXPECT_EQ(SettingsPane::triFlag(2), std::optional<bool>(false));
    // Any other tag, here 7, reads as false.
    EXPECT_EQ(SettingsPane::triFlag(7), std::optional<bool>(false));

    AppRule rule("com.example.Term", "Term");
    // leadingSpace is set apart from the control being clicked and must come through both saves
    // unchanged.
    rule.leadingSpace = true;
    rule.removeFillers = false;
    FormatterConfig start;
    start.appRules = {rule};
    Formatter::save(start);
    auto p = pane();
    EXPECT_TRUE(shown<QPushButton>(*p, "tri:Remove fillers:Off")->isChecked());
    // Off becomes On, then Inherit: two edits, each saved and announced.
    shown<QPushButton>(*p, "tri:Remove fillers:On")->click();
    drain();
    EXPECT_EQ(Formatter::load().appRules[0].removeFillers, std::optional<bool>(true));
    shown<QPushButton>(*p, "tri:Remove fillers:Inherit")->click();
    drain();
    // Reads the raw file so the test can check that no explicit false was written for
    // removeFillers.
    const auto text = platform::Files::read(Formatter::configURL()).value_or("");
    EXPECT_EQ(Formatter::load().appRules[0].removeFillers, std::nullopt) << "Inherit stores unset, not false";
    EXPECT_EQ(text.find("\"removeFillers\": false"), std::string::npos);
    EXPECT_EQ(Formatter::load().appRules[0].leadingSpace, std::optional<bool>(true));
    // One dictionary.edited event and one configChanged post per click.
    EXPECT_EQ(events("dictionary.edited"), 2);
    EXPECT_EQ(posts_, 2);
}

TEST_F(SettingsRules, RemovingTheMiddleOfThreeKeepsTheOthersInOrder) {
    AppRule gone("com.example.Gone");  // no name, no app: the identifier's name, marked not installed
    FormatterConfig start;
    start.appRules = {AppRule("com.apple.mail", "Mail"), gone, AppRule("com.apple.Notes", "Notes")};
    // An odd value on the last rule, checked after it moves from index 2 to index 1.
    start.appRules[2].leadingSpace = false;
    Formatter::save(start);
    // Clears the symbol log so only names asked for while drawing this pane are counted.
    platform::Symbols::resetLog();
    auto p = pane();
    // Painting once makes the rows ask for their symbols.
    p->grab();  // drawn once: the rows' symbols, the missing app's "questionmark.app.dashed" among them
    // No symbol name the rows asked for was unknown.
    EXPECT_EQ(platform::Symbols::unknownNames(), std::vector<std::string>{});
    // Rows are named by position, so "rule:1" is the middle rule.
    QWidget* middle = shown(*p, "rule:1");
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(label(*middle, "ruleName"), "Gone");
    EXPECT_EQ(label(*middle, "ruleDetail"), "com.example.Gone · not installed on this Mac");
    EXPECT_EQ(label(*shown(*p, "rule:0"), "ruleDetail"), "com.apple.mail");
    shown<QPushButton>(*middle, "removeRule")->click();
    drain();
    // Removing by position keeps Mail first and Notes second.
    EXPECT_EQ(ids(Formatter::load()), (std::vector<std::string>{"com.apple.mail", "com.apple.Notes"}));
    EXPECT_EQ(Formatter::load().appRules[1].leadingSpace, std::optional<bool>(false));
    // Only two rows remain, so there is no "rule:2".
    EXPECT_EQ(shown(*p, "rule:2"), nullptr);
}

// The all-caps identifier still finds its reason, as does the mixed-case Messages identifier; an
// unknown one has none.
TEST_F(SettingsRules, AReasonIsFoundUnderTheLowerCasedIdentifierFirst) {
    EXPECT_EQ(SettingsPane::ruleReason("COM.OPENAI.CHAT"),
              std::optional<std::string>("Same reasoning as Claude: this is a prompt, not a sentence."));
    EXPECT_EQ(SettingsPane::ruleReason("com.apple.MobileSMS"),
              std::optional<std::string>("Short messages to people; tidy is right."));
    EXPECT_EQ(SettingsPane::ruleReason("com.example.none"), std::nullopt);
}

// Changes the store directly; after drain the pane shows the row with no click on it.
TEST_F(SettingsRules, ARuleMadeElsewhereShowsWithoutAnyAction) {
    auto p = pane();
    store_->config.modify([](FormatterConfig& c) { c.appRules.push_back(AppRule("com.apple.mail")); });
    drain();
    // The empty-list text no longer shows.
    EXPECT_EQ(label(*p, "noRules"), "<none>");
    // The rule was made with only an identifier, yet the row shows the name Mail.
    EXPECT_EQ(label(*shown(*p, "rule:0"), "ruleName"), "Mail");
}

// A plain file gives the same notice as a bundle with no identifier, and no configuration file is
// written.
TEST_F(SettingsRules, APathThatIsNotABundleAddsNothing) {
    const std::string plain = platform::Paths::join(platform::Paths::home(), "notes.txt");
    ASSERT_TRUE(platform::Files::atomicWrite(plain, "hello"));
    auto p = pane();
    platform::OpenPanel::script(std::vector<std::string>{plain});
    p->pickApplication();
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].first, "Could not read that application's identifier");
    // rfind at position 0 tests that the message starts with this text.
    EXPECT_EQ(notices_[0].second.rfind("notes.txt did not report", 0), 0u);
    EXPECT_FALSE(platform::Files::exists(Formatter::configURL()));
}

// While reads of the configuration fail, the pane starts empty and edits stay in memory, and the
// file keeps its bytes.
TEST_F(SettingsRules, AnUnreadableConfigurationFileIsNeverWrittenOver) {
    FormatterConfig start;
    start.appRules = {AppRule("com.apple.mail", "Mail")};
    Formatter::save(start);
    const auto before = platform::Files::read(Formatter::configURL());
    // Reads of the config file fail with EACCES from here on.
    platform::Files::injectFailure(Formatter::configURL(), platform::Files::Op::read, EACCES, 1000);
    auto p = pane();
    EXPECT_EQ(label(*p, "noRules"), "No rules yet.");  // nothing could be read
    // Adds directly, skipping the open panel.
    p->add(AppRule("com.apple.Notes", "Notes"));
    drain();
    // The edit stays in memory and shows; the file keeps its bytes.
    EXPECT_EQ(label(*shown(*p, "rule:0"), "ruleName"), "Notes");
    // Cleared so the final read can compare the file's bytes.
    platform::Files::clearInjectedFailures();
    EXPECT_EQ(platform::Files::read(Formatter::configURL()), before);
}

}  // namespace
}  // namespace murmelo::test
