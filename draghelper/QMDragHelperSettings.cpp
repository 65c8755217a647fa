// The drag helper's dealings with System Settings and the dragged item: opening a pane (quitting
// System Settings first when it shows another), going back to the app, naming the item and the
// item provider a drag carries, and the helper's log line.
#include "draghelper/QMFileDragSourceView.h"
#include "draghelper/QMPermissionDragHelper.h"

#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MacFiles.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"
#include "platform/Workspace.h"

#include <nlohmann/json.hpp>

#include <variant>

namespace murmelo {

namespace {
// Waits until every process is gone, for at most `quitWait` seconds in `quitPoll` steps. A process is
// gone once signal 0 no longer reaches it (modelled apps: once the workspace lists them no more).
void waitUntilGone(const std::vector<pid_t>& pids) {
    const int polls = static_cast<int>(QMPermissionDragHelper::quitWait / QMPermissionDragHelper::quitPoll + 0.5);
    for (int i = 0; i < polls; ++i) {
        bool anyLeft = false;
        for (pid_t pid : pids) anyLeft = anyLeft || platform::Workspace::processExists(pid);
        if (!anyLeft) return;
        platform::Clock::sleep(QMPermissionDragHelper::quitPoll);
    }
}

// The last path component, trailing slashes ignored, as a URL gives it.
std::string lastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") return path;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isAppBundle(const std::string& component) {
    return component.size() > 4 && component.compare(component.size() - 4, 4, ".app") == 0;
}
}  // namespace

bool QMPermissionDragHelper::shouldRelaunch(bool settingsRunning, std::optional<Pane> lastOpened, Pane target) {
    return settingsRunning && (!lastOpened || *lastOpened != target);
}

void QMPermissionDragHelper::openPane(Pane pane, std::optional<std::function<void()>> then) {
    std::vector<pid_t> pids;
    for (const auto& app : platform::RunningApps::list())
        if (app.bundleIdentifier == settingsBundleID) pids.push_back(app.pid);
    const auto previous = lastOpenedPane();
    setLastOpenedPane(pane);
    const std::string url = settingsURL(pane);
    auto finish = [url, then] {
        platform::URLOpener::open(url);  // a refused URL is not reported: the action runs all the same
        if (then && *then) (*then)();
    };
    if (!shouldRelaunch(!pids.empty(), previous, pane)) {
        finish();
        return;
    }
    platform::Task::detached([pids, finish] {
        for (pid_t pid : pids) platform::RunningApps::terminate(pid);
        waitUntilGone(pids);
        std::vector<pid_t> left;
        for (pid_t pid : pids)
            if (platform::Workspace::processExists(pid)) left.push_back(pid);
        if (!left.empty()) {
            for (pid_t pid : left) platform::RunningApps::forceTerminate(pid);
            waitUntilGone(left);
        }
        platform::RunLoop::main().post(finish);
    });
}

void QMPermissionDragHelper::returnToApp() {
    platform::Application::shared().activate(true);
    platform::AppWindow* chosen = nullptr;
    for (platform::AppWindow* w : platform::AppWindows::all())
        if (w->isVisible() && w->canBecomeMain()) {
            chosen = w;
            break;
        }
    if (!chosen)
        for (platform::AppWindow* w : platform::AppWindows::all())
            if (w->isVisible()) {
                chosen = w;
                break;
            }
    if (chosen) chosen->makeKeyAndOrderFront();
}

std::string QMPermissionDragHelper::displayName(const std::string& url, const std::optional<nlohmann::json>& info) {
    const std::string component = lastComponent(url);
    const bool bundle = isAppBundle(component);
    if (bundle && info && info->is_object()) {
        // A text display name, even an empty one, ends the search.
        const auto display = info->find("CFBundleDisplayName");
        if (display != info->end() && display->is_string()) {
            if (!display->get<std::string>().empty()) return display->get<std::string>();
        } else {
            const auto name = info->find("CFBundleName");
            if (name != info->end() && name->is_string() && !name->get<std::string>().empty())
                return name->get<std::string>();
        }
    }
    return bundle ? component.substr(0, component.size() - 4) : component;
}

std::string QMPermissionDragHelper::displayName(const std::string& url) {
    std::optional<nlohmann::json> info;
    if (isAppBundle(lastComponent(url))) {
        std::string folder = url;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        const auto read = platform::MacFiles::readContents(folder + "/Contents/Info.plist");
        if (const auto* bytes = std::get_if<std::string>(&read)) info = platform::PropertyList::parse(*bytes);
    }
    return displayName(url, info);
}

QMPermissionDragHelper::ItemProvider QMPermissionDragHelper::dragProvider(std::optional<std::string> url) {
    const std::string path = url.value_or(platform::Bundle::bundlePath());
    return {path, lastComponent(path), {QMFileDragSourceView::fileURLType}, QMFileDragSourceView::fileURLString(path)};
}

void QMPermissionDragHelper::log(const std::string& message) { platform::Log::line("[qm.permission-drag] " + message); }

}  // namespace murmelo
