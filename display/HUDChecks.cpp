// The caption's rounded shape and the read-only checks that renders and self-tests use to prove the
// layout, with the switches that break it on purpose so each check can be seen to fail.
#include "display/HUD.h"

#include "display/CaptionView.h"
#include "display/CompactHUDView.h"
#include "delivery/DraftTextView.h"
#include "display/HUDIconButton.h"
#include "display/HUDPanel.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <iostream>

namespace murmelo {

namespace {
// Empty rectangles never meet anything, and rectangles that only share an edge do not count as
// meeting.
bool intersects(const Rect& a, const Rect& b) {
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < maxX(b) && b.x < maxX(a) &&
           a.y < maxY(b) && b.y < maxY(a);
}
}  // namespace

QImage HUD::roundedMask(double r) {
    // The image is a square of side 2r+1 (33 pixels for r = 16) whose rounded corners have radius
    // r.
    const int side = static_cast<int>(2 * r + 1);
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, side, side), r, r);
    p.fillPath(path, Qt::black);
    p.end();
    // Cap insets of r on every side: the corners keep their radius and only the middle stretches.
    img.setText("capInsets", QString::number(r));
    return img;
}

bool HUD::maskCutsCorners(const QImage& mask) {
    if (mask.isNull()) return false;
    // The mask is stretched to a 200×80 panel and sampled. Each corner pixel must be nearly clear,
    // and the centre and the top middle nearly solid.
    QImage out(200, 80, QImage::Format_ARGB32);
    if (out.isNull()) return false;
    out.fill(Qt::transparent);
    QPainter p(&out);
    const double inset = mask.text("capInsets").isEmpty() ? 0 : mask.text("capInsets").toDouble();
    const double mw = mask.width(), mh = mask.height();
    if (inset <= 0) {
        // With no insets recorded, the whole image is stretched as one.
        p.drawImage(QRectF(0, 0, 200, 80), mask);
    } else {
        // Nine-part stretch: corners as they are, edges and middle stretched.
        const double xs[] = {0, inset, mw - inset, mw}, ys[] = {0, inset, mh - inset, mh};
        const double dx[] = {0, inset, 200 - inset, 200}, dy[] = {0, inset, 80 - inset, 80};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                p.drawImage(QRectF(dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]), mask,
                            QRectF(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]));
    }
    p.end();
    auto alpha = [&](int x, int y) {
        // A pixel outside the image reads as solid, so it can never pass as a cleared corner.
        if (x < 0 || y < 0 || x >= out.width() || y >= out.height()) return 1.0;
        return qAlpha(out.pixel(x, y)) / 255.0;
    };
    for (auto [x, y] : {std::pair{1, 1}, {198, 1}, {1, 78}, {198, 78}})
        if (alpha(x, y) >= 0.05) return false;
    return alpha(100, 40) > 0.95 && alpha(100, 1) > 0.95;
}

bool HUD::cornerMaskSelftest() {
    bool ok = true;
    if (!maskCutsCorners(roundedMask(16))) {
        std::cout << "FAIL hud-corners: the rounded mask does not clear its corners at panel size\n";
        ok = false;
    }
    // A 33-pixel square has solid corners, so if it passed, the check could not fail.
    QImage square(33, 33, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::black);
    if (maskCutsCorners(square)) {
        std::cout << "FAIL hud-corners: a square mask passed (the check cannot fail)\n";
        ok = false;
    }
    if (ok) std::cout << "PASS hud-corners: the rounded mask clears its corners, a square mask is caught\n";
    return ok;
}

bool HUD::showsTheEndOfTheUtterance() const {
    // No label, or no words yet, counts as showing the end.
    if (!label || fullText.empty()) return true;
    std::string shown = label->text().toStdString();
    // The placeholder showing while words exist means the words never reached the label.
    if (shown == "Listening…") return false;
    const std::string ellipsis = "…";
    // A leading ellipsis marks cut-off words, and what follows must be the tail of the whole text.
    // Against "the quick fox", "…quick fox" passes and "the quick…" fails.
    if (shown.rfind(ellipsis, 0) == 0) shown = shown.substr(ellipsis.size());
    return shown.size() <= fullText.size() && fullText.compare(fullText.size() - shown.size(), shown.size(), shown) == 0;
}

