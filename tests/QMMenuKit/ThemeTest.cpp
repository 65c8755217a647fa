// Materials from their stored words, the colour functions, the built-in palettes and their defaults,
// the resolved hairline with increased contrast, and the environment kit widgets inherit.
#include <gtest/gtest.h>

#include <QWidget>

#include "QMMenuKit/Theme.h"

using namespace murmelo;

// Parsing is exact: case differences and leading spaces give nullopt, and allCases lists solid
// before glass.
TEST(QMTheme, MaterialAcceptsExactlyItsTwoWords) {
    const std::vector<std::pair<std::string, std::optional<QMMenuMaterial>>> cases = {
        {"solid", QMMenuMaterial::solid}, {"glass", QMMenuMaterial::glass}, {"Glass", std::nullopt},
        {"", std::nullopt},           {" glass", std::nullopt},          {"SOLID", std::nullopt}};
    for (const auto& [word, want] : cases) EXPECT_EQ(enumFromRaw<QMMenuMaterial>(word), want) << "'" << word << "'";
    EXPECT_EQ(allCases<QMMenuMaterial>(), (std::vector{QMMenuMaterial::solid, QMMenuMaterial::glass}));
    EXPECT_EQ(rawValue(QMMenuMaterial::glass), "glass");
}

// Checks that hex splits its value into 8-bit channels divided by 255 with opacity 1, that rgba
// takes opacity unchanged, and that qcolor gives back the same 8-bit channels.
TEST(QMTheme, ColourFunctions) {
    const QMColor c = QMColor::hex(0x2F5D6E);
    EXPECT_DOUBLE_EQ(c.red, 0x2F / 255.0);
    EXPECT_DOUBLE_EQ(c.green, 0x5D / 255.0);
    EXPECT_DOUBLE_EQ(c.blue, 0x6E / 255.0);
    EXPECT_DOUBLE_EQ(c.opacity, 1);
    // Only the low 24 bits are read, so 0xAB2F5D6E equals 0x2F5D6E and 0xFF000000 equals 0.
    EXPECT_EQ(QMColor::hex(0xAB2F5D6E), c) << "bits above 23 are ignored, never read as alpha";
    EXPECT_EQ(QMColor::hex(0xFF000000), QMColor::hex(0));
    // 0x2F, 0x5D and 0x6E are 47, 93 and 110, so this accentSoft is the same colour as c at
    // opacity 0.12.
    EXPECT_EQ(QMColor::rgba(47, 93, 110, 0.12), QMMenuTheme::drovemarkLight().accentSoft);
    EXPECT_DOUBLE_EQ(QMColor::rgba(255, 0, 0, 0.5).opacity, 0.5) << "opacity is used unchanged";
    const QColor q = QMColor::hex(0xD9D4CC).qcolor();
    EXPECT_EQ(q.red(), 0xD9);
    EXPECT_EQ(q.green(), 0xD4);
    EXPECT_EQ(q.blue(), 0xCC);
}

TEST(QMTheme, PaletteDefaultsAndBuiltIns) {
    const QMColor red = QMColor::hex(0xFF0000), white = QMColor::hex(0xFFFFFF);
    // Every colour is white except the red passed as the danger colour, with dangerInk left empty.
    const QMMenuTheme t(white, white, white, white, white, white, white, white, white, red, white, std::nullopt, white);
    // An empty dangerInk takes the danger colour, and the radius defaults to 10.
    EXPECT_EQ(t.dangerInk, red) << "no dangerInk: the danger colour";
    EXPECT_DOUBLE_EQ(t.radius, 10);
    const QMMenuTheme& light = QMMenuTheme::drovemarkLight();
    const QMMenuTheme& dark = QMMenuTheme::drovemarkDark();
    // Both calls return the same object, so the palette is built once and shared.
    EXPECT_EQ(&light, &QMMenuTheme::drovemarkLight()) << "built once";
    EXPECT_EQ(light.line, QMColor::hex(0xD9D4CC));
    EXPECT_EQ(light.hover, QMColor::hex(0x1F1E1C).withOpacity(0.06));
    EXPECT_EQ(dark.accentSoft, QMColor::hex(0x8FC3D4).withOpacity(0.16));
    EXPECT_EQ(dark.dangerInk, QMColor::hex(0xE9776F));
    EXPECT_EQ(dark.onAccent, QMColor::hex(0x10262E));
    EXPECT_NE(light, dark);
    QMMenuTheme changed = light;
    changed.radius = 12;
    // A copy that changes only the radius compares unequal, so equality covers more than the
    // colours.
    EXPECT_NE(changed, light) << "the radius takes part in equality";

    // The built-in style picks the light or dark palette by scheme, uses the solid material, and
    // has neither brand nor mark set.
    const QMMenuStyle s = QMMenuStyle::drovemark();
    EXPECT_EQ(s.theme(QMColorScheme::dark), dark);
    EXPECT_EQ(s.theme(QMColorScheme::light), light);
    EXPECT_EQ(s.material, QMMenuMaterial::solid);
    EXPECT_FALSE(s.brand);
    EXPECT_FALSE(s.mark);
}

