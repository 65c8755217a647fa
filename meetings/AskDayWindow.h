#pragma once
// The day-questions panel "Ask your day": where today's lines come from and how fresh they are, five
// ready-made questions as chips, a field for one's own question with its Ask button, and the answer as
// the on-device model writes it. One panel for the process, kept when closed, left out of screen
// capture. Main thread only.
#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QMMenuKit/Theme.h"
#include "meetings/AskDay.h"
#include "platform/AppWindow.h"
#include "platform/RunLoop.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace murmelo {

// The accent in its light and dark variants.
struct AskDayAccent {
    QMColor light, dark;
};

// One mode chip: the label in the accent on a capsule of the accent at 0.14, outlined at 0.4.
class AskDayChip : public QAbstractButton {
public:
    AskDayChip(AskMode mode, std::function<QMColor()> accent, QWidget* parent = nullptr);
    AskMode mode() const { return mode_; }
    QSize sizeHint() const override;
    QColor accentNow() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AskMode mode_;
    std::function<QMColor()> accent_;
};

// One row of chips, 6 points apart, no wrapping.
class FlowChips : public QWidget {
public:
    FlowChips(std::vector<AskMode> modes, std::function<QMColor()> accent, std::function<void(AskMode)> tap,
              QWidget* parent = nullptr);
    const std::vector<AskMode>& modes() const { return modes_; }
    AskDayChip* chip(AskMode m) const;

private:
    std::vector<AskMode> modes_;
    std::vector<AskDayChip*> chips_;
};

// The status text: at most two lines, the second cut with an ellipsis rather than wrapped further.
class AskDayStatusText : public QWidget {
public:
    explicit AskDayStatusText(QWidget* parent = nullptr);
    void setText(const std::string& text);
    const std::string& text() const { return text_; }
    // The lines as drawn at the current width (two at most).
    std::vector<std::string> shownLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string text_;
};

class AskDayView : public QWidget {
public:
    static constexpr int width = 520;
    static constexpr const char* placeholder = "Ask about your day, or hold your dictation key and speak";
    static constexpr const char* emptyAnswer = "Answers appear here, written on this Mac.";
    static constexpr const char* thinking = "Thinking on this Mac…";

    // The status menu's accent lives in app/, above this folder; the app sets this at launch. Unset,
    // the system's blue is used.
    static std::function<AskDayAccent()> accent;

    explicit AskDayView(std::shared_ptr<AskDayModel> m, QWidget* parent = nullptr);
    ~AskDayView() override;

    // The appearance of the hosting view when it has one; else the window's, else the system's.
    void setAppearance(std::optional<bool> dark);
    bool dark() const;
    QMColor accentNow() const;

    const std::shared_ptr<AskDayModel>& model() const { return m_; }
    AskDayStatusText* statusText() const { return status_; }
    FlowChips* chips() const { return chips_; }
    QLineEdit* field() const { return field_; }
    QPushButton* askButton() const { return ask_; }
    QLabel* answerText() const { return answer_; }
    QScrollArea* answerArea() const { return scroll_; }
    // The answer area's text and whether it is drawn in the primary colour.
    std::string shownAnswer() const;
    bool answerIsPrimary() const;

    // Takes the model's fields into the widgets (the model's change observer).
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    std::shared_ptr<AskDayModel> m_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<bool> appearance_;
    AskDayStatusText* status_ = nullptr;
    FlowChips* chips_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* ask_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* answer_ = nullptr;
};

class AskDayWindow {
public:
    static constexpr double width = 520, height = 320, refreshEvery = 5;
    static constexpr const char* title = "Ask your day";

    static AskDayWindow& shared();

    // Makes the panel once, refreshes the status, centres the panel on the main screen, makes it key,
    // activates the app and leaves exactly one 5-second status refresh running.
    void show();

    platform::AppWindow* panel() const { return panel_.get(); }
    AskDayView* view() const { return view_.get(); }
    const std::shared_ptr<AskDayModel>& model() const { return model_; }
    std::optional<platform::RunLoop::TimerId> timer() const { return timer_; }

private:
    AskDayWindow();
    std::unique_ptr<platform::AppWindow> panel_;
    std::unique_ptr<AskDayView> view_;
    std::shared_ptr<AskDayModel> model_;
    std::optional<platform::RunLoop::TimerId> timer_;
};

}  // namespace murmelo
