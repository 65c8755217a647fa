#pragma once
// The recording display controller: the floating display the dictation session drives while the
// person dictates. It builds the caption panel or the compact pill for the chosen style, shows the
// words heard so far (always the end of the utterance), levels, the finishing state, lingers and
// hides, offers Undo after a cancel, hosts a draft, the history drawer, the pill's menu and the chips
// beside it. Positions are screen points with y upward. Main thread only; every timer and callback
// it hands out holds it weakly and checks `generation` before acting.
#include <QImage>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/PrefsEnums.h"
#include "display/Geometry.h"
#include "display/HUDNeighbours.h"
#include "platform/RunLoop.h"

class QAction;
class QFont;
class QLabel;
class QMenu;
class QWidget;

namespace murmelo {

class CaptionView;
class CompactHUDView;
class DraftController;
class DraftTextView;
class HUDDragger;
class HUDHistoryView;
class HUDIconButton;
class HUDPanel;
class HUDResizeGrip;
class HUDResizer;
class HUDSymbolView;
class LevelMeter;
class MicWarningChip;
class UndoLineView;
struct UndoClock;

// What a panel was built for.
struct HUDBuild {
    HUDStyle style = HUDStyle::caption;
    HUDSize size = HUDSize::medium;
    bool showsText = true;
    bool showsMeter = true;
    bool operator==(const HUDBuild&) const = default;
};

class HUD {
public:
    // ---- static facts ----
    // Drawing for renders and films: no window on a screen, no countdown timer, no morph, no pointer.
    static bool offscreen;
    static constexpr double afterTypingLinger = 0.3;  // the delay of restThenHide()
    static constexpr double undoSeconds = 6;          // the undo countdown
    static constexpr double draftMinWidth = 420;      // the narrowest caption that holds a draft
    static constexpr double deferPoll = 0.4;          // the deferred hide's poll
    static constexpr double deferLimit = 30;          // the longest a hide waits for the pointer
    static constexpr double frameTick = 1.0 / 120;    // frame animations
    static constexpr double undoTick = 1.0 / 60;      // the countdown's tick

    HUD();
    ~HUD();
    HUD(const HUD&) = delete;
    HUD& operator=(const HUD&) = delete;

    // ---- fields the session and the renders read ----
    PolishChipHook polishChip;
    PolishChangesHook polishChanges;
    std::unique_ptr<MicWarningChip> micWarning;
    QPointer<HUDPanel> panel;
    QPointer<QLabel> label;
    QPointer<LevelMeter> meter;
    QPointer<HUDSymbolView> icon;
    QPointer<CaptionView> caption;
    QPointer<CompactHUDView> compact;
    QPointer<HUDIconButton> historyButton, collapseButton, cancelButton, undoButton, dismissButton;
    std::vector<QPointer<HUDResizeGrip>> grips;
    std::shared_ptr<HUDResizer> resizer;
    std::optional<uint64_t> resizeWatch;
    QPointer<HUDHistoryView> historyView;
    std::shared_ptr<DraftController> draft;
    QPointer<DraftTextView> draftView;  // the draft's editor while it sits in the caption
    QPointer<HUDIconButton> typeItButton;
    bool draftWaiting = false;
    bool draftSizedByHand = false;
    std::optional<Size> draftFrameSize;
    std::shared_ptr<HUDDragger> dragger;
    std::string fullText;
    std::optional<HUDBuild> builtStyle;
    Size baseSize{520, 78};
    bool resized = false;
    bool historyOpen = false;
    bool historyOnTop = false;
    bool canceled = false;
    uint64_t generation = 0;
    std::optional<platform::RunLoop::TimerId> pendingHide;
    std::optional<platform::RunLoop::TimerId> moveTimer;
    std::function<void()> moveEnd;
    std::unique_ptr<UndoClock> undoClock;
    std::optional<platform::RunLoop::TimerId> undoTimer;
    QPointer<UndoLineView> undoLine;

    // ---- callbacks, set once by the owner ----
    std::function<void()> onCancel;       // ✕, the pill's Cancel, the menu's cancels, Escape in a draft
    std::function<void()> onConfirm;      // the pill's Confirm and the menu's "Type the draft"
    std::function<void()> onSubmitDraft;  // Type it, Return in a draft
    std::function<void(const std::string&)> onInsert;  // a drawer row chosen for typing
    std::function<void()> onUndo;         // the delivery Undo runs while the canceled notice shows

