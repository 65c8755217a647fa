#pragma once
// The one model both skins of the drag helper draw from: who the app is, which list it goes into,
// what the helper asks, the file that is dragged, the host's colours and skin, and whether the grant
// has arrived. It owns every sentence the panel shows or speaks, so both skins and the spoken
// interface say the same thing. Main thread only.
#include "draghelper/QMPermissionDragHelper.h"
#include "platform/Color.h"
#include "platform/InstalledApps.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace murmelo {

class QMDragHelperModel {
public:
    using Accent = std::function<platform::Color(bool dark)>;

    // `itemURL`: the file that is dragged, as its path; none drags the running app's own bundle.
    // The icon is the workspace icon of that path, fetched once here.
    QMDragHelperModel(std::string appName, std::string paneTitle, QMPermissionDragHelper::Mode mode,
                      std::optional<std::string> itemURL, QMPermissionDragHelper::Skin skin, Accent accent);

    const std::string& appName() const { return appName_; }
    const std::string& paneTitle() const { return paneTitle_; }
    QMPermissionDragHelper::Mode mode() const { return mode_; }
    const std::string& itemURL() const { return itemURL_; }
    const platform::InstalledApps::Icon& icon() const { return icon_; }
    const Accent& accent() const { return accent_; }
    const QMPermissionDragHelper::Skin& skin() const { return skin_; }

    bool granted() const { return granted_; }
    // Every set notifies every observer, so both skins redraw.
    void setGranted(bool granted);
    uint64_t observe(std::function<void()> changed);
    void stopObserving(uint64_t token);

    // Derived on every read; `granted` overrides the mode. App name and pane title go in verbatim.
    std::string headline() const;
    std::string glassLine() const;
    std::string accessibilityHeadline() const;

private:
    std::string appName_;
    std::string paneTitle_;
    QMPermissionDragHelper::Mode mode_;
    std::string itemURL_;
    platform::InstalledApps::Icon icon_;
    Accent accent_;
    QMPermissionDragHelper::Skin skin_;
    bool granted_ = false;
    std::map<uint64_t, std::function<void()>> observers_;
    uint64_t nextObserver_ = 1;
};

}  // namespace murmelo
