#include "app/WindowWiring.h"

#include "app/LaunchNeighbours.h"
#include "app/MenuNeighbours.h"
#include "window/DictionaryPane.h"
#include "window/MurmeloStore.h"

namespace murmelo {

namespace {
std::shared_ptr<MurmeloStore>& held() {
    static auto* store = new std::shared_ptr<MurmeloStore>();  // never destroyed: it lives as long as the app
    return *store;
}
}  // namespace

void installMainWindowStore() {
    held() = MurmeloStore::make();  // also hands the polish cards this store
    std::weak_ptr<MurmeloStore> weak = held();
    MenuNeighbours::windowFocusSearch = [weak] {
        if (auto s = weak.lock()) s->focusSearch.set(s->focusSearch() + 1);
    };
    MenuNeighbours::windowReload = [weak] {
        if (auto s = weak.lock()) s->reload();
    };
    // The Dictionary pane's "Sign in…" and the sync round after it: the same calls the status menu
    // and the launch make.
    DictionaryPane::signIn = [](std::function<void()> done) {
        if (!MenuNeighbours::accountSignIn) {
            if (done) done();
            return;
        }
        MenuNeighbours::accountSignIn([done](std::optional<std::string>) {
            if (done) done();
        });
    };
    DictionaryPane::syncRun = [] {
        if (LaunchNeighbours::accountSyncRun) LaunchNeighbours::accountSyncRun();
    };
}

std::shared_ptr<MurmeloStore> mainWindowStore() { return held(); }

}  // namespace murmelo
