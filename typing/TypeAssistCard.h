#pragma once
// The suggestion card typing assistance floats beside the field the person types in, in any app: an
// improved message offered, a proofread fix written, a plain note, or the confirmation of a replaced or
// polished text. It sits above the field (below when there is no room), on the field's screen, never
// nearer than 8 points to a screen edge; it never takes the keyboard focus, yet its first click acts.
// Each showing ends on a one-shot timer (an offer asks the owner to dismiss instead of hiding), and
// while an offer shows, the use-offer shortcut is held as a global hot key. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HotKeys.h"
#include "platform/RunLoop.h"
#include "platform/Window.h"
#include "typing/TypeAssistBrain.h"

namespace murmelo {

class PolishPanel;
class TypeAssistCardView;

// The person's size choices for the card, in the standard defaults. Getters read the store every
// time; a value of the wrong kind reads as the Part's fallback, and the width clamp applies on read.
namespace CardPrefs {
inline constexpr const char* widthKey = "cardWidth";
inline constexpr const char* autoFitKey = "cardAutoFit";
inline constexpr const char* manualTextKey = "cardManualText";
// The stored number (integer or real); 400 when absent, 0 or not a finite number; then 320...900.
double width();
void setWidth(double w);  // stored unchanged
// The stored flag; true when absent or not a flag.
bool autoFit();
void setAutoFit(bool on);
// None when absent; the stored number; 190 when present but not a number.
std::optional<double> manualText();
void setManualText(std::optional<double> h);  // none removes the key
}  // namespace CardPrefs

class TypeAssistCard {
public:
    // One offer as the card shows it; equal when every field is equal.
    struct Offer {
        std::vector<TypeAssistBrain::Piece> pieces;
        std::string seat;
        std::string app;
        std::string when;
        int64_t index = 0;
        int64_t count = 0;
        bool canUse = true;
        bool used = false;
        bool operator==(const Offer&) const = default;
    };
    // What the card shows: compared by case and payload.
    struct Content {
        enum class Kind { offer, fixed, note, replaced, polished };
        Kind kind = Kind::note;
        Offer offer;       // for `offer`
        std::string text;  // for `fixed` and `note`

        static Content ofOffer(Offer o) { return {Kind::offer, std::move(o), {}}; }
        static Content fixed(std::string t) { return {Kind::fixed, {}, std::move(t)}; }
        static Content note(std::string t) { return {Kind::note, {}, std::move(t)}; }
        static Content replaced() { return {Kind::replaced, {}, {}}; }
        static Content polished() { return {Kind::polished, {}, {}}; }
        bool operator==(const Content& o) const;
    };

    static constexpr double width = 400;
    static constexpr double minWidth = 320;
    static constexpr double maxWidth = 900;
    static constexpr double compactText = 190;
    static constexpr double fitShare = 0.62;       // of the visible screen height, when fitting
    static constexpr double minDraggedText = 60;
    static constexpr double edgeGap = 8;            // from the field and from every screen edge
    static constexpr double cornerGap = 24;         // without a field: from the right and bottom edges
    static constexpr double copiedSeconds = 1.6;
    static constexpr double offerSeconds = 60;
    static constexpr double noteSeconds = 5;
    static constexpr double doneSeconds = 8;
    static constexpr platform::Rect assumedScreen{0, 0, 1440, 900};

    // The hot key: signature "MUTA", number 1.
    static constexpr uint32_t signature = platform::HotKeys::fourCharCode("MUTA");
    static constexpr uint32_t hotKeyNumber = 1;
    // The panel's facts.
    static constexpr int level = 3;
    static constexpr uint64_t collectionBehavior = 0x10A;  // move to active space, transient, full-screen auxiliary
    static constexpr const char* panelClass = "TypeAssistCard.Panel";
    static constexpr const char* hostClass = "TypeAssistCard.Host";

    TypeAssistCard();
    ~TypeAssistCard();
    TypeAssistCard(const TypeAssistCard&) = delete;
    TypeAssistCard& operator=(const TypeAssistCard&) = delete;

    std::function<void()> onUse;
    std::function<void()> onDismiss;
    std::function<void()> onPutBack;
    std::function<void()> onCopy;
    std::function<void(int)> onStep;
    // The panel is on screen (the owner may also set it).
    bool isShown = false;

    void showOffer(const Offer& offer, std::optional<platform::Rect> near);
    void showFixed(const std::string& text, std::optional<platform::Rect> near);
    void showNote(const std::string& text, std::optional<platform::Rect> near);
    void showReplaced(std::optional<platform::Rect> near);
    void showPolished(std::optional<platform::Rect> near);
    void hide();
    void flashCopied();
    // The panel's frame while shown; none when hidden or never shown.
    std::optional<platform::Rect> frame() const;

    // Where a card of this size goes beside `field`, among the screens' visible frames (system order).
    static platform::Rect place(double w, double h, std::optional<platform::Rect> field,
                                const std::vector<platform::Rect>& screens);
    // Nine checks of placement and of the shortcut rules; prints FAIL lines and one summary line.
    static bool selftest();

    // The one operation behind every showing.
    void show(const Content& content, std::optional<platform::Rect> near, double seconds, bool keepTop);
    // Installs the hot-key handler once, then registers the use-offer shortcut.
    void registerKey();
    // The hot key's action: use the offer, or copy it when it can no longer be used.
    void useOrCopy();
    void toggleFit();
    void resize(bool begin, bool end);

    // What tests and the owner read.
    const std::optional<Content>& content() const { return content_; }
    bool copied() const { return copied_; }
    double lastTextHeight() const { return lastTextHeight_; }
    PolishPanel* panel() const { return panel_.get(); }
    TypeAssistCardView* view() const;
    bool hotKeyRegistered() const { return hotKey_ != 0; }
    bool handlerInstalled() const { return handler_ != 0; }

    // Seam for the self-test's decoy: when false, a card with no room above the field stays above it.
    static bool flipBelowWhenNoRoom;

private:
    struct ResizeStart {
        platform::Point mouse;
        platform::Rect frame;
        double textHeight;
    };
    void releaseKey();
    void reshow();
    double fitHeight() const;

    std::optional<Content> content_;
    bool copied_ = false;
    std::optional<ResizeStart> resizeStart_;
    double lastTextHeight_ = compactText;
    std::unique_ptr<PolishPanel> panel_;
    platform::RunLoop::TimerId hideTimer_ = 0;
    platform::RunLoop::TimerId flashTimer_ = 0;
    platform::HotKeys::HotKeyRef hotKey_ = 0;
    platform::HotKeys::HandlerRef handler_ = 0;
    // Timers, view actions and the hot-key handler hold this weakly.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
