/*
 * Maps each intent kind to one fixed row of texts; every accessor reads its field from that row,
 * and fromRaw finds an intent by comparing raw values across allCases.
 */
#include "feedback/FeedbackIntent.h"

namespace murmelo {

namespace {

struct Texts {
    const char* raw;
    const char* label;
    const char* shortLabel;
    const char* icon;
    const char* noun;
    const char* prompt;
};

const Texts& texts(FeedbackIntent::Kind kind) {
    static const Texts all[] = {
        {"idea", "Share an idea", "Idea", "lightbulb.fill", "idea", "What would make this better for you?"},
        {"bug", "Report a bug", "Bug", "ladybug.fill", "report", "What went wrong? What did you expect to happen instead?"},
        {"praise", "Send feedback", "Feedback", "text.bubble.fill", "feedback", "What's on your mind? We read every word."},
    };
    // The enum's order (idea, bug, praise) indexes the table, so rows must stay in Kind's order; a
    // kind added without its row would index past the end.
    return all[static_cast<int>(kind)];
}

}  // namespace

std::optional<FeedbackIntent> FeedbackIntent::fromRaw(std::string_view raw) {
    // An exact, case-sensitive match over the three cases, so "Idea" gives nothing.
    for (const auto& intent : allCases())
        if (intent.rawValue() == raw) return intent;
    return std::nullopt;
}

const std::vector<FeedbackIntent>& FeedbackIntent::allCases() {
    static const std::vector<FeedbackIntent> all = {Kind::idea, Kind::bug, Kind::praise};
    return all;
}

std::string FeedbackIntent::rawValue() const { return texts(kind_).raw; }
std::string FeedbackIntent::label() const { return texts(kind_).label; }
std::string FeedbackIntent::shortLabel() const { return texts(kind_).shortLabel; }
std::string FeedbackIntent::icon() const { return texts(kind_).icon; }
std::string FeedbackIntent::noun() const { return texts(kind_).noun; }
std::string FeedbackIntent::prompt() const { return texts(kind_).prompt; }

}  // namespace murmelo