bool HUD::showsTheWholeUtterance() const { return label && label->text().toStdString() == fullText; }

bool HUD::labelOverflowsPanel() const {
    if (compact) return !compact->contentFits();
    if (!label || !panel) return false;
    // The pill asks its own view. The caption overflows when the label runs past the panel's right
    // edge or has lost the end of the words.
    return maxX(frameOf(label)) > panel->frame().width || !showsTheEndOfTheUtterance();
}

// No label counts as wrapping. The test switch makes this false even if the label still wraps.
bool HUD::labelWraps() const { return !label || (label->wordWrap() && !noWrapForTest_); }

bool HUD::labelClearsButtons() const {
    if (!label) return true;
    const Rect l = frameOf(label);
    for (const QWidget* b : {static_cast<QWidget*>(historyButton.data()), static_cast<QWidget*>(collapseButton.data()),
                             static_cast<QWidget*>(cancelButton.data()), static_cast<QWidget*>(undoButton.data()),
                             static_cast<QWidget*>(dismissButton.data())})
        if (shows(b) && intersects(frameOf(b), l)) return false;
    return true;
}

bool HUD::dismissShowsBesideUndo() const {
    if (compact) return compact->undoAndDismissFit();
    return shows(undoButton) && shows(dismissButton) && !intersects(frameOf(undoButton), frameOf(dismissButton));
}

bool HUD::collapseShows() const { return shows(collapseButton); }

bool HUD::draftInPill() const { return draft && compact; }

bool HUD::draftControlsClear() const {
    if (!draft || !caption) return true;
    std::vector<Rect> controls;
    for (const QWidget* b : {static_cast<QWidget*>(typeItButton.data()), static_cast<QWidget*>(collapseButton.data()),
                             static_cast<QWidget*>(cancelButton.data())})
        if (shows(b)) controls.push_back(frameOf(b));
    // Without an editor the text rectangle is empty and meets nothing, so the controls are only
    // compared with each other, pair by pair.
    const Rect text = draftView ? frameOf(draftView) : Rect{};
    for (size_t i = 0; i < controls.size(); ++i) {
        if (intersects(controls[i], text)) return false;
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (intersects(controls[i], controls[j])) return false;
    }
    return true;
}

void HUD::coverDraftButtonsForTest() {
    if (!typeItButton || !collapseButton || !panel) return;
    // Moves Type it onto the collapse button, so draftControlsClear() has a failure to catch.
    const Rect c = frameOf(collapseButton), t = frameOf(typeItButton);
    setFrame(typeItButton, {c.x, c.y, t.width, t.height}, panel->frame().height);
}

void HUD::showBeginningInsteadOfEndForTest() {
    if (!label) return;
    // The first 40 characters plus an ellipsis show the beginning, which
    // showsTheEndOfTheUtterance() must reject.
    label->setText(QString::fromStdString(fullText).left(40) + QStringLiteral("…"));
    const std::string kept = fullText;
    // Lay out without fitting the words again, so the wrong text stays.
    fullText.clear();
    layoutCaption();
    fullText = kept;
}

void HUD::stopWrappingForTest() {
    noWrapForTest_ = true;
    if (label) label->setWordWrap(false);
}

void HUD::coverButtonsForTest() {
    if (!label || !panel) return;
    const Rect l = frameOf(label);
    // Widens the label to 4 points short of the panel's right edge, over the buttons, so
    // labelClearsButtons() must fail.
    setFrame(label, {l.x, l.y, panel->frame().width - 4 - l.x, l.height}, panel->frame().height);
}

}  // namespace murmelo
