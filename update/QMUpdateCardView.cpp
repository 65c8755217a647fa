#include "update/QMUpdateCardView.h"

#include "update/QMUpdate.h"
#include "update/QMUpdateExperience.h"
#include "update/QMUpdateToastPanel.h"

namespace murmelo {

std::string QMUpdateCardView::notes() { return QMUpdate::pendingUpdateNotes().value_or(defaultNotes); }

std::optional<std::string> QMUpdateCardView::link() {
    // The same rule as the toast's: the link comes from the feed, and only a web address may open.
    if (auto own = QMUpdateToastPanel::notesLink(QMUpdate::pendingUpdateNotesURL())) return own;
    return QMUpdateToastPanel::notesLink(QMUpdateExperience::notesURL);
}

bool QMUpdateCardView::showsLater() { return !QMUpdate::pendingUpdateIsCritical(); }

void QMUpdateCardView::appear() {
    if (!silent_) silent_ = QMUpdate::silentWhenActive();
}

void QMUpdateCardView::setSilentFromNowOn(bool on) {
    silent_ = on;
    QMUpdate::setSilentWhenActive(on);
}

}  // namespace murmelo
