#pragma once
// The main window's content: the 196-point sidebar (mark, title, one button per pane, the engine
// line at the bottom), a divider, and the pane the store names on the app's ground. The pane's view
// is made afresh whenever the store's pane changes, so its own states start over while everything
// the store keeps stays. Its sidebar ground is also the menu and dialog kit's theme background.
// Main thread only.
#include "QMMenuKit/Theme.h"
#include "window/Pane.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace murmelo {

class MurmeloStore;

class MurmeloRootView : public QWidget {
public:
    // The sidebar's background for the dark (true) or light (false) appearance.
    static QMColor sidebarGround(bool dark);
    // The engine line for the engine chosen now.
    static std::string engineLine();

    MurmeloRootView(std::shared_ptr<MurmeloStore> store, bool dark, QWidget* parent = nullptr);
    ~MurmeloRootView() override;

    QPushButton* button(Pane pane) const { return buttons_.at(pane); }
    QLabel* engineLabel() const { return engine_; }
    // The pane view shown now (made for the store's pane).
    QWidget* paneView() const { return paneView_; }
    std::optional<Pane> shownPane() const { return shown_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void redraw();
    void styleButtons();
    QWidget* makePane(Pane pane);

    std::shared_ptr<MurmeloStore> store_;
    bool dark_;
    uint64_t observer_ = 0;
    uint64_t configObserver_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QWidget* sidebar_ = nullptr;
    QWidget* paneHolder_ = nullptr;
    QWidget* paneView_ = nullptr;
    QLabel* engine_ = nullptr;
    std::map<Pane, QPushButton*> buttons_;
    std::optional<Pane> shown_;
};

}  // namespace murmelo
