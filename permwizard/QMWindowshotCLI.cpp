// "--permission-windowshot <folder>": every state of the wizard window a person can meet, forced into
// the root view instead of read from the system, drawn dark then light into PNG files and judged for
// content that does not fit; then the drag helper card in its three modes in both appearances.
#include "permscreens/QMChecklistFit.h"
#include "draghelper/QMDragHelperCard.h"
#include "draghelper/QMDragHelperCardWidget.h"
#include "draghelper/QMDragHelperModel.h"
#include "permwizard/QMPermissionWizard.h"
#include "permscreens/QMPermissionWizardView.h"
#include "permscreens/QMPermissionWizardViewWidget.h"
#include "permscreens/QMResolvedBrand.h"
#include "permwizard/QMWindowshotFrames.h"
#include "permwizard/WidgetBitmap.h"

#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Color.h"
#include "platform/Files.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/System.h"
#include "platform/WidgetWindows.h"

#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace murmelo {

namespace {

namespace W = QMWindowshot;

constexpr double frameSettle = 0.35;      // animations and deferred layout settle meanwhile
constexpr double companionSettle = 0.2;
constexpr double companionInset = 20;
// No Mac window is taller or wider than this; a bitmap past it would only exhaust memory.
constexpr double largestWindow = 10000;

// Points as a widget size: never negative, never past what a widget can be.
int points(double value) {
    if (!(value > 0)) return 0;
    return static_cast<int>(std::lround(std::min(value, double(QWIDGETSIZE_MAX))));
}

// A borderless window of the host's size in the named appearance, not released when closed; the
// host is attached to it while it lives and the window is closed at the end.
class Stage {
public:
    Stage(QWidget& host, bool dark)
        : host_(host),
          record_(platform::Rect{0, 0, double(host.width()), double(host.height())}, platform::WindowStyle::borderless) {
        record_.setReleasedWhenClosed(false);
        record_.darkAppearance = dark;
        platform::WidgetWindows::attach(&host_, &record_);
    }
    ~Stage() {
        platform::WidgetWindows::detach(&host_);
        record_.close();
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

private:
    QWidget& host_;
    platform::AppWindow record_;
};

// Shown without a screen so the views appear, laid out, given `settle` seconds of the main loop,
// laid out again and drawn at 2x; none when the host is no size a window can have.
std::optional<QImage> drawSettled(QWidget& host, double settle) {
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.show();
    WidgetBitmap::layOut(host);
    platform::RunLoop::main().runFor(settle);
    WidgetBitmap::layOut(host);
    if (host.width() <= 0 || host.height() <= 0 || host.width() > largestWindow || host.height() > largestWindow)
        return std::nullopt;
    return WidgetBitmap::draw(host);
}

// The first scroll area of the tree, depth first, not looking inside one; hidden views are not
// part of what shows.
QScrollArea* firstScrollArea(const QWidget& root) {
    for (QObject* child : root.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isHidden()) continue;
        if (auto* area = qobject_cast<QScrollArea*>(widget)) return area;
        if (auto* found = firstScrollArea(*widget)) return found;
    }
    return nullptr;
}

// None when written, else the error's description.
std::optional<std::string> written(const std::string& path, const QByteArray& bytes) {
    errno = 0;
    if (platform::Files::atomicWrite(path, std::string_view(bytes.constData(), size_t(bytes.size())), 0644))
        return std::nullopt;
    return std::string(std::strerror(errno ? errno : EIO));
}

struct Shot {
    std::optional<QImage> bitmap;
    W::Fit fit;
};

Shot windowShot(const W::Frame& frame, const std::optional<std::string>& inSettings, QMWizardStyle style, bool dark,
                W::Size size, double windowHeight) {
    using QW = QMPermissionWizard;
    QMChecklistFit::clearCutRows();
    std::map<std::string, bool> grants;
    for (const auto& p : QW::configuredPermissions()) grants[p.id] = frame.granted.count(p.id) > 0;
    for (const auto& s : QW::checklistSteps()) grants[s.id] = frame.granted.count(s.id) > 0;
    auto model = std::make_unique<QMPermissionWizardView>(*QW::brand(), QW::product(), QW::configuredPermissions(),
                                                          [] {}, frame.step, grants, frame.asked, std::nullopt, false,
                                                          frame.legacyNotice, false, style, inSettings);
    QWidget host;
    host.setFixedSize(points(size.width), points(size.height));
    auto* root = new QMPermissionWizardViewWidget(std::move(model), dark, &host);
    root->setFixedSize(host.size());
    root->move(0, 0);  // the frame's own size: centred
    const Stage stage(host, dark);

    Shot shot;
    shot.bitmap = drawSettled(host, frameSettle);
    std::optional<std::pair<double, double>> scroll;
    if (QScrollArea* area = firstScrollArea(host); area && area->widget())
        scroll = std::pair{double(area->widget()->height()), double(area->viewport()->height())};
    const bool checklistPage = style == QMWizardStyle::checklist && frame.step < 0;
    shot.fit = W::fit(windowHeight, scroll, checklistPage, QMChecklistFit::cutRows());
    return shot;
}

std::optional<QImage> companionShot(QMPermissionDragHelper::Mode mode, bool granted, bool dark,
                                    const std::string& paneTitle) {
    const QMWizardBrand brand = *QMPermissionWizard::brand();
    auto model = std::make_shared<QMDragHelperModel>(
        QMPermissionWizard::product().name, paneTitle, mode, std::nullopt, QMPermissionDragHelper::Skin::standard,
        [brand](bool isDark) {
            const BrandColor c = QMResolvedBrand(brand, isDark).accentText;
            return platform::Color::sRGB(c.r, c.g, c.b, c.a);
        });
    if (granted) model->setGranted(true);
    QMDragHelperCard card(model, [] {});
    card.dark = dark;

    const int width = int(QMPermissionDragHelper::maxWidth), height = int(QMPermissionDragHelper::panelHeight);
    const int inset = int(companionInset);
    QWidget host;
    host.setFixedSize(width, height + 2 * inset);
    QPalette ground = host.palette();
    const double white = dark ? 0.25 : 0.86;
    ground.setColor(QPalette::Window, QColor::fromRgbF(float(white), float(white), float(white), 1.0f));
    host.setPalette(ground);
    host.setAutoFillBackground(true);
    // The card's frame, maxWidth − 40 by the panel's height inside the inset, with the card centred.
    auto* frame = new QWidget(&host);
    frame->setGeometry(inset, inset, width - 2 * inset, height);
    auto* cardView = new QMDragHelperCardWidget(std::move(card), frame);
    cardView->move((frame->width() - QMDragHelperCardWidget::width) / 2, (frame->height() - QMDragHelperCardWidget::height) / 2);
    const Stage stage(host, dark);
    return drawSettled(host, companionSettle);
}

// The file for `bitmap`, its line printed: "wrote" with the status, or "NOT WRITTEN" with the
// error. A bitmap that cannot be made or encoded is left out without a line. True when written.
bool writePicture(const std::string& path, const std::optional<QImage>& bitmap, const std::string& status,
                  std::ostream& out) {
    if (!bitmap || bitmap->isNull()) return false;
    const auto bytes = WidgetBitmap::png(*bitmap);
    if (!bytes) return false;
    if (const auto error = written(path, *bytes)) {
        out << "NOT WRITTEN " << path << ": " << *error << std::endl;
        return false;
    }
    out << "wrote " << path << (status.empty() ? "" : "  " + status) << std::endl;
    return true;
}

}  // namespace

