#pragma once
// The feedback composer (Qt): the form with its intent cards, message box, snapshot row, e-mail field,
// reward line, error banner and Send, and after a delivered report the success screen with the
// reference code. Everything it shows is read from its FeedbackViewState; it only forwards acts.
#include "feedback/FeedbackViewState.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QStackedLayout;

namespace murmelo {

class FeedbackView : public QWidget {
public:
    static constexpr int minimumWidth = 460, minimumHeight = 560, idealHeight = 580;
    // Where "How it works" leads: the maker's page about the store credit (a product setting).
    static inline std::string rewardsInfoAddress = "https://norvane.com/rewards";
    static constexpr const char* storeCreditText = "It is store credit, good toward anything Norvane sells.";

    FeedbackView(FeedbackIntent intent, std::optional<std::string> screenshot, std::function<void()> onClose = {},
                 QWidget* parent = nullptr);
    ~FeedbackView() override;

    FeedbackViewState& state() { return *state_; }
    // Shows the state as it is now (the model tells the view after its own changes).
    void refresh();
    // The seal's size and opacity now: 0.4 → 1 on a spring from when the success screen appeared.
    double sealScale() const;

    // The person's acts, as the widgets perform them.
    void choose(FeedbackIntent intent);
    void send();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Parts;
    void buildForm();
    void buildSuccess();
    std::unique_ptr<FeedbackViewState> state_;
    std::unique_ptr<Parts> parts_;
    std::optional<double> sealStart_;
};

// The rewards copy's settings line in the caption style.
class FeedbackRewardLine : public QLabel {
public:
    explicit FeedbackRewardLine(std::optional<QColor> ink = std::nullopt, QWidget* parent = nullptr);
    void refresh();

private:
    QColor ink_;
};

}  // namespace murmelo
