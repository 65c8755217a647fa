#pragma once
// What the status menu tests share: a virtual clock, a clean action log, a target that records the
// actions it receives with what it could read from the sender, and pixel helpers for renders.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Menu.h"
#include "platform/RunLoop.h"

namespace murmelo::test {

struct Received {
    std::string action;
    std::any object;       // the sender item's represented object
    QWidget* view = nullptr;  // the sending view, for actions sent by a view
    bool menuWasOpen = false;
};

class RecordingTarget : public platform::MenuTarget {
public:
    std::vector<Received> got;
    std::shared_ptr<platform::Menu> watched;  // whether this menu was still open when an action came
    bool perform(const std::string& action, platform::MenuItem& sender) override {
        got.push_back({action, sender.representedObject, nullptr, watched && watched->isTracking()});
        return true;
    }
    bool performFromView(const std::string& action, QWidget* sender) override {
        got.push_back({action, {}, sender, watched && watched->isTracking()});
        return true;
    }
};

class MenuTest : public ::testing::Test {
public:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Actions::reset();
    }
    void TearDown() override { platform::RunLoop::main().drainPosted(); }
};

// A widget drawn at scale 2 on an opaque ground.
inline QImage paint(QWidget& w, QColor ground = Qt::white) {
    QImage img(QSize(w.width() * 2, w.height() * 2), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(ground);
    QPainter p(&img);
    w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Pixels (in image pixels) of a rectangle that differ from `ground`.
inline int inked(const QImage& img, QRect r, QColor ground = Qt::white) {
    int n = 0;
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixelColor(x, y) != ground) ++n;
    return n;
}

}  // namespace murmelo::test
