/*
 * Builds the wizard's brand from colour roles, with the accent text falling back to the accent,
 * plus a mark maker that shows the running app's icon.
 */
#include "core/QMWizardBrand.h"

#include "core/Brand.h"
#include "platform/Bundle.h"

namespace murmelo {

QMWizardBrand::QMWizardBrand(Role accent_, Role ink_, Role inkMuted_, std::optional<Role> ground_, Role onAccent_,
                             Role accentText_, Mark mark_, std::optional<Role> panel_, std::optional<Role> panelRaised_,
                             std::optional<Role> inkFaint_, std::optional<Role> line_, std::optional<Role> groundTop_)
    : accent(std::move(accent_)),
      ink(std::move(ink_)),
      inkMuted(std::move(inkMuted_)),
      ground(std::move(ground_)),
      onAccent(std::move(onAccent_)),
      accentText(accentText_ ? std::move(accentText_) : accent),
      mark(std::move(mark_)),
      panel(std::move(panel_)),
      panelRaised(std::move(panelRaised_)),
      inkFaint(std::move(inkFaint_)),
      line(std::move(line_)),
      groundTop(std::move(groundTop_)) {}

// The returned maker ignores its flag and reads the image again on every call, and when the PNG
// data is missing or empty it sets the generic-icon flag at the same size instead.
QMWizardBrand::Mark QMWizardBrand::appIconMark(double size) {
    return [size](bool) {
        QMWizardMark m;
        m.isImage = true;
        m.imageSize = size;
        // The running app's icon is its bundle's "AppIcon" resource.
        if (auto png = platform::Bundle::imageResource("AppIcon"); png && !png->empty())
            m.imagePNG = *png;
        else
            m.genericAppIcon = true;
        return m;
    };
}

}  // namespace murmelo
