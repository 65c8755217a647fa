// The settings view: its groups per section, scroll requests, the link line, the updates and General
// cards, and every control of the Listening group (setting written, notices and events counted, the
// value already shown doing nothing), the microphone list and the display previews, rendered at 2x.
#include "window/SettingsPane.h"

#include "core/Brand.h"
#include "core/Prefs.h"
#include "core/Startup.h"
#include "core/Stats.h"
#include "input/AudioKeep.h"
#include "platform/URLOpener.h"
#include "tests/support/TestHome.h"
#include "display/CompactHUDView.h"
#include "input/ZidorKey.h"
#include "platform/AudioHardware.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/LoginItems.h"
#include "platform/Pointer.h"
#include "polishsettings/CardText.h"
#include "speech/DirUvoreVovi.h"
#include "speech/NameCheck.h"
#include "platform/Log.h"
#include "speech/RazodiZedurid.h"
#include "tests/window/WindowFixture.h"
#include "window/CompactHUDPreview.h"
#include "window/MainWindowRender.h"
#include "QMMenuKit/MurmeloPicker.h"
#include "window/MurmeloRootView.h"
#include "window/MurmeloStore.h"
#include "window/MurmeloWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QMouseEvent>
#include <QShortcut>
#include <QShortcutEvent>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <thread>

namespace murmelo::test {
namespace {

// A press and a release at the widget's centre.
void click(QWidget* w) {
    // The centre is computed in the widget's own coordinates and mapped to global, so a handler
    // that reads either position sees the same point. The release reports NoButton as the held
    // buttons because the button is already up. sendEvent delivers both events synchronously, so
    // whatever the click triggers has happened by the time click returns.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Fixture shared by every test here. It counts posts per notification name, keeps the payload of
// the last key request, and gives each test a fresh store. TearDown puts back every static seam a
// test may replace.
class SettingsView : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Observers go on the default centre, so posts from any sender are counted, not only those
        // from the pane under test.
        auto& nc = platform::NotificationCenter::defaultCenter();
        // Only these two names are counted; other notifications a test posts or triggers are
        // ignored.
        for (const char* name : {MurmeloWindow::configChanged, ZidorKey::requested})
            tokens_.push_back(nc.addObserver(name, [this, n = std::string(name)](const platform::Notification& note) {
                // posts_ is keyed by a std::string copy of the name. The comparison on the next
                // line therefore compares text, not pointers.
                posts_[n]++;
                // The pointer form of any_cast returns null instead of throwing when the payload
                // is not a bool. A request with any other payload is recorded as nullopt rather
                // than failing the observer.
                if (n == ZidorKey::requested) lastRequest_ = std::any_cast<bool>(&note.object) ? std::optional<bool>(std::any_cast<bool>(note.object)) : std::nullopt;
            }));
        // A new store per test, so entries reloaded or purged in one test never reach the next.
        store_ = MurmeloStore::make();
    }
    void TearDown() override {
        // The observer lambdas capture this. They must be removed before the fixture is destroyed,
        // or a later post would run them against a dead fixture.
        for (auto t : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(t);
        // Many tests install updater, account or backend lambdas that capture their own locals by
        // reference. Restoring the defaults here keeps later tests from calling into those
        // finished stack frames.
        SettingsPane::updater() = SettingsPane::offUpdater();
        SettingsPane::account() = SettingsPane::norvaneAccount();
        RazodiZedurid::setBackend(std::nullopt);
        DirUvoreVovi::setBackend(std::nullopt);
        // Clears the cursor stack and its log, so each test's expected push/pop sequence starts
        // empty.
        platform::Cursor::reset();
        WindowTest::TearDown();
    }
    // operator[] inserts zero for a name never posted, so asking about an unposted name returns 0
    // instead of throwing.
    int posts(const char* name) { return posts_[name]; }
    // Reads one counter back from the stats file on disk. It first waits for the stats queue, so
    // counts recorded asynchronously by a control have reached the file.
    static int64_t events(const std::string& id) {
        Stats::waitForQueue();
        const auto text = platform::Files::read(Stats::currentFile());
        // No file yet means nothing was counted, so the result is 0 rather than an error.
        if (!text) return 0;
        const auto s = Stats::decode(*text);
        // An undecodable file also reads as 0, and so does an id absent from the decoded counts
        // (next lines).
        if (!s) return 0;
        const auto it = s->counts.find(id);
        return it == s->counts.end() ? 0 : it->second;
    }
    static platform::Defaults& d() { return platform::Defaults::standard(); }
    // findChildren searches recursively by objectName. The pane rebuilds its widgets after
    // changes, so stale copies can still be children. Only those visible relative to root are
    // kept, which leaves the live ones.
    template <class W = QWidget>
    static std::vector<W*> shown(QWidget& root, const QString& name) {
        std::vector<W*> out;
        for (W* w : root.findChildren<W*>(name))
            if (w->isVisibleTo(&root)) out.push_back(w);
        return out;
    }
    static std::string label(QWidget& root, const QString& name) {
        const auto found = shown<QLabel>(root, name);
        return found.empty() ? std::string("<none>") : found.front()->text().toStdString();
    }
    // The widgets are rebuilt after each change: the live ones are those still visible.
    static bool hasSwitch(QWidget& root, const std::string& title) {
        // Switches are found by the object name "switch:" followed by their visible title, and
        // rows (next method) by "row:" followed by the title.
        return !shown<QCheckBox>(root, QString::fromStdString("switch:" + title)).empty();
    }
    static bool hasRow(QWidget& root, const std::string& title) {
        return !shown(root, QString::fromStdString("row:" + title)).empty();
    }
    // Builds a pane over the fixture's store at a fixed 1000×700 size. Defaults are the settings
    // section in light appearance.
    std::unique_ptr<SettingsPane> pane(SettingsPane::Section s = SettingsPane::Section::settings, bool dark = false) {
        auto p = std::make_unique<SettingsPane>(*store_, s, dark);
        p->resize(1000, 700);
        // Showing matters: work tied to appearance happens only once the pane is on screen. The
        // later tests show this with the scroll observer registration and the accuracy handler
        // install.
        p->show();
        // Processing events lets layout and show-time work finish before the caller inspects
        // geometry or labels.
        QApplication::processEvents();
        return p;
    }
    // Shared with the pane by reference at construction. Tests change its fields directly to set
    // up navigation state.
    std::shared_ptr<MurmeloStore> store_;
    std::map<std::string, int> posts_;
    // Empty until a key request arrives. It holds nullopt when the request carried no bool.
    std::optional<bool> lastRequest_;
    // Observer tokens, kept only so TearDown can remove exactly the observers SetUp added.
    std::vector<uint64_t> tokens_;
};

// Each section has a fixed, ordered list of groups. Only the settings section carries the link
// line and a scroll area.
TEST_F(SettingsView, EachSectionShowsItsGroupsInOrder) {
    const struct {
        SettingsPane::Section section;
        std::vector<std::string> groups;
        bool links;
    } cases[] = {
        {SettingsPane::Section::settings, {"Updates", "General", "Listening", "Accuracy", "Your data"}, true},
        {SettingsPane::Section::style, {"Polish", "App by app", "Punctuation engine", "Text", "Per-app rules"}, false},
        {SettingsPane::Section::transforms, {"As you type"}, false},
        {SettingsPane::Section::dictionary, {"Learning"}, false},
    };
    for (const auto& c : cases) {
        auto p = pane(c.section);
        // Checks both the live pane and the static title list, so the two cannot drift apart.
        EXPECT_EQ(p->shownGroups(), c.groups) << rawValue(c.section);
        EXPECT_EQ(SettingsPane::groupTitles(c.section), c.groups);
        // A visible widget named movedPointer is taken as the sign that the link line is present.
        EXPECT_EQ(!shown(*p, "movedPointer").empty(), c.links) << rawValue(c.section);
        EXPECT_EQ(p->scrollArea() != nullptr, c.links) << "only the settings form scrolls";
        // The groups stand top to bottom in that order.
        for (size_t i = 1; i < c.groups.size(); ++i)
            EXPECT_LT(p->groupWidget(c.groups[i - 1])->y(), p->groupWidget(c.groups[i])->y()) << c.groups[i];
    }
}

// Section requests arrive as notifications. Only a shown settings form acts on them, and it
// animates against the fake clock.
TEST_F(SettingsView, ScrollRequestsMoveOnlyTheSettingsFormToANamedGroup) {
    auto p = pane();
    // At 300 points tall the form overflows, so the scroll bar gets a range. The ASSERT that
    // follows stops the test if it does not.
    p->resize(1000, 300);
    QApplication::processEvents();
    QScrollBar* bar = p->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Posts, advances the clock a full second and drains posted work. Judging by the run below,
    // one second is enough for any animation to finish.
    auto request = [](nlohmann::json info) {
        platform::NotificationCenter::defaultCenter().post(MurmeloWindow::settingsSectionRequested, {}, std::move(info));
        platform::Clock::advance(1);
        platform::RunLoop::main().drainPosted();
    };
    // Target offset is the group's top in the scroll content's coordinates, capped at the bar's
    // maximum because the bar cannot go past it. For example, a group at 900 with a maximum of 550
    // settles at 550.
    const int listening = std::min(p->groupWidget("Listening")->mapTo(p->scrollArea()->widget(), QPoint()).y(), bar->maximum());
    // Posted without advancing the clock, so the first check sees the untouched offset of 0.
    platform::NotificationCenter::defaultCenter().post(MurmeloWindow::settingsSectionRequested, {},
                                                       nlohmann::json{{"section", "Listening"}});
    EXPECT_EQ(bar->value(), 0) << "animated on the clock, not jumped";
    // A tenth of a second lands part way: above 0 but short of the target.
    platform::Clock::advance(0.1);
    platform::RunLoop::main().drainPosted();
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), listening);
    platform::Clock::advance(1);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(bar->value(), listening);

