#include "update/QMMenuController.h"

#include "update/QMUpdate.h"

#include "platform/Bundle.h"
#include "platform/RunLoop.h"
#include "platform/URLComponents.h"
#include "platform/URLOpener.h"

namespace murmelo {

namespace {

// Only an address that parses as an absolute URL goes to the workspace.
void openIfURL(const std::optional<std::string>& address) {
    if (address && platform::URLComponents::parse(*address)) platform::URLOpener::open(*address);
}

// What the subject keeps as written besides letters and digits. A query's own "&", "=", "+" and "?"
// are encoded too: an app name holding one must not end the subject or start another header.
constexpr std::string_view kSubjectKeeps = "-._~()";
// What the address keeps: a space or "?" in it would cut the mail's address short.
constexpr std::string_view kAddressKeeps = "-._~@+";

}  // namespace

bool QMMenuController::chained_ = false;

void QMMenuController::resetForTesting() { chained_ = false; }

std::shared_ptr<QMMenuController> QMMenuController::shared() {
    static const std::shared_ptr<QMMenuController> controller(new QMMenuController());
    // Chained once, and again only after the hook was put back to its default (a test's reset), so
    // the status line never follows a report twice.
    if (!chained_ || !QMUpdate::onStatus.isSet()) {
        chained_ = true;
        // The earlier hook first; then, on the main loop and only while the controller and the
        // item both exist, the status line follows the report.
        QMUpdate::onStatus.set([earlier = QMUpdate::onStatus.get(),
                                weak = std::weak_ptr<QMMenuController>(controller)](const std::string& report) {
            if (earlier) earlier(report);
            platform::RunLoop::main().post([weak, report] {
                auto self = weak.lock();
                if (!self) return;
                if (auto item = self->statusMenuItem.lock()) item->title = "Updates: on · " + report;
            });
        });
    }
    return controller;
}

std::string QMMenuController::statusLine() {
    if (const auto version = QMUpdate::pendingUpdateVersion())
        return "Update v" + *version + " ready: choose Check for Updates to install";
    return QMUpdate::autoCheck() ? "Updates: automatic" : "Updates: manual (auto-check off)";
}

void QMMenuController::checkNow() { QMUpdate::checkNow(true); }
void QMMenuController::updToggleMaster() { QMUpdate::setFullyAutomatic(!QMUpdate::fullyAutomatic()); }
void QMMenuController::updToggleCheck() { QMUpdate::setAutoCheck(!QMUpdate::autoCheck()); }
void QMMenuController::updToggleDownload() { QMUpdate::setAutoDownload(!QMUpdate::autoDownload()); }
void QMMenuController::updToggleInstall() { QMUpdate::setAutoInstall(!QMUpdate::autoInstall()); }
void QMMenuController::updToggleSilent() { QMUpdate::setSilentWhenActive(!QMUpdate::silentWhenActive()); }

void QMMenuController::openHelp() {
    if (platform::Bundle::info("CFBundleHelpBookName")) {
        platform::Actions::sendToChain("showHelp:");
        return;
    }
    openIfURL(websiteURL);
}

void QMMenuController::openReleaseNotes() { openIfURL(releaseNotesURL); }
void QMMenuController::openWebsite() { openIfURL(websiteURL); }

std::optional<std::string> QMMenuController::supportMailURL() const {
    if (!supportEmail) return std::nullopt;
    const std::string subject = appName + " support (" + QMUpdate::currentVersionString() + ")";
    return "mailto:" + platform::percentEncode(*supportEmail, kAddressKeeps) +
           "?subject=" + platform::percentEncode(subject, kSubjectKeeps);
}

void QMMenuController::contactSupport() {
    if (auto url = supportMailURL()) platform::URLOpener::open(*url);
}

bool QMMenuController::perform(const std::string& action, platform::MenuItem&) {
    using Action = void (QMMenuController::*)();
    static const std::pair<const char*, Action> table[] = {
        {"checkNow", &QMMenuController::checkNow},
        {"updToggleMaster", &QMMenuController::updToggleMaster},
        {"updToggleCheck", &QMMenuController::updToggleCheck},
        {"updToggleDownload", &QMMenuController::updToggleDownload},
        {"updToggleInstall", &QMMenuController::updToggleInstall},
        {"updToggleSilent", &QMMenuController::updToggleSilent},
        {"openHelp", &QMMenuController::openHelp},
        {"openReleaseNotes", &QMMenuController::openReleaseNotes},
        {"openWebsite", &QMMenuController::openWebsite},
        {"contactSupport", &QMMenuController::contactSupport},
    };
    for (const auto& [name, method] : table)
        if (action == name) {
            (this->*method)();
            return true;
        }
    return false;
}

void QMMenuController::menuNeedsUpdate(platform::Menu& menu) {
    if (menu.title() != "Software Update") return;
    for (auto& item : menu.items()) {
        if (item->action == "updToggleMaster") item->on = QMUpdate::fullyAutomatic();
        else if (item->action == "updToggleCheck") item->on = QMUpdate::autoCheck();
        else if (item->action == "updToggleDownload") item->on = QMUpdate::autoDownload();
        else if (item->action == "updToggleInstall") item->on = QMUpdate::autoInstall();
        else if (item->action == "updToggleSilent") item->on = QMUpdate::silentWhenActive();
    }
}

}  // namespace murmelo
