/*
 * start turns the first words into UTF-16 code units and launches InstantText::anchor, while
 * answered builds a task that already holds a result. await runs its callback at once when the
 * answer is in and queues it otherwise. answer keeps only the first result and then drains the
 * queue, so each waiter is called exactly once.
 */
#include "session/AnchorTask.h"

#include "format/UnicodeText.h"

namespace murmelo {

std::shared_ptr<AnchorTask> AnchorTask::start(const InstantStart& start, const std::string& first) {
    auto task = std::make_shared<AnchorTask>();
    const icu::UnicodeString u = unicode_text::u16(first);
    std::u16string units(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<size_t>(u.length()));
    // The search holds only a weak pointer, so it does not keep the task alive; if the task is
    // gone by the time the answer comes, the answer is dropped.
    std::weak_ptr<AnchorTask> weak = task;
    try {
        InstantText::anchor(start, std::move(units), [weak](InstantText::Found found) {
            if (auto t = weak.lock()) t->answer(std::move(found));
        });
    } catch (...) {
        // A search that could not start finds nothing: the words stay as typed.
        task->answer(InstantText::Found{});
    }
    return task;
}

std::shared_ptr<AnchorTask> AnchorTask::answered(InstantText::Found found) {
    auto task = std::make_shared<AnchorTask>();
    task->found_ = std::move(found);
    return task;
}

void AnchorTask::await(std::function<void(InstantText::Found)> done) {
    if (!done) return;
    if (found_) return done(*found_);
    waiting_.push_back(std::move(done));
}

void AnchorTask::answer(InstantText::Found found) {
    if (found_) return;
    found_ = std::move(found);
    // The queue is moved out before any callback runs, so a callback that awaits again is called
    // directly against the stored answer.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& w : waiting) w(*found_);
}

}  // namespace murmelo
