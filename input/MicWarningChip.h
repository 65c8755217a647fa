#pragma once
// The microphone warning chip: a small floating capsule beside the recording display when no sound comes
// from the microphone. It names the microphone, offers a Switch mic menu that sets the microphone for the
// next dictation, and has a close button. The dictation also uses it for a short line when the engine
// cannot open the microphone, and to confirm a switch. Main thread only.
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"

class QMenu;

namespace murmelo {

// A small square button of the display's kind: a named symbol or a title, drawn for a dark ground.
class ChipButton : public QWidget {
public:
    ChipButton(std::string symbol, std::string title, std::string help, double side, QWidget* parent = nullptr);
    std::function<void()> action;
    bool onDark = false;
    double drawInsetY = 0;
    // A titled button: the title's width in the semibold system font of round(side x 0.5) plus side x 0.9,
    // rounded up; otherwise the current width.
    double fittingWidth() const;
    const std::string& title() const { return title_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::string symbol_;
    std::string title_;
    double side_;
};

class MicWarningView : public QWidget {
public:
    static constexpr double chipHeight = 44;  // the capsule's height
    explicit MicWarningView(std::string words);
    std::function<void(ChipButton*)> onSwitch;
    std::function<void()> onDismiss;

    QSizeF preferredSize() const;
    void confirm(const std::string& words);
    const std::string& words() const { return words_; }
    QRectF wordsFrame() const;
    ChipButton* switchButton() const { return switchButton_; }
    ChipButton* closeButton() const { return close_; }
    void layoutButtons();

    // The pill's gradient colours (after the person's pill colour); the display replaces them.
    static std::function<std::pair<QColor, QColor>()> pillInk;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    double lineWidth() const;
    std::string words_;
    ChipButton* switchButton_;
    ChipButton* close_;
    double pad_ = 16;
    double gap_ = 8;
};

class MicWarningChip {
public:
    MicWarningChip();
    ~MicWarningChip();
    void show(const std::optional<std::string>& mic, const QRectF& beside, bool offscreen);
    void show(const std::string& words, const QRectF& beside, bool offscreen);
    void dismiss(bool animated);
    void dismiss(double after);
    bool showing() const { return showing_; }
    uint64_t generation() const { return generation_; }
    QWidget* panel() const { return panel_; }
    MicWarningView* view() const { return view_; }

    // Where the chip stands beside a display frame within a screen's visible frame (top-left origin).
    static QPointF placement(const QRectF& beside, const QRectF& visible, double chipWidth);
    // The Switch mic menu (tests open it without a screen).
    QMenu* makeMicMenu();

    static bool layoutSelftest();

private:
    void fade(QWidget* panel, double to, double seconds, uint64_t generation, bool orderOutAtEnd);
    // Keeps a timer of this chip's so the chip's end cancels it: a fade or a timed dismissal must not
    // stay on the main loop after the chip has gone.
    void track(platform::RunLoop::TimerId id);
    std::vector<platform::RunLoop::TimerId> timers_;
    QPointer<QWidget> panel_;
    QPointer<MicWarningView> view_;
    uint64_t generation_ = 0;
    bool showing_ = false;
    std::shared_ptr<bool> alive_;
};

}  // namespace murmelo
