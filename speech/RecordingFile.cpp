/*
 * Opens the take's recording writer by the path's extension. On failure it logs the OS status
 * under a once-only key and returns null, so the take goes on unrecorded.
 */
#include "speech/RecordingFile.h"

#include "platform/Log.h"

namespace murmelo::RecordingFile {

std::unique_ptr<platform::AudioFileWriter> open(const std::string& path, const platform::AudioFormat& input) {
    platform::OSStatus status = 0;
    auto w = platform::AudioFileWriter::openByExtension(path, input, status);
    if (!w) platform::Log::once("recording-file-open", "Murmelo: the take's recording file could not be opened (" +
                                                           std::to_string(status) + "); the take goes on unrecorded");
    return w;
}

}  // namespace murmelo::RecordingFile
