/*
 * Holds one demo `CompactHUDView` fixed at construction, fills the widget with it through a
 * zero-margin layout, and stops its animation on take-down or destruction.
 */
#include "window/CompactHUDPreview.h"

#include "core/Prefs.h"
#include "display/CompactHUDView.h"

#include <QHBoxLayout>

namespace murmelo {

CompactHUDPreview::CompactHUDPreview(HUDStyle style, HUDSize size, std::optional<HUDWave> wave, QWidget* parent)
    : QWidget(parent), style_(style), size_(size), wave_(wave.value_or(Prefs::hudWave())) {
    pill_ = new CompactHUDView(style_, size_, /*vertical=*/false, wave_, this);
    pill_->demo = true;
    pill_->startAnimating();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pill_);
}

// Destruction runs the same take-down, so the pill's animation stops even if `takeDown` was never
// called.
CompactHUDPreview::~CompactHUDPreview() { takeDown(); }

// Deliberately ignores its arguments: the pill already made keeps its values.
void CompactHUDPreview::handValues(HUDStyle, HUDSize, std::optional<HUDWave>) {}

void CompactHUDPreview::takeDown() {
    // Only stops the animation. The pill stays a child of this widget.
    if (pill_) pill_->stopAnimating();
}

QSize CompactHUDPreview::sizeHint() const { return pill_ ? pill_->sizeHint() : QSize(); }

}  // namespace murmelo