    // Malformed or foreign payloads are ignored: a null payload, an empty object, a non-string
    // section, a group of another section, and a wrong key. Each one leaves the offset where it
    // was.
    for (const nlohmann::json& nothing : {nlohmann::json(nullptr), nlohmann::json::object(),
                                          nlohmann::json{{"section", 3}}, nlohmann::json{{"section", "Polish"}},
                                          nlohmann::json{{"other", "General"}}}) {
        request(nothing);
        EXPECT_EQ(bar->value(), listening) << nothing.dump();
    }
    // Scrolls back up to the first group. Its offset is still above zero because a title sits over
    // the card.
    request({{"section", "Updates"}});
    const int updates = p->groupWidget("Updates")->mapTo(p->scrollArea()->widget(), QPoint()).y();
    EXPECT_GT(updates, 0) << "the title stands above the updates card";
    EXPECT_EQ(bar->value(), updates);

    // Embedded forms and a hidden settings form hear nothing.
    const size_t observed = platform::NotificationCenter::defaultCenter().observerCount(MurmeloWindow::settingsSectionRequested);
    // An embedded style pane registers no section observer.
    auto style = pane(SettingsPane::Section::style);
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(MurmeloWindow::settingsSectionRequested), observed);
    // Hiding the settings pane drops its observer, so it listens only while shown.
    p->hide();
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(MurmeloWindow::settingsSectionRequested), observed - 1);
}

// Each link switches the store's pane. Style and Dictionary also turn on a related store flag,
// while Transforms changes only the pane.
TEST_F(SettingsView, LinksOpenTheirPanesAndTheirViewsAndShowTheHand) {
    const struct {
        const char* link;
        Pane pane;
        bool styleCleanup, learning;
    } cases[] = {{"Style", Pane::style, true, false},
                 {"Transforms", Pane::transforms, false, false},
                 {"Dictionary", Pane::dictionary, false, true}};
    for (const auto& c : cases) {
        // Every iteration resets the flags and the current pane and builds a new pane. One link's
        // effects cannot then satisfy the next case.
        store_->styleCleanup.set(false);
        store_->dictionaryLearning.set(false);
        store_->pane.set(Pane::settings);
        auto p = pane();
        // Links are named "link:" plus their text. Exactly one must be visible.
        auto links = shown(*p, QString("link:") + c.link);
        ASSERT_EQ(links.size(), 1u) << c.link;
        click(links[0]);
        EXPECT_EQ(store_->pane(), c.pane) << c.link;
        EXPECT_EQ(store_->styleCleanup(), c.styleCleanup) << c.link;
        EXPECT_EQ(store_->dictionaryLearning(), c.learning) << c.link;
    }
    auto p = pane();
    QWidget* link = shown(*p, "link:Transforms").at(0);
    // The same point is given as local, scene and global position; only the fact of entering
    // matters here.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(platform::Cursor::current(), platform::Cursor::Shape::pointingHand);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    // The log shows the hand pushed on enter and popped on leave. The cursor stack is left as it
    // was found.
    EXPECT_EQ(platform::Cursor::log(), (std::vector<std::string>{"push pointingHand", "pop"}));
}

// The pane keeps a snapshot, served, read from the sign-in backend when it is built. The snapshot
// changes only when DirUvoreVovi::changed is posted, not when the backend's answer changes.
TEST_F(SettingsView, ServedFollowsTheSignInEvenWhileTheLinkReadsConnected) {
    bool signedIn = true;
    RazodiZedurid::Backend b;
    b.signedIn = [&] { return signedIn; };
    RazodiZedurid::setBackend(b);
    // The second lambda is a no-op; only the first answer feeds this check.
    DirUvoreVovi::setBackend(DirUvoreVovi::Backend{[] { return true; }, [] {}});
    auto p = pane();
    EXPECT_TRUE(p->mirrors().served);
    signedIn = false;
    EXPECT_TRUE(p->mirrors().served) << "a mirror until told";
    platform::NotificationCenter::defaultCenter().post(DirUvoreVovi::changed);
    EXPECT_FALSE(p->mirrors().served);
}

// Each case sets the three updater seams and compares the one-line summary and the button title.
TEST_F(SettingsView, UpdateLineReadsTheUpdaterThroughItsSeam) {
    // kNow is Friday 09:00 in Berlin.
    const double today15 = kNow + 6 * 3600;
    const struct {
        std::optional<std::string> staged;
        bool autoCheck;
        std::optional<double> last;
        std::string line;
    } cases[] = {
        {std::nullopt, true, std::nullopt, "Not checked yet · looks every 6 hours on its own"},
        {std::nullopt, false, std::nullopt, "Not checked yet · automatic checks are off"},
        {std::nullopt, true, kNow - 6 * 3600 + 3600, "Checked 4am · looks every 6 hours on its own"},
        {std::nullopt, false, kNow - 18 * 3600 + 300, "Checked Thursday 3:05pm · automatic checks are off"},
        {std::nullopt, true, kNow - 7 * 86400 - 18 * 3600, "Checked Thursday 3pm · looks every 6 hours on its own"},
        {"2.4.1", true, kNow - 600, "Version 2.4.1 is ready to install."},
    };
    for (const auto& c : cases) {
        // The lambdas capture c by reference. c refers to an array element that lives until the
        // end of the test, and TearDown resets the updater before the array is gone.
        SettingsPane::updater().pendingUpdateVersion = [&] { return c.staged; };
        SettingsPane::updater().autoCheck = [&] { return c.autoCheck; };
        SettingsPane::updater().lastCheckDate = [&] { return c.last; };
        // Worked cases, with kNow at 09:00 as the comment above says. kNow minus 5 hours is 04:00
        // the same day, read as "4am". kNow minus 18 hours plus 5 minutes is 15:05 the day before,
        // read as "Thursday 3:05pm". Minutes appear only when they are not zero. A staged version
        // replaces the whole line whatever the last check was.
        EXPECT_EQ(SettingsPane::updateLine(kNow), c.line);
        // The button offers installing only when a version is staged.
        EXPECT_EQ(SettingsPane::buttonTitle(), c.staged ? "Install Update" : "Check for Updates");
    }
    // A time on the same day prints without a weekday, and a time on the hour drops ":00": 15:00
    // reads "3pm".
    EXPECT_EQ(SettingsPane::shortWhen(today15, today15 + 60), "3pm");
    // The seam left alone is an updater that is off.
    SettingsPane::updater() = SettingsPane::offUpdater();
    EXPECT_EQ(SettingsPane::updateLine(kNow), "Not checked yet · automatic checks are off");
}

// The version string is read from the bundle's short version key: text is shown as is, and an
// absent key reads as "?".
TEST_F(SettingsView, TheVersionLineSaysWhatTheBundleHolds) {
    platform::Bundle::setInfo("CFBundleShortVersionString", "3.1.0");
    EXPECT_EQ(SettingsPane::versionText(), "3.1.0");
    platform::Bundle::setInfo("CFBundleShortVersionString", std::nullopt);
    EXPECT_EQ(SettingsPane::versionText(), "?");
    // A numeric value under the same key is not accepted as a version and also reads as "?".
    platform::Bundle::setInfoNumber("CFBundleShortVersionString", 3.1);
    EXPECT_EQ(SettingsPane::versionText(), "?") << "a number is not a version text";
    // Restores the bundle info so later tests see the default version.
    platform::Bundle::resetToDefaults();
}

// Both the button and the shortcut call checkNow as an interactive check and count one event per
// press. Each press schedules a redraw three seconds later.
TEST_F(SettingsView, TheUpdateButtonCountsOncePerPressAndRedrawsThreeSecondsLater) {
    std::vector<bool> checks;
    std::optional<std::string> staged;
    SettingsPane::updater().checkNow = [&](bool interactive) { checks.push_back(interactive); };
    SettingsPane::updater().pendingUpdateVersion = [&] { return staged; };
    auto p = pane();
    // updateTick counts redraws of the updates card. It is at least 1 because showing the pane
    // drew it once.
    const int tick = p->mirrors().updateTick;
    EXPECT_GE(tick, 1) << "the card came on screen";
    click(shown<QPushButton>(*p, "updateButton").at(0));
    // Shift-Command-U, held by the pane's window.
    const auto keys = p->findChildren<QShortcut*>();
    // Exactly one QShortcut child, so the shortcut can be fired directly without looking for it by
    // key.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]->key(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
    EXPECT_EQ(keys[0]->context(), Qt::WindowShortcut);
    // Sending a QShortcutEvent to the shortcut itself activates it, as a key press in the window
    // would.
    QShortcutEvent press(keys[0]->key(), 0);
    QApplication::sendEvent(keys[0], &press);
    EXPECT_EQ(checks, (std::vector<bool>{true, true}));
    EXPECT_EQ(events("settings.updates.check"), 2);
    // The staged version appears only after both presses. The card must therefore redraw later to
    // show it, not at press time.
    staged = "2.4.1";
    // At 2.9 seconds neither scheduled redraw has run: the tick and the button text are unchanged.
    platform::Clock::advance(2.9);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(p->mirrors().updateTick, tick);
    EXPECT_EQ(shown<QPushButton>(*p, "updateButton").at(0)->text().toStdString(), "Check for Updates");
    // At 3.1 seconds both redraws have run, one per press, so the tick rises by 2. The card now
    // reads the staged version.
    platform::Clock::advance(0.2);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(p->mirrors().updateTick, tick + 2);
    EXPECT_EQ(shown<QPushButton>(*p, "updateButton").at(0)->text().toStdString(), "Install Update");
    EXPECT_EQ(label(*p, "updateLine"), "Version 2.4.1 is ready to install.");
}

