#pragma once
// A single "Contact Us" row a host may place: it opens the composer on general feedback in a sheet,
// after a snapshot when snapshots are on.
#include "feedback/FeedbackSheet.h"

#include <QPushButton>

#include <memory>
#include <optional>
#include <string>

namespace murmelo {

class FeedbackContactUsRow : public QPushButton {
public:
    explicit FeedbackContactUsRow(QWidget* parent = nullptr);
    ~FeedbackContactUsRow() override;
    void tap();
    bool isOpen() const { return sheet_.isOpen(); }
    const FeedbackSheet& sheet() const { return sheet_; }

private:
    void present();
    std::optional<std::string> snapshot_;
    FeedbackSheet sheet_;
    std::shared_ptr<FeedbackContactUsRow*> alive_;
};

}  // namespace murmelo
