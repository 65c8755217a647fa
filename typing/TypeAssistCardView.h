#pragma once
// What the suggestion card draws: an offer (header, its scrolling text with the changed words bold,
// the note when it can no longer be used, "Use it"/"Copy" with the shortcut, the stepper and the
// resize grip) or a one-line note with an optional "Put back" or "Undo" button, on a rounded card of
// radius 16. The view holds no state of the card: the card builds a new one, with a fresh layout and
// actions, at every showing. Laid out by hand so its fitting height is exact. Main thread only.
#include <QColor>
#include <QPointF>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Brand.h"
#include "typing/TypeAssistCard.h"

namespace murmelo {

class TypeAssistCardView : public QWidget {
public:
    struct Layout {
        double width = 400;
        double textMax = 190;
        std::optional<double> textFixed;
        bool fitting = true;
        bool copied = false;
    };
    struct Actions {
        std::function<void()> use = [] {};
        std::function<void()> dismiss = [] {};
        std::function<void()> putBack = [] {};
        std::function<void()> copy = [] {};
        std::function<void(int)> step = [](int) {};
        std::function<void()> toggleFit = [] {};
        std::function<void(bool begin, bool end)> resize = [](bool, bool) {};
        std::function<void(double)> textHeight = [](double) {};
    };
    // The card's own colours.
    struct Card {
        static BrandColor ground(bool dark);
        static BrandColor edge(bool dark);
        static BrandColor button(bool dark);
        static BrandColor onButton(bool dark);
        static BrandColor quiet(bool dark);
    };

    static constexpr double radius = 16;
    static constexpr double inset = 14;
    static constexpr double disabledOpacity = 0.35;

    // With the default layout and actions that do nothing.
    explicit TypeAssistCardView(TypeAssistCard::Content content);
    TypeAssistCardView(TypeAssistCard::Content content, Layout layout, Actions actions, bool dark = false);

    const TypeAssistCard::Content& content() const { return content_; }
    const Layout& layout() const { return layout_; }
    bool dark() const { return dark_; }
    // The width of the layout and the height the content needs.
    QSizeF fittingSize() const { return size_; }

    // The offered text with its changed, non-blank pieces bold, in the ink of the appearance.
    static void marked(QTextDocument& doc, const std::vector<TypeAssistBrain::Piece>& pieces, bool dark);
    // "Improved by " + seat [+ " · " + app] [+ ", " + when].
    static std::string title(const TypeAssistCard::Offer& offer);

    // The pieces, for tests and the accessibility of the card: each is null when not shown.
    struct Button;
    Button* button(const std::string& name) const;  // by help text or label: "Use it", "Not now", ...
    QTextEdit* textArea() const { return text_; }
    QWidget* grip() const { return grip_; }
    double naturalTextHeight() const { return natural_; }
    std::optional<std::string> note() const { return note_; }
    std::optional<std::string> counter() const { return counter_; }
    std::string lineText() const { return lineText_; }
    QRectF textRect() const { return textRect_; }

    // A clickable piece: an icon button, a word button or the line's button.
    struct Button : QWidget {
        enum class Kind { icon, primary, copy, line };
        Button(Kind kind, std::string symbol, std::string label, std::string help, bool enabled, bool dark,
               std::function<void()> action, QWidget* parent);
        Kind kind;
        std::string symbol, label, help, shortcut;
        bool on, dark;
        std::function<void()> action;
        bool pressed = false;

    protected:
        void paintEvent(QPaintEvent*) override;
        void mousePressEvent(QMouseEvent*) override;
        void mouseReleaseEvent(QMouseEvent*) override;
    };

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void buildOffer(const TypeAssistCard::Offer& offer);
    void buildLine(const std::string& text, const std::string& buttonLabel);
    TypeAssistCard::Content content_;
    Layout layout_;
    Actions actions_;
    bool dark_;
    QSizeF size_;
    std::vector<Button*> buttons_;
    QTextEdit* text_ = nullptr;
    QWidget* grip_ = nullptr;
    double natural_ = 0;
    std::optional<std::string> note_, counter_;
    std::string lineText_;
    QRectF textRect_;
};

}  // namespace murmelo
