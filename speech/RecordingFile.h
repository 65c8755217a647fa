#pragma once
// The recording file of a microphone take: the raw input buffers, before any conversion, in the file
// type the path's extension names (".m4a": AAC at 48 kbit/s). A file that cannot be opened leaves the
// take unrecorded; that is logged once and the take goes on.
#include "platform/AudioFile.h"

#include <memory>
#include <string>

namespace murmelo::RecordingFile {

std::unique_ptr<platform::AudioFileWriter> open(const std::string& path, const platform::AudioFormat& input);

}  // namespace murmelo::RecordingFile
