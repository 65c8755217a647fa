// The status menu's actions on a launched delegate: each valued action through a table of senders
// (right value, wrong type, unknown case), the history search and forget dialogs answered through the
// kit's cards, the trigger-mode notice on the virtual clock, the copy, and the hand-overs to the areas
// behind their seams.
#include "tests/app/launch/LaunchFixture.h"

#include "app/DisplayWiring.h"
#include "tests/automation/DialogScript.h"

#include "app/MenuNeighbours.h"
#include "core/AppPresence.h"
#include "core/Transcript.h"
#include "format/Formatter.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Pasteboard.h"
#include "platform/URLOpener.h"

#include <any>

namespace murmelo::test {
namespace {

class MenuActions : public Launch {
protected:
    std::vector<std::string> display;  // the recording display: "show", "hide", the text shown
    std::vector<std::string> handed;   // calls into the areas behind the seams

    // The order matters: permissions are granted before the launch, and the readiness notice is
    // shown and then hidden before any recording hook is installed, so `display` starts empty in
    // every test.
    void SetUp() override {
        Launch::SetUp();
        grantAll();
        launch();
        ASSERT_TRUE(app->statusItem() && app->statusItem()->menu());
        // The launch's readiness notice comes and goes before the display is watched.
        ASSERT_TRUE(advanceUntil([&] { return !app->readinessWaiting(); }, 130));
        // One tick past `readyHideAfter` lets the hide timer fire, and draining the posted queue
        // runs that hide now, so it is never recorded later.
        platform::Clock::advance(AppDelegate::readyHideAfter + 1);
        platform::RunLoop::main().drainPosted();
        SessionDisplayHooks::show = [this] { display.push_back("show"); };
        SessionDisplayHooks::hide = [this] { display.push_back("hide"); };
        SessionHooks::hudUpdate = [this](const std::string& t) { display.push_back(t); };
        // Each seam records only its name, captured by value, so a test can compare the whole
        // ordered list of hand-overs at once.
        auto note = [this](std::string name) { return [this, name] { handed.push_back(name); }; };
        // For the presenters that take a flag, the flag is written after the name as " true" or "
        // false", so the expected list also checks the flag passed.
        auto noteFlag = [this](std::string name) {
            return [this, name](bool on) { handed.push_back(name + (on ? " true" : " false")); };
        };
        MenuNeighbours::meetingShow = note("meetingShow");
        MenuNeighbours::askDayShow = note("askDayShow");
        MenuNeighbours::windowFocusSearch = note("focusSearch");
        MenuNeighbours::windowReload = note("reload");
        MenuNeighbours::windowStepPane = [this](int by) { handed.push_back("stepPane " + std::to_string(by)); };
        MenuNeighbours::permissionWizardPresent = noteFlag("permissionWizard");
        MenuNeighbours::reconnectPresent = noteFlag("reconnect");
        MenuNeighbours::updaterCheckNow = noteFlag("checkNow");
        LaunchNeighbours::mainWindowShow = [this](const std::string& pane) { handed.push_back("show " + pane); };
        // The transcript is pointed at a file under the test home, so `keep` and the history
        // dialogs read and write only this test's rows.
        Transcript::setTestURL(home() + "/history.jsonl");
        // The pasteboard and the URL opener are reset, so `string()` and `opened()` see only what
        // this test caused.
        platform::Pasteboard::resetAll();
        platform::URLOpener::reset();
    }
    void TearDown() override {
        // Posted work is drained first, so anything a test left queued runs while its hooks are
        // still installed, before they are cleared below.
        platform::RunLoop::main().drainPosted();
        MenuNeighbours::meetingShow = MenuNeighbours::askDayShow = MenuNeighbours::windowFocusSearch =
            MenuNeighbours::windowReload = nullptr;
        // Only the meeting test sets these seams, but they are cleared for every test so no
        // closure outlives the locals it captured by reference.
        MenuNeighbours::meetingStart = MenuNeighbours::meetingStop = nullptr;
        MenuNeighbours::meetingOnChange = nullptr;
        MenuNeighbours::windowStepPane = nullptr;
        MenuNeighbours::permissionWizardPresent = MenuNeighbours::reconnectPresent = MenuNeighbours::updaterCheckNow =
            nullptr;
        MenuNeighbours::accountSignIn = nullptr;
        MenuNeighbours::feedbackFailed = nullptr;
        LaunchNeighbours::mainWindowShow = nullptr;
        LaunchNeighbours::meetingRunning = nullptr;
        // The display hooks go back to empty lambdas rather than null, unlike the seams above.
        SessionDisplayHooks::show = SessionDisplayHooks::hide = [] {};
        SessionHooks::hudUpdate = [](const std::string&) {};
        // Passing nullopt drops the test location, so the transcript uses its usual location
        // again.
        Transcript::setTestURL(std::nullopt);
        // Failures injected for a file operation, such as a refused remove, must not carry into
        // the next test.
        platform::Files::clearInjectedFailures();
        unwireDisplay();  // the display a take showed goes before the application does
        Launch::TearDown();
        // A dialog card activates the application; the next launch must not take that for the person
        // opening it (it would open the window at once).
        platform::Application::shared().resignActive();
    }

