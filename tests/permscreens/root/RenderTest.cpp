// The root view drawn at 2x in light and dark: the checklist of three permissions and the stepper on
// its second permission with the footer's Back, each saved as a PNG and checked for the brand's
// ground; then the ground's three forms (flat, a top-to-bottom gradient, none).
#include "RootViewFixture.h"

#include "permscreens/ChecklistScreenWidget.h"
#include "permscreens/PermissionScreenWidget.h"
#include "permscreens/QMChecklistInk.h"
#include "permscreens/QMPermissionWizardViewWidget.h"
#include "permscreens/QMResolvedBrand.h"

#include <QDir>
#include <QFrame>
#include <QLayout>
#include <QPushButton>

#include <cmath>

namespace murmelo::test {
namespace {

namespace Ink = QMChecklistInk;

// Compares only red, green and blue, each within 3 of the wanted value; alpha is ignored, and what
// labels any failure.
void expectColour(const QImage& shot, QPoint at, const QColor& want, const std::string& what) {
    const QColor got = shot.pixelColor(at);
    EXPECT_NEAR(got.red(), want.red(), 3) << what;
    EXPECT_NEAR(got.green(), want.green(), 3) << what;
    EXPECT_NEAR(got.blue(), want.blue(), 3) << what;
}

class Renders : public RootViewTest {
protected:
    // Builds a root widget over three permissions at the model's minimum size; posted events are
    // flushed and the layout activated so every child has its final geometry before it is
    // rendered.
    std::unique_ptr<QMPermissionWizardViewWidget> build(const QMWizardBrand& brand, QMWizardStyle style,
                                                        std::optional<int> step, bool dark) {
        const std::vector<QMPermission> three = {perm("accessibility", Pane::accessibility()),
                                                 perm("microphone", Pane::microphone()),
                                                 perm("screen", Pane::screenRecording(), true)};
        W::configure({"App", "app"}, brand, three, false);
        auto w = std::make_unique<QMPermissionWizardViewWidget>(
            std::make_unique<View>(brand, QMWizardProduct("App", "app"), three, [] {}, step, std::nullopt, false,
                                   std::nullopt, false, false, true, style),
            dark);
        w->resize(int(w->model().minimumWidth()), int(w->model().minimumHeight()));
        w->show();
        QApplication::sendPostedEvents();
        if (w->layout()) w->layout()->activate();
        return w;
    }
};

TEST_F(Renders, ChecklistAndStepperInLightAndDark) {
    const std::string dir = platform::Paths::temporaryDirectory() + "/wizard-root-renders";
    QDir().mkpath(QString::fromStdString(dir));
    // Granting accessibility leaves one of the three rows granted in every shot.
    machine.grants["accessibility"] = true;
    for (bool dark : {false, true}) {
        const QMResolvedBrand resolved(Brand::wizard(), dark);
        ASSERT_TRUE(resolved.ground);
        const QColor ground = Ink::colour(*resolved.ground);
        // The backdrop is chosen to differ from the ground, so a pixel the root left unpainted
        // would fail the colour checks.
        const QColor backdrop = dark ? Qt::white : Qt::black;  // anything but the ground
        for (auto style : {QMWizardStyle::checklist, QMWizardStyle::stepper}) {
            const bool isChecklist = style == QMWizardStyle::checklist;
            auto w = build(Brand::wizard(), style, isChecklist ? std::nullopt : std::optional<int>(1), dark);
            // Rendered at scale 2, so each widget coordinate maps to twice its value in the shot;
            // sample points are 6 pixels in from the edges.
            const QImage shot = Ink::render(*w, 2, backdrop);
            const std::string name =
                dir + "/root-" + (isChecklist ? "checklist" : "stepper") + (dark ? "-dark" : "-light") + ".png";
            ASSERT_TRUE(shot.save(QString::fromStdString(name))) << name;
            EXPECT_EQ(shot.width(), w->width() * 2) << name;
            expectColour(shot, {6, 6}, ground, name + " top-left corner");
            expectColour(shot, {shot.width() - 6, shot.height() / 2}, ground, name + " right edge");
            if (isChecklist) {
                ASSERT_NE(w->checklist(), nullptr);
                EXPECT_EQ(w->checklist()->rows().size(), 3u);
                EXPECT_FALSE(w->footerBar()->isVisibleTo(w.get())) << "no footer under the checklist";
            } else {
                // The real permission screen is drawn: its primary button lays the accent.
                ASSERT_NE(w->permissionScreen(), nullptr);
                EXPECT_EQ(w->permissionScreen()->screen().permission.id, "microphone");
                const QWidget* primary = w->permissionScreen()->primaryButton();
                ASSERT_TRUE(primary->isVisibleTo(w.get()));
                // The button's centre is mapped to root coordinates and doubled into shot pixels;
                // adding the widget width, which is half the scaled width, less 6 lands 6 pixels
                // inside its right edge (a 100-wide button: centre +100, then +94).
                const QPoint middle = primary->mapTo(w.get(), primary->rect().center()) * 2;
                expectColour(shot, middle + QPoint(primary->width() - 6, 0), Ink::colour(resolved.accent),
                             name + " primary button");
                ASSERT_TRUE(w->footerBar()->isVisibleTo(w.get()));
                ASSERT_TRUE(w->backButton()->isVisibleTo(w.get()));
                // The Back label is drawn in the muted ink: some pixel of its box differs from the ground.
                const QRect box(w->backButton()->mapTo(w.get(), QPoint(0, 0)), w->backButton()->size());
                int inked = 0;
                for (int y = box.top() * 2; y < box.bottom() * 2; ++y)
                    for (int x = box.left() * 2; x < box.right() * 2; ++x) {
                        const QColor c = shot.pixelColor(x, y);
                        if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) > 60) ++inked;
                    }
                EXPECT_GT(inked, 20) << name << ": Back is drawn";
            }
        }
    }
}

