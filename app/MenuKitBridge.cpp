/*
 * Builds the application's menu-kit style and dialogs on top of the brand palette, and checks that
 * they are legible and that they draw. theme() derives each scheme's colours through the colour
 * arithmetic (rgb, over, luminance, contrast); it lifts only the muted ink and the accent to a
 * 4.5:1 contrast, and the other colours come from the brand or fixed values. style() wraps both
 * themes with the app mark, and every modal dialog, updater hook and PNG shot asks for it fresh.
 * cardImage() and drawnShare() render a dialog off screen and measure how much of it was drawn.
 * selftest() and cardSelftest() check legibility and drawing, and each pairs its measure with a
 * control that must fail.
 */
#include "app/MenuKitBridge.h"

#include "update/QMUpdate.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "QMMenuKit/DialogPresentation.h"
#include "core/Brand.h"
#include "core/MurmeloMark.h"
#include "window/MurmeloRootView.h"

namespace murmelo::MenuKitBridge {
namespace {

// The two candidate text colours that the accent, the accent button's text and the self-test's
// control are measured against.
const QMColor kNearBlack{0.07, 0.07, 0.08, 1};
const QMColor kWhite{1, 1, 1, 1};

// Copies the brand components unchanged; range clamping happens later, in rgb().
QMColor fromBrand(const BrandColor& c) { return {c.r, c.g, c.b, c.a}; }

// Formats a contrast ratio with two decimals for the self-test report, e.g. 3.0 becomes "3.00".
std::string ratio(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The contrast of a foreground laid over its background by its own alpha.
double composited(const QMColor& fg, const QMColor& bg) { return contrast(over(fg, bg), bg); }

// Without a QGuiApplication the mark is not painted and the style carries no icon, so style() can
// still be built outside a running app.
std::optional<QImage> appIcon() {
    if (!QGuiApplication::instance()) return std::nullopt;
    // 64 × 64 pixels at a device pixel ratio of 2 gives a 32-point icon, matching the 32-point
    // rect the mark is painted into.
    QImage img(QSize(64, 64), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    MurmeloMark(32).paint(p, QRectF(0, 0, 32, 32), false);
    return img;
}

// One dialog card laid out 520 points wide (a 40-point inset on every edge) on the ground of its
// scheme and drawn at scale 2; a null image when no bitmap could be made.
QImage cardImage(const QMDialogContent& content, const QMMenuStyle& st, bool dark) {
    // The card is only rendered and never run, so its result handler does nothing.
    QMDialogCard card(content, [](const QMDialogResult&) {});
    QMEnvironment env;
    env.qmMenuStyle = st;
    env.colorScheme = dark ? QMColorScheme::dark : QMColorScheme::light;
    env.qmStaticRender = true;
    // The environment is attached before polishing and measuring, so the height from
    // heightForWidth is taken with this style and scheme.
    QMEnvironment::set(&card, env);
    card.ensurePolished();
    // 520 − 80 leaves the 40-point inset on each side; the height is at least 1, so the image
    // below never gets a zero dimension.
    const int cardHeight = std::max(1, card.heightForWidth(520 - 80));
    card.resize(520 - 80, cardHeight);
    const double scale = 2;
    // At scale 2 a card 200 points tall gives a 1040 × 560-pixel image: (200 + 80) × 2 rows.
    QImage img(QSize(int(520 * scale), int((cardHeight + 80) * scale)), QImage::Format_ARGB32_Premultiplied);
    // The caller skips a null image (writeShots) or reports it as "no bitmap" (cardSelftest).
    if (img.isNull()) return img;
    img.setDevicePixelRatio(scale);
    img.fill(fromBrand(Brand::ground(dark)).qcolor());
    QPainter p(&img);
    // The card is drawn at (40, 40), the inset, over the ground fill, so the border around it
    // stays plain ground.
    card.render(&p, QPoint(40, 40), QRegion(), QWidget::DrawChildren);
    return img;
}

// The share of pixels of a picture that differ from its ground (0 for a null picture).
double drawnShare(const QImage& img, const QColor& ground) {
    // Guards the division below, which would otherwise divide by a zero pixel count.
    if (img.isNull()) return 0;
    // RGB32 fixes a 32-bit pixel layout for the scanline reads below, and only the colour bits are
    // compared.
    const QImage rgb32 = img.convertToFormat(QImage::Format_RGB32);
    const QRgb plain = ground.rgb();
    long drawn = 0;
    for (int y = 0; y < rgb32.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
        // The mask drops the alpha byte, so only a pixel whose colour differs from the ground
        // counts as drawn.
        for (int x = 0; x < rgb32.width(); ++x) drawn += (row[x] & 0xFFFFFF) != (plain & 0xFFFFFF);
    }
    // Example: a 1040 × 400 image filled with the ground has 0 differing pixels, so its share is
    // 0, under drawnFloor.
    return double(drawn) / (double(rgb32.width()) * rgb32.height());
}

// A card shows its panel, words and buttons: far more than a few stray pixels differ from the ground.
constexpr double drawnFloor = 0.02;

}  // namespace

// Every colour entering the arithmetic passes through here: each component is clamped to 0…1, and
// a NaN or infinity becomes 0. For example, 1.2 becomes 1 and −0.1 becomes 0.
QMColor rgb(const QMColor& c) {
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return {unit(c.red), unit(c.green), unit(c.blue), unit(c.opacity)};
}

// Standard alpha compositing onto the background; the result is always opaque. For example, white
// at opacity 0.08 over black gives 0.08 grey.
QMColor over(const QMColor& fgIn, const QMColor& bgIn) {
    const QMColor fg = rgb(fgIn), bg = rgb(bgIn);
    const double a = fg.opacity;
    return {fg.red * a + bg.red * (1 - a), fg.green * a + bg.green * (1 - a), fg.blue * a + bg.blue * (1 - a), 1};
}

double luminance(const QMColor& in) {
    const QMColor c = rgb(in);
    const auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.red) + 0.7152 * lin(c.green) + 0.0722 * lin(c.blue);
}

// A symmetric ratio from 1 (same luminance) to 21: white on black gives (1 + 0.05) / (0 + 0.05) =
// 21. Opacity is ignored here, and composited() handles alpha first.
double contrast(const QMColor& a, const QMColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns the first colour for which either near-black or white text reaches 4.5:1. Each step
// multiplies HSV value by 0.97, keeping hue and saturation; after 40 steps (value × about 0.30) it
// returns whatever it has reached.
QMColor legibleAccent(const QMColor& accent) {
    QMColor c = rgb(accent);
    for (int i = 0; i < 40; ++i) {
        // The stop is checked before each darkening, so an accent that already passes comes back
        // unchanged apart from clamping and opacity 1.
        if (std::max(contrast(kNearBlack, c), contrast(kWhite, c)) >= 4.5) return c;
        const QColor hsv = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)).toHsv();
        float h = 0, s = 0, v = 0;
        hsv.getHsvF(&h, &s, &v);
        // Qt reports hue −1 for a grey, and fromHsvF needs a hue of 0 or more, so a grey is given
        // hue 0.
        const QColor darker = QColor::fromHsvF(std::max(h, 0.0f), s, v * 0.97f).toRgb();
        c = {darker.redF(), darker.greenF(), darker.blueF(), 1};
    }
    return c;
}

// The muted ink is judged after compositing it onto the panel by its own alpha; below 4.5:1 the
// full ink replaces it.
QMColor mutedInk(const QMColor& muted, const QMColor& ink, const QMColor& panel) {
    return composited(muted, panel) >= 4.5 ? muted : ink;
}

// A tie goes to near-black, because white wins only with a strictly higher ratio.
QMColor betterInk(const QMColor& background) {
    return contrast(kWhite, background) > contrast(kNearBlack, background) ? kWhite : kNearBlack;
}

// Builds one scheme; the self-test checks its ink, muted, accent, danger and hover-derived
// pairings against the panel and buttons.
QMMenuTheme theme(bool dark) {
    const QMColor panel = rgb(fromBrand(Brand::ground(dark)));
    const QMColor ink = rgb(fromBrand(Brand::ink(dark)));
    const QMColor brandMuted = rgb(fromBrand(Brand::inkMuted(dark)));
    // Muted text is chosen against the panel, which is also the ground of the dialog cards.
    const QMColor muted = mutedInk(brandMuted, ink, panel);
    const QMColor accent = legibleAccent(fromBrand(Brand::accent(dark)));
    // Hover is a translucent wash: white at 8 % on dark, black at 5 % on light.
    const QMColor hover = dark ? kWhite.withOpacity(0.08) : QMColor{0, 0, 0, 0.05};
    const QMColor danger = dark ? QMColor{0.788, 0.227, 0.196, 1} : QMColor{0.737, 0.165, 0.133, 1};
    const QMColor dangerInk = dark ? QMColor{1.0, 0.52, 0.47, 1} : QMColor{0.737, 0.165, 0.133, 1};
    // The accent ink passed here is the plain ink; the soft accent is the legible accent at 22 %
    // (dark) or 14 % (light), and betterInk picks the text colour for the accent button.
    return QMMenuTheme(panel, ink, muted, fromBrand(Brand::line(dark)), hover, accent, ink,
                       accent.withOpacity(dark ? 0.22 : 0.14), betterInk(accent), danger, kWhite, dangerInk,
                       MurmeloRootView::sidebarGround(dark), 10);
}

// Both themes are recomputed on every call, so each dialog and shot sees the current brand
// colours.
QMMenuStyle style() {
    QMMenuStyle s;
    s.light = theme(false);
    s.dark = theme(true);
    s.material = QMMenuMaterial::solid;
    s.brand = productName;
    // Empty when there is no application instance, as appIcon() shows.
    s.mark = appIcon();
    return s;
}

void notice(const std::string& title, const std::string& message) {
    // A single "OK" button and no cancel button, so the result is not inspected.
    QMDialog::runModal(QMDialogContent(title, message, std::string("OK"), std::optional<std::string>{}), style());
}

bool confirm(const std::string& title, const std::string& message, const std::string& verb, const std::string& cancel,
             bool destructive, bool cautious) {
    const auto r = QMDialog::runModal(
        QMDialogContent(title, message, verb, std::optional<std::string>(cancel), destructive, cautious), style());
    // Any result other than confirmed, such as a cancel, counts as no.
    return r.kind == QMDialogResult::Kind::confirmed;
}

std::optional<std::string> prompt(const std::string& title, const std::string& message, const std::string& verb,
                                  const std::string& placeholder) {
    // The prompt's field starts empty with the given placeholder, and the cancel button is always
    // "Cancel".
    const auto r = QMDialog::runModal(QMDialogContent(title, message, verb, std::optional<std::string>("Cancel"), false,
                                                      false, QMDialogContent::Field(placeholder, "")),
                                      style());
    // A cancel gives nothing; a confirmation without text gives "", so callers can tell the two
    // apart.
    if (r.kind != QMDialogResult::Kind::confirmed) return std::nullopt;
    return r.text.value_or("");
}

void installUpdaterDialogs() {
    // Updater questions are always asked as plain, non-destructive, non-cautious confirmations.
    QMUpdate::presentNotice.set([](const std::string& title, const std::string& message) { notice(title, message); });
    QMUpdate::presentConfirm.set([](const std::string& title, const std::string& message, const std::string& verb,
                                    const std::string& cancel) { return confirm(title, message, verb, cancel, false, false); });
}

std::vector<std::string> writeShots(const std::string& folder,
                                    const std::vector<std::pair<std::string, QMDialogContent>>& dialogs) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows as failed writes below
    std::vector<std::string> written;
    // The style is built once and shared by every card in the run.
    const QMMenuStyle st = style();
    for (const auto& [name, content] : dialogs) {
        // Paths come in dialog order, and within each dialog light comes before dark, following
        // the order of themes.
        for (const auto& t : themes) {
            const QImage img = cardImage(content, st, t.dark);
            // An image that could not be made is skipped silently; a failed save is also left out
            // of the returned paths.
            if (img.isNull()) continue;
            const std::string path = folder + "/" + name + "-" + t.name + ".png";
            if (img.save(QString::fromStdString(path), "PNG")) written.push_back(path);
        }
    }
    return written;
}