// Turning the login switch on registers the app. The note depends on the status that registration
// leaves behind, and the switch stays on either way.
TEST_F(SettingsView, TheLoginSwitchKeepsItsPlaceAndTheNoteSaysWhatHappened) {
    // Registration depends on the bundle path, so a fixed path is set first.
    platform::Bundle::setBundlePath("/Applications/Murmelo.app");
    platform::LoginItems::reset();
    const struct {
        int afterRegister;
        bool restartNote;
    } cases[] = {{platform::LoginItems::enabled, true}, {platform::LoginItems::requiresApproval, false}};
    for (const auto& c : cases) {
        platform::LoginItems::reset();
        // Every case starts unregistered, so the switch first reads off.
        platform::LoginItems::setStatus("mainApp", platform::LoginItems::notRegistered);
        platform::LoginItems::setStatusAfterRegister("mainApp", c.afterRegister);
        auto p = pane();
        EXPECT_FALSE(p->mirrors().openAtLogin);
        p->setOpenAtLogin(true);
        // With requiresApproval the switch still reads on. It follows the user's choice, not
        // whether the item is fully enabled.
        EXPECT_TRUE(p->mirrors().openAtLogin) << "the switch stays where it was put";
        const std::string expected = c.restartNote ? Startup::afterARestart(Startup::report())
                                                   : "Almost: switch Murmelo on in System Settings > General > Login Items.";
        EXPECT_EQ(p->mirrors().openAtLoginNote, expected);
        // The on-screen note and the mirror hold the same text.
        EXPECT_EQ(label(*p, "openAtLoginNote"), p->mirrors().openAtLoginNote);
    }
    platform::LoginItems::reset();
    platform::Bundle::resetToDefaults();
}

// Sign-in runs through the account seam. The pane starts at most one sign-in at a time, handles
// the completion on the main loop, and shows only the error from the latest attempt.
TEST_F(SettingsView, TheAccountRowStartsOneSignInAndShowsOnlyTheLatestError) {
    int started = 0, signedOut = 0;
    bool signedIn = false;
    std::function<void(std::optional<std::string>, std::optional<std::string>)> pending;
    SettingsPane::account().signedIn = [&] { return signedIn; };
    // The stored completion is the pane's callback. A later sign-in replaces it, so pending always
    // answers the most recent attempt.
    SettingsPane::account().signIn = [&](auto done) {
        ++started;
        pending = std::move(done);
    };
    SettingsPane::account().signOut = [&] {
        ++signedOut;
        signedIn = false;
    };
    auto p = pane();
    auto button = [&] { return shown<QPushButton>(*p, "accountButton").at(0); };
    EXPECT_EQ(button()->text().toStdString(), "Sign in…");
    // Two clicks and a direct call start just one sign-in, and the button stays disabled until the
    // answer arrives.
    click(button());
    click(button());
    p->signIn();
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(button()->isEnabled());

    // A failure, answered on another thread with both an e-mail and an error.
    std::thread([&] { pending("a@b.c", "The browser sign-in was canceled"); }).join();
    EXPECT_TRUE(p->mirrors().accountBusy) << "touched on the main loop only";
    // Draining the main loop applies the answer. The error wins over the e-mail that came with it,
    // and the button comes back.
    drain();
    EXPECT_FALSE(p->mirrors().accountBusy);
    EXPECT_EQ(label(*p, "accountStatus"), "The browser sign-in was canceled");
    EXPECT_TRUE(button()->isEnabled());

    click(button());
    EXPECT_EQ(started, 2);
    signedIn = true;
    pending("a@b.c", std::nullopt);
    drain();
    EXPECT_EQ(label(*p, "accountStatus"), "<none>");
    EXPECT_EQ(button()->text().toStdString(), "Sign out");
    // Signing out is immediate, with no completion: the seam is called once and the button reverts
    // to Sign in….
    click(button());
    EXPECT_EQ(signedOut, 1);
    EXPECT_EQ(button()->text().toStdString(), "Sign in…");
}

// Each Listening control is tried three ways. Choosing the value already shown writes and posts
// nothing. Changing it writes once and posts once. Repeating the change, now the shown value,
// posts nothing.
TEST_F(SettingsView, TriggerControlsWriteOnceAndTheShownValueDoesNothing) {
    auto p = pane();
    struct Case {
        const char* name;
        std::function<void()> same, change;
        std::function<bool()> written;
        const char* event;
    };
    // The same lambdas pick the values a fresh pane shows (hold, rightOption, latch on, escape
    // on). The change lambdas pick the other value.
    const Case cases[] = {
        {"trigger", [&] { p->chooseTrigger(TriggerMode::hold); }, [&] { p->chooseTrigger(TriggerMode::toggle); },
         [] { return d().string("triggerMode") == std::optional<std::string>("toggle"); }, nullptr},
        {"hold key", [&] { p->chooseHoldKey(HoldKey::rightOption); }, [&] { p->chooseHoldKey(HoldKey::fn); },
         [] { return d().string("holdKey") == std::optional<std::string>("fn"); }, "hotkey.changed"},
        {"latch", [&] { p->setLatch(true); }, [&] { p->setLatch(false); },
         [] { return d().boolean("doubleTapLatch") == std::optional<bool>(false); }, nullptr},
        {"escape", [&] { p->setEscapeCancels(true); }, [&] { p->setEscapeCancels(false); },
         [] { return d().boolean("escapeCancels") == std::optional<bool>(false); }, nullptr},
    };
    for (const auto& c : cases) {
        const int before = posts(MurmeloWindow::configChanged);
        // Baseline taken before the case. Only the hold key case counts an event.
        const int64_t counted = c.event ? events(c.event) : 0;
        c.same();
        // written() checks for the changed value. After choosing the shown value it must still be
        // false, meaning nothing was stored.
        EXPECT_FALSE(c.written()) << c.name;
        EXPECT_EQ(posts(MurmeloWindow::configChanged), before) << c.name;
        c.change();
        EXPECT_TRUE(c.written()) << c.name;
        EXPECT_EQ(posts(MurmeloWindow::configChanged), before + 1) << c.name;
        // A second identical change no longer differs from what is shown, so configChanged stays
        // at one more than the baseline.
        c.change();
        EXPECT_EQ(posts(MurmeloWindow::configChanged), before + 1) << c.name << " again";
        if (c.event) {
            EXPECT_EQ(events(c.event), counted + 1) << c.name;
        }
    }
    // Only one hold-key change happened in the whole table, so the total is 1.
    EXPECT_EQ(events("hotkey.changed"), 1);
    // None of these controls asks for the key move.
    EXPECT_EQ(posts(ZidorKey::requested), 0);
}

// The trigger mode decides whether the latch switch is shown and how the hold-key row is worded.
// Hiding the switch leaves its stored value untouched.
TEST_F(SettingsView, TheTriggerModeDecidesTheLatchRowAndTheKeyTexts) {
    // The latch is stored off, so the test can tell the stored value from the default when the
    // switch comes back.
    d().setBool("doubleTapLatch", false);
    auto p = pane();
    EXPECT_TRUE(hasSwitch(*p, "Double-tap to latch"));
    EXPECT_FALSE(shown<QCheckBox>(*p, "switch:Double-tap to latch").at(0)->isChecked());
    // Collects every label in the hold-key row in child order: the title first, then the note.
    const auto rowTexts = [&] {
        std::vector<std::string> out;
        for (auto* l : shown(*p, "row:holdKey").at(0)->findChildren<QLabel*>()) out.push_back(l->text().toStdString());
        return out;
    };
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"Hold to dictate", "Hold it, speak, let go. This is the one that matters."}));
    // In auto mode the latch switch is removed and the row is relabelled as a plain trigger key.
    p->chooseTrigger(TriggerMode::autoMode);
    EXPECT_FALSE(hasSwitch(*p, "Double-tap to latch"));
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"Trigger key", "This is the one that matters."}));
    EXPECT_EQ(d().boolean("doubleTapLatch"), false) << "hiding the row writes nothing";
    // Back in hold mode, the switch shows the stored off rather than a default on.
    p->chooseTrigger(TriggerMode::hold);
    EXPECT_FALSE(shown<QCheckBox>(*p, "switch:Double-tap to latch").at(0)->isChecked());
}