// Checks that the hairline colour and width come from the scheme and the increased-contrast
// setting together.
TEST(QMTheme, ResolvedHairline) {
    struct Case {
        bool dark, contrast;
        QMColor line;
        double width;
    };
    // Without contrast the line is the palette's line colour at width 1.0; with contrast it is a
    // colour at 0.45 opacity and width 1.5.
    const Case cases[] = {
        {false, false, QMColor::hex(0xD9D4CC), 1.0},
        {false, true, QMColor::hex(0x1F1E1C).withOpacity(0.45), 1.5},
        {true, false, QMColor::hex(0x3A3631), 1.0},
        {true, true, QMColor::hex(0xEEEAE4).withOpacity(0.45), 1.5},
    };
    for (const auto& c : cases) {
        QMEnvironment env;
        env.colorScheme = c.dark ? QMColorScheme::dark : QMColorScheme::light;
        env.increasedContrast = c.contrast;
        const QMResolved r = env.resolved();
        EXPECT_EQ(r.line(), c.line) << c.dark << c.contrast;
        EXPECT_DOUBLE_EQ(r.lineWidth(), c.width);
    }
}

// An environment read from a widget falls back to the built-in style and to false flags when no
// ancestor has set one.
TEST(QMTheme, EnvironmentIsInheritedAndDefaultsToTheBuiltInStyle) {
    QWidget top;
    auto* middle = new QWidget(&top);
    auto* leaf = new QWidget(middle);
    EXPECT_EQ(QMEnvironment::of(leaf).qmMenuStyle.light, QMMenuTheme::drovemarkLight());
    EXPECT_FALSE(QMEnvironment::of(leaf).qmStaticRender);
    EXPECT_FALSE(QMEnvironment::of(leaf).qmTouchMetrics);

    QMMenuStyle glass;
    glass.material = QMMenuMaterial::glass;
    glass.brand = "Murmelo";
    QMEnvironment::setStyle(&top, glass);
    // The copy read from middle already carries the glass style set on top, so setting it on
    // middle keeps glass while adding the dark scheme.
    QMEnvironment env = QMEnvironment::of(middle);
    env.colorScheme = QMColorScheme::dark;
    QMEnvironment::set(middle, env);
    EXPECT_EQ(QMEnvironment::of(leaf).qmMenuStyle.material, QMMenuMaterial::glass);
    // The leaf sees middle's dark scheme, while top, above middle, keeps light.
    EXPECT_EQ(QMEnvironment::of(leaf).colorScheme, QMColorScheme::dark) << "the nearest setting wins";
    EXPECT_EQ(QMEnvironment::of(&top).colorScheme, QMColorScheme::light);
    // The touch flag is false in this test build.
    EXPECT_FALSE(QMPlatform::touch);
}

// qmText passes English text through unchanged and replaces %@ with the argument.
TEST(QMTheme, KitTextsGoThroughOneLookUp) {
    EXPECT_EQ(qmText("No matches"), "No matches");
    EXPECT_EQ(qmText("Search %@", "Language"), "Search Language");
    // An empty argument leaves the text around it as it is, trailing space included.
    EXPECT_EQ(qmText("Search %@", ""), "Search ");
}
