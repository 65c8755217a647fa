// The dialog's key plan for every combination of cancel (absent, default, custom), destructive,
// cautious, field and alternate: whether a cancel button shows, where focus starts, and what Return,
// Escape and Return in the field do.
#include <gtest/gtest.h>

#include "QMMenuKit/Dialog.h"

using namespace murmelo;
using B = QMDialogKeys::Button;
using F = QMDialogKeys::Focus;

// The 3·2·2·2·2 combinations are enumerated and each expected key plan is rebuilt from the rules.
// A dialog is guarded when it is destructive or cautious. A cancel button shows when one is given,
// the dialog is guarded, or an alternate exists, so "absent" is overridden by the last two. For
// example, absent plus destructive still gets a "Cancel" button.
TEST(QMDialogKeysTest, EveryCombination) {
    enum class Cancel { absent, byDefault, custom };
    int checked = 0;
    for (Cancel cancel : {Cancel::absent, Cancel::byDefault, Cancel::custom})
        for (bool destructive : {false, true})
            for (bool cautious : {false, true})
                for (bool field : {false, true})
                    for (bool alternate : {false, true}) {
                        // Left empty this means the default cancel; an empty inner value means
                        // none was asked for, and "Keep" is a custom title.
                        std::optional<std::optional<std::string>> given;
                        if (cancel == Cancel::absent) given = std::optional<std::string>();
                        if (cancel == Cancel::custom) given = std::optional<std::string>("Keep");
                        const QMDialogContent c("Remove word?", "", std::nullopt, given, destructive, cautious,
                                                field ? std::optional(QMDialogContent::Field("Name", "a\nb")) : std::nullopt,
                                                alternate ? std::optional<std::string>("Later") : std::nullopt);
                        const bool guarded = destructive || cautious;
                        const bool hasCancel = cancel != Cancel::absent || guarded || alternate;
                        // Return, and Return inside the field, go to cancel exactly when the
                        // dialog is guarded. Escape cancels whenever a cancel button exists and
                        // confirms otherwise, and focus starts in the field whenever one is
                        // present.
                        const QMDialogKeys want{hasCancel, guarded ? B::cancel : B::confirm,
                                                hasCancel ? QMDialogResult::canceled() : QMDialogResult::confirmed(),
                                                field ? F::field : (guarded ? F::cancel : F::confirm),
                                                guarded ? B::cancel : B::confirm};
                        const std::string what = "cancel " + std::to_string(int(cancel)) + " destructive " + std::to_string(destructive) +
                                                 " cautious " + std::to_string(cautious) + " field " + std::to_string(field) +
                                                 " alternate " + std::to_string(alternate);
                        EXPECT_EQ(c.keys(), want) << what;
                        EXPECT_EQ(c.guarded(), guarded) << what;
                        // A custom title survives as given; otherwise the title is "Cancel" when a
                        // cancel button shows, and absent when none does.
                        const std::optional<std::string> title =
                            cancel == Cancel::custom ? std::optional<std::string>("Keep")
                                                     : (hasCancel ? std::optional<std::string>("Cancel") : std::nullopt);
                        EXPECT_EQ(c.cancelTitle(), title) << what;
                        if (destructive) {
                            EXPECT_NE(c.keys().returnKey, B::confirm) << "a destructive dialog never confirms on Return";
                        }
                        ++checked;
                    }
    // The count guards against the loops silently skipping combinations: 3·2·2·2·2 = 48.
    EXPECT_EQ(checked, 48);
}

TEST(QMDialogKeysTest, DefaultsAndResults) {
    // Only a title is given, so everything else takes its defaults: confirm "OK", cancel "Cancel",
    // an empty message, and therefore a cancel button.
    const QMDialogContent c("Notice");
    EXPECT_EQ(c.confirm, "OK");
    EXPECT_EQ(c.cancel, std::optional<std::string>("Cancel"));
    EXPECT_EQ(c.message, "");
    EXPECT_TRUE(c.keys().hasCancel);
    EXPECT_EQ(QMDialogContent::Field("Placeholder").initial, "");
    EXPECT_EQ(QMDialogResult::confirmed(std::string("")), QMDialogResult::confirmed(std::string("")));
    EXPECT_NE(QMDialogResult::confirmed(std::string("")), QMDialogResult::confirmed())
        << "an emptied field is present, not absent";
    EXPECT_NE(QMDialogResult::confirmed(), QMDialogResult::alternate());
    EXPECT_EQ(QMDialogResult::canceled(), QMDialogResult::canceled());
    // An empty title with a long message still starts focus on confirm, since the dialog is
    // neither guarded nor has a field.
    const QMDialogContent empty("", std::string(2000, 'x'));
    EXPECT_EQ(empty.keys().focus, F::confirm);
}
