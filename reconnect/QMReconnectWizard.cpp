/*
 * Drives the reconnect window through static state on the main thread. `configure` stores product,
 * accent and items and runs the move check; `presentIfMoved` or `present` builds a model,
 * refreshes it on a later loop turn and hands it to `show`, which builds widget and window once
 * and afterwards only brings them forward. While the window exists, a repeating two-second timer
 * and an app-activation observer keep refreshing the model, and a will-close observer tears
 * everything down. Teardown records each item's last connected label through `record`, which
 * merges into the stored device record, and frees widget and window on the next loop turn.
 */
#include "reconnect/QMReconnectWizard.h"

#include "reconnect/QMReconnectViewWidget.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/QtApp.h"
#include "platform/System.h"
#include "platform/WidgetWindows.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

// Qt spells a signal send "emit"; here it is the wizard's own event call.
#undef emit

namespace murmelo {

namespace {
// The widget drawn in the window; it lives as long as the window record.
std::unique_ptr<QMReconnectViewWidget> widget;
// This is separate from `QMReconnectWizard::model`, which teardown resets at once; it moves into
// the deferred parts so the model outlives the widget that references it.
std::shared_ptr<QMReconnectModel> widgetModel;  // the model the widget draws, kept while it exists
// Owns the window that `QMReconnectWizard::window` points at; teardown clears that pointer first
// and releases this owner only on a later loop turn.
std::unique_ptr<platform::AppWindow> windowRecord;
std::optional<platform::NotificationCenter::Token> closeObserver;

// Returns the labels saved for the product slug, or an empty map when nothing loads, so a missing
// record starts a model with no labels.
std::map<std::string, std::string> storedLabels() {
    const auto stored = QMDeviceMove::load(QMReconnectWizard::product.slug);
    return stored ? stored->lastConnected : std::map<std::string, std::string>{};
}

bool appIsActive() { return platform::Application::shared().isActive(); }

// Every asynchronous step continues on the main loop and is never cancelled: a refresh that ends
// after teardown updates a model nobody shows any more.
void refreshLater(const std::shared_ptr<QMReconnectModel>& m, std::function<void()> done = {}) {
    // A null model is ignored, so the timer and the activation rule can call this after teardown.
    // Posting makes even the first refresh start after the caller returns.
    if (!m) return;
    // The refresh callback captures `m` again, so the model stays alive until its refresh calls
    // back even if teardown has dropped every other reference.
    platform::RunLoop::main().post([m, done = std::move(done)] { m->refresh([m, done] { if (done) done(); }); });
}

// Runs when the app becomes active while the observer is registered. A hidden window whose model
// is already all connected ends the wizard instead of coming back; any other hidden window comes
// forward as key; otherwise the model is refreshed.
void activationRule() {
    auto* w = QMReconnectWizard::window;
    if (!w) return;
    if (!w->isVisible()) {
        // This reads the state of the last finished refresh, not a new one.
        if (QMReconnectWizard::model && QMReconnectWizard::model->allConnected()) {
            QMReconnectWizard::finish();
            return;
        }
        w->makeKeyAndOrderFront();
    }
    refreshLater(QMReconnectWizard::model);
}
}  // namespace

std::optional<std::function<void(const std::string&)>> QMReconnectWizard::onEvent;
QMReconnectProduct QMReconnectWizard::product{"App", "app"};
// The default accent ignores its bool argument and always returns the system control accent.
QMReconnectView::Accent QMReconnectWizard::accent = [](bool) { return platform::Color::controlAccent(); };
std::vector<QMReconnectItem> QMReconnectWizard::items;
QMDeviceMove::Result QMReconnectWizard::pendingMove = QMDeviceMove::Result::sameDevice();
std::optional<std::string> QMReconnectWizard::currentFingerprint;
platform::AppWindow* QMReconnectWizard::window = nullptr;
std::optional<platform::RunLoop::TimerId> QMReconnectWizard::poll;
std::optional<platform::NotificationCenter::Token> QMReconnectWizard::activeObserver;
std::shared_ptr<QMReconnectModel> QMReconnectWizard::model;
bool QMReconnectWizard::launchCameUpQuiet = false;
// Windowshot renders draw every button themselves unless a caller turns this off.
bool QMReconnectWizard::windowshotDrawnButtons = true;

void QMReconnectWizard::emit(const std::string& event) {
    // Nothing happens when `onEvent` is unset or holds an empty function.
    if (onEvent && *onEvent) (*onEvent)(event);
}

void QMReconnectWizard::configure(QMReconnectProduct p, QMReconnectView::Accent a, std::vector<QMReconnectItem> list) {
    product = std::move(p);
    accent = std::move(a);
    items = std::move(list);
    // Without a fingerprint every later `record` call writes nothing.
    auto [outcome, fingerprint] = QMDeviceMove::detect(product.slug);
    pendingMove = outcome;
    currentFingerprint = fingerprint;
    // A first run writes the record at once with no new labels, so this Mac's fingerprint and name
    // are stored before any window could open.
    if (pendingMove.kind() == QMDeviceMove::Result::Kind::firstRun) record({});
}

bool QMReconnectWizard::presentIfMoved() {
    switch (pendingMove.kind()) {
    case QMDeviceMove::Result::Kind::moved: {
        // The model carries the source Mac's name from `pendingMove` and the labels stored so far.
        auto m = std::make_shared<QMReconnectModel>(product, items, pendingMove.movedFrom(), storedLabels());
        model = m;
        // The decision waits for the first refresh. If all items are connected, the move is
        // acknowledged by recording, with no window. Otherwise the window opens, in front only if
        // the app is active and launch did not come up quiet; `activate` is left absent so `show`
        // reads activity at that moment.
        refreshLater(m, [m] {
            if (m->allConnected()) {
                record(m->lastConnected());
                emit("reconnect_all_clear");
            } else {
                show(m, shouldFrontOnLaunch(launchCameUpQuiet, appIsActive()), std::nullopt);
            }
        });
        return true;
    }
    case QMDeviceMove::Result::Kind::sameDevice:
        // On the same Mac, labels are refreshed in the background without a window.
        touch();
        return false;
    // `configure` has already written the record for a first run.
    case QMDeviceMove::Result::Kind::firstRun:
        return false;
    }
    return false;
}

void QMReconnectWizard::present(bool fromPersonClick) {
    // A person's click always activates the app; a call from code activates it only when the app
    // is already active.
    const bool activate = activatesOnPresent(fromPersonClick, appIsActive());
    // An existing window keeps its model; otherwise a fresh model is built with no source Mac.
    if (window && model) {
        show(model, true, activate);
        refreshLater(model);
        return;
    }
    auto m = std::make_shared<QMReconnectModel>(product, items, std::nullopt, storedLabels());
    model = m;
    show(m, true, activate);
    refreshLater(m);
}

void QMReconnectWizard::show(std::shared_ptr<QMReconnectModel> m, bool front, std::optional<bool> activate) {
    emit("reconnect_shown");
    // For example, with `activate` absent and the app inactive, an existing window is only ordered
    // front and does not become key.
    const bool activateNow = activate.value_or(appIsActive());
    if (window) {
        // With an existing window, the passed model is ignored; `front` false does nothing at all.
        if (!front) return;
        if (!activateNow) {
            window->orderFront();
        } else {
            window->makeKeyAndOrderFront();
            platform::Application::shared().activate();
        }
        return;
    }
    if (!m) return;
    platform::QtApp::ensure(false);
    // The widget holds the model by reference; teardown keeps the model alive until the widget is gone.
    widgetModel = m;
    widget = std::make_unique<QMReconnectViewWidget>(*m, accent, [] { finish(); });
    // The window and widget take the fixed view width and the content height for the current
    // appearance.
    const double height = widget->geometry(platform::System::darkAppearance()).height;
    const double width = QMReconnectView::width;
    widget->resize(int(width), int(height));
    using namespace platform::WindowStyle;
    windowRecord = std::make_unique<platform::AppWindow>(platform::Rect{0, 0, width, height},
                                                         titled | closable | fullSizeContentView);
    window = windowRecord.get();
    window->titlebarAppearsTransparent = true;
    // Closing does not free the window; `windowRecord` owns it, and teardown frees it.
    window->setReleasedWhenClosed(false);
    platform::WidgetWindows::attach(widget.get(), window);
    window->center();

    auto& center = platform::NotificationCenter::defaultCenter();
    // Teardown runs only when the closing window is this one and is still current. A close from
    // another window, or a late notification after teardown set `window` to null, is ignored.
    platform::AppWindow* built = window;
    closeObserver = center.addObserver(platform::AppWindow::willCloseNotification, [built](const platform::Notification& n) {
        const auto* sender = std::any_cast<platform::AppWindow*>(&n.object);
        if (sender && *sender == built && window == built) teardown();
    });
    activeObserver = center.addObserverOnMain(platform::Application::didBecomeActiveNotification,
                                              [](const platform::Notification&) { activationRule(); });
    // Each repeating tick refreshes whichever model is current; after teardown the null model is
    // skipped.
    poll = platform::RunLoop::main().addTimer(2.0, true, [] { refreshLater(model); });
    if (front) {
        window->makeKeyAndOrderFront();
        if (activateNow) platform::Application::shared().activate();
    }
}

void QMReconnectWizard::touch() {
    // The model is not kept in a static; the refresh callback's capture keeps it alive until the
    // labels are recorded.
    platform::RunLoop::main().post([] {
        auto m = std::make_shared<QMReconnectModel>(product, items, std::nullopt, storedLabels());
        m->refresh([m] { record(m->lastConnected()); });
    });
}

void QMReconnectWizard::record(const std::map<std::string, std::string>& lastConnected) {
    if (!currentFingerprint) return;
    auto merged = storedLabels();
    // Newer labels win per id, and stored ids the model did not report are kept. Example: stored
    // {ax: Allowed, google: A} plus {google: B} gives {ax: Allowed, google: B}.
    for (const auto& [id, label] : lastConnected) merged[id] = label;
    QMDeviceMove::Record r;
    r.fingerprint = *currentFingerprint;
    r.deviceName = QMDeviceMove::deviceName();
    r.lastSeen = platform::Clock::now();
    r.lastConnected = std::move(merged);
    QMDeviceMove::save(r, product.slug);
}

void QMReconnectWizard::finish() {
    // The event is chosen before teardown resets the model.
    if (onEvent) emit(model && model->allConnected() ? "reconnect_done_all_clear" : "reconnect_done_pending");
    if (window) window->close();
    // If closing already ran teardown through the will-close observer, this second call finds
    // everything empty and only resets `pendingMove` again.
    teardown();
}

void QMReconnectWizard::teardown() {
    // Labels are recorded before the model is dropped below.
    if (model) record(model->lastConnected());
    // Resetting the move keeps a later `presentIfMoved` from opening the window again.
    pendingMove = QMDeviceMove::Result::sameDevice();
    if (poll) platform::RunLoop::main().cancel(*poll);
    poll.reset();
    auto& center = platform::NotificationCenter::defaultCenter();
    if (activeObserver) center.removeObserver(*activeObserver);
    activeObserver.reset();
    if (closeObserver) center.removeObserver(*closeObserver);
    closeObserver.reset();
    // Clearing `window` before the parts go makes the close observer's `window == built` check
    // fail for any later notification.
    window = nullptr;
    // The window may be inside its own close call: its parts go on the next turn of the loop, the
    // widget first, then the record, then the model the widget drew.
    struct Parts {
        std::shared_ptr<QMReconnectModel> model;
        std::unique_ptr<platform::AppWindow> record;
        std::unique_ptr<QMReconnectViewWidget> widget;
        // The widget is detached and destroyed before its window record. The model, declared
        // first, is destroyed last, after the destructor body.
        ~Parts() {
            if (widget) platform::WidgetWindows::detach(widget.get());
            widget.reset();
            record.reset();
        }
    };
    auto parts = std::make_shared<Parts>();
    parts->model = std::move(widgetModel);
    parts->record = std::move(windowRecord);
    parts->widget = std::move(widget);
    model.reset();
    // The posted empty lambda holds the only reference to the parts, so `~Parts` runs when the
    // loop discards it. With no widget or window, the parts and any model are freed on return
    // instead.
    if (parts->record || parts->widget) platform::RunLoop::main().post([parts] {});
}

// This returns null as soon as teardown clears `window`, even while the widget still waits to be
// deleted.
QMReconnectViewWidget* QMReconnectWizard::contentWidget() { return window ? widget.get() : nullptr; }

std::vector<QMReconnectItem> QMReconnectWizard::sampleItems() {
    const auto nothing = [](std::function<void()> done) { done(); };
    return {
        QMReconnectItem{.id = "account", .title = "Norvane Account", .systemImage = "person.crop.circle",
                        .actionLabel = "Sign In", .group = "Accounts",
                        .check = [](auto done) { done(QMReconnectStatus::connected(std::string("Signed in with ") + sampleAccount)); },
                        .action = nothing},
        QMReconnectItem{.id = "google", .title = "Google Calendar", .systemImage = "calendar", .actionLabel = "Open",
                        .group = "Accounts",
                        .labelFor = QMReconnectItem::LabelFor([](const QMReconnectStatus& s) -> std::string {
                            // An `rfind` at position 0 is a prefix test: a needs-action status
                            // labelled "Opened..." shows "Confirm", and anything else shows
                            // "Open". The sample check returns such a label, so the render shows
                            // "Confirm".
                            const bool opened = s.kind() == QMReconnectStatus::Kind::needsAction && s.label() &&
                                                s.label()->rfind("Opened", 0) == 0;
                            return opened ? "Confirm" : "Open";
                        }),
                        .check = [](auto done) {
                            done(QMReconnectStatus::needsAction("Opened on this Mac at 2:46pm. Confirm once it works"));
                        },
                        .action = nothing},
        QMReconnectItem{.id = "ax", .title = "Accessibility", .systemImage = "accessibility", .actionLabel = "Allow",
                        .group = "Permissions",
                        .check = [](auto done) { done(QMReconnectStatus::needsAction()); },
                        .action = nothing},
    };
}

int QMReconnectWizard::runWindowshotCLI(const std::string& outDir, std::optional<std::vector<QMReconnectItem>> list,
                                        std::optional<std::string> movedFrom) {
    // This overload reports to standard output.
    return runWindowshotCLI(outDir, std::move(list), std::move(movedFrom), std::cout);
}

int QMReconnectWizard::runWindowshotCLI(const std::string& outDir, std::optional<std::vector<QMReconnectItem>> list,
                                        std::optional<std::string> movedFrom, std::ostream& out) {
    platform::QtApp::ensure(false);
    const auto rows = list ? *list : sampleItems();
    std::error_code ec;
    // Errors here are not reported; they surface when the PNG is written.
    std::filesystem::create_directories(outDir, ec);  // a failure shows at the write
    int failures = 0;
    for (const bool dark : {false, true}) {
        const std::string scheme = dark ? "dark" : "light";
        // Each appearance gets a fresh model, with "ax" seeded as the stored label "Allowed".
        QMReconnectModel m(product, rows, movedFrom, {{"ax", "Allowed"}});
        bool refreshed = false;
        // The refresh may call back later; the main loop runs in 10 ms slices until it does.
        m.refresh([&refreshed] { refreshed = true; });
        while (!refreshed) platform::RunLoop::main().runFor(0.01);

        QMReconnectViewWidget view(m, accent, [] {});
        view.drawnButtons = windowshotDrawnButtons;
        const QImage image = view.render(dark, 2);
        QByteArray png;
        QBuffer buffer(&png);
        // The RGBA copy is used only to measure the placeholder; the PNG is encoded from the
        // original image. Any failure skips this appearance and counts one failure.
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        if (image.isNull() || rgba.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") ||
            png.isEmpty()) {
            out << "FAIL could not render " << scheme << "\n";
            ++failures;
            continue;
        }
        // This describes the RGBA copy: 8 bits per component, 4 components, Qt's row stride, and a
        // pointer that stays valid while `rgba` lives.
        QMReconnectView::Bitmap bitmap{rgba.width(), rgba.height(), 8, 4, false, size_t(rgba.bytesPerLine()), rgba.constBits()};
        // An unmeasured result and any placeholder pixels each count as a failure, but the PNG is
        // still written.
        const auto placeholder = QMReconnectView::placeholderPixels(bitmap);
        if (!placeholder) {
            out << "FAIL " << scheme << ": placeholder check NOT MEASURED (unexpected bitmap layout)\n";
            ++failures;
        } else if (*placeholder > 0) {
            out << "FAIL " << scheme << ": " << *placeholder << " pixels of the ImageRenderer placeholder (a view it cannot draw)\n";
            ++failures;
        }
        const std::string path = (std::filesystem::path(outDir) / ("reconnect-" + scheme + ".png")).string();
        {
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            // The open's errno is saved because the write and close may overwrite it. The reported
            // error is the later errno, else the open's, else EIO.
            const int openError = errno;
            if (file) file.write(png.constData(), png.size());
            if (file) file.close();
            if (!file) {
                const int err = errno ? errno : openError;
                out << "FAIL could not write " << path << ": " << std::strerror(err ? err : EIO)
                    << " (a sandboxed app writes only inside ~/Library/Containers/<bundle id>/Data)\n";
                ++failures;
                continue;
            }
        }
        std::error_code sizeError;
        const auto onDisk = std::filesystem::file_size(path, sizeError);
        // A failed size query reads as 0, which mismatches any non-empty PNG.
        const uintmax_t size = sizeError ? 0 : onDisk;
        if (size != uintmax_t(png.size())) {
            out << "FAIL " << path << " reads back " << size << " bytes, expected " << png.size() << "\n";
            ++failures;
            continue;
        }
        // Pixel sizes are divided by the scale of 2 to report points.
        out << "wrote " << path << " " << int(image.width() / 2) << "x" << int(image.height() / 2) << "\n";
    }
    out.flush();
    return failures == 0 ? 0 : 1;
}

void QMReconnectWizard::resetForTests() {
    // `drainPosted` runs the deferred deletion of the parts and any refreshes already posted.
    teardown();
    platform::RunLoop::main().drainPosted();
    onEvent.reset();
    product = {"App", "app"};
    accent = [](bool) { return platform::Color::controlAccent(); };
    items.clear();
    pendingMove = QMDeviceMove::Result::sameDevice();
    currentFingerprint.reset();
    launchCameUpQuiet = false;
    windowshotDrawnButtons = true;
}

}  // namespace murmelo
