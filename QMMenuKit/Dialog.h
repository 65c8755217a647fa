#pragma once
// What a kit dialog shows and how its keys behave: the content (title, message, up to three buttons
// and an optional one-line field), the result it reports, and the key plan worked out from the
// content: which button Return presses, what Escape reports, where focus starts and what Return in
// the field does. A destructive or cautious dialog never confirms on Return.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QMMenuKit/Theme.h"

class QLineEdit;

namespace murmelo {

struct QMDialogResult {
    enum class Kind { confirmed, alternate, canceled };
    Kind kind = Kind::canceled;
    std::optional<std::string> text;  // the field's text when the dialog has a field

    static QMDialogResult confirmed(std::optional<std::string> text = std::nullopt) { return {Kind::confirmed, std::move(text)}; }
    static QMDialogResult alternate(std::optional<std::string> text = std::nullopt) { return {Kind::alternate, std::move(text)}; }
    static QMDialogResult canceled() { return {Kind::canceled, std::nullopt}; }
    bool operator==(const QMDialogResult&) const = default;
};

struct QMDialogKeys {
    enum class Button { cancel, confirm };
    enum class Focus { cancel, confirm, field };
    bool hasCancel = false;
    Button returnKey = Button::confirm;
    QMDialogResult escape;
    Focus focus = Focus::confirm;
    Button fieldReturn = Button::confirm;
    bool operator==(const QMDialogKeys&) const = default;
};

struct QMDialogContent {
    struct Field {
        std::string placeholder;
        std::string initial;
        explicit Field(std::string placeholder, std::string initial = "")
            : placeholder(std::move(placeholder)), initial(std::move(initial)) {}
        bool operator==(const Field&) const = default;
    };

    std::string title;
    std::string message;
    std::string confirm;
    std::optional<std::string> cancel;
    bool destructive = false;
    bool cautious = false;
    std::optional<Field> field;
    std::optional<std::string> alternate;

    // Defaults: no message, "OK" and "Cancel" (the kit's texts), neither flag, no field, no alternate.
    explicit QMDialogContent(std::string title, std::string message = "", std::optional<std::string> confirm = std::nullopt,
                             std::optional<std::optional<std::string>> cancel = std::nullopt, bool destructive = false,
                             bool cautious = false, std::optional<Field> field = std::nullopt,
                             std::optional<std::string> alternate = std::nullopt);

    bool guarded() const { return destructive || cautious; }
    // The cancel button's title: the given one; else "Cancel" when destructive, cautious or with an
    // alternate; else none (a one-button dialog).
    std::optional<std::string> cancelTitle() const;
    QMDialogKeys keys() const;
};

// The look of the kit's dialog buttons, also used by screens outside the kit for their own buttons.
struct QMDialogButtonStyle {
    enum class Kind { plain, primary, danger };
    QMResolved r;
    Kind kind;
    bool focused = false;
    double size = 15;
    double minHeight = 40;

    QMDialogButtonStyle(QMResolved r, Kind kind, bool focused = false, double size = 15, double minHeight = 40)
        : r(std::move(r)), kind(kind), focused(focused), size(size), minHeight(minHeight) {}
    QSizeF sizeFor(const std::string& title) const;
    // Draw a button with `title` in `rect` (the rounded rectangle; the focus ring spills 3 points outside).
    void paint(QPainter& p, const QRectF& rect, const std::string& title, bool pressed = false) const;
};

// The kit's one dialog: the content drawn as a card that reports exactly one result.
class QMDialogCard : public QWidget {
public:
    enum class Slot { cancel, alternate, confirm, field };
    static constexpr double shadowRoom = 52;
    static constexpr double maxWidth = 440;

    QMDialogCard(QMDialogContent content, std::function<void(const QMDialogResult&)> onResult, QWidget* parent = nullptr);

    const QMDialogContent& content() const { return content_; }
    bool fired() const { return fired_; }
    std::optional<Slot> focus() const { return focus_; }
    const std::string& text() const { return text_; }
    void setText(const std::string& t);
    QLineEdit* fieldEditor() const { return edit_; }

    // The one way a result leaves the card: the first trigger reports, every later one is ignored.
    void report(const QMDialogResult& result);
    // The triggers.
    void pressButton(Slot slot);
    void returnInField();
    void escape();
    void returnKey();
    // The buttons shown, left to right, with their rectangles in the card.
    struct Button {
        Slot slot;
        std::string title;
        QMDialogButtonStyle::Kind kind;
        QRectF rect;
    };
    std::vector<Button> buttons() const;
    // Scaled sizes (touch metrics multiply them).
    double titleSize() const;
    double bodySize() const;
    double buttonSize() const;
    double fieldSize() const;
    double buttonMinHeight() const;
    QRectF fieldRect() const;
    QSize sizeHint() const override;
    // The height the card's content takes at a given width (renders lay it out at a fixed width).
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMEnvironment env() const { return QMEnvironment::of(this); }
    struct Layout {
        double titleTop, titleHeight, messageTop, messageHeight, fieldTop, fieldHeight, rowTop, rowHeight, height;
    };
    Layout layout(double width) const;
    std::optional<std::string> resultText() const;
    QMDialogContent content_;
    std::function<void(const QMDialogResult&)> onResult_;
    bool fired_ = false;
    std::string text_;
    std::optional<Slot> focus_;
    bool appeared_ = false;
    QLineEdit* edit_ = nullptr;
};

}  // namespace murmelo
