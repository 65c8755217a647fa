/*
 * Builds the settings section and routes a row tap. With a host handler, the tap goes only to that
 * handler. Otherwise the sheet opens at once, or after a snapshot when snapshots are on. The
 * asynchronous snapshot callback checks alive_ so that it does nothing after the section is gone.
 * ownIntent_ holds the intent of the sheet this section opened until that sheet closes.
 */
#include "feedback/FeedbackSettingsSection.h"

#include "feedback/Feedback.h"
#include "feedback/FeedbackView.h"
#include "platform/AppWindow.h"
#include "platform/RunLoop.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmelo {

// Delegates with no handler, so taps open the sheet from this section.
FeedbackSettingsSection::FeedbackSettingsSection(QWidget* parent) : FeedbackSettingsSection(nullptr, parent) {}

FeedbackSettingsSection::FeedbackSettingsSection(std::function<void(FeedbackIntent)> external, QWidget* parent)
    : QWidget(parent), external_(std::move(external)), alive_(std::make_shared<FeedbackSettingsSection*>(this)) {
    build();
}

FeedbackSettingsSection::~FeedbackSettingsSection() { *alive_ = nullptr; }

void FeedbackSettingsSection::build() {
    setObjectName("FeedbackSettingsSection");
    auto* column = new QVBoxLayout(this);
    auto* header = new QLabel("Feedback", this);
    header->setObjectName("header");
    column->addWidget(header);
    // Each row's title also serves as the button's object name, and its symbol name is stored as a
    // dynamic "symbol" property.
    struct Row { const char* title; const char* symbol; FeedbackIntent intent; };
    const Row rows[] = {{"Report a bug", "ladybug", FeedbackIntent::Kind::bug},
                        {"Share an idea", "lightbulb", FeedbackIntent::Kind::idea},
                        {"Contact Us", "envelope", FeedbackIntent::Kind::praise}};
    for (const auto& row : rows) {
        auto* button = new QPushButton(row.title, this);
        button->setObjectName(row.title);
        button->setProperty("symbol", row.symbol);
        // Because this section is the connect context, the connection ends when the section is
        // destroyed, which bounds the raw this capture.
        connect(button, &QPushButton::clicked, this, [this, intent = row.intent] { open(intent); });
        column->addWidget(button);
    }
    rewardLine_ = new FeedbackRewardLine(std::nullopt, this);
    column->addWidget(rewardLine_);
}

// The refresh request is asynchronous, so the line is redrawn from the copy cached before this
// request; a newer copy shows on a later show.
void FeedbackSettingsSection::showEvent(QShowEvent* event) {
    Feedback::refreshRewards();
    rewardLine_->refresh();
    QWidget::showEvent(event);
}

void FeedbackSettingsSection::takeSnapshot(std::function<void(std::optional<std::string>)> then) {
    // Posting defers the capture until the current event has been handled, and `then` is moved
    // into the posted task.
    platform::RunLoop::main().post([then = std::move(then)]() mutable { Feedback::captureSnapshot(std::move(then)); });
}

void FeedbackSettingsSection::open(FeedbackIntent intent) {
    if (external_) {
        external_(intent);
        return;
    }
    if (!Feedback::capturesSnapshot()) {
        present(intent);
        return;
    }
    takeSnapshot([weak = std::weak_ptr<FeedbackSettingsSection*>(alive_), intent](std::optional<std::string> taken) {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->snapshot_ = std::move(taken);
        (*self)->present(intent);
    });
}

void FeedbackSettingsSection::present(FeedbackIntent intent) {
    // Only one sheet at a time: a tap while a sheet is open does nothing, even for another intent.
    if (sheet_.isOpen()) return;
    ownIntent_ = intent;
    // The raw this is reached only through sheet_'s dismiss path. That path checks first that the
    // sheet, a member of this section, still exists.
    sheet_.present(this, intent, snapshot_, [this] { ownIntent_.reset(); });
}

}  // namespace murmelo
