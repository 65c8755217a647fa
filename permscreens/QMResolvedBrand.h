#pragma once
// The wizard's brand resolved for one appearance: plain colours, every optional role filled from
// the required ones. Made afresh on every draw, so a change of appearance shows at the next draw.
#include "core/Brand.h"
#include "core/QMWizardBrand.h"

#include <optional>

namespace murmelo {

struct QMResolvedBrand {
    // Each role of `brand` is called once, with `dark`.
    QMResolvedBrand(const QMWizardBrand& brand, bool dark);

    BrandColor accent;
    BrandColor ink;
    BrandColor inkMuted;
    std::optional<BrandColor> ground;
    BrandColor onAccent;
    BrandColor accentText;
    QMWizardMark mark;
    BrandColor card;                     // panel, else inkMuted at 6 % of its alpha
    std::optional<BrandColor> cardLine;  // line
    BrandColor tag;                      // panelRaised, else inkMuted at 14 %
    BrandColor tagInk;                   // inkFaint, else inkMuted
    BrandColor quiet;                    // inkFaint, else inkMuted at 50 %
    std::optional<BrandColor> groundTop;
};

}  // namespace murmelo
