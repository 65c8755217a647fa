// Early refine's two audio file operations: 16 kHz samples written as a WAVE file of 32-bit floats,
// and any readable audio file read as 16 kHz mono samples.
#include "speech/EarlyRefine.h"

#include "platform/AudioConverter.h"
#include "platform/AudioFile.h"
#include "platform/Files.h"

#include <algorithm>
#include <limits>

namespace murmelo {

// A size past the 32-bit frame count a buffer can hold returns with nothing written.
void EarlyRefine::writeWav(const std::vector<float>& samples, const std::string& path) {
    if (samples.size() > std::numeric_limits<uint32_t>::max()) return;
    auto format = platform::AudioFormat::standard(double(rate), 1);
    if (!format) return;
    const auto count = uint32_t(samples.size());
    // Capacity is at least one frame, so an empty take still gets a buffer, whose frame length is
    // then set to 0.
    auto buffer = platform::PCMBuffer::make(format, std::max<uint32_t>(1, count));
    if (!buffer || !buffer->floatChannelData()) return;
    std::copy(samples.begin(), samples.end(), buffer->floatChannelData()[0]);
    buffer->setFrameLength(count);
    platform::Files::remove(path);  // an old file goes first; failing to remove it is not reported
    platform::OSStatus status = 0;
    // The writer picks the file type from the path's extension; a failed open returns quietly, and
    // `status` is not looked at.
    auto writer = platform::AudioFileWriter::openByExtension(path, *format, status);
    if (!writer) return;
    writer->write(*buffer);
    writer->close();
}

std::optional<std::vector<float>> EarlyRefine::load16k(const std::string& path) {
    const auto data = platform::AudioFileReader::read(path);
    // Written as !(rate > 0) so that a NaN rate is refused along with zero and negative ones.
    if (!data || data->channels == 0 || data->frames.empty() || !(data->sampleRate > 0)) return std::nullopt;
    // Channel 0 sets the frame count for every channel.
    const size_t frames = data->frames[0].size();
    if (frames > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    auto from = platform::AudioFormat::standard(data->sampleRate, data->channels);
    auto to = platform::AudioFormat::standard(double(rate), 1);
    if (!from || !to) return std::nullopt;
    auto converter = platform::AudioConverter::make(from, to);
    if (!converter) return std::nullopt;

    auto input = platform::PCMBuffer::make(from, std::max<uint32_t>(1, uint32_t(frames)));
    if (!input || !input->floatChannelData()) return std::nullopt;
    for (uint32_t c = 0; c < data->channels && c < data->frames.size(); ++c)
        std::copy(data->frames[c].begin(), data->frames[c].end(), input->floatChannelData()[c]);
    input->setFrameLength(uint32_t(frames));

    // Output room is the resampled length plus 1024 frames of slack: 1 s at 44.1 kHz gives 44100 x
    // 16000 / 44100 = 16000, so 17024 frames.
    const double room = double(frames) * double(rate) / data->sampleRate;
    if (room + 1024 > double(std::numeric_limits<uint32_t>::max())) return std::nullopt;
    platform::PCMBuffer out(to, uint32_t(room) + 1024);
    bool handedOver = false;
    // The converter pulls input through this callback: the first call hands over the whole file
    // and the next reports end of stream, so one convert call drains everything.
    const auto status = converter->convert(out, [&](platform::AudioConverter::InputStatus& s)
                                                    -> std::shared_ptr<const platform::PCMBuffer> {
        if (handedOver) {
            s = platform::AudioConverter::InputStatus::endOfStream;
            return nullptr;
        }
        handedOver = true;
        s = platform::AudioConverter::InputStatus::haveData;
        return input;
    });
    // Only an error status fails; any other status returns the frames produced so far.
    if (status == platform::AudioConverter::OutputStatus::error) return std::nullopt;
    const float* samples = out.floatChannelData()[0];
    return std::vector<float>(samples, samples + out.frameLength());
}

}  // namespace murmelo
