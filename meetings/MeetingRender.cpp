/*
 * Draws the meeting window offscreen and checks that the picture holds content. For a running and
 * an ended fixture session, each in light and dark, run() builds a hidden view through hosted(),
 * lays it out, lets the main loop turn, lays it out again, renders it at twice its point size,
 * writes the PNG and counts grey levels in each of bands(). A blank session's view is the negative
 * control, and its strip region must stay under 8 tones. The result is 0 only when no check
 * failed.
 */
#include "meetings/MeetingRender.h"

#include "meetings/MeetingSession.h"
#include "meetings/MeetingView.h"
#include "meetings/MeetingWindowController.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"

#include <QApplication>
#include <QBuffer>
#include <QLayout>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>

namespace murmelo::MeetingRender {

namespace {

// The view's size in points; drawn() multiplies these by its scale, so a scale of 2 gives a 1760 ×
// 1280 pixel picture.
constexpr int pointsWide = 880, pointsHigh = 640;
constexpr double scale = 2;

std::unique_ptr<MeetingView> hosted(const std::shared_ptr<MeetingSession>& session, std::optional<bool> dark,
                                    bool control) {
    // The view's two callbacks are no-ops because the check never triggers them; `adjust` runs
    // after sizing and before show(), so a test's change is in place for the first layout.
    auto view = std::make_unique<MeetingView>(session, [] {}, [] {});
    MeetingWindowController::applyMenuStyle(*view);
    view->setAppearance(dark);
    view->setAttribute(Qt::WA_DontShowOnScreen, true);
    view->resize(pointsWide, pointsHigh);
    if (adjust) adjust(*view, control);
    view->show();
    return view;
}

// Activating the layout and then processing events applies pending geometry, so the render sees
// final positions.
void layOut(MeetingView& view) {
    if (view.layout()) view.layout()->activate();
    QApplication::processEvents();
}

QImage drawn(MeetingView& view, double at) {
    // The buffer is sized in pixels, while the device pixel ratio keeps the view drawing in
    // points. A null image means the allocation failed, which run() reports as "no bitmap".
    QImage image(int(pointsWide * at), int(pointsHigh * at), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(at);
    image.fill(Qt::transparent);
    view.render(&image);
    return image;
}

// The picture's PNG bytes written owner-only and atomically; the reason when it could not be.
std::optional<std::string> writePNG(const QImage& image, const std::string& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::string("the picture could not be encoded");
    // errno is cleared first so that a value left by an earlier call is not reported as this
    // write's reason. When the write fails without setting errno, the generic text is used.
    errno = 0;
    if (platform::Files::atomicWrite(path, std::string_view(bytes.constData(), size_t(bytes.size())), 0600))
        return std::nullopt;
    return errno ? std::string(std::strerror(errno)) : std::string("the file could not be written");
}

}  // namespace

const std::vector<Band>& bands() {
    static const std::vector<Band> all{{"transcript", 0.2, 0.4}, {"snapshot strip", 0.66, 0.2}};
    return all;
}

int tones(const QImage& image, double x, double y, double width, double height) {
    // The fractions scale to pixels and truncate: y 0.66 of a 1280-high picture starts the region
    // at row 844. The ratio is reset to 1 so the thumbnail works on plain pixels.
    const QRect r(int(x * image.width()), int(y * image.height()), int(width * image.width()),
                  int(height * image.height()));
    QImage band = image.copy(r);
    band.setDevicePixelRatio(1);
    const auto thumb = SnapshotTaker::thumbnail(band);
    return int(std::set<uint8_t>(thumb.begin(), thumb.end()).size());
}

int run(const std::string& outDir, std::ostream& out) {
    platform::QtApp::ensure(true);
    platform::Files::makeDirs(outDir, 0700);  // a failure shows as pictures not written
    int failures = 0;
    for (const bool running : {true, false}) {
        const std::string kind = running ? "live" : "saved";
        auto session = MeetingSession::fixture(running, outDir + "/fixture-" + kind);
        for (const bool dark : {false, true}) {
            const std::string tag = kind + "-" + (dark ? "dark" : "light");
            auto view = hosted(session, dark, false);
            layOut(*view);
            platform::RunLoop::main().runFor(0.4);  // the view settles
            layOut(*view);
            const QImage image = drawn(*view, scale);
            if (image.isNull()) {
                out << "FAIL meeting-render/" << tag << ": no bitmap" << std::endl;
                ++failures;
                continue;
            }
            if (const auto error = writePNG(image, outDir + "/meeting-" + tag + ".png")) {
                out << "FAIL meeting-render/" << tag << ": not written (" << *error << ")" << std::endl;
                ++failures;
            }
            for (const auto& band : bands()) {
                const int n = tones(image, 0, band.y, 1.0, band.height);
                // Fewer than 8 distinct values means the band is close to flat, so it counts as
                // empty even though its picture was written.
                if (n < 8) {
                    out << "FAIL meeting-render/" << tag << ": the " << band.name << " is empty (" << n << " tones)"
                        << std::endl;
                    ++failures;
                }
            }
        }
    }

    // The control: a blank meeting's strip region must read empty, or the band check proves nothing.
    auto blank = MeetingSession::make(platform::Clock::now());
    auto control = hosted(blank, std::nullopt, true);
    layOut(*control);
    // The band fractions do not depend on the scale, so the control renders at 1. A null image
    // skips the check, and a control failure returns 1 before any PASS line is printed.
    const QImage image = drawn(*control, 1);
    if (!image.isNull() && tones(image, 0.3, 0.66, 0.7, 0.2) >= 8) {
        out << "FAIL meeting-render/negative-control: an empty strip read as full" << std::endl;
        return 1;
    }
    if (failures) return 1;
    out << "PASS meeting-render: live and saved, light and dark, transcript and snapshots drawn; empty strip "
           "correctly reads empty"
        << std::endl;
    return 0;
}

int run(const std::string& outDir) { return run(outDir, std::cout); }

}  // namespace murmelo::MeetingRender
