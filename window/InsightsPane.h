#pragma once
// The Insights pane: what the history on this Mac says over a chosen window (today, 7 days, 30 days,
// all): totals, dictations per day, where they went, how long history is kept, and the comparison
// card when Corvinet is installed. A day column or an app row opens the Dictations pane filtered to
// it. Everything is recomputed from the store's rows on each redraw. Main thread only.
#include "window/InsightsModel.h"

#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace murmelo {

class MurmeloStore;

class InsightsPane : public QWidget {
public:
    explicit InsightsPane(std::shared_ptr<MurmeloStore> store, bool dark = false, QWidget* parent = nullptr);
    ~InsightsPane() override;

    InsightsModel::Window window() const { return window_; }
    void setWindow(InsightsModel::Window window);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void redraw();
    QWidget* header();
    QWidget* chart(const std::vector<InsightsModel::Day>& days);
    QWidget* apps(const std::vector<std::pair<std::string, int64_t>>& counts);

    std::shared_ptr<MurmeloStore> store_;
    bool dark_;
    InsightsModel::Window window_ = InsightsModel::Window::week;
    uint64_t observer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QVBoxLayout* column_ = nullptr;
};

}  // namespace murmelo
