#pragma once
// The summary drawn: the mark, the title and lead, one card per permission (its tick or empty circle,
// title, "Optional" tag, benefit), "Get Started", "Not now" and the footnote in a balanced wrap.
// Rebuilt from a new SummaryScreen whenever the root view's readings change.
#include "permscreens/SummaryScreen.h"

#include <QWidget>

#include <vector>

class QLabel;

namespace murmelo {

class QMChecklistButton;
namespace WizardScreenParts {
class Box;
class SymbolView;
}  // namespace WizardScreenParts

class SummaryScreenWidget : public QWidget {
public:
    explicit SummaryScreenWidget(SummaryScreen screen, bool dark = false, QWidget* parent = nullptr);

    const SummaryScreen& screen() const { return screen_; }
    // Shown alone the screen lays its own ground; a host that draws the ground behind turns this off.
    void setGroundDrawn(bool drawn) {
        groundDrawn_ = drawn;
        update();
    }
    bool groundDrawn() const { return groundDrawn_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* leadLabel() const { return lead_; }
    QLabel* footnoteLabel() const { return footnote_; }
    QMChecklistButton* startButton() const { return start_; }
    QMChecklistButton* notNowButton() const { return notNow_; }
    // One card per permission, in order, and the mark each shows.
    const std::vector<WizardScreenParts::Box*>& rows() const { return rows_; }
    const std::vector<WizardScreenParts::SymbolView*>& rowMarks() const { return marks_; }
    const std::vector<QWidget*>& rowTags() const { return tags_; }  // null for a required permission

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    bool groundDrawn_ = true;
    SummaryScreen screen_;
    bool dark_;
    QLabel* title_ = nullptr;
    QLabel* lead_ = nullptr;
    QLabel* footnote_ = nullptr;
    QMChecklistButton* start_ = nullptr;
    QMChecklistButton* notNow_ = nullptr;
    std::vector<WizardScreenParts::Box*> rows_;
    std::vector<WizardScreenParts::SymbolView*> marks_;
    std::vector<QWidget*> tags_;
};

}  // namespace murmelo