// Stored words that match no known choice read as the default choice instead of failing. Exact
// spelling is required.
TEST_F(SettingsView, UnknownStoredWordsReadAsTheirDefaults) {
    d().setString("triggerMode", "sometimes");
    d().setString("holdKey", "leftShift");
    d().setString("hudStyle", "banner");
    d().setString("hudPosition", "left");
    d().setString(ZidorKey::scheduleKey, "Mornings");
    d().setString("onlyMyVoice", "yes");
    // Mirrors::read reads the stored settings directly, so no pane is needed.
    const auto m = SettingsPane::Mirrors::read();
    EXPECT_EQ(m.triggerMode, TriggerMode::hold);
    EXPECT_EQ(m.holdKey, HoldKey::rightOption);
    EXPECT_EQ(m.hudStyle, HUDStyle::caption);
    EXPECT_EQ(m.hudPosition, HUDPosition::bottom);
    // "Mornings" with a capital does not match the stored word "mornings", so the switch reads
    // off.
    EXPECT_FALSE(m.optionShiftWMornings) << "only the exact word";
    // A string is not a bool, so onlyMyVoice falls back to its default, on.
    EXPECT_TRUE(m.onlyMyVoice);
    // An integer 0 falls back to the default too. Only a real bool false turns the switch off
    // (next lines).
    d().setInteger("onlyMyVoice", 0);
    EXPECT_TRUE(SettingsPane::Mirrors::read().onlyMyVoice) << "a number is not a switch value";
    d().setBool("onlyMyVoice", false);
    EXPECT_FALSE(SettingsPane::Mirrors::read().onlyMyVoice);
}

// Flipping the switch asks for the key move by notification and shows a waiting note. The outcome
// notification then sets the switch to the stored ownership and the note to the message it
// carried.
TEST_F(SettingsView, TheOptionShiftWSwitchWaitsThenShowsTheOutcome) {
    auto p = pane();
    EXPECT_EQ(label(*p, "optionShiftWNote"), "Moves Zidor Flow's Option-Shift-W to Murmelo in one click, and back the same way.");
    // The request carries the wanted state as a bool payload. It goes out as ZidorKey::requested,
    // not as configChanged.
    p->flipOptionShiftW(true);
    EXPECT_EQ(posts(ZidorKey::requested), 1);
    EXPECT_EQ(lastRequest_, true);
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 0);
    EXPECT_EQ(label(*p, "optionShiftWNote"), "Moving Zidor Flow's key here…");
    // The switch shows the requested state at once, before any outcome arrives.
    EXPECT_TRUE(shown<QCheckBox>(*p, "switch:Option-Shift-W starts Murmelo").at(0)->isChecked());

    // The outcome: the switch shows the stored ownership and the message.
    platform::NotificationCenter::defaultCenter().post(ZidorKey::changed, std::string(ZidorKey::Text::unreadable));
    EXPECT_FALSE(p->mirrors().ownsOptionShiftW);
    EXPECT_FALSE(shown<QCheckBox>(*p, "switch:Option-Shift-W starts Murmelo").at(0)->isChecked());
    EXPECT_EQ(label(*p, "optionShiftWNote"), ZidorKey::Text::unreadable);

    // A move made elsewhere that ends without a text: the standard text of the stored ownership.
    d().setBool(ZidorKey::ownsKey, true);
    // A non-string payload carries no message. The note falls back to the standard text for the
    // stored ownership, which was just set to true.
    platform::NotificationCenter::defaultCenter().post(ZidorKey::changed, 42);
    EXPECT_TRUE(p->mirrors().ownsOptionShiftW);
    EXPECT_EQ(label(*p, "optionShiftWNote"),
              "Zidor Flow's Option-Shift-W starts Murmelo now, beside your trigger key. Turn this off to give it back.");
    // Clicking the real checkbox goes through the same path as flipOptionShiftW(false): a request
    // with false and the waiting note for giving the key back.
    shown<QCheckBox>(*p, "switch:Option-Shift-W starts Murmelo").at(0)->click();
    EXPECT_EQ(lastRequest_, false);
    EXPECT_EQ(label(*p, "optionShiftWNote"), "Giving it back to Zidor Flow…");
}

// The mornings switch stores its word when on and removes the key when off. Either way it removes
// the applied marker, and it posts neither configChanged nor a key request.
TEST_F(SettingsView, TheMorningsSwitchStoresTheWordAndForgetsTheAppliedHalfDay) {
    d().setString(ZidorKey::scheduleKey, "evenings");
    d().setString(ZidorKey::appliedKey, "2027-01-15 am");
    auto p = pane();
    // "evenings" is a valid word but not "mornings", so the switch starts off.
    EXPECT_FALSE(p->mirrors().optionShiftWMornings);
    p->flipMornings(true);
    EXPECT_EQ(d().string(ZidorKey::scheduleKey), "mornings");
    EXPECT_FALSE(d().object(ZidorKey::appliedKey));
    // The applied marker is stored again so that switching off can be shown to remove it as well.
    d().setString(ZidorKey::appliedKey, "2027-01-15 am");
    p->flipMornings(false);
    EXPECT_FALSE(d().object(ZidorKey::scheduleKey));
    EXPECT_FALSE(d().object(ZidorKey::appliedKey));
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 0);
    EXPECT_EQ(posts(ZidorKey::requested), 0);
}

// Builds an input with only a name and a uid; every other field keeps its default.
MicRoute::Input input(std::string name, std::string uid) {
    MicRoute::Input i;
    i.name = std::move(name);
    i.uid = std::move(uid);
    return i;
}

// micOptions builds parallel label and value lists. "Automatic" with the empty value always comes
// first, then the connected inputs, then the current pick marked as not connected when it is
// absent.
TEST_F(SettingsView, MicrophoneOptionsNameEveryChoice) {
    // The third input repeats the uid "dji" under another name. The expected labels list only the
    // first entry for that uid.
    const std::vector<MicRoute::Input> machine = {input("MacBook Pro Microphone", "builtin"),
                                                  input("DJI Mic (Bluetooth)", "dji"),
                                                  input("Second name", "dji"),
                                                  input("Corvinet Microphone", MicRoute::corvinetUID)};
    const struct {
        std::string choice;
        std::vector<MicRoute::Input> inputs;
        bool corvinet;
        std::optional<std::string> storedName;
        std::vector<std::string> labels;
    } cases[] = {
        {"", machine, false, std::nullopt, {"Automatic", "MacBook Pro Microphone", "DJI Mic (Bluetooth)"}},
        {"", machine, true, std::nullopt,
         {"Automatic", "MacBook Pro Microphone", "DJI Mic (Bluetooth)", "Corvinet Microphone"}},
        {MicRoute::corvinetUID, machine, false, "Corvinet Microphone",
         {"Automatic", "MacBook Pro Microphone", "DJI Mic (Bluetooth)", "Corvinet Microphone (not connected)"}},
        {"dji", {}, false, "DJI Mic", {"Automatic", "DJI Mic (not connected)"}},
        {"gone", {}, false, std::nullopt, {"Automatic", "Picked microphone (not connected)"}},
        {"", {}, false, std::nullopt, {"Automatic"}},
    };
    for (const auto& c : cases) {
        const auto o = SettingsPane::micOptions(c.choice, c.inputs, c.corvinet, c.storedName);
        EXPECT_EQ(o.labels, c.labels) << c.choice;
        // Labels and values must line up one to one, or a picker row would store another row's
        // value.
        ASSERT_EQ(o.values.size(), o.labels.size());
        EXPECT_EQ(o.values.front(), "");
        if (!c.choice.empty()) {
            // The last value is the current pick, so the picker always has a row to select for it.
            EXPECT_EQ(o.values.back(), c.choice) << "the pick stays chosen";
        }
    }
    EXPECT_EQ(SettingsPane::micNote(""), "Murmelo picks the best microphone using the order below.");
    EXPECT_EQ(SettingsPane::micNote("dji"),
              "Murmelo uses this microphone whenever it is connected, and the order below when it is not.");
}

