#include "app/WindowWiring.h"

#include "app/MenuNeighbours.h"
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
}

std::shared_ptr<MurmeloStore> mainWindowStore() { return held(); }

}  // namespace murmelo
