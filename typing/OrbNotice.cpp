#include "typing/OrbNotice.h"

#include "display/ViewInk.h"
#include "platform/AppWindow.h"
#include "platform/Screens.h"
#include "polishview/PolishPanel.h"
#include "typing/OrbPanel.h"
#include "typing/MurmeloOrb.h"
#include "typing/OrbNoticeView.h"

namespace murmelo {

OrbNotice& OrbNotice::shared() {
    static OrbNotice* notice = new OrbNotice();  // lives as long as the process
    return *notice;
}

OrbNotice::OrbNotice() : retired_(std::make_unique<RetiredPanels>()) {}

OrbNotice::~OrbNotice() {
    *alive_ = false;
    if (timer_) platform::RunLoop::main().cancel(timer_);
}

platform::Rect OrbNotice::substituteAnchor(const platform::Rect& s) {
    return {s.x + s.width - anchorLeft, s.y + anchorUp, MurmeloOrb::size, MurmeloOrb::size};
}

void OrbNotice::close() {
    if (timer_) platform::RunLoop::main().cancel(timer_);
    timer_ = 0;
    view_ = nullptr;
    // A button of the card may be running this very close: the panel goes after the call stack.
    if (panel_) retired_->retire(std::move(panel_));
}

void OrbNotice::show(const std::string& title, const std::string& detail, const std::string& action,
                     std::function<void()> run) {
    close();
    const std::weak_ptr<bool> alive = alive_;
    auto closeThis = [this, alive] {
        if (!alive.expired()) close();
    };
    auto runThen = [closeThis, run = std::move(run)] {
        closeThis();
        if (run) run();
    };
    auto* view = new OrbNoticeView(title, detail, action, runThen, closeThis, ViewInk::dark());
    const QSizeF fit = view->fittingSize();

    // The panel never becomes key, so its buttons must act on the first press.
    const PanelSettings s = orbPanelSettings(panelClass, level, collectionBehavior, hostClass);
    panel_ = std::make_unique<PolishPanel>(fit.width(), fit.height(), s);
    panel_->setContent(view);
    view_ = view;

    const auto main = platform::Screens::main();
    const platform::Rect screen = main ? main->visibleFrame : MurmeloOrb::assumedScreen;
    const platform::Rect anchor = MurmeloOrb::shared().frame().value_or(substituteAnchor(screen));
    const platform::Point at = OrbMenu::origin(fit.width(), fit.height(), anchor, screen);
    panel_->setFrameOrigin(at.x, at.y);
    panel_->orderFrontRegardless();

    timer_ = platform::RunLoop::main().addTimer(lifetime, false, [this, alive] {
        if (alive.expired()) return;
        timer_ = 0;  // it has fired: nothing to cancel
        close();
    });
}

}  // namespace murmelo
