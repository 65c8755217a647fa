/*
 * Paints the live voice level inside the pill in one of four looks chosen by draw(): rounded bars,
 * a mirrored wave, a row of beads, or three drifting lights over a line. Each look centres its
 * span on the frame, reads the same Input heights, and uses the pill's glow colour for its soft
 * shadows and tints.
 */
#include "display/VoiceLooks.h"

#include "display/BarLook.h"
#include "display/PillInk.h"
#include "display/ViewInk.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace murmelo::VoiceLooks {
namespace {
QColor glowAt(double alpha) {
    QColor c = ViewInk::toQ(PillInk::glow());
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

// A soft shadow under a shape: the shape widened a few times at falling strength.
void shadow(QPainter& p, const QPainterPath& path, double alpha, double blur) {
    if (alpha <= 0) return;
    p.save();
    // Three strokes at the full, two-thirds and one-third blur width, each at a quarter of the
    // strength, so the overlap is strongest nearest the outline; drawing them before the fill
    // hides their inner half.
    for (int i = 3; i >= 1; --i) {
        QPen pen(glowAt(alpha / 4), blur * i / 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(path, pen);
    }
    p.restore();
}
}  // namespace

double loudness(const std::vector<double>& h) {
    // An empty list gives 0 instead of dividing by zero.
    const double n = h.empty() ? 1 : double(h.size());
    return std::accumulate(h.begin(), h.end(), 0.0) / n;
}

std::vector<double> beadLevels(const std::vector<double>& h) {
    std::vector<double> out;
    const size_t k = h.size();
    // Takes every second height, capped at 1: nine heights give five beads, from indices 0, 2, 4,
    // 6 and 8.
    for (size_t j = 0; j < (k + 1) / 2; ++j) out.push_back(std::min(1.0, h[std::min(2 * j, k - 1)]));
    return out;
}

// Example: loudness 0.4 while listening gives 0.64; when not listening, the lights rest at 0.25.
double auroraEnergy(const Input& in) { return in.listening ? std::min(1.6 * loudness(in.heights), 1.0) : 0.25; }

void draw(QPainter& p, HUDWave look, const Input& in) {
    switch (look) {
        case HUDWave::bars: drawBars(p, in); break;
        case HUDWave::wave: drawLine(p, in); break;
        case HUDWave::beads: drawBeads(p, in); break;
        case HUDWave::aurora: drawAurora(p, in); break;
    }
}

void drawBars(QPainter& p, const Input& in) {
    const double H = in.frame.height, cy = midY(in.frame), x0 = midX(in.frame) - in.span() / 2;
    const double g = BarLook::glow(in.heights, in.phase);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath all;
    std::vector<std::pair<QPainterPath, double>> bars;
    // Draws no more bars than there are heights.
    for (int i = 0; i < in.bars && i < static_cast<int>(in.heights.size()); ++i) {
        const double level = in.heights[static_cast<size_t>(i)];
        const double h = BarLook::height(level, in.barWidth, 0.56 * H);
        const double x = x0 + i * (in.barWidth + in.barGap);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, cy - h / 2, in.barWidth, h), in.barWidth / 2, in.barWidth / 2);
        all.addPath(bar);
        bars.push_back({bar, BarLook::alpha(level, i, in.phase, in.elapsed)});
    }
    // One shadow under all the bars together, drawn before any bar so every bar covers it.
    if (g > 0) shadow(p, all, g, 5);
    for (const auto& [bar, alpha] : bars) p.fillPath(bar, ViewInk::white(alpha));
    p.restore();
}

void drawLine(QPainter& p, const Input& in) {
    const size_t k = in.heights.size();
    // A wave needs at least two points to spread across the span.
    if (k < 2) return;
    const double H = in.frame.height, cy = midY(in.frame), span = in.span(), x0 = midX(in.frame) - span / 2;
    std::vector<QPointF> upper, lower;
    for (size_t i = 0; i < k; ++i) {
        const double x = x0 + span * double(i) / double(k - 1);
        // Heights are clamped to at least 0.05, so silence still shows a thin band 0.03 H thick.
        const double a = 0.3 * H * std::clamp(in.heights[i], 0.05, 1.0);
        upper.emplace_back(x, cy + a);
        lower.emplace_back(x, cy - a);
    }
    QPainterPath path;
    path.moveTo(upper.front());
    for (size_t i = 0; i + 1 < k; ++i) {
        const QPointF mid = (upper[i] + upper[i + 1]) / 2;
        // Each point serves as both control points of a curve that ends at the midpoint to the
        // next, which rounds the corners between samples.
        path.cubicTo(upper[i], upper[i], mid);
    }
    path.lineTo(upper.back());
    path.lineTo(lower.back());
    // The lower edge is walked back from right to left so the path closes into one outline.
    for (size_t i = k - 1; i > 0; --i) {
        const QPointF mid = (lower[i] + lower[i - 1]) / 2;
        path.cubicTo(lower[i], lower[i], mid);
    }
    path.lineTo(lower.front());
    path.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    if (in.listening) shadow(p, path, std::min(loudness(in.heights) + 0.15, 0.6), 6);
    const double alpha = in.listening ? 0.95 : 0.55;
    // Glow at both ends and white in the middle, at 0.95 alpha while listening and 0.55 otherwise.
    QLinearGradient grad(x0, cy, x0 + span, cy);
    grad.setColorAt(0, glowAt(alpha));
    grad.setColorAt(0.5, ViewInk::white(alpha));
    grad.setColorAt(1, glowAt(alpha));
    p.fillPath(path, grad);
    p.restore();
}

