/*
 * Holds the fixed facts of one drag-helper session plus a granted flag, and builds each sentence
 * from them on demand. The constructor picks the dragged path, or the running bundle's path,
 * before fetching that path's icon, so itemURL_ must be declared before icon_. setGranted tells
 * every observer registered through observe.
 */
#include "draghelper/QMDragHelperModel.h"

#include "platform/Bundle.h"

#include <vector>

namespace murmelo {

QMDragHelperModel::QMDragHelperModel(std::string appName, std::string paneTitle, QMPermissionDragHelper::Mode mode,
                                     std::optional<std::string> itemURL, QMPermissionDragHelper::Skin skin,
                                     Accent accent)
    : appName_(std::move(appName)),
      paneTitle_(std::move(paneTitle)),
      mode_(mode),
      itemURL_(itemURL ? std::move(*itemURL) : platform::Bundle::bundlePath()),
      icon_(platform::InstalledApps::iconForFile(itemURL_)),
      accent_(std::move(accent)),
      skin_(skin) {}

void QMDragHelperModel::setGranted(bool granted) {
    // Observers are told on every call, even when the value did not change.
    granted_ = granted;
    // A copy: an observer may stop observing while it is told.
    std::vector<std::function<void()>> told;
    for (const auto& [token, f] : observers_) told.push_back(f);
    for (const auto& f : told)
        if (f) f();
}

uint64_t QMDragHelperModel::observe(std::function<void()> changed) {
    // Tokens start at 1 and only increase, so a removed token is not handed out again.
    const uint64_t token = nextObserver_++;
    observers_[token] = std::move(changed);
    return token;
}

void QMDragHelperModel::stopObserving(uint64_t token) { observers_.erase(token); }

std::string QMDragHelperModel::headline() const {
    if (granted_) return appName_ + " can now use " + paneTitle_;
    if (mode_ == QMPermissionDragHelper::Mode::add) return "Drag " + appName_ + " to the list above to allow " + paneTitle_;
    return "Not listed? Drag " + appName_ + " up to allow " + paneTitle_;
}

std::string QMDragHelperModel::glassLine() const {
    if (granted_) return "Can now use " + paneTitle_;
    if (mode_ == QMPermissionDragHelper::Mode::add) return "Drag up to allow " + paneTitle_;
    return "Not listed? Drag up to allow " + paneTitle_;
}

std::string QMDragHelperModel::accessibilityHeadline() const {
    if (granted_) return headline();
    return "Allow " + paneTitle_ + " for " + appName_ + ". Drag the " + appName_ +
           " tile up into the list, or press the plus button under the list and select " + appName_ + ".";
}

}  // namespace murmelo