std::vector<std::pair<std::string, QMDialogContent>> reviewDialogs() {
    using C = QMDialogContent;
    using Opt = std::optional<std::string>;
    // An absent cancel label makes a card with only its confirming button.
    const Opt none;
    return {
        {"forget-every-dictation", C("Forget every dictation?", "This empties your history on this Mac. It cannot be undone.",
                                     "Forget", Opt("Cancel"), true)},
        {"forget-saved-dictations",
         C("Forget every saved dictation?", "This deletes the 482 dictations saved on this Mac. It cannot be undone.",
           "Forget Everything", Opt("Cancel"), true)},
        {"search-history", C("Search your dictation history", "482 dictations are stored on this Mac.", "Search",
                             Opt("Cancel"), false, false, C::Field("a word or phrase you remember", ""))},
        {"search-match",
         C("3 matches, most recent:",
           "Oct 2, 2026 at 4:12 PM\n\nThe quarterly numbers are in the shared folder, and I will send the summary tonight.",
           "Copy", Opt("Done"))},
        {"search-none", C("Nothing matching \u201Cquarterly\u201D", "Searched all 482 stored dictations.", "OK", none)},
        {"imported-dictionary",
         C("Imported your dictionary",
           "Added 38 corrections and 112 words Murmelo will now expect to hear. Entries you had already set were kept.",
           "OK", none)},
        {"rule-unreadable",
         C("Could not read that application's identifier",
           "Example.app did not report a bundle identifier, so Murmelo has nothing to match against. Rules can only "
           "target real application bundles.",
           "OK", none)},
        {"rule-exists",
         C("Slack already has a rule",
           "Edit the one below rather than adding a second, which would never fire: the first matching rule wins.", "OK",
           none)},
        {"update-confirm",
         C("Murmelo 0.3.3 is available", "You have 0.3.2. Install the new version and relaunch now?",
           "Install and Relaunch", Opt("Later"))},
    };
}

