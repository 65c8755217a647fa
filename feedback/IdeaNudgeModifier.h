#pragma once
// The idea nudge over a host widget: each time the host appears a session is counted; 8 s later, when
// the nudge's rules allow it, a card slides up at the bottom ("Got an idea? It pays.") for 25 s.
// "Share an idea" opens the composer in a sheet of its own; "Not now" counts a close.
#include "feedback/FeedbackSheet.h"

#include <QObject>

#include <cstdint>
#include <memory>

class QWidget;

namespace platform {
class AppWindow;
}

namespace murmelo {

class FeedbackView;

class IdeaNudgeModifier : public QObject {
public:
    static constexpr double delaySeconds = 8, shownSeconds = 25;

    explicit IdeaNudgeModifier(QWidget* host);
    ~IdeaNudgeModifier() override;

    bool visible() const { return visible_; }
    bool openSheet() const { return sheet_.isOpen(); }
    QWidget* card() const { return card_; }
    // The composer sheet while it is open.
    platform::AppWindow* sheet() const { return sheet_.window(); }
    FeedbackView* sheetView() const { return sheet_.view(); }

    void shareIdea();
    void notNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void appeared();
    void cancelTimers();
    void setVisible(bool shown);

    QWidget* host_;
    QWidget* card_ = nullptr;
    bool visible_ = false;
    uint64_t waitTimer_ = 0, hideTimer_ = 0;
    FeedbackSheet sheet_;
};

// Lays the idea nudge over `host` (owned by it).
IdeaNudgeModifier* feedbackIdeaNudge(QWidget* host);

}  // namespace murmelo
