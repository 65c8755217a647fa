#pragma once
// One side of a meeting ("Me" from the microphone, "Them" from the call's sound): the front the
// session and the system-audio tap hold for the whole meeting. It runs a `MeetingAnalyzerVoice` on
// macOS 26 and later and hands its final lines and partial text to `onLine` and `onPartial` on the
// main loop. Start and stop run on a worker; the caller awaits the future they give (`await`). Lines
// of a voice never arrive after its stop's future is ready. Make it with make(): the recogniser's
// forwarders hold the voice weakly.
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "meetings/MeetingAnalyzerVoice.h"
#include "meetings/MeetingLine.h"
#include "platform/AudioPCM.h"

namespace murmelo {

class MeetingVoice : public std::enable_shared_from_this<MeetingVoice> {
public:
    static std::shared_ptr<MeetingVoice> make(MeetingLine::Speaker speaker);
    explicit MeetingVoice(MeetingLine::Speaker speaker) : speaker(speaker) {}  // use make()
    MeetingVoice(const MeetingVoice&) = delete;
    MeetingVoice& operator=(const MeetingVoice&) = delete;

    const MeetingLine::Speaker speaker;
    // Set and called on the main loop; read at each call, so they may be set or replaced after start.
    std::function<void(const MeetingLine&)> onLine;
    std::function<void(const std::string&)> onPartial;

    // Starts the side's recogniser. The future throws `DictationError::needsMacOS26("Meeting notes")`
    // before macOS 26, `DictationError::noCompatibleFormat`, or the model's or the analyzer's error;
    // after a failure a later start tries again. A running voice (or one starting) answers at once
    // (or with the start under way).
    std::shared_future<void> start(std::string locale, std::vector<std::string> vocabulary);
    // Any thread. Without a recogniser the buffer is dropped.
    void feed(const platform::PCMBuffer& buffer);
    // Ends recognition after the last audio; ready once every line of that audio reached `onLine` on
    // the main loop. A stop under way is shared; a voice without a recogniser is ready at the next
    // turn of the main loop. After stop the voice may be started again.
    std::shared_future<void> stop();

    // Waits for a start or stop: on the main thread while turning the main loop, elsewhere by
    // blocking. Rethrows the start's error.
    static void await(const std::shared_future<void>& future);

    // The running recogniser (tests observe it).
    std::shared_ptr<MeetingAnalyzerVoice> recogniser() const;

private:
    mutable std::mutex lock_;  // guards impl_ and the two futures
    std::shared_ptr<MeetingAnalyzerVoice> impl_;
    std::shared_future<void> starting_;
    std::shared_future<void> stopping_;
};

}  // namespace murmelo
