#pragma once
// What a kit dialog shows and how its keys behave: the content (title, message, up to three buttons
// and an optional one-line field), the result it reports, and the key plan worked out from the
// content: which button Return presses, what Escape reports, where focus starts and what Return in
// the field does. A destructive or cautious dialog never confirms on Return.
#include <optional>
#include <string>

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

}  // namespace murmelo
