#pragma once
// A "Feedback" section a host may place in its settings: "Report a bug", "Share an idea" and
// "Contact Us", each opening the composer on its intent in a sheet (after a snapshot when snapshots
// are on), and the rewards line. Given a handler, a tap only hands the intent to the host.
#include "feedback/FeedbackIntent.h"
#include "feedback/FeedbackSheet.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace murmelo {

class FeedbackRewardLine;

class FeedbackSettingsSection : public QWidget {
public:
    explicit FeedbackSettingsSection(QWidget* parent = nullptr);
    explicit FeedbackSettingsSection(std::function<void(FeedbackIntent)> external, QWidget* parent = nullptr);
    ~FeedbackSettingsSection() override;

    // A row's action.
    void open(FeedbackIntent intent);
    std::optional<FeedbackIntent> ownIntent() const { return ownIntent_; }
    const std::optional<std::string>& snapshot() const { return snapshot_; }
    const FeedbackSheet& sheet() const { return sheet_; }

    // Takes the snapshot the composer is offered, as the section and the contact row both do: the
    // host's provider first, else the key window; then runs `then` on the main loop.
    static void takeSnapshot(std::function<void(std::optional<std::string>)> then);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void present(FeedbackIntent intent);
    std::function<void(FeedbackIntent)> external_;
    std::optional<FeedbackIntent> ownIntent_;
    std::optional<std::string> snapshot_;
    FeedbackSheet sheet_;
    FeedbackRewardLine* rewardLine_ = nullptr;
    std::shared_ptr<FeedbackSettingsSection*> alive_;
};

}  // namespace murmelo