// A pick stores the uid together with the device's name without its parenthetical. Picks made
// elsewhere through Prefs update the pane at once.
TEST_F(SettingsView, PickingAMicrophoneStoresItsBareNameAndFollowsPicksFromElsewhere) {
    platform::AudioHardware::Script::reset();
    platform::AudioHardware::Device mic;
    // One scripted input device. The picker then offers Automatic plus this device, hence two
    // options.
    mic.id = 7;
    mic.name = "DJI Mic (Bluetooth)";
    mic.uid = "dji";
    mic.inputChannels = 1;
    platform::AudioHardware::Script::addDevice(mic);
    auto p = pane();
    auto* picker = shown<MurmeloPicker<std::string>>(*p, "picker:Record from").at(0);
    ASSERT_EQ(picker->options().size(), 2u);
    EXPECT_EQ(picker->options()[1].label, "DJI Mic (Bluetooth)");
    // names is taken while the device is still present. pickMic uses it to name a device that
    // disappears before the pick lands.
    const auto names = p->micOptionsNow().names;

    // The device goes away before the pick lands: the drawing that offered it names it.
    platform::AudioHardware::Script::removeDevice(7);
    // "DJI Mic (Bluetooth)" is stored as "DJI Mic". The label the picker then shows appends "(not
    // connected)" to that stored name.
    p->pickMic("dji", names);
    EXPECT_EQ(Prefs::micChoiceUID(), "dji");
    EXPECT_EQ(Prefs::micChoiceName(), "DJI Mic");
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 1);
    // The picker is rebuilt after a pick, so it is looked up again instead of reusing the old
    // pointer.
    picker = shown<MurmeloPicker<std::string>>(*p, "picker:Record from").at(0);
    EXPECT_EQ(picker->options().back().label, "DJI Mic (not connected)");
    EXPECT_EQ(picker->current()->label, "DJI Mic (not connected)");
    EXPECT_EQ(label(*p, "micNote"), SettingsPane::micNote("dji"));
    // Repeating the same pick posts nothing.
    p->pickMic("dji", names);
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 1);

    // A pick made elsewhere (the warning chip) moves the row at once.
    Prefs::setMicChoiceUID(std::string("other"));
    EXPECT_EQ(p->mirrors().micChoice, "other");
    // An empty uid means Automatic and removes both stored keys.
    p->pickMic("", {});
    EXPECT_FALSE(d().object("micChoiceUID"));
    EXPECT_FALSE(d().object("micChoiceName"));
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 2);
    // Clears the scripted devices so later panes see no extra inputs.
    platform::AudioHardware::Script::reset();
}

// The record-through switch is shown only when followZidorMic is off. The voice switch writes only
// on a real change and counts an on or off event.
TEST_F(SettingsView, MicrophoneSwitchesWriteTheirSettings) {
    auto p = pane();
    EXPECT_FALSE(hasSwitch(*p, "Record through Corvinet when it is running"));
    // A visible compareButton is taken to depend on that app being installed, and here it is not.
    EXPECT_TRUE(shown(*p, "compareButton").empty()) << "Corvinet is not installed";
    p->setFollowZidorMic(false);
    EXPECT_EQ(d().boolean("followZidorMic"), false);
    EXPECT_TRUE(hasSwitch(*p, "Record through Corvinet when it is running"));
    p->setRecordThroughCorvinet(false);
    EXPECT_EQ(d().boolean("recordThroughCorvinet"), false);
    // Two real writes, two posts.
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 2);

    p->setOnlyMyVoice(true);
    // On is already shown, so nothing is stored and the key stays absent.
    EXPECT_FALSE(d().object("onlyMyVoice")) << "the value shown";
    p->setOnlyMyVoice(false);
    EXPECT_EQ(d().boolean("onlyMyVoice"), false);
    EXPECT_EQ(events("voicegate.off"), 1);
    p->setOnlyMyVoice(true);
    EXPECT_EQ(d().boolean("onlyMyVoice"), true);
    EXPECT_EQ(events("voicegate.on"), 1);
    // Two more changes, off and then on, bring the total to four.
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 4);
}

// Each style has its own set of rows: waveform and colour for the pills, words and meter switches
// for the caption, and a live preview only for pill styles.
TEST_F(SettingsView, DisplayRowsFollowTheStyle) {
    const struct {
        HUDStyle style;
        bool wave, color, captionSwitches, live;
    } cases[] = {{HUDStyle::caption, false, false, true, false},
                 {HUDStyle::ribbon, true, true, false, true},
                 {HUDStyle::orb, false, true, false, true}};
    auto p = pane();
    for (const auto& c : cases) {
        // Caption is the shown default, so choosing it first posts nothing. Ribbon and orb post
        // one each, which gives the count of 2 below.
        p->chooseStyle(c.style);
        EXPECT_EQ(hasRow(*p, "Waveform"), c.wave) << rawValue(c.style);
        EXPECT_EQ(hasRow(*p, "Color"), c.color) << rawValue(c.style);
        EXPECT_EQ(hasSwitch(*p, "Show the words as you speak"), c.captionSwitches) << rawValue(c.style);
        EXPECT_EQ(hasSwitch(*p, "Show the level meter"), c.captionSwitches) << rawValue(c.style);
        EXPECT_EQ(p->livePreview() != nullptr, c.live) << rawValue(c.style);
    }
    EXPECT_EQ(d().string("hudStyle"), "orb");
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 2) << "caption was already shown";

    // The live pill is made again only when its look changes.
    CompactHUDPreview* pill = p->livePreview();
    p->choosePosition(HUDPosition::top);
    EXPECT_EQ(p->livePreview(), pill);
    // Size is part of the identity, so a new preview replaces the old one.
    p->chooseSize(HUDSize::large);
    ASSERT_NE(p->livePreview(), pill);
    EXPECT_EQ(p->livePreview()->size(), HUDSize::large);
    // The identity is the style, size and wave joined by hyphens.
    EXPECT_EQ(SettingsPane::previewIdentity(HUDStyle::ribbon, HUDSize::medium, HUDWave::bars), "ribbon-medium-bars");
}

// The words switch rewrites its note to match. The meter switch only writes its setting.
TEST_F(SettingsView, TheCaptionWordsSwitchChangesItsNote) {
    auto p = pane();
    // The note starts as the text for words shown, the default.
    EXPECT_EQ(label(*p, "showsTextNote"), SettingsPane::showsTextNote(true));
    p->setShowsText(false);
    EXPECT_EQ(d().boolean("hudShowsText"), false);
    EXPECT_EQ(label(*p, "showsTextNote"),
              "Off: a small badge, no transcript. Nobody looking at your screen sees what you are saying.");
    p->setShowsMeter(false);
    EXPECT_EQ(d().boolean("hudShowsMeter"), false);
    // One post per switch.
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 2);
}

// A drag position saved as hudAnchor is removed only when the chosen position really changes.
TEST_F(SettingsView, APositionChangeForgetsTheDraggedSpotOnlyWhenItChanges) {
    d().setString("hudAnchor", "topRight");
    auto p = pane();
    // Bottom is the default and already shown, so the anchor survives.
    p->choosePosition(HUDPosition::bottom);
    EXPECT_EQ(d().string("hudAnchor"), "topRight") << "the position already shown";
    // A real change removes the anchor and stores the new position.
    p->choosePosition(HUDPosition::centre);
    EXPECT_FALSE(d().object("hudAnchor"));
    EXPECT_EQ(d().string("hudPosition"), "centre");
    EXPECT_EQ(SettingsPane::positionNote(HUDPosition::top),
              "Under the menu bar. You can also drag the panel while it is up: it snaps to the nearest corner or edge "
              "and stays there until you pick a position here.");
}

// The custom colour is written only when the picked colour differs from the one shown. A colour
// that cannot be read shows as black, and a missing value shows as the default navy.
TEST_F(SettingsView, TheCustomColorIsWrittenOnlyWhenTheWellChanges) {
    d().setString("pillColorHex", "not a colour");
    auto p = pane();
    EXPECT_EQ(p->mirrors().pillCustom, QColor(Qt::black));
    // The colour well belongs to the custom pill colour, so it is absent until Custom is chosen
    // under a pill style.
    p->chooseStyle(HUDStyle::ribbon);
    EXPECT_TRUE(shown(*p, "colorWell").empty());
    p->choosePillColor(PillColor::custom);
    EXPECT_EQ(shown(*p, "colorWell").size(), 1u);
    EXPECT_EQ(d().string("pillColor"), "custom");
    EXPECT_EQ(d().string("pillColorHex"), "not a colour") << "choosing Custom alone writes only the colour name";
    // Black is what the pane shows for the unreadable text, so picking it counts as no change.
    p->pickCustomColor(QColor(Qt::black));
    EXPECT_EQ(d().string("pillColorHex"), "not a colour") << "the colour shown";
    p->pickCustomColor(QColor(0x12, 0xab, 0xcd));
    // Stored as upper-case "#RRGGBB". Three posts in all: the style, the colour name and the hex
    // value.
    EXPECT_EQ(d().string("pillColorHex"), "#12ABCD");
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 3);
    // Nothing stored: the named navy colour.
    d().remove("pillColorHex");
    // Unreadable and absent read differently: black when the text cannot be read, navy when there
    // is nothing stored.
    EXPECT_EQ(SettingsPane::Mirrors::read().pillCustom, QColor(0x1f, 0x27, 0x53));
}

