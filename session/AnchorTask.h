#pragma once
// The search for where early words landed, started when they were typed and awaited later: the answer
// is kept once it comes, so delivery and the offers after it can ask for it at any time.
#include "delivery/InstantText.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class AnchorTask : public std::enable_shared_from_this<AnchorTask> {
public:
    // Starts the search on the main loop (InstantText::anchor).
    static std::shared_ptr<AnchorTask> start(const InstantStart& start, const std::string& first);
    // Already answered (tests and callers that hold an answer in hand).
    static std::shared_ptr<AnchorTask> answered(InstantText::Found found);

    // `done` gets the answer on the main loop: at once when it is in, else when it comes.
    void await(std::function<void(InstantText::Found)> done);
    const std::optional<InstantText::Found>& found() const { return found_; }

private:
    void answer(InstantText::Found found);
    std::optional<InstantText::Found> found_;
    std::vector<std::function<void(InstantText::Found)>> waiting_;
};

}  // namespace murmelo