int QMPermissionWizard::runWindowshotCLI(const std::string& outDir) {
    return runWindowshotCLI(outDir, std::cout, std::cerr);
}

int QMPermissionWizard::runWindowshotCLI(const std::string& outDir, std::ostream& out, std::ostream& err) {
    if (!brand() || configuredPermissions().empty()) {
        err << "windowshot: NOT MEASURED (configure() has not run)" << std::endl;
        return 2;
    }
    platform::QtApp::ensure(true);
    // A folder that cannot be made shows as one NOT WRITTEN line a picture.
    platform::Files::makeDirs(outDir, 0755);
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);

    const QMWizardStyle style = QMWizardStyles::current();
    const auto& permissions = configuredPermissions();
    const auto& steps = checklistSteps();
    const W::Plan plan = W::plan(style, product(), permissions, steps);
    const bool grewBefore = QMChecklistFit::growRows();
    QMChecklistFit::setGrowRows(W::rowGrowth(std::getenv(W::rowGrowthVariable)));
    const double windowHeight = W::windowHeight(std::getenv(W::heightVariable), contentHeight);
    const double checklistHeight = W::checklistHeight(product(), permissions, steps);
    const auto file = [&outDir](const std::string& name) { return (std::filesystem::path(outDir) / name).string(); };

    const bool darkBefore = platform::System::darkAppearance();
    size_t writtenCount = 0;
    std::vector<std::string> failures;
    for (const bool dark : {true, false}) {
        const std::string appearance = dark ? "dark" : "light";
        platform::System::setDarkAppearance(dark);
        for (const auto& frame : plan.frames) {
            const auto at = plan.inSettings.find(frame.name);
            const std::optional<std::string> inSettings =
                at == plan.inSettings.end() ? std::nullopt : std::optional<std::string>(at->second);
            const Shot shot = windowShot(frame, inSettings, style, dark,
                                         W::windowSize(frame, style, windowHeight, checklistHeight), windowHeight);
            const std::string label = frame.name + "-" + appearance;
            if (shot.fit.failed && std::find(failures.begin(), failures.end(), label) == failures.end())
                failures.push_back(label);
            if (writePicture(file("window-" + label + ".png"), shot.bitmap, shot.fit.status, out)) ++writtenCount;
        }
    }

    std::vector<std::string> titles;
    for (const auto& p : permissions) titles.push_back(p.paneTitle());
    const std::string paneTitle = W::longestTitle(titles);
    for (const bool dark : {true, false}) {
        platform::System::setDarkAppearance(dark);
        for (const std::string mode : {"add", "not-in-list", "granted"}) {
            const auto helperMode =
                mode == "not-in-list" ? QMPermissionDragHelper::Mode::notInList : QMPermissionDragHelper::Mode::add;
            const auto bitmap = companionShot(helperMode, mode == "granted", dark, paneTitle);
            const std::string path = file("companion-" + mode + "-" + (dark ? "dark" : "light") + ".png");
            if (writePicture(path, bitmap, "", out)) ++writtenCount;
        }
    }
    platform::System::setDarkAppearance(darkBefore);
    QMChecklistFit::setGrowRows(grewBefore);

    const size_t expected = plan.frames.size() * 2 + 6;
    for (const auto& line : W::summary(writtenCount, expected, windowHeight, failures)) out << line << std::endl;
    return writtenCount == expected && failures.empty() ? 0 : 1;
}

}  // namespace murmelo
