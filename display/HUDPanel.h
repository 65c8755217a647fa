#pragma once
// The display's window: a floating panel that never activates the application but can take the
// keyboard for a draft. Its window-server record (an AppWindow) carries the frame in Mac screen space
// (y up), visibility, level, alpha and the panel facts; the Qt widget follows the record's size.
// Frame changes go through here so the record and the widget never disagree.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "display/Geometry.h"
#include "platform/AppWindow.h"

namespace murmelo {

class HUDPanel : public QWidget {
public:
    // `resizable`: the caption's panel (resizable by its edges); the pill's panel is not.
    explicit HUDPanel(const Rect& contentRect, bool resizable = true);
    ~HUDPanel() override;
    bool canBecomeKey() const { return true; }
    const std::shared_ptr<platform::AppWindow>& record() const { return record_; }

    Rect frame() const { return record_->frame(); }
    // A new frame at once (a running frame animation is dropped); a change of size posts the
    // window's did-resize notice after the widget took the new size.
    void setFrame(const Rect& r);
    // A new size keeping the origin (bottom-left corner), as the Mac's content-size setter does.
    void setContentSize(Size s);
    Size minSize;  // the smallest content size the person may pull the panel to

    bool visible() const { return record_->isVisible(); }
    // Ordering the record in or out shows or hides the widget with it.
    void orderFront();
    void orderOut();
    double alpha() const { return record_->alphaValue(); }
    void setAlpha(double a) { record_->setAlphaValue(a); }
    bool ignoresMouseEvents = false;
    bool hasShadow = true;
    // The content view: it fills the panel and follows its size.
    void setContent(QWidget* view);
    QWidget* content() const { return content_.data(); }
    uint64_t shadowRecomputes = 0;
    void invalidateShadow() { ++shadowRecomputes; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QPointer<QWidget> content_;
    std::shared_ptr<platform::AppWindow> record_;
};

}  // namespace murmelo