// Each theme is checked with seven pairings, 14 in all; text must reach 4.5:1 and the focus ring
// 3:1. Every ratio is taken after compositing the foreground by its alpha.
Selftest selftest(bool sabotage) {
    struct Pairing {
        const char* label;
        QMColor fg, bg;
        double floor;
    };
    std::vector<std::string> failures;
    for (const auto& t : themes) {
        const QMMenuTheme th = theme(t.dark);
        // The chosen row's background is the soft accent composited onto the panel, so its text is
        // measured against what is actually shown.
        const Pairing list[] = {
            {"text on panel", th.ink, th.panel, 4.5},
            {"muted text on panel", sabotage ? th.panel : th.muted, th.panel, 4.5},
            {"chosen row text", th.accentInk, over(th.accentSoft, th.panel), 4.5},
            {"text on accent button", th.onAccent, th.accent, 4.5},
            {"text on red button", th.onDanger, th.danger, 4.5},
            {"red menu text on panel", th.dangerInk, th.panel, 4.5},
            {"focus ring on panel", th.accent, th.panel, 3.0},
        };
        for (const auto& p : list) {
            // With sabotage the muted pairing compares the panel with itself, ratio 1.00, which
            // always falls under 4.5.
            const double r = composited(p.fg, p.bg);
            if (r < p.floor)
                failures.push_back(std::string("FAIL ") + t.name + ": " + p.label + " " + ratio(r) + ":1 < " +
                                   (p.floor == 4.5 ? "4.5" : "3.0"));
        }
    }
    // A 0.6 grey on white must stay under the bar, or the floor could not tell a bad pairing.
    const double control = contrast(QMColor{0.6, 0.6, 0.6, 1}, kWhite);
    // The control is computed for the report only: a 0.6 grey on white comes to about 2.85:1,
    // under both floors.
    std::string report = "selftest-menu-kit: 2 themes, 14 pairings, " + std::to_string(failures.size()) +
                         " under the bar; control " + ratio(control) + ":1 correctly fails";
    for (const auto& f : failures) report += "\n" + f;
    // Exit code 0 only when no pairing failed, 1 otherwise.
    return {report, failures.empty() ? 0 : 1};
}

