#pragma once
// The compact pill: the small floating display shown instead of the caption panel for the ribbon and
// orb styles. While a take records it shows the voice (listening), after key-up a calmer look
// (finishing), and otherwise a short message, with Undo and Dismiss after a cancel. It reports
// clicks, drags, right-clicks, button presses and changes of its natural size through callbacks and
// never moves or resizes its panel itself. Positions inside it have y growing upward. Main thread.
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/PrefsEnums.h"
#include "display/BarsDriver.h"
#include "display/CompactMetrics.h"
#include "display/Geometry.h"
#include "display/HUDDragger.h"
#include "display/HUDIconButton.h"
#include "display/PillButton.h"
#include "display/PillGround.h"
#include "display/VoiceMotion.h"
#include "platform/Event.h"
#include "platform/RunLoop.h"

class QMenu;

namespace murmelo {

class CompactHUDView : public QWidget {
public:
    struct Mode {
        enum class Kind { message, listening, finishing };
        Kind kind = Kind::listening;
        std::string text;
        static Mode message(std::string t) { return {Kind::message, std::move(t)}; }
        static Mode listening() { return {Kind::listening, {}}; }
        static Mode finishing() { return {Kind::finishing, {}}; }
        bool operator==(const Mode&) const = default;
        bool isMessage() const { return kind == Kind::message; }
        bool showsVoice() const { return kind != Kind::message; }
    };

    CompactHUDView(HUDStyle style, HUDSize size, bool vertical, HUDWave wave, QWidget* parent = nullptr);
    ~CompactHUDView() override;

    const HUDStyle style;
    const HUDSize hudSize;  // the display size (QWidget already has size())
    const bool vertical;
    const CompactMetrics m;

    HUDWave wave() const { return wave_; }
    void setWave(HUDWave w);
    const Mode& mode() const { return mode_; }
    void set(const Mode& mode);
    bool resting() const { return resting_; }

    std::function<void()> onCancel, onConfirm, onResize, onExpand, onDismiss;
    std::function<QMenu*()> contextMenu;
    std::shared_ptr<HUDDragger> dragger;
    bool demo = false;

    bool live() const { return live_; }
    void setLive(bool on);
    bool keepsButtons() const { return keepsButtons_; }
    void setKeepsButtons(bool on);
    const std::function<void()>& undoAction() const { return undoAction_; }
    void setUndoAction(std::function<void()> action);

    PillButton* cancelButton() const { return cancel_; }
    PillButton* confirmButton() const { return confirm_; }
    HUDIconButton* undoButton() const { return undo_; }
    HUDIconButton* dismissButton() const { return dismiss_; }

    bool hovering() const { return hovering_; }
    const std::shared_ptr<VoiceMotion>& voice() const { return voice_; }
    BarsDriver* driver() const { return driver_.get(); }
    double phase() const { return phase_; }

    double wordsAlpha() const { return wordsAlpha_; }
    void setWordsAlpha(double a);
    double undoAlpha() const { return undoAlpha_; }
    void setUndoAlpha(double a);
    double buttonsAlpha() const { return buttonsAlpha_; }
    void setButtonsAlpha(double a);
    std::optional<double> undoFraction() const { return undoFraction_; }
    void setUndoFraction(std::optional<double> f);
    bool undoHeld() const { return undoHeld_; }
    void setUndoHeld(bool h);
    bool closing() const { return closing_; }
    void setClosing(bool c);

    Size preferredSize() const;
    void reset();
    void wake();
    void settle();
    bool contentFits() const;
    bool undoAndDismissFit() const;
    bool drawnIn() const;
    void setHoveringForTest(bool h) { setHovering(h); }
    void layoutPill();

    // Pointer handling, also reached from Qt's events.
    bool acceptsFirstMouse() const { return true; }
    void mouseDown(const platform::MouseEvent& e);
    void mouseDragged(const platform::MouseEvent& e);
    void mouseUp(const platform::MouseEvent& e);
    QMenu* menuForEvent() const { return contextMenu ? contextMenu() : nullptr; }
    void pointerEntered() { setHovering(true); }
    void pointerExited() { setHovering(false); }

    // Drawing and animation.
    void paint(QPainter& p) const;
    void startAnimating();
    void stopAnimating();
    bool animating() const { return timer_ != 0; }
    void advance(double dt);
    void push(float level);
    // Redraws asked for so far (a view without a screen still counts them).
    uint64_t redraws() const { return redraws_; }
    // The host layer's opacity the pill last set (pointer over a layered ribbon).
    double barsOpacity() const { return barsOpacity_; }
    bool barsAreLayers() const;

    // The message's rectangle and the Dismiss button's left edge (y up, the view's own coordinates).
    Rect messageRect() const;
    double dismissX() const;
    // Text measured in the message font at a maximum width: (width, height).
    Size measure(const std::string& text, double maxWidth) const;
    double undoLineThickness() const;
    double cornerRadius() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool messageKeepsButtons() const;
    double bodyWidth() const;
    void sizeChanged();
    void applyPhase();
    void setHovering(bool h);
    void redraw();
    void placeBars();
    void tick();
    void makeUndoButtons();
    void placeChild(QWidget* w, double x, double y) const;  // y up
    void drawVoice(QPainter& p) const;
    void drawOrb(QPainter& p, const Rect& bounds) const;
    void drawExpandMark(QPainter& p) const;

    HUDWave wave_;
    Mode mode_ = Mode::listening();
    bool resting_ = false;
    bool live_ = false;
    bool keepsButtons_ = false;
    std::function<void()> undoAction_;
    PillButton* cancel_ = nullptr;
    PillButton* confirm_ = nullptr;
    HUDIconButton* undo_ = nullptr;
    HUDIconButton* dismiss_ = nullptr;
    bool hovering_ = false;
    std::shared_ptr<VoiceMotion> voice_;
    std::unique_ptr<BarsDriver> driver_;
    double phase_ = 0;
    double wordsAlpha_ = 1, undoAlpha_ = 1, buttonsAlpha_ = 1;
    std::optional<double> undoFraction_;
    bool undoHeld_ = false;
    bool closing_ = false;
    platform::RunLoop::TimerId timer_ = 0;
    double lastTick_ = 0;
    uint64_t redraws_ = 0;
    double barsOpacity_ = 1;
    mutable PillGround ground_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
