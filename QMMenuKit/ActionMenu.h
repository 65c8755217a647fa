#pragma once
// The action menu: commands grouped in sections (QMMenuAction, QMMenuSection), the list that draws
// them and takes the keys (QMActionList), the drill-down that shows submenus as pages
// (QMActionDrill), the cell that holds a chosen command until its popup has closed
// (QMRunAfterClose), and the button that opens the list in a popup (QMActionMenu). A command runs once,
// after the popup has left the screen and the parent window is key again, and only when the popup
// was closed by its owner (a choice).
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QMMenuKit/MenuPicker.h"
#include "QMMenuKit/Theme.h"

namespace murmelo {

struct QMMenuSection;

struct QMMenuAction {
    std::string id;
    std::string title;
    std::optional<std::string> systemImage;
    bool destructive = false;
    bool disabled = false;
    std::optional<std::string> shortcut;
    std::optional<std::vector<QMMenuSection>> submenu;
    std::function<void()> action;

    // No id: the title is the id. No action: a command that does nothing.
    QMMenuAction(std::string title, std::optional<std::string> id, std::optional<std::string> systemImage,
                 bool destructive, bool disabled, std::optional<std::string> shortcut,
                 std::optional<std::vector<QMMenuSection>> submenu, std::function<void()> action = [] {});
};

struct QMMenuSection {
    std::optional<std::string> title;
    std::vector<QMMenuAction> actions;

    QMMenuSection(std::vector<QMMenuAction> actions, std::optional<std::string> title)
        : title(std::move(title)), actions(std::move(actions)) {}
    // The title, else the ids of the actions joined with "|".
    std::string id() const;
};

class QMRunAfterClose {
public:
    std::function<void()> action;
    // Take the pending command out and call it; a second call does nothing.
    void run();
};

class QMActionList : public QWidget {
public:
    enum class ListKey { down, up, home, end, returnKey, escape, other };

    QMActionList(std::vector<QMMenuSection> sections, bool sheet, std::function<void(const QMMenuAction&)> onRun,
                 std::function<void()> onCancel, std::optional<std::string> previewHighlight = std::nullopt,
                 QWidget* parent = nullptr);

    static constexpr double rowFont = 15;

    const std::vector<QMMenuSection>& sections() const { return sections_; }
    std::optional<std::string> highlighted() const { return highlighted_; }
    void setHighlighted(std::optional<std::string> id);
    // Every action that is not disabled, in section order (actions with submenus included).
    std::vector<const QMMenuAction*> runnable() const;
    void move(int step);
    // Always true for the list's keys, false for any other key.
    bool handleKey(ListKey key);
    void pointerEntered(const std::string& id);
    // A click on the row at `index` into the laid-out items.
    void clickedItem(size_t index);

    struct Item {
        enum class Kind { separator, header, row } kind;
        const QMMenuAction* action = nullptr;
        bool iconColumn = false;
        std::string text;
        double y = 0, height = 0;
    };
    std::vector<Item> layoutItems() const;
    QSize sizeHint() const override;
    // Where a row's title starts (its symbol column, or the leading inset).
    double titleX(const Item& row) const;
    // Accessibility of a row: its label and hint.
    static std::string accessibilityHint(const QMMenuAction& a);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    std::optional<size_t> itemAt(double y) const;
    std::vector<QMMenuSection> sections_;
    bool sheet_;
    std::function<void(const QMMenuAction&)> onRun_;
    std::function<void()> onCancel_;
    std::optional<std::string> previewHighlight_;
    std::optional<std::string> highlighted_;
    std::optional<size_t> pressed_;
};

// Submenus as pages: the current page's list with a back row on top.
class QMActionDrill : public QWidget {
public:
    QMActionDrill(std::vector<QMMenuSection> root, std::function<void(const QMMenuAction&)> onRun,
                  std::function<void()> onCancel, QWidget* parent = nullptr);
    const std::vector<QMMenuAction>& stack() const { return stack_; }
    QMActionList* list() const { return list_; }
    // The back row's accessibility label ("Back from " + the page title); none on the first page.
    std::optional<std::string> backLabel() const;
    void back();
    static constexpr double backRowHeight = 50;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void showPage();
    std::vector<QMMenuSection> root_;
    std::function<void(const QMMenuAction&)> onRun_;
    std::function<void()> onCancel_;
    std::vector<QMMenuAction> stack_;
    QMActionList* list_ = nullptr;
};

// The button that opens the action list in a popup. `label` builds the button's face once.
class QMActionMenu : public QWidget {
public:
    QMActionMenu(std::string accessibilityLabel, std::vector<QMMenuSection> sections,
                 const std::function<QWidget*()>& label, QWidget* parent = nullptr);
    ~QMActionMenu() override;

    static constexpr double minPopupWidth = 220;
    static constexpr double swallowSeconds = 0.5;

    void setSections(std::vector<QMMenuSection> sections) { sections_ = std::move(sections); }
    bool isOpen() const { return open_; }
    bool swallowTap() const { return swallowTap_; }
    int64_t popupToken() const { return popup_; }
    const std::shared_ptr<QMAnchor>& anchor() const { return anchor_; }
    QMRunAfterClose& pending() { return pending_; }
    QMActionList* list() const { return list_; }
    std::string accessibilityLabel() const { return label_; }
    std::string accessibilityHint() const { return qmText("Shows actions"); }

    void press();
    void setOpen(bool open);
    void closed(QMPopupClose reason);
    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    std::string label_;
    std::vector<QMMenuSection> sections_;
    QWidget* face_;
    QMAnchorReader* reader_;
    std::shared_ptr<QMAnchor> anchor_ = std::make_shared<QMAnchor>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QMRunAfterClose pending_;
    bool open_ = false;
    bool swallowTap_ = false;
    int64_t popup_ = 0;
    uint64_t swallowTimer_ = 0;
    QPointer<QMActionList> list_;
};

}  // namespace murmelo
