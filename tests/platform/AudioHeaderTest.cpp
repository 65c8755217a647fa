// Audio headers that ask for the impossible: a FLAC claiming 2^36 samples, a WAV at 855 MHz with 9
// channels, a WAV at 1 Hz. Every reader refuses them with one line before sizing anything from the
// header, and a test that reads them keeps its peak memory small. The files are the fuzzing
// reproducers that the replayed fuzz cases also run.
#include "platform/AudioFile.h"
#include "platform/DomainError.h"
#include "platform/Log.h"
#include "platform/RateConverter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace platform;

namespace {

std::string reproducer(const std::string& name) {
    return std::string(MURMELO_SOURCE_DIR) + "/tests/fuzz/replay/audio_file/" + name;
}

long peakResidentKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Hostile {
    const char* file;
    const char* says;  // in the one-line refusal
};

const Hostile kHostile[] = {
    {"flac-2e36-samples.flac", "68719476735 frames, more than 24 hours at 44100 Hz"},
    {"wav-855mhz-9-channels.wav", "855000000 Hz, outside 1 kHz to 384 kHz"},
    {"wav-1hz.wav", "1 Hz, outside 1 kHz to 384 kHz"},
};

TEST(AudioHeaders, HostileHeadersAreRefusedWithOneLineAndNoLargeAllocation) {
    const long before = peakResidentKB();
    for (const auto& h : kHostile) {
        const std::string path = reproducer(h.file);
        Log::startCapture();
        std::string why;
        EXPECT_FALSE(AudioFileReader::read(path, why)) << h.file;
        EXPECT_NE(why.find(h.says), std::string::npos) << h.file << ": " << why;
        EXPECT_FALSE(AudioFileReader::info(path)) << h.file;
        try {
            AudioFileReader::readWhole(path);
            ADD_FAILURE() << h.file << " was read whole";
        } catch (const DomainError& e) {
            const std::string what = e.what();
            EXPECT_EQ(e.code(), 2003334207) << h.file;
            EXPECT_NE(what.find(h.says), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
        const auto lines = Log::captured();
        Log::stopCapture();
        ASSERT_EQ(lines.size(), 3u) << h.file << ": one console line for each refusal";
        for (const auto& line : lines) EXPECT_EQ(line, "audio file refused: " + why) << h.file;
    }
    // Sized from these headers, the 2^36-sample FLAC alone would have asked for 512 GB and the 855 MHz
    // WAV for gigabytes per tenth of a second.
    EXPECT_LT(peakResidentKB() - before, 64 * 1024) << "peak resident memory grew by " << peakResidentKB() - before
                                                    << " KB";
}

TEST(AudioHeaders, TheRealRangeAtItsEdges) {
    const struct {
        double rate;
        int64_t channels;
        int64_t frames;
        bool refused;
    } cases[] = {
        {1000, 1, 0, false},       {384000, 8, 0, false},          {999, 1, 0, true},
        {384001, 1, 0, true},      {16000, 0, 0, true},            {16000, 9, 0, true},
        {16000, 1, -1, true},      {16000, 1, 16000LL * 86400, false}, {16000, 1, 16000LL * 86400 + 1, true},
        {std::nan(""), 1, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioFileReader::headerRefusal(c.rate, c.channels, c.frames).has_value(), c.refused)
            << c.rate << " Hz, " << c.channels << " channels, " << c.frames << " frames";
}

// The rate converter takes the same range: a hostile rate never sizes its output buffers.
TEST(AudioHeaders, TheRateConverterTakesTheSameRange) {
    EXPECT_TRUE(RateConverter::make(1000, 16000));
    EXPECT_TRUE(RateConverter::make(384000, 16000));
    for (double rate : {0.0001, 1.0, 999.0, 384001.0, 855e6, std::nan(""), double(INFINITY)}) {
        EXPECT_EQ(RateConverter::make(rate, 16000), nullptr) << rate;
        EXPECT_EQ(RateConverter::make(16000, rate), nullptr) << rate;
    }
}

// A long file is read whole in blocks: every frame arrives, in order, in each channel.
TEST(AudioHeaders, BlocksAddUpToTheWholeFile) {
    const std::string path = ::testing::TempDir() + "/blocks.wav";
    auto format = AudioFormat::standard(8000, 2);
    ASSERT_TRUE(format);
    OSStatus status = 0;
    auto writer = AudioFileWriter::openByExtension(path, *format, status);
    ASSERT_TRUE(writer) << status;
    const uint32_t frames = 40000;  // two full blocks and part of a third
    auto buffer = PCMBuffer::make(format, frames);
    for (uint32_t i = 0; i < frames; ++i) {
        buffer->floatChannelData()[0][i] = float(i % 1000) / 1000.0f;
        buffer->floatChannelData()[1][i] = -float(i % 1000) / 1000.0f;
    }
    buffer->setFrameLength(frames);
    ASSERT_TRUE(writer->write(*buffer));
    ASSERT_TRUE(writer->close());
    const auto whole = AudioFileReader::readWhole(path);
    ASSERT_EQ(whole.frames.size(), 2u);
    ASSERT_EQ(whole.frames[0].size(), frames);
    ASSERT_EQ(whole.frames[1].size(), frames);
    for (uint32_t i = 0; i < frames; i += 997) {
        EXPECT_FLOAT_EQ(whole.frames[0][i], float(i % 1000) / 1000.0f) << i;
        EXPECT_FLOAT_EQ(whole.frames[1][i], -float(i % 1000) / 1000.0f) << i;
    }
    std::remove(path.c_str());
}

}  // namespace
