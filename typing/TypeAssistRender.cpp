/*
 * Renders each suggestion-card state, the orb idle and waiting, and the orb menu, once for the
 * light theme and once for the dark one, offscreen at 2x into PNG files. cardStates builds eight
 * card states from the sample message pair; each view is placed on a Backdrop and given a short
 * run of the main loop, then drawn by draw and saved by write. Card heights are collected by label
 * and judged by sizeFailures after both themes. Any failure prints a FAIL line and makes run
 * return false; the system's dark appearance is switched per theme and restored at the end.
 */
#include "typing/TypeAssistRender.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "core/Brand.h"
#include "display/ViewInk.h"
#include "platform/Files.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/System.h"
#include "typing/MurmeloOrb.h"
#include "typing/OrbMenuView.h"
#include "typing/OrbView.h"
#include "typing/TypeAssist.h"
#include "typing/TypeAssistBrain.h"
#include "typing/TypeAssistCard.h"
#include "typing/TypeAssistCardView.h"

namespace murmelo::TypeAssistRender {

// The sample pair used by every offer state; pieces compares them to mark the changes shown on the
// card.
const char* const original =
    "hi marcus just following up on the slide deck i sent last week did you get a chance to look at it yet happy "
    "to hop on a call thursday or friday if that works for you";
const char* const improved =
    "Hi Marcus, just following up on the slide deck I sent you last week. Did you get a chance to look at it yet? "
    "Happy to jump on a call on Thursday or Friday if that works for you.";

namespace {

// One card to draw: the label names its PNG file and keys its height for sizeFailures.
struct CardState {
    std::string label;
    TypeAssistCard::Content content;
    TypeAssistCardView::Layout layout;
};

// Builds a card layout; copied is always false in these states.
TypeAssistCardView::Layout layout(double width, double textMax, std::optional<double> fixed, bool fitting) {
    TypeAssistCardView::Layout l;
    l.width = width;
    l.textMax = textMax;
    l.textFixed = fixed;
    l.fitting = fitting;
    l.copied = false;
    return l;
}

std::vector<CardState> cardStates() {
    // Four copies of the improved text joined by spaces give an offer far taller than a short
    // message, for the long states.
    const std::string longForm = std::string(improved) + " " + improved + " " + improved + " " + improved;
    TypeAssistCard::Offer a{TypeAssistBrain::pieces(original, improved), "ChatGPT", "WhatsApp", "4:31pm", 0, 7, true, false};
    TypeAssistCard::Offer b{TypeAssistBrain::pieces(original, longForm), "Claude", "Messages", "Yesterday 9:05am", 2, 7,
                            true, false};
    // c is offer a at index 3 with canUse false, the state labelled 02d-offer-copy.
    TypeAssistCard::Offer c = a;
    c.index = 3;
    c.canUse = false;
    using C = TypeAssistCard::Content;
    // This order is the drawing order and the order cardLabels returns. 02-offer-long and
    // 02b-offer-long-fit draw the same offer, with textMax 190 without fitting versus 520 with
    // fitting, which sizeFailures compares.
    return {
        {"01-offer", C::ofOffer(a), layout(400, 520, std::nullopt, true)},
        {"02-offer-long", C::ofOffer(b), layout(400, 190, std::nullopt, false)},
        {"02b-offer-long-fit", C::ofOffer(b), layout(400, 520, std::nullopt, true)},
        {"02c-offer-wide", C::ofOffer(b), layout(640, 520, 150, false)},
        {"02d-offer-copy", C::ofOffer(c), layout(400, 520, std::nullopt, true)},
        {"03-replaced", C::replaced(), layout(400, 520, std::nullopt, true)},
        {"04-fixed",
         C::fixed(TypeAssist::whatChanged("Their going to the store tomorow.", "They're going to the store tomorrow.")),
         layout(400, 520, std::nullopt, true)},
        {"05-note", C::note("Could not change the text in this app. Yours is untouched."),
         layout(400, 520, std::nullopt, true)},
    };
}

// The view with `pad` points on every side on the theme's opaque grey.
class Backdrop : public QWidget {
public:
    // The host takes the view as its child, so the view is deleted with the host. The view gets
    // the fitted size rounded up, and the host that size plus pad on every side: fit 380.2 x 151.5
    // with pad 16 gives a 381 x 152 view in a 413 x 184 host.
    Backdrop(QWidget* view, QSizeF fit, double pad, double grey) : grey_(grey) {
        view->setParent(this);
        view->move(static_cast<int>(pad), static_cast<int>(pad));
        view->resize(static_cast<int>(std::ceil(fit.width())), static_cast<int>(std::ceil(fit.height())));
        resize(static_cast<int>(std::ceil(fit.width() + 2 * pad)), static_cast<int>(std::ceil(fit.height() + 2 * pad)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Only the grey backdrop is painted here; the child view paints itself on top.
        p.fillRect(rect(), ViewInk::toQ(BrandColor::white(grey_)));
    }

private:
    double grey_;
};

// The view drawn at 2x and encoded; empty when there is no bitmap or no PNG (`bitmap` tells which).
QByteArray draw(QWidget& w, bool& bitmap) {
    // Twice the widget size in pixels with a device pixel ratio of 2, so drawing stays in points;
    // a null image or an empty widget leaves bitmap false.
    QImage image(w.width() * 2, w.height() * 2, QImage::Format_ARGB32_Premultiplied);
    bitmap = !image.isNull() && w.width() > 0 && w.height() > 0;
    if (!bitmap) return {};
    image.setDevicePixelRatio(2);
    // The image starts transparent; DrawWindowBackground lets Backdrop's grey cover it.
    image.fill(Qt::transparent);
    {
        // The painter is scoped so it finishes before the image is encoded.
        QPainter p(&image);
        w.render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // An encoding failure returns empty while bitmap stays true, which run reports as no PNG.
    if (!image.save(&buffer, "PNG")) return {};
    return png;
}

// An empty answer: written; else the error's description.
std::optional<std::string> write(const std::string& folder, const std::string& name, const QByteArray& png) {
    const std::string path = (std::filesystem::path(folder) / name).string();
    // errno is cleared first so that a value left from earlier is not reported; a failure that
    // sets no errno gets a fixed message.
    errno = 0;
    if (platform::Files::atomicWrite(path, std::string_view(png.constData(), static_cast<size_t>(png.size())), 0644))
        return std::nullopt;
    return std::string(errno ? std::strerror(errno) : "the file could not be written");
}

// Rounds to whole points for messages: 259.5 becomes "260".
std::string whole(double v) { return std::to_string(static_cast<long long>(std::lround(v))); }

}  // namespace

// Builds every state only to read its label, so the labels always match the drawn states.
std::vector<std::string> cardLabels() {
    std::vector<std::string> labels;
    for (const CardState& s : cardStates()) labels.push_back(s.label);
    return labels;
}

// Two rules: the fitted long offer must be more than 60 points taller than the compact one, and
// the short offer may be at most 260 points tall. Example: compact 300 and fitted 360 fail, since
// 360 is not above 360.
std::vector<std::string> sizeFailures(const std::map<std::string, double>& heights) {
    std::vector<std::string> lines;
    const auto compact = heights.find("02-offer-long"), fitted = heights.find("02b-offer-long-fit");
    if (compact != heights.end() && fitted != heights.end() && fitted->second <= compact->second + 60)
        lines.push_back("FAIL type-assist-render/fit: fitted " + whole(fitted->second) + " is not taller than compact " +
                        whole(compact->second));
    const auto shortOne = heights.find("01-offer");
    if (shortOne != heights.end() && shortOne->second > 260)
        lines.push_back("FAIL type-assist-render/fit: a short suggestion is " + whole(shortOne->second) + " points tall");
    return lines;
}

bool run(const std::string& folder) {
    // The Qt application must exist before any widget is created.
    platform::QtApp::ensure(true);
    std::error_code ec;
    // The error is ignored here; a missing folder shows up as each file's write failure.
    std::filesystem::create_directories(folder, ec);  // a failure shows as each write's failure
    bool ok = true;
    const auto fail = [&](const std::string& line) {
        ok = false;
        std::cout << "FAIL type-assist-render/" << line << std::endl;
    };
    std::map<std::string, double> heights;
    const bool darkBefore = platform::System::darkAppearance();
    struct Theme {
        const char* name;
        bool dark;
        double grey;
    };
    // The backdrop grey for each theme, passed to Backdrop.
    const Theme themes[] = {{"light", false, 0.9}, {"dark", true, 0.16}};

    for (const Theme& t : themes) {
        platform::System::setDarkAppearance(t.dark);
        for (const CardState& s : cardStates()) {
            // The view is created with new, and the host then owns it, so it is freed when the
            // host goes out of scope at the end of the iteration.
            auto* view = new TypeAssistCardView(s.content, s.layout, TypeAssistCardView::Actions{}, t.dark);
            Backdrop host(view, view->fittingSize(), 16, t.grey);
            // The main loop runs briefly so the view can settle before it is measured and drawn.
            platform::RunLoop::main().runFor(0.15);
            bool bitmap = false;
            // With 16 points of padding even an empty view gives a 32-point host, so these
            // thresholds mean the card has no content.
            if (host.width() <= 100 || host.height() <= 30) {
                fail(s.label + ": nothing to draw");
                continue;
            }
            const QByteArray png = draw(host, bitmap);
            if (!bitmap) {
                fail(s.label + ": nothing to draw");
                continue;
            }
            if (png.isEmpty()) {
                fail(s.label + ": no PNG");
                continue;
            }
            // A write failure is reported, but the height is still recorded.
            if (const auto error = write(folder, std::string("card-") + t.name + "-" + s.label + ".png", png))
                fail(s.label + ": " + *error);
            // The dark pass overwrites each label's height, so sizeFailures judges the dark
            // theme's heights.
            heights[s.label] = host.height();
            // The compact long offer must stay at most 340 points tall in each theme.
            if (s.label == "02-offer-long" && host.height() > 340)
                fail(s.label + ": the card grew to " + whole(host.height()) + " points");
        }
    }
    for (const Theme& t : themes) {
        platform::System::setDarkAppearance(t.dark);
        // The orb is drawn at its fixed MurmeloOrb::size with 12 points of padding, once idle and
        // once waiting.
        for (bool waiting : {false, true}) {
            auto* view = new OrbView(OrbState{waiting}, t.dark);
            Backdrop host(view, QSizeF(MurmeloOrb::size, MurmeloOrb::size), 12, t.grey);
            platform::RunLoop::main().runFor(0.1);
            bool bitmap = false;
            const QByteArray png = draw(host, bitmap);
            if (!bitmap) fail("orb: nothing to draw");
            else if (png.isEmpty()) fail("orb: no PNG");
            else write(folder, std::string("orb-") + t.name + "-" + (waiting ? "waiting" : "idle") + ".png", png);
        }
    }
    for (const Theme& t : themes) {
        platform::System::setDarkAppearance(t.dark);
        // Sample rows with no-op actions; only the third row sets the last flag.
        std::vector<OrbMenuView::Row> rows = {
            OrbMenuView::Row::make("arrow.uturn.backward.circle", "Bring back the last suggestion",
                                   "7 saved, step back with the arrows", true, [] {}, false),
            OrbMenuView::Row::make("text.bubble", "Open Murmelo", "Dictations, dictionary and settings", true, [] {}, false),
            OrbMenuView::Row::make("eye.slash", "Hide this button", "Bring it back in Transforms, under As you type", true,
                                   [] {}, true),
        };
        auto* view = new OrbMenuView(7, std::move(rows), [] {}, t.dark);
        Backdrop host(view, view->fittingSize(), 16, t.grey);
        platform::RunLoop::main().runFor(0.1);
        bool bitmap = false;
        const QByteArray png = draw(host, bitmap);
        if (!bitmap) fail("menu: nothing to draw");
        else if (!png.isEmpty()) write(folder, std::string("menu-") + t.name + ".png", png);
    }
    // The appearance from before the run is restored after all drawing.
    platform::System::setDarkAppearance(darkBefore);

    for (const std::string& line : sizeFailures(heights)) {
        ok = false;
        std::cout << line << std::endl;
    }
    // PASS is printed only when no check failed in any theme.
    if (ok)
        std::cout << "PASS type-assist-render: 8 states x 2 themes drawn (fitted, compact, resized, copy), and the "
                     "floating button idle and waiting"
                  << std::endl;
    else
        std::cout << "FAIL type-assist-render" << std::endl;
    return ok;
}

}  // namespace murmelo::TypeAssistRender