// Checks the miniature sizes and the placement rule against fixed numbers, and checks that the
// preview's size formula matches the real compact view.
TEST_F(SettingsView, PreviewSizesAndPlaces) {
    const Size medium = SettingsPane::captionMiniature(HUDSize::medium, true);
    EXPECT_DOUBLE_EQ(medium.width, 239.2);
    // The medium caption miniature is 239.2 by 35.88; the height is 0.15 of the width.
    EXPECT_DOUBLE_EQ(medium.height, 35.88);
    EXPECT_DOUBLE_EQ(SettingsPane::captionMiniature(HUDSize::large, false).width, 44.16);
    EXPECT_DOUBLE_EQ(SettingsPane::sampleFontSize(HUDSize::small), 6.0);
    // For large, the font size is the product shown: 0.19 × 0.46 × 96 ≈ 8.39 points. Small gives
    // exactly 6.
    EXPECT_DOUBLE_EQ(SettingsPane::sampleFontSize(HUDSize::large), 0.19 * 0.46 * 96);

    const Size box{420, 132}, pill{100, 30};
    const struct {
        HUDPosition position;
        bool compact;
        double y;
    } cases[] = {{HUDPosition::bottom, true, 132 - 14 - 30}, {HUDPosition::top, true, 14},
                 {HUDPosition::centre, true, 51}, {HUDPosition::bottom, false, 132 - 12 - 30},
                 {HUDPosition::top, false, 12}, {HUDPosition::centre, false, 51}};
    for (const auto& c : cases) {
        const QRectF r = SettingsPane::displayRect(box, pill, c.position, c.compact);
        EXPECT_DOUBLE_EQ(r.y(), c.y) << rawValue(c.position) << c.compact;
        EXPECT_DOUBLE_EQ(r.x(), 160);
    }
    // Built with the stored wave setting, so the preview's size is compared with a view that reads
    // the same preferences.
    CompactHUDView real(HUDStyle::ribbon, HUDSize::small, false, Prefs::hudWave());
    EXPECT_EQ(SettingsPane::compactSize(HUDStyle::ribbon, HUDSize::small), real.preferredSize());
}

// Renders the whole settings form into a 2x image in light and dark appearance. It checks that
// something is drawn, that the Listening group stays inside its column, and that the caption
// miniature lands where displayRect puts it.
TEST_F(SettingsView, RendersAtTwiceInBothAppearancesWithinItsColumn) {
    for (const bool dark : {false, true}) {
        auto p = pane(SettingsPane::Section::settings, dark);
        QWidget* listening = p->groupWidget("Listening");
        ASSERT_NE(listening, nullptr);
        QWidget* preview = shown(*p, "hudPreview").at(0);
        // Scrolls the preview into view so its pixels are inside the rendered area.
        p->scrollArea()->ensureWidgetVisible(preview, 0, 0);
        QApplication::processEvents();
        // Twice the point size with a device pixel ratio of 2. The painter works in points while
        // the image holds device pixels, so pixel lookups below multiply points by 2.
        QImage img(p->width() * 2, p->height() * 2, QImage::Format_ARGB32);
        // Prefilled with the appearance's ground ink, so any pixel left untouched compares equal
        // to the ground.
        img.fill(CardText::ink(Brand::ground(dark)));
        img.setDevicePixelRatio(2);
        {
            QPainter painter(&img);
            p->render(&painter);
        }
        EXPECT_FALSE(MainWindowRender::isEffectivelyBlank(img)) << dark;
        // The column: at most 640 pt at the left of the 1000 pt pane; nothing drawn right of it.
        const QRect group(listening->mapTo(p.get(), QPoint()), listening->size());
        EXPECT_LE(group.right(), 640) << dark;
        EXPECT_GE(group.left(), 26) << dark;
        const QRgb ground = CardText::ink(Brand::ground(dark)).rgb();
        // Samples every 7 points down the line at 800 points, to the right of the column. Each
        // sample must still be the ground, so nothing is painted there.
        for (int y = 0; y < p->height(); y += 7)
            ASSERT_EQ(img.pixel(2 * 800, 2 * y), ground) << "y " << y << (dark ? " dark" : " light");
        // The miniature stands where its geometry puts it: the caption panel's ground at its centre,
        // the box's fill just above it.
        auto* box = preview;
        // Recomputes the miniature rectangle from the preview box's actual size, with the same
        // inputs the pane uses for a medium caption at the bottom.
        const QRectF mini = SettingsPane::displayRect({double(box->width()), double(box->height())},
                                                      SettingsPane::captionMiniature(HUDSize::medium, true),
                                                      HUDPosition::bottom, false);
        // A point on the miniature's vertical centre, 12 points in from its right edge. This keeps
        // the probe inside the panel without hitting text near the middle.
        const QPoint inside = box->mapTo(p.get(), mini.center().toPoint() + QPoint(int(mini.width() / 2) - 12, 0));
        EXPECT_EQ(img.pixel(inside * 2), CardText::ink(Brand::ground(dark)).rgb()) << dark;
        // Six points above the miniature's top, inside the preview box, where its fill must differ
        // from the ground.
        const QPoint above = box->mapTo(p.get(), QPoint(int(mini.center().x()), int(mini.top()) - 6));
        EXPECT_NE(img.pixel(above * 2), CardText::ink(Brand::ground(dark)).rgb()) << dark;
    }
}

}  // namespace
}  // namespace murmelo::test

namespace murmelo::test {
namespace {

// The root view shows a settings-section SettingsPane for the settings pane, and some other view
// once the store moves to another pane.
TEST_F(SettingsView, TheMainWindowShowsTheSettingsPaneInItsSettingsSection) {
    MurmeloRootView root(store_, false);
    store_->pane.set(Pane::settings);
    auto* shownPane = dynamic_cast<SettingsPane*>(root.paneView());
    ASSERT_NE(shownPane, nullptr);
    EXPECT_EQ(shownPane->section(), SettingsPane::Section::settings);
    store_->pane.set(Pane::dictations);
    EXPECT_EQ(dynamic_cast<SettingsPane*>(root.paneView()), nullptr);
}

// Byte counts use decimal units, 1000 to a kilobyte. Kilobytes are whole and rounded: 1499 reads
// "1 KB", 1500 reads "2 KB". Megabytes get one decimal and gigabytes two. Where rounding would
// reach 1000 of a unit, the next unit is used: 999,500 bytes reads "1.0 MB". Zero reads "Zero KB",
// and one byte is singular.
TEST_F(SettingsView, ByteCountsReadInTheFileStyle) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {{0, "Zero KB"},          {1, "1 byte"},           {999, "999 bytes"},      {1000, "1 KB"},
                 {1499, "1 KB"},          {1500, "2 KB"},          {999'499, "999 KB"},     {999'500, "1.0 MB"},
                 {1'250'000, "1.3 MB"},   {999'949'999, "999.9 MB"}, {999'950'000, "1.00 GB"}, {2'345'678'901, "2.35 GB"}};
    for (const auto& c : cases) EXPECT_EQ(SettingsPane::byteCount(c.bytes), c.text) << c.bytes;
}

TEST_F(SettingsView, HistoryRetentionPurgesAtOnceAndReloadsTheStore) {
    // Three rows at different ages. A 72-hour limit removes only the oldest, which the count of 2
    // below confirms.
    writeHistory({row("2027-01-15T07:00:00Z", "today"), row("2027-01-13T08:00:00Z", "two days back"),
                  row("2027-01-05T08:00:00Z", "ten days back")});
    store_->reload();
    ASSERT_EQ(store_->entries().size(), 3u);
    auto p = pane();
    // 24 hours is the value shown, so choosing it again purges nothing and posts nothing.
    EXPECT_EQ(label(*p, "historyNote"), SettingsPane::historyNote(24));
    p->chooseHistoryHours(24);
    EXPECT_EQ(store_->entries().size(), 3u) << "the value shown";
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 0);
    // A real change stores the new limit, purges older rows at once and reloads the store's
    // entries.
    p->chooseHistoryHours(72);
    EXPECT_EQ(Prefs::historyHours(), 72);
    EXPECT_EQ(store_->entries().size(), 2u);
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 1);
    // 0 means keep forever: nothing is deleted and the note changes.
    p->chooseHistoryHours(0);
    EXPECT_EQ(store_->entries().size(), 2u) << "forever deletes nothing";
    EXPECT_EQ(label(*p, "historyNote"), "Everything is kept until you forget it.");
    // Turning history off stores the switch but deletes nothing. The three posts are 72, 0 and the
    // switch.
    p->setKeepHistory(false);
    EXPECT_EQ(d().boolean("keepHistory"), false);
    EXPECT_EQ(store_->entries().size(), 2u);
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 3);
}

// Recording notes use "a day" for 1 and "N days" otherwise. Choosing a shorter retention deletes
// kept recordings older than it at once, and 0 deletes them all.
TEST_F(SettingsView, RecordingRetentionNotesAndPurge) {
    EXPECT_EQ(SettingsPane::recordingsNote(1),
              "Each dictation's recording stays in ~/.murmelo/recordings on this Mac for a day, so Murmelo can hear it "
              "again with its best model and you can check it if something went wrong. Then it is deleted.");
    EXPECT_NE(SettingsPane::recordingsNote(7).find(" for 7 days, "), std::string::npos);
    // The stub encoder returns four fixed bytes, so saving needs no real encoder.
    AudioKeep::setEncoder([](const std::vector<float>&, const std::string&) {
        return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{'f', 'L', 'a', 'C'});
    });
    // Kept files age by their modification time on disk: the clock starts at the real time here.
    const double realNow = double(std::time(nullptr));
    platform::Clock::setWallTime(realNow);
    // minSamples samples: judging by the count of 2 below, both saves are kept.
    const std::vector<float> samples(AudioKeep::minSamples, 0.1f);
    const auto old = AudioKeep::save(samples, realNow - 3 * 86400, true);
    ASSERT_TRUE(old);
    ASSERT_TRUE(AudioKeep::save(samples, realNow - 600, true));
    // Waits until the saves are on disk, so the next line can change the file's modification time.
    AudioKeep::flush();
    // Backdates the first file by 72 hours on disk, because age is judged by modification time.
    // One day then removes it and leaves the file saved ten minutes ago.
    std::filesystem::last_write_time(AudioKeep::url(*old),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(72));
    ASSERT_EQ(AudioKeep::count(), 2);
    auto p = pane();
    // Seven days is the value shown, so nothing is deleted.
    p->chooseRecordingDays(7);
    EXPECT_EQ(AudioKeep::count(), 2) << "the value shown";
    p->chooseRecordingDays(1);
    EXPECT_EQ(Prefs::keepRecordingsDays(), 1);
    EXPECT_EQ(AudioKeep::count(), 1);
    p->chooseRecordingDays(0);
    EXPECT_EQ(AudioKeep::count(), 0);
    EXPECT_EQ(label(*p, "recordingsNote"), "Off: no recording is kept, and the ones kept are deleted now.");
    // Two posts: 1 and then 0.
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 2);
    AudioKeep::setEncoder(nullptr);
}

