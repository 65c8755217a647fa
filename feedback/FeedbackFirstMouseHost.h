#pragma once
// Hosts a view whose first click acts at once, even while its window is not the key window (the
// feedback banner's buttons must not need a click to wake the window first).
#include <QPointF>
#include <QWidget>

namespace murmelo {

class FeedbackFirstMouseHost : public QWidget {
public:
    static constexpr const char* className = "FeedbackFirstMouseHost";
    // `root` becomes this host's only child, filling it.
    explicit FeedbackFirstMouseHost(QWidget* root, QWidget* parent = nullptr);
    // A click at `local`: the window becomes key, and the control under the pointer acts when this
    // class accepts the first mouse (it does) or the window was key already. True when it acted.
    bool click(QPointF local);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QWidget* root_;
};

}  // namespace murmelo
