// The launched app's main window: the presence controller, the "Go" menu and the "Essentials" items
// reach the one window the delegate owns, and the section steps follow its key and editing state.
#include "tests/app/launch/LaunchFixture.h"

#include "core/AppPresence.h"
#include "core/Transcript.h"
#include "platform/Files.h"
#include "platform/Menu.h"
#include "window/DictationsPane.h"
#include "window/MurmeloRootView.h"
#include "window/MurmeloStore.h"
#include "window/MurmeloWindow.h"

#include <QApplication>

#include <fstream>

namespace murmelo::test {
namespace {

TEST_F(Launch, TheMenusShowStepSearchAndReloadTheOneMainWindow) {
    launch();
    const auto& owner = app->mainWindow();
    ASSERT_TRUE(owner);
    auto& store = *owner->store();

    AppPresence::shared().openMainWindow();
    ASSERT_NE(owner->window(), nullptr);
    EXPECT_TRUE(owner->window()->isVisible());
    EXPECT_EQ(store.pane(), Pane::dictations);

    const auto go = app->mainMenu()->find("Go")->submenu;
    platform::Actions::send(*go->find("Snippets"));
    EXPECT_EQ(store.pane(), Pane::snippets);

    // A represented object that names no pane does nothing.
    auto odd = platform::MenuItem::make("Odd", "showPane:");
    odd->target = go->find("Snippets")->target;
    odd->representedObject = std::string("Snippets");
    platform::Actions::send(*odd);
    EXPECT_EQ(store.pane(), Pane::snippets);

    auto next = go->find("Next Section");
    go->update();
    ASSERT_TRUE(next->enabled) << "the window is key and nothing is being typed";
    platform::Actions::send(*next);
    EXPECT_EQ(store.pane(), Pane::style);
    platform::Actions::send(*go->find("Previous Section"));
    EXPECT_EQ(store.pane(), Pane::snippets);

    // "Find in dictations" shows Dictations and asks for its search field; typing there turns the
    // section steps off.
    const int64_t asked = store.focusSearch();
    platform::Actions::send(*go->find("Find in dictations"));
    EXPECT_EQ(store.pane(), Pane::dictations);
    EXPECT_EQ(store.focusSearch(), asked + 1);
    auto* root = static_cast<MurmeloRootView*>(owner->rootView());
    auto* pane = dynamic_cast<DictationsPane*>(root->paneView());
    ASSERT_NE(pane, nullptr);
    pane->searchField()->setFocus();
    QApplication::processEvents();
    go->update();
    EXPECT_FALSE(next->enabled);
    pane->searchField()->clearFocus();
    owner->window()->orderOut();
    go->update();
    EXPECT_FALSE(next->enabled) << "not while the window is not key";

    {
        TranscriptEntry e;
        e.t = "2027-01-15T07:00:00Z";
        e.text = "said before the reload";
        const std::string path = Transcript::url();
        platform::Files::makeDirs(path.substr(0, path.rfind('/')));
        std::ofstream(path, std::ios::trunc) << *e.encodeLine() << "\n";
    }
    platform::Actions::send(*go->find("Reload"));
    EXPECT_EQ(store.entries().size(), 1u);

    const auto essentials = app->mainMenu()->find("Essentials")->submenu;
    store.styleCleanup.set(false);
    platform::Actions::send(*essentials->find("Polish"));
    EXPECT_EQ(store.pane(), Pane::style);
    EXPECT_TRUE(store.styleCleanup()) << "the Style pane opens on its polish and rules tab";
    EXPECT_TRUE(owner->isKey());
}

}  // namespace
}  // namespace murmelo::test
