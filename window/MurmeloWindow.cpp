/*
 * Gives the main window its one store for the window's whole life and builds the window itself
 * only on the first `show`, then reuses it, since it is not released when closed. Every root view
 * comes from `makeRoot`, which shares the store and sets the menu style and colour scheme on the
 * view's environment. `show` and `renderableView` both reload the store before use.
 * `renderableView` instead fills the store with fixtures and returns an off-screen root for the
 * render check.
 */
#include "window/MurmeloWindow.h"

#include "core/AppPresence.h"
#include "core/Stats.h"
#include "platform/Application.h"
#include "platform/System.h"
#include "polishsettings/PolishCard.h"
#include "transforms/TransformsPaneState.h"
#include "window/DictationsPane.h"
#include "window/MurmeloRootView.h"
#include "window/MurmeloStore.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace murmelo {

// When set, its result replaces the menu style in each new root's environment; when empty, the
// inherited style stays.
std::function<QMMenuStyle()> MurmeloWindow::menuStyle;

// Every root view made later, on screen or for the render check, observes this same store.
MurmeloWindow::MurmeloWindow() : store_(MurmeloStore::make()) {}

MurmeloWindow::~MurmeloWindow() = default;

std::unique_ptr<QWidget> MurmeloWindow::makeRoot(bool dark) {
    auto root = std::make_unique<MurmeloRootView>(store_, dark);
    // Starts from the view's current environment so only the menu style and colour scheme are
    // overridden.
    QMEnvironment env = QMEnvironment::of(root.get());
    if (menuStyle) env.qmMenuStyle = menuStyle();
    env.colorScheme = dark ? QMColorScheme::dark : QMColorScheme::light;
    QMEnvironment::set(root.get(), env);
    return root;
}

void MurmeloWindow::build(Pane pane) {
    // Set before the root is made so the root's first pane view is the requested one.
    store_->pane.set(pane);
    root_ = makeRoot(platform::System::darkAppearance());
    root_->setFocusPolicy(Qt::ClickFocus);
    using namespace platform::WindowStyle;
    window_ = std::make_unique<platform::AppWindow>(platform::Rect{0, 0, 980, 640},
                                                    titled | closable | miniaturizable | resizable);
    window_->setTitle("Murmelo");
    window_->titlebarAppearsTransparent = true;
    window_->center();
    // After centring, so a frame kept by an earlier run wins over the centred one.
    window_->setFrameAutosaveName(frameAutosaveName);
    window_->minWidth = 760;
    window_->minHeight = 520;
    window_->setReleasedWhenClosed(false);
    window_->setRestorable(false);
    const platform::Rect f = window_->frame();
    // The root is never sized below 900 by 560, even though the window itself may shrink to 760 by
    // 520.
    root_->resize(std::max(900, int(f.width)), std::max(560, int(f.height)));
}

void MurmeloWindow::show(Pane pane) {
    store_->pane.set(pane);
    // Runs on every show, so reopening the window re-reads the history, configuration and
    // transforms from disk and ends any fixture state.
    store_->reload();
    const bool made = !window_;
    if (made) build(pane);
    window_->makeKeyAndOrderFront();
    root_->show();
    // A new window starts with nothing being typed into: Qt would hand the focus to the first field.
    if (made) root_->setFocus();
    AppPresence::shared().applyPolicy();
    platform::Application::shared().activate(true);
    Stats::record("settings.opened");
}

// Moves the selected pane by `by` steps in `allCases` order, clamping at both ends, and writes the
// pane only when it would change, so stepping past an end announces nothing.
void MurmeloWindow::stepPane(int by) {
    const auto all = Panes::allCases();
    const int last = int(all.size()) - 1;
    const int i = int(std::find(all.begin(), all.end(), store_->pane()) - all.begin());
    const long t = long(i) + by;
    if (t < 1) {
        if (i != 0) store_->pane.set(all.front());
    } else if (t > last) {
        if (i != last) store_->pane.set(all.back());
    } else if (by != 0) {
        store_->pane.set(all[size_t(t)]);
    }
}

bool MurmeloWindow::isKey() const { return window_ && window_->isKey(); }

// Only an editable single-line, plain or rich text field with focus counts; read-only fields and
// any other widget give false.
bool MurmeloWindow::isEditingText() const {
    if (!window_ || !root_) return false;
    QWidget* focus = root_->focusWidget();
    if (!focus) return false;
    if (auto* line = qobject_cast<QLineEdit*>(focus)) return !line->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return !plain->isReadOnly();
    if (auto* rich = qobject_cast<QTextEdit*>(focus)) return !rich->isReadOnly();
    return false;
}

std::unique_ptr<QWidget> MurmeloWindow::renderableView(Pane pane, QSize size, bool fixtures, StyleSurface styleSurface,
                                                       bool styleCleanup, bool dark) {
    MurmeloStore& s = *store_;
    // The reload comes first: it clears the fixture mark and restores real data, so a render
    // without fixtures starts from disk.
    s.reload();
    s.styleSurface.set(styleSurface);
    s.styleCleanup.set(styleCleanup);
    if (fixtures) {
        // Marked before any fixture is written, so a card that saves in response to the
        // announcements below writes nothing to disk.
        s.markFixtures();
        s.dictionaryLearning.set(pane == Pane::dictionary);
        s.entries.set(MurmeloStore::fixtureEntries());
        s.config.modify([](FormatterConfig& c) {
            c.appRules = MurmeloStore::fixtureAppRules();
            c.setTone(StyleTone::veryCasual, StyleSurface::personal);
            c.setTone(StyleTone::excited, StyleSurface::email);
            c.polishPlaces = {{"work", "full"}};
            c.polishApps = {{"com.apple.finder", "everyWord"}, {"mail.google.com", "light"},
                            {"com.example.notinstalled", "full"}};
            c.vocabulary = {"Norvane", "Quarrow", "NVQ", "Calvane"};
            c.substitutions = {
                Substitution("calvain", "Calvane"),
                Substitution("pell aura", "Pellora"),
                Substitution("the copper kettle", "The Copper Kettle"),
                Substitution("insert my referral",
                             "TEST: Here is the link, and thank you for passing it along to anybody you think would "
                             "find it useful.",
                             false, true),
                Substitution("test address", "TEST: 1 Sample Street, Testville, TS 00000", false, true),
                Substitution("test sign off", "TEST: Thanks so much, and talk soon.\nTest User", false, true)};
        });
        PolishCard::fixtureSuggestions = std::vector<PolishCard::Suggestion>{{"com.apple.finder.sample", PolishPlace::work}};
    } else {
        s.dictionaryLearning.set(false);
    }
    s.pane.set(pane);
    // Cleared on every call, so a copied mark from an earlier fixture render does not carry over;
    // it is set only for the Dictations pane, to the first row of the first group.
    DictationsPane::copiedFixture.reset();
    if (fixtures && pane == Pane::dictations) {
        const auto groups = s.grouped();
        if (!groups.empty() && !groups.front().second.empty()) DictationsPane::copiedFixture = groups.front().second.front().t;
    }
    TransformsPaneState::signedOutFixture = fixtures && pane == Pane::transforms;
    auto root = makeRoot(dark);
    root->setGeometry(0, 0, size.width(), size.height());
    // The root is laid out and can be rendered but is never shown on screen.
    root->setAttribute(Qt::WA_DontShowOnScreen, true);
    return root;
}

}  // namespace murmelo
