#pragma once
// The updater's in-app layer. Its bundle name is the one name the app goes by on screen: the drag
// helper's tile, the update card and the Software Update menu all use it, so they never disagree.
#include <string>

namespace QMUpdateExperience {

// The application's display name: the bundle's "CFBundleDisplayName" when it is a text, else its
// "CFBundleName" when that is a text, else the bundle's file name without its extension.
std::string bundleName();

}  // namespace QMUpdateExperience
