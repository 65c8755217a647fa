#pragma once
// Our own windows and panels as the application sees them: titled, panel, non-activating, visible,
// miniaturised, key, modal, sheets, restorable, with a content view tree. Each window registers
// itself in the application's window list; every change posts the window notice the Mac posts, and
// every effect is logged so tests can assert on it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/Window.h"

namespace platform {


// A view of a window's content. Frames are in the superview's coordinates (y up unless flipped).
class View {
public:
    enum class Kind { plain, control, textView, scroller, scrollView, clipView, webView };
    View(std::string className, Kind kind, Rect frame) : className_(std::move(className)), kind_(kind), frame_(frame) {}
    virtual ~View() = default;

    const std::string& className() const { return className_; }
    Kind kind() const { return kind_; }
    const Rect& frame() const { return frame_; }
    View* superview() const { return superview_; }
    const std::vector<std::unique_ptr<View>>& subviews() const { return subviews_; }
    View& addSubview(std::unique_ptr<View> v);
    // The deepest view whose frame holds `p` (given in this view's superview coordinates).
    View* hitTest(Point p);

    // Buttons: enabled, key equivalent, click.
    bool isButton = false;
    bool enabled = true;
    std::string keyEquivalent;
    int clicks = 0;
    std::function<void()> action;
    void performClick();

    // Scroll views: the document and the clip view's origin.
    bool flippedDocument = false;
    double documentWidth = 0, documentHeight = 0;
    double clipX = 0, clipY = 0;
    int reflectScrolledCount = 0;
    void scrollClipTo(double x, double y) { clipX = x, clipY = y; }
    void reflectScrolledClipView() { ++reflectScrolledCount; }

    // Web views: scripts evaluated; wheel events handed over.
    std::vector<std::string> evaluatedScripts;
    std::vector<MouseEvent> wheelEvents;

    // Every mouse event this view received, in order.
    std::vector<MouseEvent> received;
    // A mouse event the window hands this view; a view class with its own handling adds to it.
    virtual void receive(const MouseEvent& e) { received.push_back(e); }

private:
    std::string className_;
    Kind kind_;
    Rect frame_;
    View* superview_ = nullptr;
    std::vector<std::unique_ptr<View>> subviews_;
};

class AppWindow : public Window {
public:
    // Notice names (object: the AppWindow*).
    static constexpr const char* didBecomeMainNotification = "NSWindowDidBecomeMainNotification";
    static constexpr const char* willCloseNotification = "NSWindowWillCloseNotification";
    static constexpr const char* didMiniaturizeNotification = "NSWindowDidMiniaturizeNotification";
    static constexpr const char* didDeminiaturizeNotification = "NSWindowDidDeminiaturizeNotification";
    static constexpr const char* didChangeOcclusionStateNotification = "NSWindowDidChangeOcclusionStateNotification";
    static constexpr const char* didResizeNotification = "NSWindowDidResizeNotification";

    AppWindow(Rect contentRect, uint64_t styleMask, bool isPanel = false, std::string className = "");
    ~AppWindow() override;

    const std::string& className() const { return className_; }
    int windowNumber() const { return number_; }
    bool isVisible() const { return visible_; }
    bool isMiniaturized() const { return miniaturized_; }
    // Fully covered by other windows (setOccluded); the occlusion state holds "visible" only when the
    // window is on screen, not miniaturised and not covered.
    bool isOccluded() const { return occluded_; }
    bool occlusionStateVisible() const { return visible_ && !miniaturized_ && !occluded_; }
    bool isRestorable() const { return restorable_; }
    void setRestorable(bool r) { restorable_ = r; }
    bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
    void setReleasedWhenClosed(bool r) { releasedWhenClosed_ = r; }
    AppWindow* sheetParent() const { return sheetParent_; }
    View* contentView() const { return content_.get(); }
    void setContentView(std::unique_ptr<View> v) { content_ = std::move(v); }

    // The class's own performClose: (as a subclass overriding it would have).
    std::function<void(AppWindow&)> performCloseOverride;
    // The delegate's windowShouldClose: answer, when the delegate answers it.
    std::function<bool(AppWindow&)> delegateShouldClose;
    // Whether the window lets its first responder go (editing ends); false keeps it open.
    bool firstResponderResigns = true;
    // What cancelOperation: does in this window's responder chain; true when someone took it.
    std::function<bool()> cancelOperation;

    // Whether the window may become the main window (default: it may); a panel class may refuse.
    virtual bool canBecomeMain() const { return true; }

    void orderFront();
    // On screen behind the other windows of its level ("orderBack" in `effects`).
    void orderBack();
    // Ordered front; the key window changes only when this one can become key.
    void makeKeyAndOrderFront();
    void orderOut();
    void close();
    void performClose();
    void miniaturize();
    void deminiaturize();
    void setOccluded(bool occluded);
    // `onEnd`, when given, runs once with the return code as the sheet ends (the Mac's completion).
    void beginSheet(AppWindow& sheet, std::function<void(int)> onEnd = {});
    void endSheet(AppWindow& sheet, int returnCode);
    // Whether a menu item or button sending `action` to this window is enabled: the Close command
    // only on a closable window, anything else yes. A window class with its own rule overrides it.
    virtual bool validateUserInterfaceItem(const std::string& action) const;
    std::optional<int> sheetReturnCode() const { return sheetReturn_; }
    // A mouse event sent straight to the window: delivered to the view under it.
    void sendEvent(const MouseEvent& e);