    // Sends the action as a menu item carrying `object` (and `tag`) would; answers whether the menu
    // was built anew.
    bool send(const std::string& action, std::any object = {}, int tag = 0) {
        // The item has an empty title; only its action, represented object and tag matter to the
        // delegate. An empty `std::any` stands for an item that carries no object.
        auto item = platform::MenuItem::make("", action);
        item->representedObject = std::move(object);
        item->tag = tag;
        // The menu pointer is taken before the action, because a rebuild shows only as a different
        // menu object afterwards.
        const auto before = app->statusItem()->menu();
        // Every sent action must be handled by the delegate, whether or not it changes anything.
        EXPECT_TRUE(app->perform(action, *item)) << action;
        return app->statusItem()->menu() != before;
    }
    // Returns nullopt when the key has never been written, so a refused first send compares equal
    // to an unset value.
    static std::optional<std::string> stored(const char* key) { return platform::Defaults::standard().string(key); }
    static std::string home() { return platform::Paths::home(); }
    static void keep(const std::string& text, const std::string& t) {
        // The time `t` is written exactly as given, so a test can store a time that does not parse
        // and see how the search shows it.
        const std::string line = nlohmann::json{{"t", t}, {"text", text}, {"seconds", 1.0}, {"words", 1},
                                                {"delivered", true}}.dump();
        ASSERT_TRUE(platform::Files::append(Transcript::url(), line + "\n"));
    }
};

// One row of the table: the action, the defaults key it may write, the sender's object, and what
// should happen.
struct SettingCase {
    std::string action;
    const char* key;
    // Held as `std::any` so a case can carry a string, an integer, a double or nothing at all.
    std::any object;
    std::optional<std::string> written;  // none: the sender must change nothing
    const char* event;                   // counted when written ("" for none)
};

TEST_F(MenuActions, EachSettingActionWritesOnlyForAValueThatNamesACase) {
    // Each action has one string it accepts, then refusals: a string that names no case ("Toggle"
    // is refused while "toggle" is taken later in this file), a value of the wrong type, or an
    // empty object.
    const std::vector<SettingCase> cases = {
        {"pickKey:", "holdKey", std::string("rightCommand"), "rightCommand", "hotkey.changed"},
        {"pickKey:", "holdKey", std::string("leftShift"), std::nullopt, "hotkey.changed"},
        {"pickKey:", "holdKey", 2, std::nullopt, "hotkey.changed"},
        {"pickKey:", "holdKey", std::any(), std::nullopt, "hotkey.changed"},
        {"pickTriggerMode:", "triggerMode", std::string("auto"), "auto", "trigger.mode.changed"},
        {"pickTriggerMode:", "triggerMode", std::string("Toggle"), std::nullopt, "trigger.mode.changed"},
        {"pickTriggerMode:", "triggerMode", 1, std::nullopt, "trigger.mode.changed"},
        {"pickInjection:", "injection", std::string("paste"), "paste", ""},
        {"pickInjection:", "injection", std::string("typed"), std::nullopt, ""},
        {"pickInjection:", "injection", 0, std::nullopt, ""},
        {"pickTranscriber:", "transcriber", std::string("general"), "general", ""},
        {"pickTranscriber:", "transcriber", std::string("cloud"), std::nullopt, ""},
        {"pickTranscriber:", "transcriber", 1.0, std::nullopt, ""},
    };
    // The cases run in order on one launched app, so a refusal is checked against whatever value
    // the previous accepted case stored.
    for (const auto& c : cases) {
        const auto before = stored(c.key);
        // Only cases that name an event read its count, and the count is read before the send so
        // the check is relative to it.
        const int64_t counted = *c.event ? statCount(c.event) : 0;
        const bool rebuilt = send(c.action, c.object);
        // This label goes on every failure, so a broken row in the table can be found by its
        // action and value.
        const std::string what = c.action + " " + (c.written ? *c.written : std::string("(refused)"));
        if (c.written) {
            EXPECT_EQ(stored(c.key), c.written) << what;
            EXPECT_TRUE(rebuilt) << what;
            if (*c.event) {
                EXPECT_EQ(statCount(c.event), counted + 1) << what;
            }
        } else {
            EXPECT_EQ(stored(c.key), before) << what;
            EXPECT_FALSE(rebuilt) << what;
            if (*c.event) {
                EXPECT_EQ(statCount(c.event), counted) << what;
            }
        }
    }
    // The last accepted transcriber in the table is "general". The engine must already report that
    // kind, and its warm-up count must reach at least two.
    EXPECT_EQ(engine->kind.get(), TranscriberKind::general) << "the engine switched at once";
    EXPECT_TRUE(turnUntil([&] { return engine->warmups.load() >= 2; })) << "and warmed again";
}

// Only an integer is taken: 2 is refused, and so is the string "1", with no rebuild and no change
// of choice.
TEST_F(MenuActions, PresenceTakesOnlyTheIntegerOfAChoice) {
    ASSERT_EQ(AppPresence::shared().choice(), PresenceChoice::menuBar);
    EXPECT_FALSE(send("pickPresence:", 2));
    EXPECT_FALSE(send("pickPresence:", std::string("1")));
    EXPECT_EQ(AppPresence::shared().choice(), PresenceChoice::menuBar);
    send("pickPresence:", 1);
    EXPECT_EQ(AppPresence::shared().choice(), PresenceChoice::dockOnly);
    // The choice is stored as the integer default `appPresence`.
    EXPECT_EQ(platform::Defaults::standard().integer("appPresence"), std::optional<int64_t>(1));
    // The test ends by sending choice 0, with no check of its effect.
    send("pickPresence:", 0);
}

// Only the lowercase "snippets" reaches the window, and even that does not rebuild the menu.
// "Snippets" and the integer 3 hand nothing over.
TEST_F(MenuActions, PanesAndTheWindowGoThroughTheirSeams) {
    EXPECT_FALSE(send("showPane:", std::string("snippets")));
    send("showPane:", std::string("Snippets"));  // names no pane
    send("showPane:", 3);
    // The step comes from the item's tag (-1), not from its object.
    send("stepPane:", {}, -1);
    send("openWindow");
    send("openSettings");
    send("focusSearch");
    send("reloadWindow");
    send("openDictionary");
    // Mapping: `openWindow` shows dictations, `openSettings` shows settings, `focusSearch` shows
    // dictations and then focuses the search, `reloadWindow` reloads, and `openDictionary` shows
    // the dictionary.
    EXPECT_EQ(handed, (std::vector<std::string>{"show snippets", "stepPane -1", "show dictations", "show settings",
                                                "show dictations", "focusSearch", "reload", "show dictionary"}));
}

// Each presenter is called with true. `openPermissions` also counts `settings.opened`, whether it
// comes from the menu or from a view.
TEST_F(MenuActions, TheOtherAreasAreHandedTheirCalls) {
    EXPECT_EQ(statCount("settings.opened"), 0);
    send("openPermissions");
    EXPECT_EQ(statCount("settings.opened"), 1);
    send("checkUpdates");
    send("checkConnections");
    send("showMeeting");
    send("openAskDay");
    EXPECT_EQ(handed, (std::vector<std::string>{"permissionWizard true", "checkNow true", "reconnect true",
                                                "meetingShow", "askDayShow"}));
    // The same verb sent from a view, with no sender, takes the same path and counts again.
    EXPECT_TRUE(app->performFromView("openPermissions", nullptr)) << "the strip's verb";
    EXPECT_EQ(statCount("settings.opened"), 2);
}

// A word saved from outside must survive both the opening and the toggles.
TEST_F(MenuActions, OpenDictionarySavesNothingAndTheTogglesKeepAnOutsideEdit) {
    // Another writer saved a word the delegate's copy has not seen yet.
    auto outside = Formatter::load();
    // The vocabulary is changed on disk without the delegate's knowing, which stands for another
    // writer.
    outside.vocabulary.push_back("Zanzibar");
    Formatter::save(outside);
    // The file's bytes are compared, so any rewrite by `openDictionary`, even one with the same
    // content, would fail the test.
    const auto before = platform::Files::read(Formatter::configURL());
    send("openDictionary");
    EXPECT_EQ(platform::Files::read(Formatter::configURL()), before);
    // The flags are read from disk, so the test holds whatever the defaults are.
    const bool spacing = Formatter::load().smartSpacing, fillers = Formatter::load().removeFillers;
    EXPECT_TRUE(send("toggleSmartSpacing"));
    EXPECT_TRUE(send("toggleFillers"));
    const auto after = Formatter::load();
    EXPECT_EQ(after.smartSpacing, !spacing);
    EXPECT_EQ(after.removeFillers, !fillers);
    // The toggles flip only their own flags; the outside word is still in the saved vocabulary.
    EXPECT_NE(std::find(after.vocabulary.begin(), after.vocabulary.end(), "Zanzibar"), after.vocabulary.end());
}

TEST_F(MenuActions, ATriggerModeChangeShowsTheInstructionAndHidesItAfterTwoAndAHalfSeconds) {
    // The change shows the display and then the instruction text for the mode chosen.
    send("pickTriggerMode:", std::string("toggle"));
    EXPECT_EQ(display, (std::vector<std::string>{"show", "Press Right Option (⌥), speak, press it again."}));
    // At 2.4 s nothing new has been recorded; the further 0.1 s reaches 2.5 s, when the hide runs.
    platform::Clock::advance(2.4);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(display.size(), 2u);
    platform::Clock::advance(0.1);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(display.back(), "hide");
    // A dictation that began meanwhile keeps the display.
    display.clear();
    send("pickTriggerMode:", std::string("hold"));
    // Busy is set after the notice is shown but before its timer fires, so the hide must be
    // skipped while a take runs.
    app->session()->busy = true;
    platform::Clock::advance(2.5);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(display, (std::vector<std::string>{"show", "Hold Right Option (⌥) and speak."}));
    // Busy is cleared again, so the teardown finds an idle session.
    app->session()->busy = false;
}

// An integer is refused: the pasteboard keeps "before" and nothing is counted. Text replaces the
// board's contents rather than adding an item, so the item count stays at 1.
TEST_F(MenuActions, CopyTakesOnlyTextAndReplacesThePasteboard) {
    auto board = platform::Pasteboard::general();
    board->personCopies("before");
    send("copyHistoryEntry:", 7);
    EXPECT_EQ(board->string(), std::optional<std::string>("before"));
    EXPECT_EQ(statCount("history.copied"), 0);
    send("copyHistoryEntry:", std::string("the quarterly numbers"));
    EXPECT_EQ(board->string(), std::optional<std::string>("the quarterly numbers"));
    EXPECT_EQ(board->itemCount(), 1u);
    EXPECT_EQ(statCount("history.copied"), 1);
}

// The folder is created with mode 0700 and opened as a file URL.
TEST_F(MenuActions, TheMeetingsFolderIsMadeAndOpened) {
    send("openMeetingsFolder");
    EXPECT_TRUE(platform::Files::isDirectory(home() + "/.murmelo/meetings"));
    EXPECT_EQ(platform::Files::mode(home() + "/.murmelo/meetings"), 0700u) << "the notes of every call are the owner's alone";
    EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{"file://" + home() + "/.murmelo/meetings"});
    // A folder an older build left open to others is tightened.
    platform::Files::setMode(home() + "/.murmelo/meetings", 0755);
    send("openMeetingsFolder");
    EXPECT_EQ(platform::Files::mode(home() + "/.murmelo/meetings"), 0700u);
}

// The local `running` flag is shared by the three stubs and by `meetingRunning`, so the status
// image shows whatever state the stubs last set.
TEST_F(MenuActions, TheMeetingToggleStartsThenStopsAndFollowsLaterChanges) {
    bool running = false;
    std::function<void()> onChange;
    LaunchNeighbours::meetingRunning = [&] { return running; };
    MenuNeighbours::meetingStart = [&] { running = true; };
    MenuNeighbours::meetingStop = [&] { running = false; };
    // The delegate registers its change hook through this seam; the test keeps it so it can report
    // a change from outside.
    MenuNeighbours::meetingOnChange = [&](std::function<void()> hook) { onChange = std::move(hook); };
    EXPECT_TRUE(send("toggleMeeting"));
    EXPECT_TRUE(running);
    EXPECT_EQ(app->statusItem()->image()->symbolName, "record.circle");
    EXPECT_TRUE(send("toggleMeeting"));
    EXPECT_FALSE(running);
    EXPECT_EQ(app->statusItem()->image()->symbolName, "waveform");
    ASSERT_TRUE(onChange);
    // The flag is changed without going through the toggle, so only the hook can bring the menu
    // and image up to date.
    running = true;  // the meeting reports a start of its own
    const auto before = app->statusItem()->menu();
    onChange();
    EXPECT_NE(app->statusItem()->menu(), before);
    EXPECT_EQ(app->statusItem()->image()->symbolName, "record.circle");
}

TEST_F(MenuActions, AFailedSignInIsRecordedThenShownAndTheItemIsBuiltAnew) {
    std::function<void(std::optional<std::string>)> finish;
    std::vector<std::string> failures;
    // The completion is kept so the test can decide when sign-in ends and how.
    MenuNeighbours::accountSignIn = [&](auto done) { finish = std::move(done); };
    MenuNeighbours::feedbackFailed = [&](const std::string& f, const std::string& r, const std::string& e) {
        failures.push_back(f + " " + r + " " + e);
    };
    send("signInToNorvane");
    ASSERT_TRUE(finish);
    const auto item = app->statusItem();
    std::optional<QMDialogContent> shown;
    // The answer is queued before the completion runs, so the notice it shows is answered with
    // Return and its content is captured.
    answerNext([](QMDialogCard& c) { c.returnKey(); }, &shown);
    finish(std::string("The browser was closed."));
    // The failure is recorded at once, inside the completion, before the posted queue is drained;
    // the notice comes only after the drain.
    EXPECT_EQ(failures, std::vector<std::string>{"signin signin_error signin_failed"});
    platform::RunLoop::main().drainPosted();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Sign-in did not finish");
    EXPECT_EQ(shown->message, "The browser was closed.");
    EXPECT_NE(app->statusItem(), item) << "a fresh status item";
    // Success: no notice, a fresh item all the same.
    send("signInToNorvane");
    const auto second = app->statusItem();
    // Success passes nullopt: no notice and no new failure are recorded, but the status item is
    // still replaced.
    finish(std::nullopt);
    platform::RunLoop::main().drainPosted();
    EXPECT_NE(app->statusItem(), second);
    EXPECT_EQ(failures.size(), 1u);
}

// ---- the history search ----

TEST_F(MenuActions, ASearchFindsEveryRowInAnyCaseAndOffersTheNewest) {
    // Five rows, three of which contain "quarterly" in some case, one of them with a time that
    // does not parse. The row offered is the last one written, which here also has the latest
    // time.
    keep("Quarterly numbers look fine", "2026-03-01T09:00:00Z");
    keep("nothing here", "2026-03-02T09:00:00Z");
    keep("the QUARTERLY plan", "not a date");
    keep("lunch", "2026-03-04T09:00:00Z");
    keep("quarterly review tomorrow", "2026-03-05T09:00:00Z");
    std::optional<QMDialogContent> prompt, match;
    // Answers are used in the order they are queued: the first goes to the prompt, the second to
    // the match card.
    answerNext([](QMDialogCard& c) {
        // Spaces and a newline around the word are trimmed before matching, and matching ignores
        // case.
        c.setText("  Quarterly \n");
        c.returnInField();
    }, &prompt);
    answerNext([](QMDialogCard& c) { c.pressButton(QMDialogCard::Slot::confirm); }, &match);
    send("searchHistory");
    ASSERT_TRUE(prompt && match);
    EXPECT_EQ(prompt->title, "Search your dictation history");
    EXPECT_EQ(prompt->message, "5 dictations are stored on this Mac.");
    EXPECT_EQ(prompt->confirm, "Search");
    ASSERT_TRUE(prompt->field);
    EXPECT_EQ(prompt->field->placeholder, "a word or phrase you remember");
    EXPECT_EQ(match->title, "3 matches, most recent:");
    // The message is the formatted time, a blank line, then the text. The next check guards
    // against an empty date making this equality hold trivially.
    EXPECT_EQ(match->message, AppDelegate::matchDate("2026-03-05T09:00:00Z") + "\n\nquarterly review tomorrow");
    EXPECT_FALSE(AppDelegate::matchDate("2026-03-05T09:00:00Z").empty());
    EXPECT_EQ(match->confirm, "Copy");
    EXPECT_EQ(match->cancel, std::optional<std::string>("Done"));
    EXPECT_FALSE(match->destructive || match->cautious);
    EXPECT_EQ(platform::Pasteboard::general()->string(), std::optional<std::string>("quarterly review tomorrow"));
    EXPECT_EQ(statCount("history.searched"), 1);
    EXPECT_EQ(statCount("history.copied"), 1);
}

TEST_F(MenuActions, AMatchWhoseTimeDoesNotParseStartsWithTheLineBreaksAndDoneCopiesNothing) {
    // The time "yesterday" does not parse, so the message begins with only the two line breaks.
    keep("the only row", "yesterday");
    std::optional<QMDialogContent> prompt, match;
    answerNext([](QMDialogCard& c) {
        c.setText("ONLY");
        c.returnInField();
    }, &prompt);
    // Escape answers "Done", so nothing is copied and nothing is counted.
    answerNext([](QMDialogCard& c) { c.escape(); }, &match);
    send("searchHistory");
    ASSERT_TRUE(prompt && match);
    EXPECT_EQ(prompt->message, "1 dictations are stored on this Mac.");
    EXPECT_EQ(match->title, "1 match");
    EXPECT_EQ(match->message, "\n\nthe only row");
    EXPECT_EQ(platform::Pasteboard::general()->string(), std::nullopt);
    EXPECT_EQ(statCount("history.copied"), 0);
}

TEST_F(MenuActions, NoMatchQuotesTheAnswerAsTyped) {
    // None of the seven rows contains "zebra".
    for (int i = 0; i < 7; ++i) keep("row " + std::to_string(i), "2026-03-01T09:00:00Z");
    std::optional<QMDialogContent> notice;
    answerNext([](QMDialogCard& c) {
        c.setText(" Zebra ");
        c.returnInField();
    });
    answerNext([](QMDialogCard& c) { c.returnKey(); }, &notice);
    send("searchHistory");
    ASSERT_TRUE(notice);
    // The title quotes the answer untrimmed, spaces included, between curly quotes.
    EXPECT_EQ(notice->title, "Nothing matching \u201c Zebra \u201d");
    EXPECT_EQ(notice->message, "Searched all 7 stored dictations.");
    // A search is counted even when it finds nothing.
    EXPECT_EQ(statCount("history.searched"), 1);
}

TEST_F(MenuActions, ACancelledOrBlankSearchDoesNothingMore) {
    keep("row", "2026-03-01T09:00:00Z");
    // The first search is cancelled; the second is only whitespace, which trims to nothing.
    // Neither shows a further dialog or counts a search.
    answerNext([](QMDialogCard& c) { c.escape(); });
    send("searchHistory");
    answerNext([](QMDialogCard& c) {
        c.setText("   \n ");
        c.returnInField();
    });
    send("searchHistory");
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(dialogShowing()) << "no further dialog";
    EXPECT_EQ(statCount("history.searched"), 0);
}

// With no rows stored, the prompt still opens and the search still runs, reporting 0.
TEST_F(MenuActions, AnEmptyHistoryIsSearchedToo) {
    std::optional<QMDialogContent> prompt, notice;
    answerNext([](QMDialogCard& c) {
        c.setText("anything");
        c.returnInField();
    }, &prompt);
    answerNext([](QMDialogCard& c) { c.returnKey(); }, &notice);
    send("searchHistory");
    ASSERT_TRUE(prompt && notice);
    EXPECT_EQ(prompt->message, "0 dictations are stored on this Mac.");
    EXPECT_EQ(notice->message, "Searched all 0 stored dictations.");
}

// ---- forgetting the history ----

TEST_F(MenuActions, ForgettingAsksWithTheCountThenDeletesTheFile) {
    // The first ask is cancelled: the file and its single row are kept, and the singular
    // "dictation" is used.
    keep("one", "2026-03-01T09:00:00Z");
    std::optional<QMDialogContent> asked;
    answerNext([](QMDialogCard& c) { c.escape(); }, &asked);
    send("forgetHistory");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->title, "Forget every saved dictation?");
    EXPECT_EQ(asked->message, "This deletes the 1 dictation saved on this Mac. It cannot be undone.");
    EXPECT_EQ(asked->confirm, "Forget Everything");
    EXPECT_EQ(asked->cancel, std::optional<std::string>("Cancel"));
    EXPECT_TRUE(asked->destructive);
    EXPECT_FALSE(asked->cautious);
    EXPECT_EQ(Transcript::count(), 1);

