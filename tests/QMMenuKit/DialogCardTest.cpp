// The dialog card: exactly one result whatever arrives, what each trigger reports with and without a
// field, the buttons shown and their kinds, touch metrics, and renders checked by pixels.
#include "tests/QMMenuKit/KitFixture.h"

#include "QMMenuKit/Dialog.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>

using namespace murmelo;
using namespace murmelo::test;
using Slot = QMDialogCard::Slot;

namespace {
using Field = QMDialogContent::Field;
// The outer optional being set means the cancel argument is given, and its empty inner value asks
// for no cancel button; passing std::nullopt in that position instead gets the default cancel, as
// DialogKeysTest checks.
const std::optional<std::optional<std::string>> noCancel = std::optional<std::string>();

// Every result the card's callback delivers lands here, so a test can assert that exactly one
// arrived and compare it.
struct Reported {
    std::vector<QMDialogResult> results;
};
// The callback captures out by reference, so out must outlive the returned card; the card is sized
// to its own hint and shown before any key or button reaches it.
std::unique_ptr<QMDialogCard> card(QMDialogContent c, Reported& out) {
    auto k = std::make_unique<QMDialogCard>(std::move(c), [&out](const QMDialogResult& r) { out.results.push_back(r); });
    k->resize(k->sizeHint());
    k->show();
    return k;
}
// sendEvent delivers synchronously and the event carries no text, so the card's key handler has
// already run when this returns.
void key(QWidget* w, int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
// Sums the absolute RGB channel differences and ignores alpha; for example, (10,20,30) against
// (12,18,30) gives 4. The pixel checks below compare this sum against fixed tolerances.
int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}
}  // namespace

class DialogCardTest : public KitTest {};

// Each case gets a fresh card and its own Reported, runs one action and must produce exactly one
// result equal to want, so no case can see another's results.
TEST_F(DialogCardTest, TriggersReportWhatTheKeyPlanSays) {
    struct Case {
        const char* what;
        QMDialogContent content;
        std::function<void(QMDialogCard&)> act;
        QMDialogResult want;
    };
    // With noCancel, Escape confirms because there is nothing to cancel, while a destructive
    // dialog sends Return to cancel. A result carries the field's text only when the dialog has a
    // field: the alternate case reports the untouched initial text "draft".
    const std::vector<Case> cases = {
        {"one button, Return", QMDialogContent("Saved", "All done.", std::nullopt, noCancel), [](auto& c) { key(&c, Qt::Key_Return); },
         QMDialogResult::confirmed()},
        {"one button, Escape", QMDialogContent("Saved", "", std::nullopt, noCancel), [](auto& c) { key(&c, Qt::Key_Escape); },
         QMDialogResult::confirmed()},
        {"two buttons, Escape", QMDialogContent("Quit?"), [](auto& c) { key(&c, Qt::Key_Escape); }, QMDialogResult::canceled()},
        {"destructive, Return", QMDialogContent("Delete?", "", std::string("Delete"), noCancel, true),
         [](auto& c) { key(&c, Qt::Key_Return); }, QMDialogResult::canceled()},
        {"cautious, confirm button", QMDialogContent("Replace?", "", std::nullopt, std::nullopt, false, true),
         [](auto& c) { c.pressButton(Slot::confirm); }, QMDialogResult::confirmed()},
        {"alternate button with a field",
         QMDialogContent("Name", "", std::nullopt, std::nullopt, false, false, Field("Word", "draft"), std::string("Skip")),
         [](auto& c) { c.pressButton(Slot::alternate); }, QMDialogResult::alternate(std::string("draft"))},
        {"Return in the field", QMDialogContent("Name", "", std::nullopt, std::nullopt, false, false, Field("Word", "x")),
         [](auto& c) {
             // setText alone does not emit textEdited, so the signal is emitted by hand to stand
             // for typing before Return is sent to the editor itself.
             c.fieldEditor()->setText("typed");
             emit c.fieldEditor()->textEdited("typed");
             key(c.fieldEditor(), Qt::Key_Return);
         },
         QMDialogResult::confirmed(std::string("typed"))},
        {"Return in an emptied field", QMDialogContent("Name", "", std::nullopt, std::nullopt, false, false, Field("Word", "x")),
         [](auto& c) {
             // Clearing must report a present empty string, which DialogKeysTest shows compares
             // unequal to a result with no text.
             c.fieldEditor()->clear();
             emit c.fieldEditor()->textEdited("");
             key(c.fieldEditor(), Qt::Key_Return);
         },
         QMDialogResult::confirmed(std::string(""))},
        {"Return in the field of a guarded dialog",
         QMDialogContent("Rename", "", std::nullopt, std::nullopt, true, false, Field("Word", "x")),
         [](auto& c) { key(c.fieldEditor(), Qt::Key_Return); }, QMDialogResult::canceled()},
        {"Escape with a field and no cancel", QMDialogContent("Name", "", std::nullopt, noCancel, false, false, Field("Word", "kept")),
         [](auto& c) { key(c.fieldEditor(), Qt::Key_Escape); }, QMDialogResult::confirmed()},
    };
    for (const auto& c : cases) {
        Reported out;
        auto k = card(c.content, out);
        c.act(*k);
        // ASSERT_EQ returns from the whole test, so a wrong count stops the remaining cases too;
        // the streamed name shows which case failed.
        ASSERT_EQ(out.results.size(), 1u) << c.what;
        EXPECT_EQ(out.results[0], c.want) << c.what;
    }
}