TEST_F(Renders, TheGroundIsFlatAGradientOrNothing) {
    // Components run from 0 to 1: a reddish top and a bluish bottom, so the two ends and their
    // blend are easy to tell apart.
    const BrandColor top{0.9, 0.2, 0.2, 1}, bottom{0.2, 0.2, 0.9, 1};
    QMWizardBrand gradient = Brand::wizard();
    // Both colour functions ignore their flag and return the same colour in light and dark.
    gradient.ground = [bottom](bool) { return bottom; };
    gradient.groundTop = [top](bool) { return top; };
    // Removing both the ground and its top colour leaves the root with nothing to paint behind the
    // screens.
    QMWizardBrand bare = Brand::wizard();
    bare.ground.reset();
    bare.groundTop.reset();
    const QColor backdrop(10, 200, 30);

    // The root lays the ground once, behind whichever screen shows: no screen paints over it.
    const struct {
        const char* name;
        QMWizardStyle style;
        std::optional<int> step;
    } screens[] = {{"permission", QMWizardStyle::stepper, 1},
                   {"summary", QMWizardStyle::stepper, std::nullopt},
                   {"done", QMWizardStyle::stepper, 3},
                   {"checklist", QMWizardStyle::checklist, std::nullopt}};
    // Each kind of screen is checked with the gradient and then with no ground, since the root
    // paints the ground behind whichever screen shows.
    for (const auto& s : screens) {
        const std::string name = s.name;
        auto g = build(gradient, s.style, s.step, false);
        const QImage shot = Ink::render(*g, 2, backdrop);
        // Row 1 must match the top colour and the second-to-last row the bottom; the middle row
        // must still carry both red and blue above 60, as a blend between about 230 and 51 would.
        expectColour(shot, {6, 1}, Ink::colour(top), name + ": the gradient starts at the top colour");
        expectColour(shot, {6, shot.height() - 2}, Ink::colour(bottom), name + ": and ends at the ground");
        const QColor middle = shot.pixelColor(6, shot.height() / 2);
        EXPECT_GT(middle.red(), 60) << name;
        EXPECT_GT(middle.blue(), 60) << name;

        auto n = build(bare, s.style, s.step, false);
        // With no ground, the sampled pixel must be the green backdrop itself.
        expectColour(Ink::render(*n, 2, backdrop), {6, 6}, backdrop, name + ": without a ground nothing is drawn behind");
    }
}

}  // namespace
}  // namespace murmelo::test
