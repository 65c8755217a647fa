/*
 * Resolves each role of a wizard brand for one appearance by calling it with the dark flag.
 * Optional roles without a function stay empty. card, tag, tagInk and quiet fall back to inkMuted,
 * either faded or as it is.
 */
#include "permscreens/QMResolvedBrand.h"

namespace murmelo {

namespace {
// Only the alpha is scaled: an inkMuted alpha of 0.8 faded to 0.06 gives 0.048, with the colour
// unchanged.
BrandColor faded(const BrandColor& c, double opacity) { return c.withAlpha(c.a * opacity); }
std::optional<BrandColor> optionalRole(const std::optional<QMWizardBrand::Role>& role, bool dark) {
    // A role that is present but holds an empty function counts as absent, just like a missing
    // one.
    if (role && *role) return (*role)(dark);
    return std::nullopt;
}
}  // namespace

QMResolvedBrand::QMResolvedBrand(const QMWizardBrand& brand, bool dark)
    : accent(brand.accent(dark)),
      ink(brand.ink(dark)),
      inkMuted(brand.inkMuted(dark)),
      ground(optionalRole(brand.ground, dark)),
      onAccent(brand.onAccent(dark)),
      accentText(brand.accentText ? brand.accentText(dark) : accent),
      mark(brand.mark ? brand.mark(dark) : QMWizardMark{}),
      cardLine(optionalRole(brand.line, dark)),
      groundTop(optionalRole(brand.groundTop, dark)) {
    const auto panel = optionalRole(brand.panel, dark);
    const auto panelRaised = optionalRole(brand.panelRaised, dark);
    const auto inkFaint = optionalRole(brand.inkFaint, dark);
    card = panel ? *panel : faded(inkMuted, 0.06);
    tag = panelRaised ? *panelRaised : faded(inkMuted, 0.14);
    tagInk = inkFaint ? *inkFaint : inkMuted;
    quiet = inkFaint ? *inkFaint : faded(inkMuted, 0.5);
}

}  // namespace murmelo