// Only the first trigger counts: Return confirms, and the Escape, both button presses and the
// escape() call that follow all report nothing.
TEST_F(DialogCardTest, ExactlyOneResultWhateverFollows) {
    Reported out;
    auto k = card(QMDialogContent("Quit?"), out);
    key(k.get(), Qt::Key_Return);
    key(k.get(), Qt::Key_Escape);  // the same turn of the loop
    k->pressButton(Slot::confirm);
    k->pressButton(Slot::cancel);
    k->escape();
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0], QMDialogResult::confirmed());
    // fired() stays true once the single result has gone out.
    EXPECT_TRUE(k->fired());
}

TEST_F(DialogCardTest, ButtonsFocusAndMetrics) {
    Reported out;
    // With noCancel and no guard, only the confirm button is built, and focus starts on it.
    auto plain = card(QMDialogContent("Saved", "", std::nullopt, noCancel), out);
    ASSERT_EQ(plain->buttons().size(), 1u);
    EXPECT_EQ(plain->focus(), Slot::confirm);
    // A destructive dialog gets a cancel button even with noCancel, so with the alternate
    // "Archive" there are three buttons: Cancel first, then the alternate, then the confirm.
    auto destructive = card(QMDialogContent("Delete?", "", std::string("Delete"), noCancel, true, false, std::nullopt,
                                            std::string("Archive")),
                            out);
    const auto b = destructive->buttons();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].title, "Cancel");
    EXPECT_EQ(b[1].kind, QMDialogButtonStyle::Kind::danger) << "the alternate takes the confirm button's kind";
    EXPECT_EQ(b[2].kind, QMDialogButtonStyle::Kind::danger);
    // The cancel button lies wholly left of the alternate, and focus starts on cancel because the
    // dialog is guarded.
    EXPECT_LT(b[0].rect.right(), b[1].rect.left());
    EXPECT_EQ(destructive->focus(), Slot::cancel);
    // Even with three buttons, the card's width stays at or under 440.
    EXPECT_LE(destructive->width(), 440);

    // The environment is set on a plain container, and a card created as its child with a null
    // callback picks up the touch sizes from it.
    QWidget touch;
    QMEnvironment env;
    env.qmTouchMetrics = true;
    QMEnvironment::set(&touch, env);
    QMDialogCard t(QMDialogContent("Hi"), nullptr, &touch);
    EXPECT_DOUBLE_EQ(t.titleSize(), 22);
    EXPECT_DOUBLE_EQ(t.bodySize(), 17);
    EXPECT_DOUBLE_EQ(t.buttonMinHeight(), 50);
    // One unbroken run of 2000 characters plus a short word must still wrap, so the hint grows in
    // height rather than running off sideways.
    QMDialogCard longOne(QMDialogContent("", std::string(2000, 'w') + " end"), nullptr);
    EXPECT_GT(longOne.sizeHint().height(), 100) << "a long message wraps and takes its height";
    EXPECT_DOUBLE_EQ(QMDialogCard::shadowRoom, 52);
}

// Both colour schemes render the same destructive card inside an environment-carrying box. Each
// image is saved under home()/renders, and then single pixels are read from it. Rects are in
// points and sampling coordinates are doubled, which maps them into the render at a scale of 2.
TEST_F(DialogCardTest, RendersDangerFillAndFocusRing) {
    for (QMColorScheme scheme : {QMColorScheme::light, QMColorScheme::dark}) {
        QWidget box;
        QMEnvironment env;
        env.colorScheme = scheme;
        QMEnvironment::set(&box, env);
        const QMResolved r = env.resolved();
        // Destructive forces a cancel button despite noCancel, so there are exactly two buttons:
        // cancel at index 0 and the confirm at index 1.
        auto* k = new QMDialogCard(QMDialogContent("Remove “Zidor”?", "It will no longer be suggested.", std::string("Remove"),
                                                   noCancel, true),
                                   nullptr, &box);
        k->resize(k->sizeHint());
        box.resize(k->size());
        box.show();
        const QImage img = qmRender(box);
        const QString dir = QString::fromStdString(home() + "/renders");
        QDir().mkpath(dir);
        EXPECT_TRUE(img.save(dir + (scheme == QMColorScheme::dark ? "/card-destructive-dark.png" : "/card-destructive-light.png")));
        const auto b = k->buttons();
        ASSERT_EQ(b.size(), 2u);
        const QRectF confirm = b[1].rect;
        // The fill is sampled 6 points in from the confirm's left edge at mid-height and must sit
        // within 6 of the scheme's danger colour.
        const QColor fill = img.pixelColor(int((confirm.left() + 6) * 2), int(confirm.center().y() * 2));
        EXPECT_LE(distance(fill, r.t.danger.qcolor()), 6) << "danger fill on the destructive confirm";
        const QRectF cancel = b[0].rect;  // focused: the ring 3 points outside
        // Sampling 2.5 points above the top edge lands on the ring that the focused cancel button
        // draws.
        const QColor ring = img.pixelColor(int(cancel.center().x() * 2), int((cancel.top() - 2.5) * 2));
        EXPECT_LE(distance(ring, r.t.accent.qcolor()), 40) << "focus ring on the focused button";
        // The same offset above the unfocused confirm must stay clearly away from the accent
        // colour.
        const QColor noRing = img.pixelColor(int(confirm.center().x() * 2), int((confirm.top() - 2.5) * 2));
        EXPECT_GT(distance(noRing, r.t.accent.qcolor()), 40) << "no ring on the other button";
    }
}
