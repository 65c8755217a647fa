#pragma once
// One side's recogniser on the speech analyzer, for one start-stop cycle: the general transcriber in
// its progressive preset, audio converted to the analyzer's format and written to an unbounded input
// stream (feeding never waits and never drops), and a collector that hands final lines and the running
// partial text to the main loop in result order. Make it with make(): the collector holds it weakly.
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "meetings/MeetingLine.h"
#include "platform/AudioConverter.h"
#include "platform/AudioPCM.h"
#include "platform/Speech.h"

namespace murmelo {

class MeetingAnalyzerVoice : public std::enable_shared_from_this<MeetingAnalyzerVoice> {
public:
    static std::shared_ptr<MeetingAnalyzerVoice> make(MeetingLine::Speaker speaker);
    explicit MeetingAnalyzerVoice(MeetingLine::Speaker speaker) : speaker(speaker) {}  // use make()
    ~MeetingAnalyzerVoice();
    MeetingAnalyzerVoice(const MeetingAnalyzerVoice&) = delete;
    MeetingAnalyzerVoice& operator=(const MeetingAnalyzerVoice&) = delete;

    const MeetingLine::Speaker speaker;
    // Called on the main loop; set before start.
    std::function<void(const MeetingLine&)> onLine;
    std::function<void(const std::string&)> onPartial;

    // Blocks the calling worker until the analyzer runs; throws the model's, the format's or the
    // analyzer's error and then holds nothing. Returns at once when already started.
    void start(const std::string& locale, const std::vector<std::string>& vocabulary);
    // Any thread. Converts under the lock and writes to the input stream; dropped when not running.
    void feed(const platform::PCMBuffer& buffer);
    // Blocks the calling worker: ends the input, lets the analyzer finish, and waits until the collector
    // has posted every line of the last audio to the main loop.
    void stop();
    // Converted buffers written and not yet taken by the analyzer (each one fed buffer's worth).
    size_t pendingInput() const;

private:
    mutable std::mutex lock_;  // guards analyzer_, continuation_, target_, converter_, converterSource_
    std::shared_ptr<platform::Speech::Analyzer> analyzer_;
    std::shared_ptr<platform::Speech::InputStream> continuation_;
    std::shared_ptr<const platform::AudioFormat> target_;
    std::unique_ptr<platform::AudioConverter> converter_;
    std::optional<platform::AudioFormat> converterSource_;
    // The collector's end, and the transcriber whose results it reads (ended when this voice goes, so
    // a collector is never left waiting).
    std::shared_future<void> collector_;
    std::shared_ptr<platform::Speech::Module> module_;

    static void collect(std::weak_ptr<MeetingAnalyzerVoice> weak, std::shared_ptr<platform::Speech::Module> module,
                        MeetingLine::Speaker speaker);
};

}  // namespace murmelo
