#include "QMMenuKit/Dialog.h"

#include "QMMenuKit/Theme.h"

namespace murmelo {

QMDialogContent::QMDialogContent(std::string title, std::string message, std::optional<std::string> confirm,
                                 std::optional<std::optional<std::string>> cancel, bool destructive, bool cautious,
                                 std::optional<Field> field, std::optional<std::string> alternate)
    : title(std::move(title)), message(std::move(message)), confirm(confirm ? *confirm : qmText("OK")),
      cancel(cancel ? *cancel : std::optional<std::string>(qmText("Cancel"))), destructive(destructive),
      cautious(cautious), field(std::move(field)), alternate(std::move(alternate)) {}

std::optional<std::string> QMDialogContent::cancelTitle() const {
    if (cancel) return cancel;
    if (destructive || cautious || alternate) return qmText("Cancel");
    return std::nullopt;
}

QMDialogKeys QMDialogContent::keys() const {
    QMDialogKeys k;
    k.hasCancel = cancelTitle().has_value();
    k.returnKey = guarded() ? QMDialogKeys::Button::cancel : QMDialogKeys::Button::confirm;
    k.escape = k.hasCancel ? QMDialogResult::canceled() : QMDialogResult::confirmed();
    k.focus = field ? QMDialogKeys::Focus::field
                    : (guarded() ? QMDialogKeys::Focus::cancel : QMDialogKeys::Focus::confirm);
    k.fieldReturn = guarded() ? QMDialogKeys::Button::cancel : QMDialogKeys::Button::confirm;
    return k;
}

}  // namespace murmelo
