#pragma once
// The row that shows the shortcut which uses an offered message and records a new one: click the key
// button, press a chord with Command, Control or Option, and it is stored (Escape gives up, Reset
// brings back Command-Shift-Return). While recording, a local key-down monitor takes every key so no
// press reaches the settings window. Main thread only.
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Event.h"

class QLabel;

namespace murmelo {

class TypeAssistShortcutField : public QWidget {
public:
    static constexpr const char* hintText = "Hold Command, Control or Option with a key.";
    static constexpr uint16_t escapeKey = 53;

    explicit TypeAssistShortcutField(bool dark, QWidget* parent = nullptr);
    ~TypeAssistShortcutField() override;

    void start();
    void stop();
    // The printed name of a key: "↩" "⇥" "␣" "⌫" for Return/Enter, Tab, Space and Delete, else its one
    // printable character upper-cased; none for arrows, function keys and keys that print nothing.
    static std::optional<std::string> name(const platform::AppKeyEvent& e);
    // Event modifier flags to the Carbon mask (Shift 512, Option 2048, Command 256, Control 4096).
    static int64_t carbon(uint64_t flags);

    bool dark() const { return dark_; }
    const std::string& label() const { return label_; }
    bool recording() const { return recording_; }
    std::optional<uint64_t> monitor() const { return monitor_; }
    const std::string& hint() const { return hint_; }
    // What the key button reads and says.
    std::string buttonText() const;
    std::string accessibilityLabel() const;
    // The two buttons, as a click on them does.
    void clickKeyButton();
    void clickReset();
    QWidget* keyButton() const { return key_; }
    QWidget* resetButton() const { return reset_; }

protected:
    void hideEvent(QHideEvent*) override;

private:
    void handle(const platform::AppKeyEvent& e);
    void refresh();
    bool dark_;
    std::string label_;
    bool recording_ = false;
    std::optional<uint64_t> monitor_;
    std::string hint_;
    QWidget* key_ = nullptr;
    QWidget* reset_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* hintLabel_ = nullptr;
};

}  // namespace murmelo