// Forgetting asks through the confirm seam. Only a yes deletes the history file, empties the store
// and counts an event. Settings are left alone, so no configChanged is posted.
TEST_F(SettingsView, ForgettingAsksFirstAndLeavesTheSettingsAlone) {
    writeHistory({row("2027-01-15T07:00:00Z", "today")});
    store_->reload();
    std::vector<std::string> asked;
    bool answer = false;
    // The seam records title, verb and cancel text and returns the scripted answer; the message
    // body is ignored.
    SettingsPane::confirm = [&](const std::string& title, const std::string&, const std::string& verb,
                                const std::string& cancel) {
        asked.push_back(title + "|" + verb + "|" + cancel);
        return answer;
    };
    auto p = pane();
    // A no keeps the file and counts nothing.
    EXPECT_FALSE(p->forgetAll());
    EXPECT_TRUE(platform::Files::exists(Transcript::url()));
    EXPECT_EQ(events("history.forgotten"), 0);
    answer = true;
    EXPECT_TRUE(p->forgetAll());
    EXPECT_FALSE(platform::Files::exists(Transcript::url()));
    EXPECT_TRUE(store_->entries().empty());
    EXPECT_EQ(events("history.forgotten"), 1);
    // The same prompt was shown for both attempts.
    EXPECT_EQ(asked, (std::vector<std::string>(2, "Forget every dictation?|Forget|Cancel")));
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 0);
    SettingsPane::confirm = nullptr;
    // With no confirm seam at all, forgetAll refuses.
    EXPECT_FALSE(p->forgetAll()) << "no dialog, no forgetting";
}

