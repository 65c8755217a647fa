#pragma once
// The popup machinery and the picker. One presenter shows at most one popup at a time, as a
// borderless child panel of the control's window placed against the control; each popup carries a
// token, and a close that carries a stale token does nothing. The picker is a closed face showing the
// current choice that opens the option list in such a popup.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QMMenuKit/Glyphs.h"
#include "QMMenuKit/MenuList.h"
#include "QMMenuKit/PanelSurface.h"
#include "QMMenuKit/Theme.h"
#include "platform/AppWindow.h"
#include "platform/NotificationCenter.h"

namespace murmelo {

// ---------------------------------------------------------------- close reasons, ledger, anchor

enum class QMPopupClose { dismissed, outside, ownField, replaced, parentClosed };

// Only a close by the owner gives keyboard focus back to the control.
bool returnsFocus(QMPopupClose reason);
// Whether a value staged in the popup stays chosen when it closes this way.
bool commitsStagedDay(QMPopupClose reason, bool escaped);
const char* closeName(QMPopupClose reason);

struct QMPopupLedger {
    int64_t current = 0;
    int64_t open() { return ++current; }
    bool owns(std::optional<int64_t> token) const { return !token || *token == current; }
};

// Where a popup is anchored: a control's widget, held weakly.
class QMAnchor {
public:
    QPointer<QWidget> view;
    // The view's bounds in screen space when it is in a window; none otherwise.
    std::optional<platform::Rect> screenRect() const;
    platform::AppWindow* window() const;
};

// A transparent widget laid over a control that records itself as the anchor, so the anchor has
// exactly the control's frame.
class QMAnchorReader : public QWidget {
public:
    QMAnchorReader(std::shared_ptr<QMAnchor> anchor, QWidget* control);
    // The part of the control the anchor covers (the whole control unless set).
    void setInset(double inset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    std::shared_ptr<QMAnchor> anchor_;
    double inset_ = 0;
};

// ---------------------------------------------------------------- placement

namespace QMPopupPlacement {
constexpr double contentInset = 6;  // content inside the surface
constexpr double shadowMargin = 18; // transparent margin around the surface
constexpr double gap = 6;           // between the anchor and the surface
constexpr double maxSurface = 420;  // widest and tallest surface
constexpr double minCap = 160;      // the room never caps the surface below this
constexpr double overhang = 12;     // how far the panel may pass the visible frame

struct Size {
    double width = 0, height = 0;
};
// The panel's frame for a fitting size against an anchor rectangle (all in screen space, y up).
platform::Rect place(const platform::Rect& anchor, const platform::Rect& visible, Size fit, double minWidth);
// Whether the popup opens below the anchor for a panel of that height.
bool opensBelow(const platform::Rect& anchor, const platform::Rect& visible, double panelHeight);
// The frame after the content changed size: the top edge stays, the panel never narrows.
platform::Rect refit(const platform::Rect& panel, const platform::Rect& visible, Size fit);
// The visible frame used for a window: its screen's, else the main screen's, else the empty rectangle.
platform::Rect visibleFrameFor(const platform::Rect& windowFrame);
}  // namespace QMPopupPlacement

// ---------------------------------------------------------------- panel and presenter

// The borderless, non-activating panel a popup floats in. It may become key (it takes the keys) but
// never main (the parent stays main). Its Qt window is a frameless tool window.
class QMPopupPanel : public platform::AppWindow {
public:
    static constexpr int popUpMenuLevel = 101;
    explicit QMPopupPanel(platform::Rect frame);
    ~QMPopupPanel() override;
    bool canBecomeKey() const { return true; }
    bool canBecomeMain() const { return false; }
    QWidget* root() const { return root_; }
    void setRoot(QWidget* root);
    // Opacity of the record and of the Qt window together.
    void setAlpha(double a);
    // Place the Qt window at the record's frame.
    void syncGeometry();

private:
    QPointer<QWidget> root_;
};

// The panel's Qt content: the transparent shadow margin, the surface with the content inset in it,
// and the hairline drawn over the content.
class QMPopupRootView : public QWidget {
public:
    QMPopupRootView(QMResolved r, QWidget* content);
    QSize sizeHint() const override;
    QRectF surfaceRect() const;
    const QMPanelSurface& surface() const { return surface_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QMPanelSurface surface_;
    QPointer<QWidget> content_;
    QWidget* border_;
};

// A kit widget drawn offscreen at a scale (2 for the Mac's Retina screens) on a transparent ground.
QImage qmRender(QWidget& w, double scale = 2);

class QMPopupPresenter {
public:
    using OnClose = std::function<void(QMPopupClose)>;
    using Content = std::function<QWidget*()>;
    static constexpr double fadeSeconds = 0.12;

    static QMPopupPresenter& shared();

    int64_t present(const QMAnchor& anchor, const QMMenuStyle& style, QMColorScheme scheme, double minWidth,
                    OnClose onClose, Content content);
    int64_t present(platform::Rect rect, platform::AppWindow* parent, const QMMenuStyle& style, QMColorScheme scheme,
                    double minWidth, OnClose onClose, Content content);
    void dismiss(int64_t token);
    void close(QMPopupClose reason, std::optional<int64_t> token);
    void refit();

