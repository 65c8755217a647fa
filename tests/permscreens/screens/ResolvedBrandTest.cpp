// The wizard's brand resolved for each appearance, and the app-icon mark.
#include "tests/permissions/PermissionsFixture.h"

#include "core/Brand.h"
#include "permscreens/QMResolvedBrand.h"

#include <map>

using namespace murmelo;
using murmelo::test::PermissionsTest;

namespace {

// Builds a grey whose red, green and blue are all v, so colour(0.3, 0.8) is {0.3, 0.3, 0.3, 0.8}.
// The tests compare whole colours by these four values.
BrandColor colour(double v, double a = 1) { return {v, v, v, a}; }

// Required roles only, each answering a different colour per appearance and counting its calls.
struct CountingBrand {
    // Records, for each role name, the appearance flag of every call in order. The tests can then
    // check both how many calls there were and which appearance each one asked for.
    std::map<std::string, std::vector<bool>> calls;
    // Returns a role that logs its call under name. It answers dark or light as a grey with alpha
    // 0.8, so every derived alpha below is a multiple of 0.8.
    QMWizardBrand::Role role(const std::string& name, double light, double dark) {
        return [this, name, light, dark](bool d) {
            calls[name].push_back(d);
            return colour(d ? dark : light, 0.8);
        };
    }
    // Fills only the required roles and the mark. The fourth argument is std::nullopt and the
    // sixth is nullptr, so every role left optional stays unset.
    QMWizardBrand make() {
        QMWizardBrand::Mark mark = [this](bool d) {
            calls["mark"].push_back(d);
            QMWizardMark m;
            m.symbol = d ? "dark" : "light";
            return m;
        };
        return QMWizardBrand(role("accent", 0.1, 0.9), role("ink", 0.2, 0.8), role("inkMuted", 0.3, 0.7), std::nullopt,
                             role("onAccent", 0.4, 0.6), nullptr, mark);
    }
};

// With only muted ink given, card, tag and quiet reuse its grey and scale its 0.8 alpha: card by
// 0.06 (0.048), tag by 0.14 (0.112) and quiet by 0.5 (0.4). Tag ink keeps 0.8 unchanged.
TEST(ResolvedBrand, RequiredRolesOnlyDeriveCardTagAndQuietFromMutedInk) {
    for (bool dark : {false, true}) {
        CountingBrand b;
        const QMResolvedBrand r(b.make(), dark);
        const double muted = dark ? 0.7 : 0.3;
        EXPECT_EQ(r.inkMuted, colour(muted, 0.8));
        EXPECT_EQ(r.card, colour(muted, 0.8 * 0.06));
        EXPECT_EQ(r.tag, colour(muted, 0.8 * 0.14));
        EXPECT_EQ(r.tagInk, colour(muted, 0.8));
        EXPECT_EQ(r.quiet, colour(muted, 0.8 * 0.5));
        EXPECT_FALSE(r.ground);
        EXPECT_FALSE(r.cardLine);
        EXPECT_FALSE(r.groundTop);
        // No accent text given: the accent of the same appearance.
        EXPECT_EQ(r.accentText, r.accent);
        EXPECT_EQ(r.accent, colour(dark ? 0.9 : 0.1, 0.8));
        EXPECT_EQ(r.mark.symbol, dark ? "dark" : "light");
        // Each role once, with the flag given; the accent function is also the accent text's role.
        for (const char* name : {"ink", "inkMuted", "onAccent", "mark"})
            EXPECT_EQ(b.calls[name], std::vector<bool>{dark}) << name;
        // The accent function is called twice, once for the accent and once for the accent text,
        // and both calls carry the same flag.
        EXPECT_EQ(b.calls["accent"], (std::vector<bool>{dark, dark}));
    }
}

// Resolved for dark. Card comes from panel, tag from panelRaised, and both tag ink and quiet come
// from faint ink, with its 0.9 alpha kept as it is.
TEST(ResolvedBrand, OptionalRolesAreUsedAsGiven) {
    CountingBrand b;
    QMWizardBrand brand = b.make();
    brand.ground = [](bool d) { return colour(d ? 0.05 : 0.95); };
    brand.panel = [](bool) { return colour(0.11); };
    brand.panelRaised = [](bool) { return colour(0.12); };
    brand.inkFaint = [](bool d) { return colour(d ? 0.6 : 0.4, 0.9); };
    brand.line = [](bool) { return colour(0.14); };
    brand.groundTop = [](bool) { return colour(0.15); };
    brand.accentText = [](bool) { return colour(0.16); };
    const QMResolvedBrand r(brand, true);
    EXPECT_EQ(r.ground, colour(0.05));
    EXPECT_EQ(r.card, colour(0.11));
    EXPECT_EQ(r.tag, colour(0.12));
    EXPECT_EQ(r.tagInk, colour(0.6, 0.9));  // faint ink, no opacity applied
    EXPECT_EQ(r.quiet, colour(0.6, 0.9));
    EXPECT_EQ(r.cardLine, colour(0.14));
    EXPECT_EQ(r.groundTop, colour(0.15));
    EXPECT_EQ(r.accentText, colour(0.16));
}

// The app's own brand, checked in each appearance against the Brand functions it is built from.
// Card and tag are derived from muted ink with alphas 0.06 and 0.14, and no card line is set.
TEST(ResolvedBrand, TheAppsBrandHasAGroundAndDerivedCards) {
    const QMWizardBrand& app = Brand::wizard();
    for (bool dark : {false, true}) {
        const QMResolvedBrand r(app, dark);
        EXPECT_EQ(r.accentText, Brand::accent(dark));
        EXPECT_EQ(r.ground, Brand::ground(dark));
        EXPECT_EQ(r.card, Brand::inkMuted(dark).withAlpha(0.06));
        EXPECT_EQ(r.tag, Brand::inkMuted(dark).withAlpha(0.14));
        EXPECT_FALSE(r.cardLine);
        EXPECT_EQ(r.mark.symbol, "waveform");
        EXPECT_FALSE(r.mark.isImage);
    }
}

// With no AppIcon resource, the mark is the generic icon with empty PNG bytes at the default size
// 26. Once the resource is set, both appearances carry the same bytes and the same size. Passing
// 40 sets the size.
TEST_F(PermissionsTest, AppIconMarkIsTheBundleIconOrTheGenericOneTheSameInBothAppearances) {
    const auto mark = QMWizardBrand::appIconMark();
    QMWizardMark light = mark(false), dark = mark(true);
    EXPECT_TRUE(light.isImage);
    EXPECT_EQ(light.imageSize, 26);
    EXPECT_TRUE(light.genericAppIcon);
    EXPECT_TRUE(light.imagePNG.empty());
    platform::Bundle::setImageResource("AppIcon", std::string("icon-bytes"));
    light = mark(false);
    dark = mark(true);
    EXPECT_FALSE(light.genericAppIcon);
    EXPECT_EQ(light.imagePNG, "icon-bytes");
    EXPECT_EQ(dark.imagePNG, light.imagePNG);
    EXPECT_EQ(dark.imageSize, light.imageSize);
    EXPECT_EQ(QMWizardBrand::appIconMark(40)(true).imageSize, 40);
}

}  // namespace
