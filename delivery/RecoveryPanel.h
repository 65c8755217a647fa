#pragma once
// The recovery card: when words cannot be typed into their field they are not lost. A small floating
// card in the bottom-right corner of the main screen shows them with a Copy button (the plain string
// only) and a line saying they are also in the history. Showing it never activates the app nor takes
// the keyboard from the front app. One card per process, built on the first show and reused.
// Main thread only. Frames are in points, origin at the card's bottom-left corner.
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QWidget;

namespace platform {
class AppWindow;
}

namespace murmelo {

class RecoveryPanel {
public:
    static constexpr const char* titleText = "Your words are ready to copy";
    static constexpr double titleWidthForSelftest = 350;
    static constexpr double width = 460;
    static constexpr double minBodyHeight = 18, maxBodyHeight = 108;  // one line, six lines
    static constexpr double chrome = 108;                            // everything but the body
    static constexpr double edgeInset = 24;                          // from the visible frame's right and bottom
    static constexpr double hideAfterCopySeconds = 1.6;
    // View tags.
    enum Tag { body = 101, copy = 102, icon = 103, title = 104, dismissButton = 105, hint = 106 };

    // "Also saved in your history" while the keep-history setting is on, else empty.
    static std::string hintText();

    RecoveryPanel();
    ~RecoveryPanel();
    RecoveryPanel(const RecoveryPanel&) = delete;
    RecoveryPanel& operator=(const RecoveryPanel&) = delete;

    // Puts the words on the card, sizes and places it, and brings it to the front without activating
    // the app. A pending hide after Copy is cancelled and Copy is reset.
    void show(const std::string& words);
    // Orders the card out; records nothing.
    void hide();
    // The Copy button's action: the words as plain text on the general pasteboard, "Copied", hide in 1.6 s.
    void copyText();
    // The dismiss button's action: hides at once.
    void dismiss();

    const std::string& text() const { return text_; }
    bool isVisible() const;
    // The panel's window record (none before the first show).
    platform::AppWindow* window() const;
    // The view with this tag, or none.
    QWidget* viewWithTag(int tag) const;

    // ---- hooks of the render check ----
    QWidget* renderableView() const;
    bool copyButtonIsUsable() const;
    void disableCopyForSelftest();
    QLabel* titleFieldForSelftest() const;
    bool titleIsTruncated() const;
    bool bodyIsTruncated() const;
    // The label's text is wider than the label by more than a point; a missing label overflows.
    static bool titleOverflows(const QLabel* label);

private:
    struct Parts;
    void build();
    std::unique_ptr<Parts> parts_;
    std::string text_;
    uint64_t pendingHide_ = 0;
    std::shared_ptr<bool> alive_;
};

}  // namespace murmelo
