#pragma once
// The what-changed panel: turns the said and the polished text into runs with the word diff, hosts
// the card in a panel that never becomes key or main (its first click acts at once), places it beside
// a rectangle, and closes it on a button, on the next show, when the recording display shows, or
// after 60 seconds once the pointer is not over it. Main thread only; time on platform::Clock.
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/Window.h"
#include "polishview/PolishChangesView.h"
#include "polishview/PolishPanel.h"

namespace murmelo {

class PolishChangesPanel {
public:
    static constexpr double seconds = 60;  // the least time a panel stays up
    static constexpr double tick = 0.5;    // the watch's interval
    // The window and hosting-view classes: the window never key nor main, the host takes the first click.
    static constexpr const char* panelClass = "PolishChangesPanel.Panel";
    static constexpr const char* hostClass = "PolishChangesPanel.Host";

    struct Show {
        std::string said, polished;
        std::string title = "What Murmelo changed";
        platform::Rect beside;  // screen points, y up
        bool offscreen = false;
        std::function<void()> keep, useMine;
    };

    PolishChangesPanel();
    ~PolishChangesPanel();
    PolishChangesPanel(const PolishChangesPanel&) = delete;
    PolishChangesPanel& operator=(const PolishChangesPanel&) = delete;

    void show(const Show& s);
    void dismiss();

    PolishPanel* panel() const { return panel_.get(); }
    PolishChangesView* view() const { return view_; }
    bool showing() const { return showing_; }
    int64_t generation() const { return generation_; }

    static platform::Point origin(QSizeF size, const platform::Rect& beside, const platform::Rect& visible);
    static std::unique_ptr<PolishPanel> makePanel(QWidget* content, QSizeF size);
    // "polish-changes-light.png" and "polish-changes-dark.png"; true when both were written.
    static bool render(const std::string& folder);
    // "polish-changes": one PASS line with the twelve contrast pairs, or a FAIL line per failed check.
    static bool selftest();

private:
    std::unique_ptr<PolishPanel> panel_;
    PolishChangesView* view_ = nullptr;  // owned by the panel
    RetiredPanels retired_;
    bool showing_ = false;
    int64_t generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
