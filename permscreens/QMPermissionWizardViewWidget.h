#pragma once
// The wizard window's root view drawn: the brand's ground behind everything, the screen the step
// shows, and below it, when the footer is shown, a divider and the footer with its Back button. The
// state lives in QMPermissionWizardView; this widget redraws its content whenever the model changes
// (a permission's screen is kept while its step shows and handed each new value, so its waiting
// carries over) and reports the checklist's row frames back to it.
#include "permscreens/QMPermissionWizardView.h"

#include <QWidget>

#include <memory>
#include <optional>

class QFrame;
class QPushButton;
class QVBoxLayout;

namespace murmelo {

class ChecklistScreenWidget;
class DoneScreenWidget;
class PermissionScreenWidget;
class SummaryScreenWidget;

class QMPermissionWizardViewWidget : public QWidget {
public:
    // `dark`: the appearance to draw in; none follows the system's.
    explicit QMPermissionWizardViewWidget(std::unique_ptr<QMPermissionWizardView> model,
                                          std::optional<bool> dark = std::nullopt, QWidget* parent = nullptr);
    ~QMPermissionWizardViewWidget() override;

    QMPermissionWizardView& model() { return *model_; }
    const QMPermissionWizardView& model() const { return *model_; }
    bool dark() const { return dark_; }

    // The screen shown now (the checklist, or the stepper screen of the step).
    QWidget* content() const { return content_; }
    QMPermissionWizardView::Content contentKind() const { return kind_; }
    // The screen shown, by kind: each is none while another screen is shown.
    ChecklistScreenWidget* checklist() const;
    SummaryScreenWidget* summary() const;
    PermissionScreenWidget* permissionScreen() const;
    DoneScreenWidget* done() const;
    QFrame* divider() const { return divider_; }
    QWidget* footerBar() const { return footer_; }
    QPushButton* backButton() const { return back_; }

    // The model's state drawn again (the model tells this itself after every change).
    void rebuild();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void reportRowFrames();
    QWidget* makeScreen(QMPermissionWizardView::Content kind);

    std::unique_ptr<QMPermissionWizardView> model_;
    bool dark_;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    QMPermissionWizardView::Content kind_ = QMPermissionWizardView::Content::checklist;
    int contentStep_ = -1;
    QFrame* divider_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* back_ = nullptr;
};

}  // namespace murmelo
