#pragma once
// The "Send Feedback…" menu item any menu may carry; every item shares one target, which opens the
// composer with a snapshot of the window the person came from.
#include "platform/Menu.h"

#include <memory>
#include <string>

namespace murmelo {

class FeedbackMenu : public platform::MenuTarget {
public:
    static constexpr const char* defaultTitle = "Send Feedback\u2026";
    static std::shared_ptr<platform::MenuItem> item(const std::string& title = defaultTitle);
    static std::shared_ptr<FeedbackMenu> target();
    // The item's action: snapshot the anchor window at once, then present the composer for an idea.
    static void open();

    bool perform(const std::string& action, platform::MenuItem& sender) override;
};

}  // namespace murmelo
