#include "window/MurmeloRootView.h"

namespace murmelo::MurmeloRootView {

QMColor sidebarGround(bool dark) {
    return dark ? QMColor{0.106, 0.122, 0.145, 1} : QMColor{0.945, 0.945, 0.945, 1};
}

}  // namespace murmelo::MurmeloRootView
