// Both cards drawn offscreen in the light and the dark appearance at the settings width, with
// suggestions, exceptions, an uninstalled app and the site note showing: no text is cut off, the
// pictures are not blank, and the two appearances differ. The cut-off check itself is shown to catch
// a squeezed label and a squeezed button.
#include "tests/polishsettings/CardsFixture.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "platform/Paths.h"
#include "platform/Symbols.h"
#include "tests/support/TestHome.h"
#include "polishsettings/CardText.h"
#include "polishsettings/PolishAppsCard.h"
#include "polishsettings/PolishCardsSelftest.h"

using namespace murmelo;
using namespace murmelo::test;

namespace {

class CardsRenderTest : public CardsTest {
protected:
    void fill() {
        platform::InstalledApps::install("com.tinyspeck.slackmacgap", "Slack");
        platform::InstalledApps::install("com.microsoft.teams2", "Microsoft Teams");
        PolishCard::fixtureSuggestions = std::vector<PolishCard::Suggestion>{{"com.apple.finder.sample", PolishPlace::work}};
        store.config.polishApps = {{"wikipedia.org", "full"}, {"com.tinyspeck.slackmacgap", "light"},
                                   {"com.gone.ghostwriter", "everyWord"}};
    }
    // The card on its ground colour, at 2x.
    static QImage draw(QWidget& card, bool dark) {
        QImage img(card.size() * 2, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        img.fill(CardText::ink(Brand::ground(dark)));
        QPainter p(&img);
        card.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.end();
        return img;
    }
    // How many pixels differ clearly from the ground: the drawn text, controls and icons.
    static int inked(const QImage& img, bool dark) {
        const QColor ground = CardText::ink(Brand::ground(dark));
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                        std::abs(c.blue() - ground.blue()) > 90)
                    ++n;
            }
        return n;
    }
    static double meanLuminance(const QImage& img) {
        double sum = 0;
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2) sum += qGray(img.pixel(x, y));
        return sum / ((img.height() / 2) * (img.width() / 2));
    }
};

}  // namespace

TEST_F(CardsRenderTest, BothCardsDrawInFullInLightAndDark) {
    fill();
    platform::Symbols::resetLog();
    std::map<std::string, double> luminance;
    for (bool dark : {false, true}) {
        PolishCard level(store.hooks(), dark);
        PolishAppsCard apps(store.hooks(), dark);
        // The refused site shows the note under the add controls.
        apps.siteField()->setText("not a site");
        apps.addSiteButton()->click();
        ASSERT_FALSE(apps.siteNote().empty());
        for (QWidget* card : {static_cast<QWidget*>(&level), static_cast<QWidget*>(&apps)}) {
            const std::string name = std::string(card == &level ? "polish-card-" : "polish-apps-card-") + (dark ? "dark" : "light");
            EXPECT_EQ(card->width(), static_cast<int>(CardText::settingsWidth)) << name;
            EXPECT_GT(card->height(), 100) << name;
            EXPECT_EQ(CardText::clipped(*card), std::vector<std::string>{}) << name;
            const QImage img = draw(*card, dark);
            ASSERT_FALSE(img.isNull());
            EXPECT_GT(inked(img, dark), img.width() * img.height() / 100) << name;
            luminance[name] = meanLuminance(img);
            EXPECT_TRUE(img.save(QString::fromStdString(platform::Paths::join(home(), name + ".png"))));
        }
    }
    // Every symbol the cards draw is one the symbol set knows.
    EXPECT_EQ(platform::Symbols::unknownNames(), std::vector<std::string>{});
    EXPECT_GT(luminance["polish-card-light"], luminance["polish-card-dark"] + 100);
    EXPECT_GT(luminance["polish-apps-card-light"], luminance["polish-apps-card-dark"] + 100);
}

TEST_F(CardsRenderTest, TheCutOffCheckCatchesASqueezedLabelAndButton) {
    fill();
    PolishAppsCard apps(store.hooks());
    ASSERT_TRUE(CardText::clipped(apps).empty());
    // A one-line name squeezed to 20 points.
    QLabel* name = nullptr;
    for (QLabel* l : apps.content()->findChildren<QLabel*>())
        if (l->text() == "Slack") name = l;
    ASSERT_NE(name, nullptr);
    name->setMinimumWidth(0);
    name->setFixedWidth(20);
    const auto cut = CardText::clipped(apps);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0], "cut: Slack");
    name->setFixedWidth(200);
    apps.addSiteButton()->setFixedWidth(20);
    EXPECT_EQ(CardText::clipped(apps), std::vector<std::string>{"button cut: Add site"});
    // A wrapping line held to one line's height.
    PolishCard level(store.hooks());
    for (QLabel* l : level.content()->findChildren<QLabel*>())
        if (l->text() == PolishCard::reassurance) l->setFixedHeight(10);
    const auto wraps = CardText::clipped(level);
    ASSERT_EQ(wraps.size(), 1u);
    EXPECT_EQ(wraps[0].rfind("wraps short: ", 0), 0u);
}

TEST_F(CardsRenderTest, TheSelfTestPassesEveryCheck) {
    testing::internal::CaptureStdout();
    const bool ok = PolishCards::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out.find("FAIL "), std::string::npos) << out;
    EXPECT_NE(out.find("PASS polish-cards/decoy: squeezed"), std::string::npos) << out;
}
