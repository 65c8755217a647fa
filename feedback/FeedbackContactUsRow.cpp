/*
 * A button that opens the composer sheet with the praise intent, first waiting for a snapshot
 * whenever Feedback says snapshots are captured.
 */
#include "feedback/FeedbackContactUsRow.h"

#include "feedback/Feedback.h"
#include "feedback/FeedbackSettingsSection.h"

namespace murmelo {

FeedbackContactUsRow::FeedbackContactUsRow(QWidget* parent)
    : QPushButton("Contact Us", parent), alive_(std::make_shared<FeedbackContactUsRow*>(this)) {
    setObjectName("Contact Us");
    setProperty("symbol", "envelope");
    connect(this, &QPushButton::clicked, this, [this] { tap(); });
}

// Nulls the shared slot so a snapshot callback that arrives later sees no row.
FeedbackContactUsRow::~FeedbackContactUsRow() { *alive_ = nullptr; }

void FeedbackContactUsRow::tap() {
    if (!Feedback::capturesSnapshot()) {
        present();
        return;
    }
    // Holds only a weak handle, so the callback neither keeps the row alive nor touches it once it
    // is gone.
    FeedbackSettingsSection::takeSnapshot([weak = std::weak_ptr<FeedbackContactUsRow*>(alive_)](
                                              std::optional<std::string> taken) {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->snapshot_ = std::move(taken);
        (*self)->present();
    });
}

void FeedbackContactUsRow::present() { sheet_.present(this, FeedbackIntent::Kind::praise, snapshot_); }

}  // namespace murmelo
