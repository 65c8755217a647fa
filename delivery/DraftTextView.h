#pragma once
// The draft's editor view: the draft's text model (DraftController) laid out and drawn, with the
// draft's keys (Return submits on the next main-loop turn, Shift-Return and Option-Return start a new
// line, Escape cancels), a first click that acts even while the app is inactive, a panel that may become
// key for it, and a click menu on a word cleanup changed: Put back “…” (or Remove “…” (it was added))
// and Keep “…”. The person's typing goes into the same model and never carries the live mark.
#include "delivery/DraftController.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QScrollArea;
class QTextLayout;

namespace platform {
class Menu;
}

namespace murmelo {

class DraftTextView : public QWidget {
public:
    static constexpr double insetHeight = 2;  // above and below the text
    static constexpr double startWidth = 400, startHeight = 60;

    explicit DraftTextView(std::shared_ptr<DraftController> controller, double fontSize = 13, QWidget* parent = nullptr);
    ~DraftTextView() override;

    std::function<void()> onSubmit;
    std::function<void()> onCancel;
    std::weak_ptr<DraftController> draft;

    // A click acts at once, even while the panel's app is not active; a click makes the panel key.
    bool acceptsFirstMouse() const { return true; }
    bool needsPanelToBecomeKey() const { return true; }

    // The draft's keys, as the platform's key-binding commands ("insertNewline:", "cancelOperation:",
    // "insertNewlineIgnoringFieldEditor:", "deleteBackward:", "moveLeft:", "moveRight:"); `shift` is
    // the current event's Shift modifier.
    void doCommand(const std::string& selector, bool shift = false);
    // A line break replaces the selection (the person's edit).
    void insertNewlineIgnoringFieldEditor();
    // The person types `text` over the selection.
    void insertText(const std::u16string& text);

    // The mouse-down: a single click on a changed word pops up the click menu (answers true); anything
    // else is ordinary caret placement. `point` is in the view's coordinates (top-left origin).
    bool mouseDownAt(QPointF point, int clickCount);
    // The character under `point`, or none when no glyph is there.
    std::optional<int64_t> characterAt(QPointF point) const;
    // The click menu for a position (none when no change is there), and the last one popped up.
    std::shared_ptr<platform::Menu> clickMenu(int64_t position) const;
    std::shared_ptr<platform::Menu> lastMenu() const { return lastMenu_; }

    // The height the text needs at the current width: used rectangle + 4, up to a whole point.
    double contentHeight() const;
    // A scroll view around this view (vertical scroller as needed, no border, no background).
    QScrollArea* makeScroll(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void relayout() const;
    QFont font_;
    mutable std::unique_ptr<QTextLayout> layout_;
    mutable double laidOutWidth_ = -1;
    mutable std::u16string laidOutText_;
    mutable bool laidOutDark_ = false;  // the appearance the text colours were chosen for
    std::shared_ptr<platform::Menu> lastMenu_;
};

}  // namespace murmelo
