/*
 * A command-line probe that reads an audio file, a heard transcript and a names file, and converts
 * the audio to 16 kHz mono floats. It screens the heard text, then runs NameCheck::transcribe on a
 * detached task while the caller blocks on a condition variable. It reports JSON in an Outcome:
 * bad arguments, unreadable files or a refused sign-in gate give a line and exit code 2, and
 * everything else exits 0, with any error placed in the JSON.
 */
#include "app/NameCheckProbe.h"

#include "app/probes/SignedInGate.h"
#include "dictionary/QMVoiceNames.h"
#include "platform/AudioConverter.h"
#include "platform/AudioFile.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Task.h"
#include "speech/NameCheck.h"

#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>

namespace murmelo::NameCheckProbe {

namespace {

// Line feed is left out because names() has already split on it.
bool isSpaceOrTab(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Lines of the names file: split at line feeds, trimmed of white space, empty ones dropped.
std::vector<std::string> names(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    // The loop runs to at == size, so a final segment without a line feed is still read. For
    // example, "Ana\n  Bo \n" gives "Ana" and "Bo", and the empty last segment is dropped.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t b = at, e = end;
        while (b < e && isSpaceOrTab(text[b])) ++b;
        while (e > b && isSpaceOrTab(text[e - 1])) --e;
        if (e > b) out.push_back(text.substr(b, e - b));
        at = end + 1;
    }
    return out;
}

}  // namespace

std::optional<std::vector<float>> samples16k(const std::string& path) {
    const auto data = platform::AudioFileReader::read(path);
    // The negated comparison rejects a NaN sample rate as well as zero or a negative one.
    if (!data || data->channels == 0 || data->frames.empty() || !(data->sampleRate > 0)) return std::nullopt;
    const size_t frames = data->frames[0].size();
    // The conversion buffers count frames in 32 bits.
    const double outFrames = double(frames) * 16000.0 / data->sampleRate + 1024;
    if (frames > std::numeric_limits<uint32_t>::max() || outFrames > double(std::numeric_limits<uint32_t>::max()))
        return std::nullopt;
    auto from = platform::AudioFormat::standard(data->sampleRate, data->channels);
    auto to = platform::AudioFormat::standard(16000, 1);
    if (!from || !to) return std::nullopt;
    auto converter = platform::AudioConverter::make(from, to);
    if (!converter) return std::nullopt;
    auto input = platform::PCMBuffer::make(from, uint32_t(frames));
    auto output = platform::PCMBuffer::make(to, uint32_t(outFrames));
    if (!input || !output) return std::nullopt;
    // Each channel copies at most the frame count of channel 0. Channels beyond the stated count
    // or the data's list are not copied.
    for (uint32_t c = 0; c < data->channels && c < data->frames.size(); ++c)
        if (!data->frames[c].empty())
            std::memcpy(input->floatChannelData()[c], data->frames[c].data(),
                        std::min(frames, data->frames[c].size()) * sizeof(float));
    input->setFrameLength(uint32_t(frames));
    std::shared_ptr<const platform::PCMBuffer> in = input;
    bool given = false;
    // The converter's own verdict is not looked at: whatever it wrote is the take.
    (void)converter->convert(*output, [&](platform::AudioConverter::InputStatus& s) {
        if (given) {
            s = platform::AudioConverter::InputStatus::endOfStream;
            return std::shared_ptr<const platform::PCMBuffer>();
        }
        given = true;
        s = platform::AudioConverter::InputStatus::haveData;
        return in;
    });
    const float* out = output->floatChannelData()[0];
    // The result is only as long as the frames the converter reported writing.
    return std::vector<float>(out, out + output->frameLength());
}

Outcome run(const std::vector<std::string>& arguments) {
    std::vector<std::string> values;
    bool signedIn = false;
    // "--signed-in" may appear anywhere. The remaining arguments are taken in order as audio,
    // heard text and names file.
    for (const auto& a : arguments) {
        if (a == "--signed-in")
            signedIn = true;
        else
            values.push_back(a);
    }
    if (signedIn) {
        // The sign-in gate is checked before the argument count, so a refusal wins over a usage
        // error.
        if (!SignedInGate::open()) return {std::nullopt, SignedInGate::refusedLine, 2};
    }
    if (values.size() < 3) return {std::nullopt, usage, 2};
    const auto heard = platform::Files::read(values[1]);
    const auto namesText = platform::Files::read(values[2]);
    if (!heard || !namesText) return {std::nullopt, usage, 2};
    const auto vocabulary = names(*namesText);

    const auto samples = samples16k(values[0]);
    if (!samples) return {nlohmann::json{{"error", "unreadable audio"}}, {}, 0};

    const auto held = NameCheck::screen(*heard);
    // A non-empty screen result is returned as "held", and no transcription is attempted.
    if (!held.empty()) return {nlohmann::json{{"held", held}}, {}, 0};

    const double t0 = platform::Clock::now();
    // The limit is NameCheck's timeout for the audio's length plus 6 seconds. For example, 32000
    // samples give the timeout for 2 seconds, plus 6.
    const double limit = NameCheck::timeout(double(samples->size()) / 16000.0) + 6;
    struct Box {
        std::mutex lock;
        std::condition_variable signal;
        bool done = false;
        std::optional<RefinerReply> reply;
    };
    // The box is shared through a pointer that the task captures. The task takes copies of the
    // samples, text and names, so it owns everything it reads.
    auto box = std::make_shared<Box>();
    platform::Task::detached([box, samples = *samples, heard = *heard, vocabulary, limit] {
        auto reply = NameCheck::transcribe(samples, heard, vocabulary, limit);
        std::lock_guard g(box->lock);
        box->reply = std::move(reply);
        box->done = true;
        box->signal.notify_all();
    });
    std::optional<RefinerReply> reply;
    {
        std::unique_lock g(box->lock);
        // The predicate makes the wait return only once the task has set done, even after a
        // spurious wakeup.
        box->signal.wait(g, [&] { return box->done; });
        reply = box->reply;
    }
    if (reply) {
        // Only the count of key terms is reported, not the terms.
        const auto terms = NameCheck::keyterms(vocabulary, *heard, QMVoiceNames::gatewayLimit);
        return {nlohmann::json{{"text", reply->text}, {"seconds", reply->seconds}, {"terms", terms.size()}}, {}, 0};
    }
    // With no reply, the JSON carries the seconds spent waiting and what NameCheck::ready()
    // reports.
    return {nlohmann::json{{"error", "no answer"}, {"after", platform::Clock::now() - t0}, {"ready", NameCheck::ready()}},
            {},
            0};
}

}  // namespace murmelo::NameCheckProbe