void drawBeads(QPainter& p, const Input& in) {
    const std::vector<double> levels = beadLevels(in.heights);
    if (levels.empty()) return;
    const double H = in.frame.height, cy = midY(in.frame), span = in.span(), x0 = midX(in.frame) - span / 2;
    // A single bead sits at the start of the span.
    const double step = levels.size() > 1 ? span / double(levels.size() - 1) : 0;
    const double small = 0.13 * H, grow = 0.44 * H - small;
    const QColor glow = ViewInk::toQ(PillInk::glow());
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    for (size_t j = 0; j < levels.size(); ++j) {
        const double v = levels[j];
        // The tint moves from white toward the glow colour with the level and is full glow from
        // about 0.91.
        const double t = std::min(1.1 * v, 1.0);
        QColor c = QColor::fromRgbF(float(1 + (glow.redF() - 1) * t), float(1 + (glow.greenF() - 1) * t),
                                    float(1 + (glow.blueF() - 1) * t));
        // The diameter goes from 0.13 H when silent to 0.44 H at full level.
        const double d = small + grow * v;
        QPainterPath bead;
        bead.addEllipse(QPointF(x0 + step * double(j), cy), d / 2, d / 2);
        if (in.listening && v > 0.25) shadow(p, bead, 0.6 * v, 4);
        c.setAlphaF(float(in.listening ? 0.75 + 0.25 * v : 0.55));
        p.fillPath(bead, c);
    }
    p.restore();
}

void drawAurora(QPainter& p, const Input& in) {
    const double e = auroraEnergy(in);
    const double H = in.frame.height, cy = midY(in.frame), span = in.span(), x0 = midX(in.frame) - span / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The lights are clipped to the span plus 6 on each side.
    p.setClipRect(QRectF(x0 - 6, 0, span + 12, H), Qt::IntersectClip);
    // Sizes grow with energy: at 0 each light is 0.32 of the span wide and 0.34 H tall, at 1 it is
    // 0.62 and 0.74.
    const double lw = (0.32 + 0.3 * e) * span, lh = (0.34 + 0.4 * e) * H;
    const double places[3] = {0.28, 0.5, 0.72};
    for (int k = 0; k < 3; ++k) {
        // Each light drifts sideways by up to 7% of the span at its own rate of pillPhase, so the
        // three never move in step.
        const double s = std::sin(2.1 * k + in.pillPhase * (0.9 + 0.37 * k));
        const QPointF c(x0 + span * places[k] + 0.07 * span * s, cy);
        QColor colour = k == 1 ? QColor::fromRgbF(0.86f, 0.93f, 1.0f) : ViewInk::toQ(PillInk::glow());
        colour.setAlphaF(float(0.25 + 0.6 * e));
        // The oval's gradient: radial in a unit circle, stretched to the light's width and height.
        p.save();
        p.translate(c);
        // Scaling the unit-circle gradient turns it into an oval of the light's size, fading to
        // transparent glow at the rim.
        p.scale(lw / 2, lh / 2);
        QRadialGradient g(QPointF(0, 0), 1);
        g.setColorAt(0, colour);
        g.setColorAt(1, glowAt(0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QPointF(0, 0), 1.0, 1.0);
        p.restore();
    }
    // The line's thickness follows energy with a floor of 1.2: e = 1 in a 30-high pill gives 2.4.
    const double t = std::max((e + 0.6) * 0.05 * H, 1.2);
    QPainterPath line;
    line.addRoundedRect(QRectF(x0, cy - t / 2, span, t), t / 2, t / 2);
    p.fillPath(line, ViewInk::white(0.55 + 0.4 * e));
    p.restore();
}

}  // namespace murmelo::VoiceLooks