    // ---- observation ----
    QMPopupPanel* panel() const { return panel_.get(); }
    platform::AppWindow* parent() const;
    std::optional<platform::Rect> anchorRect() const { return anchorRect_; }
    const QMPopupLedger& ledger() const { return ledger_; }
    size_t observerCount() const { return observers_.size(); }
    QWidget* content() const { return content_; }
    // The root widget that draws the surface around the content (for renders).
    QWidget* rootView() const;

private:
    QMPopupPresenter() = default;
    void stopFade();
    std::unique_ptr<QMPopupPanel> panel_;
    platform::AppWindow* parent_ = nullptr;
    std::optional<platform::Rect> anchorRect_;
    OnClose onClose_;
    std::vector<platform::NotificationCenter::Token> observers_;
    QMPopupLedger ledger_;
    QPointer<QWidget> content_;
    uint64_t fadeTimer_ = 0;
};

// ---------------------------------------------------------------- field face and picker

// The closed face of a field: a text between optional glyphs in a rounded field, with focus, open and
// disabled looks. The face is drawn inside `haloRoom` points of margin, where its focus halo shows.
class QMFieldFace : public QWidget {
public:
    static constexpr double haloRoom = 3;
    static constexpr double fontSize = 15;
    static constexpr double minHeight = 38;

    explicit QMFieldFace(std::string text, bool placeholder = false, std::optional<QMGlyph> leading = std::nullopt,
                         std::optional<QMGlyph> trailing = QMGlyph::chevronDown, bool open = false,
                         bool focused = false, bool disabled = false, QWidget* parent = nullptr);
    std::string text;
    bool placeholder;
    std::optional<QMGlyph> leading;
    std::optional<QMGlyph> trailing;
    bool open;
    bool focused;
    bool disabled;

    // The field's rounded rectangle inside this widget.
    QRectF fieldRect() const;
    // Draw a face into `field` (the rounded rectangle itself; the halo spills 3 points outside).
    void paintFace(QPainter& p, const QRectF& field) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void paintFaceOpaque(QPainter& p, const QRectF& field) const;
};

template <class Value>
struct QMBinding {
    std::function<Value()> get;
    std::function<void(const Value&)> set;
};

// What every picker shares, whatever its value type.
class QMMenuPickerBase : public QWidget {
public:
    static constexpr double minPopupWidth = 220;
    static constexpr double swallowSeconds = 0.5;

    QMMenuPickerBase(std::string label, int searchThreshold, QWidget* parent);
    ~QMMenuPickerBase() override;

    const std::string& label() const { return label_; }
    int searchThreshold() const { return searchThreshold_; }
    bool isOpen() const { return open_; }
    bool swallowTap() const { return swallowTap_; }
    int64_t popupToken() const { return popup_; }
    bool faceFocused() const { return focused_; }
    QMFieldFace* face() const { return face_; }
    const std::shared_ptr<QMAnchor>& anchor() const { return anchor_; }

    // A click on the face, or the keyboard's activation while it has focus.
    void activate();
    void setOpen(bool open);
    // The presenter's report of why the popup closed.
    void closed(QMPopupClose reason);

    // Accessibility: one element with the button trait.
    std::string accessibilityLabel() const { return label_; }
    std::string accessibilityValue() const;
    std::string accessibilityHint() const { return qmText("Shows the choices"); }
    void accessibilityIncrement();
    void accessibilityDecrement();

    QSize sizeHint() const override;
    // Refresh the face from the selection, focus and enabled state.
    void refreshFace();

protected:
    virtual std::optional<std::string> currentLabel() const = 0;
    virtual QWidget* makeList() = 0;
    virtual void step(int direction) = 0;

    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    std::string label_;
    int searchThreshold_;
    bool open_ = false;
    bool focused_ = false;
    bool swallowTap_ = false;
    int64_t popup_ = 0;
    uint64_t swallowTimer_ = 0;
    std::shared_ptr<QMAnchor> anchor_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QMFieldFace* face_;
    QMAnchorReader* reader_;
};

template <class Value>
class QMMenuPicker : public QMMenuPickerBase {
public:
    QMMenuPicker(std::string label, QMBinding<Value> selection, std::vector<QMMenuOption<Value>> options,
                 int searchThreshold = 12, QWidget* parent = nullptr)
        : QMMenuPickerBase(std::move(label), searchThreshold, parent), selection_(std::move(selection)),
          options_(std::move(options)) {
        refreshFace();
    }

    const std::vector<QMMenuOption<Value>>& options() const { return options_; }
    // The first option whose value is the selection.
    const QMMenuOption<Value>* current() const {
        const Value v = selection_.get();
        for (const auto& o : options_)
            if (o.value == v) return &o;
        return nullptr;
    }
    // The list in the open popup (none when closed).
    QMMenuList<Value>* list() const { return list_; }

protected:
    std::optional<std::string> currentLabel() const override {
        if (const auto* c = current()) return c->label;
        return std::nullopt;
    }
    QWidget* makeList() override {
        QPointer<QMMenuPickerBase> self(this);
        auto* list = new QMMenuList<Value>(
            options_, selection_.get(), label(), false, searchThreshold(),
            [this, self](const Value& v) {
                if (!self) return;
                selection_.set(v);
                refreshFace();
                setOpen(false);
            },
            [this, self] {
                if (self) setOpen(false);
            });
        list_ = list;
        return list;
    }
    void step(int direction) override {
        std::vector<Value> values;
        for (const auto& o : options_)
            if (!o.disabled) values.push_back(o.value);
        if (values.empty()) return;
        const Value v = selection_.get();
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == v) {
                if (direction > 0 && i + 1 < values.size()) selection_.set(values[i + 1]);
                if (direction < 0 && i >= 1) selection_.set(values[i - 1]);
                refreshFace();
                return;
            }
        selection_.set(values.front());
        refreshFace();
    }

private:
    QMBinding<Value> selection_;
    std::vector<QMMenuOption<Value>> options_;
    QPointer<QMMenuList<Value>> list_;
};

}  // namespace murmelo
