#pragma once
// The offer's banner: a dark capsule with the trigger's symbol and title, the rewards line, "Tell us"
// and a close button. It follows the shared reporter: empty while idle, the row while offering.
#include "feedback/Feedback.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace murmelo {

class FeedbackBannerView : public QWidget {
public:
    static constexpr Feedback::Color capsule{0.1, 0.11, 0.145, 1};
    static constexpr Feedback::Color subtitleInk{0.659, 0.675, 0.722, 1};
    static constexpr const char* acceptLabel = "Share an idea or report a problem";

    explicit FeedbackBannerView(QWidget* parent = nullptr);
    ~FeedbackBannerView() override;

    // The reporter's state drawn again (its observers call this).
    void refresh();
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* closeButton() const { return close_; }
    const std::string& symbolName() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* row_ = nullptr;
    QWidget* symbolView_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QPushButton* accept_ = nullptr;
    QPushButton* close_ = nullptr;
    std::string symbol_;
    int observer_ = 0;
};

}  // namespace murmelo
