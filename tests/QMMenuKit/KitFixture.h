#pragma once
// A fresh desktop for each kit test: one screen, the pointer parked away from everything, default
// accessibility settings, no popup left open, and a parent window whose top-level widget is attached
// to its window record.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include "QMMenuKit/MenuPicker.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/WidgetWindows.h"

namespace murmelo::test {

class KitTest : public ::testing::Test {
public:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Screens::reset();
        platform::Screens::setMouseLocation({5, 5});
        platform::AccessibilityDisplay::reset();
        QMPopupPresenter::shared().close(QMPopupClose::dismissed, std::nullopt);
    }
    void TearDown() override {
        QMPopupPresenter::shared().close(QMPopupClose::dismissed, std::nullopt);
        host.reset();
        parent.reset();
        platform::RunLoop::main().drainPosted();
        platform::AccessibilityDisplay::reset();
        platform::Screens::reset();
    }
    // A titled window at `frame` (screen space) whose content is a Qt widget of the same size.
    QWidget* openParent(platform::Rect frame = {200, 300, 600, 400}) {
        parent = std::make_unique<platform::AppWindow>(frame, platform::WindowStyle::titled | platform::WindowStyle::closable);
        host = std::make_unique<QWidget>();
        host->resize(int(frame.width), int(frame.height));
        platform::WidgetWindows::attach(host.get(), parent.get());
        parent->makeKeyAndOrderFront();
        return host.get();
    }
    // Put the pointer on a point of a widget (its own coordinates).
    static void pointAt(const QWidget* w, QPointF p) {
        const auto r = platform::WidgetWindows::screenRect(w);
        ASSERT_TRUE(r);
        platform::Screens::setMouseLocation({r->x + p.x(), r->y + r->height - p.y()});
    }
    std::unique_ptr<platform::AppWindow> parent;
    std::unique_ptr<QWidget> host;
};

}  // namespace murmelo::test
