#pragma once
// The invisible view behind each flow canvas that says whether the canvas's window is visible on
// screen: it follows its window's occlusion notices and reports every change later on the main loop,
// held weakly, so a report never lands inside the update that caused it or on a destroyed view.
#include "platform/NotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace platform {
class AppWindow;
}

namespace murmelo {

class ProbeView : public QWidget {
public:
    explicit ProbeView(QWidget* parent = nullptr);
    ~ProbeView() override;

    std::function<void(bool)> report;
    std::optional<platform::NotificationCenter::Token> observer;

    // The view is in a window now (or in none): observe that window and publish its visibility.
    void viewDidMoveToWindow();
    // `report` with the value, later on the main loop; dropped when the view is gone by then.
    void publish(bool visible);
    // On screen, not miniaturised and not covered; false without a window.
    static bool visibility(const platform::AppWindow* window);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void windowMayHaveChanged();
    // Listens to every ancestor's parent change, the chain taken afresh each time.
    void watchAncestors();
    const platform::AppWindow* window_ = nullptr;
    std::vector<QPointer<QWidget>> ancestors_;
};

namespace QMOnScreenProbe {
// A probe writing through `set` only when the value differs from `get`.
ProbeView* make(std::function<bool()> get, std::function<void(bool)> set, QWidget* parent);
}  // namespace QMOnScreenProbe

}  // namespace murmelo