// Storage rows have fixed titles. Each shows its size and a path with the home folder shortened,
// the history can be revealed in the file browser, and import can still be requested with its
// button disabled.
TEST_F(SettingsView, StorageRowsNameTheirFilesAndFinderShowsTheHistory) {
    std::vector<std::string> titles;
    for (const auto& r : SettingsPane::storageRows()) titles.push_back(r.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Dictation history", "Dictionary and settings", "Transforms", "Cloud key"}));
    EXPECT_EQ(SettingsPane::tildePath(home() + "/.murmelo/history.jsonl"), "~/.murmelo/history.jsonl");
    // Only a path that continues the home folder with a separator is shortened. "home" followed by
    // "x" is another folder and stays as given.
    EXPECT_EQ(SettingsPane::tildePath(home() + "x/file"), home() + "x/file") << "a sibling of the home folder";
    writeHistory({row("2027-01-15T07:00:00Z", "today")});
    auto p = pane();
    const auto texts = [&](const char* name) {
        std::vector<std::string> out;
        for (auto* l : shown(*p, name).at(0)->findChildren<QLabel*>()) out.push_back(l->text().toStdString());
        return out;
    };
    // The history row holds three labels: title with size, path, and a third not checked here.
    const auto history = texts("storage:Dictation history");
    ASSERT_EQ(history.size(), 3u);
    // The size comes from byteCount of the file's actual size, so any history contents give a
    // matching text.
    EXPECT_EQ(history[0], "Dictation history · " +
                              SettingsPane::byteCount(*platform::Files::size(Transcript::url())));
    EXPECT_EQ(history[1], "~/.murmelo/history.jsonl");
    // A file that does not exist reads "Not created yet" in place of a size.
    EXPECT_EQ(texts("storage:Cloud key")[0], "Cloud key · Not created yet");
    // Resets the recorded reveals, so the check sees only this click.
    platform::URLOpener::reset();
    click(shown(*p, "showInFinder").at(0));
    EXPECT_EQ(platform::URLOpener::revealed(), (std::vector<std::vector<std::string>>{{Transcript::url()}}));

    int asked = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        MurmeloWindow::importRequested, [&](const platform::Notification&) { ++asked; });
    auto* import = shown<QPushButton>(*p, "importButton").at(0);
    EXPECT_FALSE(import->isEnabled()) << "Zidor Flow's database is not there";
    // The button is disabled, but requestImport still posts importRequested.
    p->requestImport();
    EXPECT_EQ(asked, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
}  // namespace murmelo::test

namespace murmelo::test {
namespace {

// The Accuracy group against a scripted accuracy helper: what was started or stopped, and the
// handler each appearance installs.
class AccuracyGroup : public SettingsView {
protected:
    // Replaces the accuracy seam with scripted parts. state reads state_. setOnState counts
    // installs and keeps the latest handler, so tests can push reports through it. start and stop
    // append to calls_, and hasSpeechAnalyzer reads analyzer_.
    void SetUp() override {
        SettingsView::SetUp();
        SettingsPane::Accuracy a;
        a.state = [this] { return state_; };
        a.setOnState = [this](std::function<void(const RefinerState&)> hook) {
            ++installs_;
            hook_ = std::move(hook);
        };
        a.start = [this](const std::string& model) { calls_.push_back("start " + model); };
        a.stop = [this] { calls_.push_back("stop"); };
        a.hasSpeechAnalyzer = [this] { return analyzer_; };
        SettingsPane::accuracy() = a;
    }
    void TearDown() override {
        // Restores the shared accuracy seam, the name-check account source and log capture, then
        // lets the base fixture restore the rest.
        SettingsPane::accuracy() = SettingsPane::sharedAccuracy();
        NameCheck::setAccountSource({});
        platform::Log::stopCapture();
        SettingsView::TearDown();
    }
    // Both helpers return false when the switch is absent, so "not enabled" also covers "not
    // shown".
    static bool enabled(QWidget& root, const std::string& title) {
        const auto found = shown<QCheckBox>(root, QString::fromStdString("switch:" + title));
        return !found.empty() && found.front()->isEnabled();
    }
    static bool checked(QWidget& root, const std::string& title) {
        const auto found = shown<QCheckBox>(root, QString::fromStdString("switch:" + title));
        return !found.empty() && found.front()->isChecked();
    }
    // Starts as off, so a pane that reads the state at appearance sees the off line unless a test
    // sets another.
    RefinerState state_ = RefinerState::off();
    std::function<void(const RefinerState&)> hook_;
    int installs_ = 0;
    bool analyzer_ = true;
    std::vector<std::string> calls_;
};

// Download progress is clamped to 0..100 and rounded down: 0.457 shows 45%, 0.999 shows 99%.
// Values below 0 and NaN show 0%, and values above 1 show 100%. Ready ignores the model name.
// Starting and loading share one line.
TEST_F(AccuracyGroup, TheStateLineCoversEveryStateAndClampsTheProgress) {
    using S = RefinerState;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        RefinerState state;
        const char* line;
    } cases[] = {
        {S::downloading(0.457), "Downloading the accuracy model, once: 45% of about 630 MB."},
        {S::downloading(0.999), "Downloading the accuracy model, once: 99% of about 630 MB."},
        {S::downloading(1), "Downloading the accuracy model, once: 100% of about 630 MB."},
        {S::downloading(-0.3), "Downloading the accuracy model, once: 0% of about 630 MB."},
        {S::downloading(4.2), "Downloading the accuracy model, once: 100% of about 630 MB."},
        {S::downloading(nan), "Downloading the accuracy model, once: 0% of about 630 MB."},
        {S::ready("large-v3"), "Ready. Every dictation gets the second pass."},
        {S::ready(""), "Ready. Every dictation gets the second pass."},
        {S::failed("the model file is damaged"), "Not running right now (the model file is damaged). Dictations use the first pass."},
        {S::off(), "Off. Dictations use the first pass only."},
        {S::missing(), "This build of Murmelo does not include the accuracy model."},
        {S::starting(), "Loading the accuracy model…"},
        {S::loading(), "Loading the accuracy model…"},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingsPane::refinerLine(c.state), c.line) << c.state.describe();
}

// A raw reason like these is replaced by the generic failure line. Each distinct reason is logged
// once.
TEST_F(AccuracyGroup, ARawReasonIsNeverShownAndIsLoggedOncePerReason) {
    platform::Log::startCapture();
    const std::string first = "NSPOSIXErrorDomain Code=2 in com.murmelo.refiner";
    const std::string second = "us.zoom.xos is not running";
    const std::string hidden = "Not running right now. Dictations use the first pass.";
    const struct {
        std::string reason;
        size_t logged;  // log lines after this drawing
    } draws[] = {{first, 1}, {first, 1}, {second, 2}, {"", 3}, {"line one\nline two", 4}, {second, 4}};
    for (const auto& d : draws) {
        EXPECT_EQ(SettingsPane::refinerLine(RefinerState::failed(d.reason)), hidden) << d.reason;
        EXPECT_EQ(platform::Log::captured().size(), d.logged) << d.reason;
    }
    // Log lines carry the fixed prefix followed by the raw reason exactly as given.
    EXPECT_EQ(platform::Log::captured().at(0), "Murmelo: accuracy model not running: " + first);
    EXPECT_EQ(platform::Log::captured().at(1), "Murmelo: accuracy model not running: " + second);
}

// Each time the pane appears it reads the helper's current state and installs a new state handler.
// Reports pushed through the handler update the line.
TEST_F(AccuracyGroup, EachAppearanceReadsTheHelperAndReplacesTheHandler) {
    state_ = RefinerState::downloading(0.25);
    auto p = pane();
    EXPECT_EQ(installs_, 1);
    EXPECT_EQ(label(*p, "refinerLine"), "Downloading the accuracy model, once: 25% of about 630 MB.");
    ASSERT_TRUE(hook_);
    // A report through the installed handler updates the line at once.
    hook_(RefinerState::ready("large-v3"));
    EXPECT_EQ(label(*p, "refinerLine"), "Ready. Every dictation gets the second pass.");
    p->hide();
    state_ = RefinerState::failed("the disk is full");
    // Hiding and showing again installs a second handler and rereads state_, so the failure set
    // while hidden appears.
    p->show();
    QApplication::processEvents();
    EXPECT_EQ(installs_, 2);
    EXPECT_EQ(label(*p, "refinerLine"), "Not running right now (the disk is full). Dictations use the first pass.");
    // A report after the pane is gone reaches nothing.
    auto late = hook_;
    p.reset();
    late(RefinerState::off());
}

// The note names a separate machine when the flag is true and this Mac otherwise; the pane shows
// the false version.
TEST_F(AccuracyGroup, TheDescriptionNamesWhereTheSecondPassRuns) {
    EXPECT_NE(SettingsPane::accuracyNote(true).find("a larger model on your Mac Studio reads the same audio"),
              std::string::npos);
    EXPECT_NE(SettingsPane::accuracyNote(false).find("a larger model on this Mac reads the same audio"),
              std::string::npos);
    auto p = pane();
    EXPECT_EQ(label(*p, "accuracyNote"), SettingsPane::accuracyNote(false));
}

// The speech model row exists only when the analyzer is available. Without it, a fixed note is
// shown and the stored choice is left as it is.
TEST_F(AccuracyGroup, TheSpeechModelPickerNeedsTheSpeechAnalyzer) {
    {
        auto p = pane();
        EXPECT_TRUE(hasRow(*p, "Speech model"));
        // personal is the value shown, so nothing is posted.
        p->chooseTranscriber(TranscriberKind::personal);
        EXPECT_EQ(posts(MurmeloWindow::configChanged), 0) << "the value shown";
        p->chooseTranscriber(TranscriberKind::general);
        EXPECT_EQ(Prefs::transcriber(), TranscriberKind::general);
        EXPECT_EQ(posts(MurmeloWindow::configChanged), 1);
    }
    // The second pane reads the seam again when built, so its row disappears.
    analyzer_ = false;
    auto p = pane();
    EXPECT_FALSE(hasRow(*p, "Speech model"));
    EXPECT_EQ(label(*p, "speechModelNote"),
              "Dictation runs on this Mac with the speech model built into macOS. Names in your Dictionary are "
              "what it listens for first.");
    EXPECT_EQ(Prefs::transcriber(), TranscriberKind::general) << "kept as stored";
}

// The name-check switch appears only when an account token is present and the offer remembered for
// it is true. Toggling it keeps the stored cap and counts an event without posting configChanged.
TEST_F(AccuracyGroup, TheNameCheckIsOfferedOnlyToASignedInAccountWithAnOffer) {
    const std::string title = "Check names online when the connection is good";
    // The stored config is 7 and true. The comment at the setNameCheck(false) check calls the 7
    // the cap.
    NameCheck::save({7, true});
    // No account source yet, so there is no switch. The temporary pane is destroyed at the end of
    // the line.
    EXPECT_FALSE(hasSwitch(*pane(), title)) << "signed out";
    NameCheck::setAccountSource([] { return std::optional<std::string>("token-a"); });
    // An offer of false for this token hides the switch, and the stored config stays untouched.
    NameCheck::remember(false, "token-a");
    EXPECT_FALSE(hasSwitch(*pane(), title)) << "no offer";
    EXPECT_EQ(NameCheck::config(), (NameCheck::Config{7, true})) << "left as stored";
    NameCheck::remember(true, "token-a");
    auto p = pane();
    ASSERT_TRUE(hasSwitch(*p, title));
    EXPECT_TRUE(checked(*p, title));
    // Switching off changes only the flag and keeps the cap of 7.
    p->setNameCheck(false);
    EXPECT_EQ(NameCheck::config(), (NameCheck::Config{7, false})) << "the cap is kept";
    EXPECT_EQ(events("namecheck.off"), 1);
    p->setNameCheck(true);
    EXPECT_EQ(events("namecheck.on"), 1);
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 0);
}

// Instant-short depends on the accuracy pass, and type-as-you-speak depends on instant text. A
// disabled switch keeps showing its stored value. Turning the pass on starts the helper with the
// stored model, and turning it off stops it.
TEST_F(AccuracyGroup, SwitchesFollowTheirEnableRulesAndKeepTheirValues) {
    const std::string shortTitle = "Type short dictations the moment you let go";
    const std::string liveTitle = "Type as you speak";
    Prefs::setAccuracyPass(false);
    Prefs::setInstantShort(true);
    Prefs::setInstantText(false);
    Prefs::setTypeAsYouSpeak(true);
    Prefs::setAccuracyModel("large-v3");
    auto p = pane();
    // Accuracy pass off: both dependent switches are greyed out but still checked.
    EXPECT_FALSE(enabled(*p, shortTitle));
    EXPECT_TRUE(checked(*p, shortTitle)) << "greyed out, not switched off";
    EXPECT_FALSE(enabled(*p, liveTitle));
    EXPECT_TRUE(checked(*p, liveTitle));

    p->setAccuracyPass(true);
    EXPECT_TRUE(Prefs::accuracyPass());
    EXPECT_EQ(calls_, std::vector<std::string>{"start large-v3"});
    EXPECT_TRUE(enabled(*p, shortTitle));
    // Starting the helper does not change the line; only reports through the installed handler do.
    EXPECT_EQ(label(*p, "refinerLine"), "Off. Dictations use the first pass only.") << "only the helper's reports move it";
    p->setAccuracyPass(false);
    EXPECT_EQ(calls_.back(), "stop");
    EXPECT_TRUE(Prefs::instantShort()) << "disabling keeps the stored value";
    p->setInstantText(true);
    // Instant text on enables type-as-you-speak.
    EXPECT_TRUE(enabled(*p, liveTitle));
    p->setTypeAsYouSpeak(false);
    p->setInstantShort(false);
    EXPECT_FALSE(Prefs::typeAsYouSpeak());
    EXPECT_FALSE(Prefs::instantShort());
    const struct {
        const char* id;
        int64_t count;
    } counted[] = {{"refine.on", 1}, {"refine.off", 1}, {"instant.on", 1}, {"live.off", 1}, {"refine.instant.off", 1}};
    for (const auto& c : counted) EXPECT_EQ(events(c.id), c.count) << c.id;
    // Five changes, five posts: pass on, pass off, instant text, type as you speak and instant
    // short.
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 5);
    p->setInstantText(true);
    EXPECT_EQ(posts(MurmeloWindow::configChanged), 5) << "the value shown";
}

// The engine is stored as chosen, and its event id is the lower-cased engine name, so onDevice
// becomes "engine.ondevice".
TEST_F(AccuracyGroup, TheEngineIsStoredAndCountedByItsLowerCasedName) {
    // Starting at cloud makes each pick in the table a real change, with cloud last.
    Prefs::setSpeechEngine(SpeechEngine::cloud);
    auto p = pane();
    ASSERT_TRUE(hasRow(*p, "Engine"));
    const struct {
        SpeechEngine engine;
        const char* event;
    } picks[] = {{SpeechEngine::automatic, "engine.automatic"}, {SpeechEngine::onDevice, "engine.ondevice"},
                 {SpeechEngine::cloud, "engine.cloud"}};
    int n = 0;
    for (const auto& pick : picks) {
        p->chooseEngine(pick.engine);
        EXPECT_EQ(Prefs::speechEngine(), pick.engine) << pick.event;
        EXPECT_EQ(events(pick.event), 1) << pick.event;
        EXPECT_EQ(posts(MurmeloWindow::configChanged), ++n);
    }
    // Cloud is now the value shown, so choosing it again posts nothing.
    p->chooseEngine(SpeechEngine::cloud);
    EXPECT_EQ(posts(MurmeloWindow::configChanged), n) << "the value shown";
}

}  // namespace
}  // namespace murmelo::test
