#pragma once
// The draft's editor as the display hosts it: a scrolling text view that mirrors the draft's text
// (finished words and the provisional tail), passes the person's typing to the draft, submits on
// Return and cancels on Escape. The caption puts it into its text column and takes it out again.
#include <QTextEdit>

#include <functional>
#include <memory>

namespace murmelo {

class DraftController;

class DraftTextView : public QTextEdit {
public:
    DraftTextView(std::shared_ptr<DraftController> draft, double fontSize, QWidget* parent = nullptr);

    std::function<void()> onSubmit;  // Return
    std::function<void()> onCancel;  // Escape

    // Shows the draft's text again (after every change of the draft).
    void refresh();
    // The height the text needs at the view's current width.
    double contentHeight() const;
    void scrollToEnd();
    const std::shared_ptr<DraftController>& draft() const { return draft_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::shared_ptr<DraftController> draft_;
    int programmatic_ = 0;
};

}  // namespace murmelo
