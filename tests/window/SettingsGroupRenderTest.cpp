// Renders of settings groups in the light and dark appearance, judged by their pixels: the Accuracy
// and Your data groups of the Settings pane, and the Transforms pane drawn whole with its embedded
// "As you type" group. Each frame is not blank, no text of it is cut off, and its content ends
// above the frame's bottom edge.
#include "window/SettingsPane.h"

#include "platform/Paths.h"
#include "polishsettings/CardText.h"
#include "tests/window/PaneLookup.h"
#include "tests/window/WindowFixture.h"
#include "window/MainWindowRender.h"
#include "window/MurmeloStore.h"
#include "window/TransformsPane.h"

#include <QApplication>
#include <QPainter>
#include <QScrollArea>

namespace murmelo::test {
namespace {

class SettingsGroupRender : public WindowTest {};

// One group drawn on the pane's ground with a 12 pt margin on every side, 2 pixels a point.
QImage drawGroup(QWidget& group, bool dark) {
    const int margin = 12;
    QImage img((group.width() + 2 * margin) * 2, (group.height() + 2 * margin) * 2, QImage::Format_ARGB32);
    img.setDevicePixelRatio(2);
    img.fill(CardText::ink(Brand::ground(dark)));
    QPainter p(&img);
    group.render(&p, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
    return img;
}

TEST_F(SettingsGroupRender, AccuracyAndYourDataAreDrawnWholeInBothAppearances) {
    const std::string folder = platform::Paths::join(platform::Paths::home(), "renders");
    for (bool dark : {false, true}) {
        auto store = MurmeloStore::make();
        SettingsPane pane(*store, SettingsPane::Section::settings, dark);
        pane.resize(640, 900);
        QWidget* column = pane.scrollArea()->widget();
        CardText::fit(*column, 640);
        for (const char* title : {"Accuracy", "Your data"}) {
            const std::string name = std::string(dark ? "dark/" : "light/") + title;
            QWidget* group = pane.groupWidget(title);
            ASSERT_NE(group, nullptr) << name;
            ASSERT_GT(group->height(), 100) << name;
            EXPECT_EQ(CardText::clipped(*group), std::vector<std::string>{}) << name;
            const QImage img = drawGroup(*group, dark);
            img.save(QString::fromStdString(folder + "-" + (dark ? "dark" : "light") + "-" + title + ".png"));
            EXPECT_FALSE(MainWindowRender::isEffectivelyBlank(img)) << name;
            EXPECT_FALSE(MainWindowRender::isCutOff(img)) << name;
            // The card's own fill differs from the ground in both appearances: the card is drawn.
            const QColor ground = CardText::ink(Brand::ground(dark));
            const QColor inside = img.pixelColor(img.width() / 2, 12 * 2 + 6);
            EXPECT_NE(inside.rgb(), ground.rgb()) << name;
        }
    }
}

TEST_F(SettingsGroupRender, TheTransformsPaneIsDrawnWholeWithItsTypingHelpGroup) {
    auto saved = TransformsPane::settingsSection;
    TransformsPane::settingsSection = [](std::shared_ptr<MurmeloStore> store, bool dark) -> QWidget* {
        return new SettingsPane(*store, SettingsPane::Section::transforms, dark);
    };
    for (bool dark : {false, true}) {
        const std::string name = dark ? "dark/transforms-full" : "light/transforms-full";
        auto store = MurmeloStore::make();
        const QImage img = TransformsPane::render(store, dark, true);
        EXPECT_FALSE(MainWindowRender::isEffectivelyBlank(img)) << name;
        EXPECT_FALSE(MainWindowRender::isCutOff(img)) << name;
        TransformsPane pane(store, dark);
        CardText::fit(*pane.content(), 820);
        auto* section = dynamic_cast<SettingsPane*>(pane.findChild<QWidget*>("settingsSection"));
        ASSERT_NE(section, nullptr) << name;
        QWidget* group = section->groupWidget("As you type");
        ASSERT_NE(group, nullptr) << name;
        EXPECT_GT(group->height(), 400) << name << ": every control of the group is laid out";
        EXPECT_EQ(CardText::clipped(*group), std::vector<std::string>{}) << name;
    }
    TransformsPane::settingsSection = saved;
}

}  // namespace
}  // namespace murmelo::test
