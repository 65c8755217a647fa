#pragma once
// A file take's audio, as both engines feed it: the whole file read at once into tenth-of-a-second
// buffers of its own format, then handed over one buffer per tenth of a second on a task of its own,
// paced against the feed's start so a slow hand-off never stretches the take.
#include "platform/AudioPCM.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace murmelo::FileFeed {

struct Chunks {
    std::shared_ptr<const platform::AudioFormat> format;  // nullptr when the file's rate or channels make none
    std::vector<std::shared_ptr<const platform::PCMBuffer>> buffers;
};

// Throws the file's error (platform::AudioFileReader::readWhole).
Chunks read(const std::string& url);
// Hands buffer i over at 0.1 x i seconds after the start (the first at once) until `give` answers false.
void start(std::vector<std::shared_ptr<const platform::PCMBuffer>> buffers,
           std::function<bool(size_t index, const platform::PCMBuffer& buffer)> give);

}  // namespace murmelo::FileFeed