    keep("two", "2026-03-02T09:00:00Z");
    // Confirming with two rows uses the plural and deletes the whole file. The earlier cancel
    // counted nothing, so the count is 1.
    answerNext([](QMDialogCard& c) { c.pressButton(QMDialogCard::Slot::confirm); }, &asked);
    send("forgetHistory");
    EXPECT_EQ(asked->message, "This deletes the 2 dictations saved on this Mac. It cannot be undone.");
    EXPECT_FALSE(platform::Files::exists(Transcript::url()));
    EXPECT_EQ(statCount("history.forgotten"), 1);
}

TEST_F(MenuActions, AHistoryThatCouldNotBeDeletedSaysSoAndCountsNothing) {
    keep("kept", "2026-03-01T09:00:00Z");
    // The remove fails with EACCES, so the confirmed forget shows an error notice, leaves the file
    // and counts nothing.
    platform::Files::injectFailure(Transcript::url(), platform::Files::Op::remove, EACCES);
    std::optional<QMDialogContent> notice;
    answerNext([](QMDialogCard& c) { c.pressButton(QMDialogCard::Slot::confirm); });
    answerNext([](QMDialogCard& c) { c.returnKey(); }, &notice);
    send("forgetHistory");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Could not delete the history");
    EXPECT_TRUE(platform::Files::exists(Transcript::url()));
    EXPECT_EQ(statCount("history.forgotten"), 0);
}

// The first send begins a take. The end comes asynchronously after the second send, so the clock
// is advanced until the session is no longer busy.
TEST_F(MenuActions, ToggleDictationBeginsThenEndsATake) {
    send("toggleDictation");
    EXPECT_TRUE(app->session()->busy);
    send("toggleDictation");
    EXPECT_TRUE(advanceUntil([&] { return !app->session()->busy; }, 30));
}

}  // namespace
}  // namespace murmelo::test