    // ---- a take ----
    void show();
    bool live() const { return live_; }
    void setLive(bool on);
    void update(const std::string& text);  // words, or an empty text for the listening state
    void updateHint(const std::string& text);     // caption only
    void updatePartial(const std::string& text);  // caption only
    void update(float level);              // 0...1
    void finishing(const std::string& text);
    void rest();
    void restThenHide();
    void hide();
    void finishHide();
    void hideNow() { finishHide(); }
    void deferHide();
    Rect pillFrame() const;

    // ---- canceled notice ----
    void showCanceled(std::function<void()> undo);
    void undoPressed();
    void dismissCanceled();

    // ---- drafts ----
    void beginDraft(const std::function<void(DraftController&)>& configure);
    void draftReady();
    void endDraft();
    void syncDraftPill();
    bool drafting() const { return draft != nullptr; }

    // ---- caption layout and size ----
    void refreshButtons();
    void layoutCaption();
    std::string fitted(const std::string& text) const;
    // The height of text in a font at a width, lines breaking at words and inside a word too long for
    // a line, as the words are laid out.
    static double textHeight(const QFont& font, double width, const std::string& text);
    Size minPanelSize() const;
    double fitHeight() const;
    double maxPanelHeight(double forWidth) const;
    static Rect clamped(const Rect& rect, Size min, std::optional<double> maxHeight, bool keepTop,
                        std::optional<Rect> screen);
    void resize(const Rect& to);
    void toggleFill();
    static QImage roundedMask(double radius);
    static bool maskCutsCorners(const QImage& mask);
    static bool cornerMaskSelftest();

    // ---- forms, drawer, menu, chips ----
    void toggleCompact();
    void toggleHistory();
    QMenu* compactMenu();
    QAction* polishHereItem(QMenu* parent);
    void showPolished(const std::string& words, std::function<void()> undo, std::function<void()> tighten,
                      std::function<void()> changes);
    void showTightenOffer(std::function<void()> tighten);
    uint64_t showChipNote(const std::string& words, std::optional<double> seconds);
    void showMicWarning(const std::optional<std::string>& mic);

    // ---- renders and self-tests ----
    QWidget* renderableView() const;
    CompactHUDView* compactView() const;
    bool showsTheEndOfTheUtterance() const;
    bool showsTheWholeUtterance() const;
    bool labelOverflowsPanel() const;
    bool labelWraps() const;
    bool labelClearsButtons() const;
    bool dismissShowsBesideUndo() const;
    bool collapseShows() const;
    bool draftInPill() const;
    bool draftControlsClear() const;
    void coverDraftButtonsForTest();
    void showBeginningInsteadOfEndForTest();
    void stopWrappingForTest();
    void coverButtonsForTest();
    static bool interactionSelftest();

    // ---- build, placement and motion (also driven by tests) ----
    void rebuild(const HUDBuild& b);
    void rebuildKeepingState(const HUDBuild& b);
    void place();
    void compactResized();
    void snapped();
    // A view's frame in its parent, y upward, as the layout set it.
    static Rect frameOf(const QWidget* w);
    // Whether a view exists and shows.
    static bool shows(const QWidget* w);

private:
    void build(HUDSize size, bool showsText, bool showsMeter);
    void buildCompact(HUDStyle style, HUDSize size);
    void applyWindowSettings(HUDPanel& p);
    bool ribbonNeedsTurn() const;
    static bool uprightSpot(HUDAnchor a);
    void landAnimation();
    void dropAnimation();
    void move(double duration, std::function<void(double)> step, std::function<void()> end);
    void openMove();
    void closeMove();
    void bringToFront();
    void setPanelFrame(const Rect& r);
    void resizeGuard();
    std::optional<Rect> screenFrame() const;  // the visible frame of the panel's screen, else the main one
    void attachDraft(const std::shared_ptr<DraftController>& d);
    void draftGrew();
    void rehomeDraft(bool toCompact);
    void startUndoClock();
    void stopUndoClock();
    void undoTickNow(uint64_t noted);
    void ensureUndoLine();
    void setButtonsOpacity();
    static void setFrame(QWidget* w, const Rect& upRect, double parentHeight);
    double rowHeight() const { return baseSize.height; }
    double drawerHeight() const;

    // A view taken away goes later (it may be running the click that took it away); the controller
    // still deletes whatever is left of them when it goes.
    void retire(QWidget* w);
    std::vector<QPointer<QWidget>> retired_;
    bool live_ = false;
    double undoLast_ = 0;
    bool noWrapForTest_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