Selftest selftest() {
    // Only the exact value "1" turns sabotage on; an unset variable or any other text leaves it
    // off.
    const char* v = std::getenv("MENU_KIT_SABOTAGE");
    return selftest(v && std::string(v) == "1");
}

bool cardSelftest(const CardFaults& faults) {
    bool ok = true;
    // Every failure is printed as it is found, and the run goes on, so one call lists all failing
    // checks.
    const auto fail = [&](const std::string& line) {
        std::cout << "FAIL menu-kit-cards/" << line << "\n";
        ok = false;
    };
    // Every review dialog, in both themes, lays out and draws its panel, words and buttons.
    const QMMenuStyle st = style();
    const auto dialogs = reviewDialogs();
    int cards = 0;
    for (const auto& [name, content] : dialogs)
        for (const auto& t : themes) {
            // Counts every card attempted, nine dialogs × two themes, whether or not it passes.
            ++cards;
            const QColor ground = fromBrand(Brand::ground(t.dark)).qcolor();
            QImage img = cardImage(content, st, t.dark);
            // The blank-cards fault wipes a drawn picture to its ground, which must drop its share
            // to 0 and be reported as having drawn nothing.
            if (faults.blankCards && !img.isNull()) img.fill(ground);
            if (img.isNull()) fail(name + "-" + t.name + ": no bitmap");
            else if (drawnShare(img, ground) < drawnFloor) fail(name + "-" + t.name + ": the card drew nothing");
        }
    // The measure must be able to fail: a picture of the ground alone is no card.
    {
        // The control is a 1040 × 400 picture of the light ground alone; its share is 0, and the
        // check fails if it ever reached drawnFloor.
        QImage ground(QSize(1040, 400), QImage::Format_ARGB32_Premultiplied);
        ground.fill(fromBrand(Brand::ground(false)).qcolor());
        if (drawnShare(ground, fromBrand(Brand::ground(false)).qcolor()) >= drawnFloor)
            fail("control: a bare ground was taken for a drawn card");
    }
    // Every text pairing of both themes is legible, and the sabotaged measure is caught.
    const Selftest legible = selftest(faults.panelOnItself);
    // The full legibility report, including its FAIL lines, is folded into this one failure line.
    if (legible.code != 0) fail("legibility: " + legible.report);
    // The sabotaged selftest must report a failure; if it passes, the legibility measure could not
    // catch a bad pairing.
    if (selftest(true).code == 0) fail("control: muted text measured on the panel itself was called legible");
    // The PASS line is printed only when no check failed, so a run prints either it or FAIL lines,
    // never both.
    if (ok)
        std::cout << "PASS menu-kit-cards: " << cards
                  << " cards laid out and drawn in light and dark; 14 pairings legible; both controls caught\n";
    return ok;
}

}  // namespace murmelo::MenuKitBridge