    // Whether screenshots, screen recordings and screen sharing may read the window's contents
    // ("none" leaves it out of them), and whether it hides while the app is not active.
    enum class SharingType { none, readOnly };
    SharingType sharingType = SharingType::readOnly;
    bool hidesOnDeactivate = false;

    // Window level (0 normal, 3 floating, 8 modal panel, 101 pop-up menu, ...) and opacity.
    int level() const { return level_; }
    void setLevel(int level) { level_ = level; }
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double a) { alpha_ = a; }
    // Child windows move with their parent and leave the screen with it.
    void addChildWindow(AppWindow& child);  // ordered above
    void removeChildWindow(AppWindow& child);
    const std::vector<AppWindow*>& childWindows() const { return children_; }
    AppWindow* parentWindow() const { return parent_; }
    // A new frame; a change of size posts "did resize"; children move by the same offset.
    void setFrame(Rect frame);
    // The part of the frame below the title bar (a titled window's bar is 28 points), in the window's
    // own coordinates (origin at its bottom left): where content may be laid out unobscured.
    static constexpr double titlebarHeight = 28;
    Rect contentLayoutRect() const;
    // Make this the key window without ordering it: the key window before it resigns (its notice).
    // A window that refuses key status leaves the key window as it is.
    void makeKeyWindow();

    // Centre on the main screen's visible frame (a little above the middle, as the Mac does).
    void center();
    // The frame autosave: naming the window reads back a frame kept under that name by an earlier
    // window (a relaunch) when it is sound and lies on a screen; from then on every new frame is kept
    // in the standard defaults under "NSWindow Frame <name>" as "x y width height".
    const std::string& frameAutosaveName() const { return autosaveName_; }
    void setFrameAutosaveName(std::string name);
    static std::string autosaveKey(const std::string& name) { return "NSWindow Frame " + name; }
    bool titlebarAppearsTransparent = false;
    // Whether the title text shows in the title bar, and whether a drag on the window's background
    // (not only its title bar) moves it.
    enum class TitleVisibility { visible, hidden };
    TitleVisibility titleVisibility = TitleVisibility::visible;
    bool movableByWindowBackground = false;
    double minWidth = 0, minHeight = 0;

    // The window's own appearance when it has one (dark or light); none follows the application's.
    std::optional<bool> darkAppearance;
    bool effectiveDark() const;

    // What happened to the window, in order ("performClose", "close", "orderOut", "beep", ...).
    std::vector<std::string> effects;

private:
    void post(const char* name);
    std::string className_;
    std::string autosaveName_;
    int number_;
    bool visible_ = false;
    bool miniaturized_ = false;
    bool occluded_ = false;
    bool restorable_ = true;
    bool releasedWhenClosed_ = true;
    AppWindow* sheetParent_ = nullptr;
    std::function<void(int)> sheetEnd_;
    std::optional<int> sheetReturn_;
    std::unique_ptr<View> content_;
    int level_ = 0;
    double alpha_ = 1.0;
    std::vector<AppWindow*> children_;
    AppWindow* parent_ = nullptr;
};

// Per view class answers of "acceptsFirstMouse:" (may the first click on a window that is not in
// front act at once), with a class-level replacement as the Mac's method exchange allows.
namespace ViewClasses {
using Answer = std::function<bool(const MouseEvent&)>;
bool acceptsFirstMouse(const std::string& className, const MouseEvent& e);
void setAnswer(const std::string& className, bool answer);  // default false
// Install `replacement`, which may ask the answer it replaced.
void replace(const std::string& className, std::function<bool(const MouseEvent&, const Answer& original)> replacement);
bool isReplaced(const std::string& className);
void reset();
}  // namespace ViewClasses

// The application's windows and its window-level state.
namespace AppWindows {
std::vector<AppWindow*> all();
AppWindow* keyWindow();
AppWindow* modalWindow();
void runModal(AppWindow& w);
void stopModal();
// The nested modal loop: makes `w` modal and turns the main loop (timers, posted work, Qt events)
// until stopModal() ends this run or the application quits; the window modal before comes back
// after. Under the virtual clock an idle turn moves time on to the next due timer, as the real loop's
// sleep would; with nothing posted and no timer at all the run ends, since nothing could ever stop it.
enum class ModalEnd { stopped, quit, nothingDue };
ModalEnd runModalLoop(AppWindow& w);
// Whether `w` is still one of the application's windows (a weak reference's test).
bool exists(const AppWindow* w);
AppWindow* byNumber(int windowNumber);

bool hidden();
void setHidden(bool hidden);  // unhiding posts "NSApplicationDidUnhideNotification"
constexpr const char* didUnhideNotification = "NSApplicationDidUnhideNotification";

// The Carbon call that switches secure event input off, counted.
void disableSecureEventInput();
int disableSecureEventInputCalls();

// What the responder chain does with the standard window and application actions when nothing
// else took them (performClose:, performMiniaturize:, performZoom:, hide:, terminate:, ...).
bool performStandardAction(const std::string& action);
void reset();  // tests: forget modal state, hidden, counters
}  // namespace AppWindows

}  // namespace platform
