#pragma once
// The flight of a checklist row's picture into the drag helper docked under System Settings, and of
// the helper's picture back into the row once the grant lands. Each flight draws in its own
// short-lived borderless panel that floats above other windows and lets every click through; frame
// and opacities follow a fast-start curve as a function of elapsed time on the clock, and the landing
// runs on the main loop 0.02 s after the flight's end. Main thread only.
#include "draghelper/QMPermissionDragHelper.h"
#include "platform/AppWindow.h"
#include "platform/RunLoop.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

// The panel one flight draws in: its window record and the content that shows the pictures.
class QMFlightPanel : public platform::AppWindow {
public:
    static constexpr const char* panelClassName = "QMFlightPanel";
    QMFlightPanel(platform::Rect contentRect, QImage start, std::optional<QImage> end);
    ~QMFlightPanel() override;
    bool canBecomeKey() const override { return false; }
    bool canBecomeMain() const override { return false; }

    // Window-server settings of the panel.
    bool opaque = false;
    bool hasShadow = true;
    bool ignoresMouseEvents = true;
    bool movesToActiveSpace = true;
    bool ignoresCycle = true;
    // Opacity of the start and the end picture (the end one absent without an end picture).
    double startOpacity = 1;
    double endOpacity = 0;
    QWidget* content() const { return content_.get(); }
    const QImage& startPicture() const { return start_; }
    const std::optional<QImage>& endPicture() const { return end_; }

private:
    QImage start_;
    std::optional<QImage> end_;
    std::unique_ptr<QWidget> content_;
};

class QMChecklistFlight {
public:
    static constexpr double outDuration = 0.36;
    static constexpr double homeDuration = 0.3;
    static constexpr double landingDelay = 0.02;
    static constexpr double fadedOpacity = 0.2;
    static constexpr double cornerRadius = 14;

    // The system asks for reduced motion.
    static bool skipsMotion();
    // The timing curve: the cubic Bézier with control points (0.2, 0.8) and (0.2, 1.0), a fast start
    // easing into the target; `t` and the answer run from 0 to 1.
    static double curve(double t);

    // Shows one flight at once and returns its id; `completion` runs once, after the landing.
    static int fly(platform::Rect from, platform::Rect to, QImage start, std::optional<QImage> end, double duration,
                   bool fadeAtEnd, std::function<void()> completion);
    // The row into the helper (0.36 s, cross-fading into the helper's picture), revealing the helper on
    // landing; under reduce motion, or without the row's picture or frame, no flight and the helper
    // is revealed at once.
    static void flyOut(std::optional<QImage> row, std::optional<platform::Rect> from, std::optional<QImage> strip,
                       platform::Rect to);
    // The helper's picture back into the row (0.3 s, fading to 0.2): the departure is taken before the
    // drag companion hides the helper for `permissionID`; nothing flies under reduce motion, without
    // a picture or without the row's rectangle.
    static void returnHome(std::optional<platform::Rect> to, const std::string& permissionID);
    // The arrival action the checklist hands the drag companion for a pressed row: the row's picture
    // taken now, its frame in the window's content converted when the helper has docked.
    static QMPermissionDragHelper::Arrival arrivalFor(std::optional<QImage> rowPicture,
                                                      std::optional<platform::Rect> rowViewFrame);

    // ---- seen by tests ----
    // The landing step of flight `id`: out of `live`, ordered out, closed, then its completion; nothing
    // when the flight already landed.
    static void land(int id);
    static size_t liveCount();
    // The ids of the flights in the air, oldest first.
    static std::vector<int> liveIDs();
    // The panel of a flight in the air, brought to where it stands now; none after its landing.
    static QMFlightPanel* panel(int id);

private:
    struct Flight {
        std::unique_ptr<QMFlightPanel> panel;
        std::function<void()> done;
        platform::Rect from, to;
        double startedAt = 0, duration = 0;
        bool fadeAtEnd = false;
        std::optional<platform::RunLoop::TimerId> frameTimer;
    };
    static void step(Flight& flight);
    static int nextID;
    static std::map<int, Flight>& live();
};

}  // namespace murmelo
