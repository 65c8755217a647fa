// Early refine's audio files: any readable file to 16 kHz mono, and 16 kHz samples to a float WAVE.
#include "speech/EarlyRefine.h"

#include "platform/AudioFile.h"
#include "platform/DomainError.h"
#include "speech/FileFeed.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace murmelo {
namespace {

// Test files are written under the home folder the platform reports.
std::string inHome(const std::string& name) { return platform::Paths::join(platform::Paths::home(), name); }

TEST(EarlyRefineAudio, A44kStereoFileIsRead16kMono) {
    const std::string path = std::string(MURMELO_FIXTURES) + "/speech/open-the-window-44k-stereo.flac";
    // info gives the frame count first and the sample rate second.
    const auto info = platform::AudioFileReader::info(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->second, 44100);
    const auto samples = EarlyRefine::load16k(path);
    ASSERT_TRUE(samples);
    const double expected = double(info->first) * 16000.0 / 44100.0;  // 133612 frames: about 48476
    // Resampling may add or drop a few frames, hence the tolerance of 64.
    EXPECT_NEAR(double(samples->size()), expected, 64);
    double energy = 0;
    // A sum of squares above 1 shows speech came through rather than zeros.
    for (float v : *samples) energy += double(v) * v;
    EXPECT_GT(energy, 1.0) << "speech came through as silence";
    for (float v : *samples) ASSERT_TRUE(std::isfinite(v));
}

TEST(EarlyRefineAudio, AWrittenWaveReadsBack) {
    std::vector<float> s(16000);
    // A slow sine at a quarter of full scale gives distinct, checkable values.
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(0.25 * std::sin(0.01 * double(i)));
    const std::string path = inHome("take.wav");
    EarlyRefine::writeWav(s, path);
    const auto back = EarlyRefine::load16k(path);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), s.size());
    for (size_t i = 0; i < s.size(); i += 997) EXPECT_FLOAT_EQ((*back)[i], s[i]) << i;  // 32-bit floats, same rate
    // An old file is replaced whole, never appended to.
    EarlyRefine::writeWav(std::vector<float>(800, 0.5f), path);
    const auto again = EarlyRefine::load16k(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 800u);
}

TEST(EarlyRefineAudio, NoSamplesWriteAnEmptyWave) {
    const std::string path = inHome("empty.wav");
    // Writing no samples still produces a WAVE that reads back as empty, not as none.
    EarlyRefine::writeWav({}, path);
    const auto back = EarlyRefine::load16k(path);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->empty());
}

TEST(EarlyRefineAudio, WritingWhereNothingCanBeWrittenIsSilent) {
    const std::string folder = inHome("locked");
    // The folder can be read but not written.
    ASSERT_EQ(::mkdir(folder.c_str(), 0500), 0);
    const std::string path = folder + "/take.wav";
    EarlyRefine::writeWav(std::vector<float>(1600, 0.1f), path);
    // Root ignores the folder's permissions, so the check is skipped there.
    if (::geteuid() != 0) {
        EXPECT_FALSE(platform::Files::exists(path));
    }
    // Missing folders are not created for the file.
    EarlyRefine::writeWav(std::vector<float>(1600, 0.1f), inHome("missing/folder/take.wav"));
    EXPECT_FALSE(platform::Files::exists(inHome("missing/folder/take.wav")));
    // An unknown extension writes nothing.
    EarlyRefine::writeWav(std::vector<float>(1600, 0.1f), inHome("take.unknown"));
    EXPECT_FALSE(platform::Files::exists(inHome("take.unknown")));
    ::chmod(folder.c_str(), 0700);
}

TEST(EarlyRefineAudio, UnreadableFilesAnswerNone) {
    ASSERT_TRUE(platform::Files::atomicWrite(inHome("empty.flac"), ""));
    // The length is given because the literal holds NUL bytes, at which a plain C string would
    // stop.
    ASSERT_TRUE(platform::Files::atomicWrite(inHome("corrupt.wav"), std::string("RIFF\x10\0\0\0WAVEfmt junk junk", 24)));
    ASSERT_TRUE(platform::Files::atomicWrite(inHome("notes.txt"), "Just some words, not audio at all.\n"));
    for (const std::string name : {"nowhere.wav", "empty.flac", "corrupt.wav", "notes.txt"})
        EXPECT_FALSE(EarlyRefine::load16k(inHome(name))) << name;
}

// Headers that claim 2^36 samples, 855 MHz with 9 channels, or 1 Hz: a second hearing of such a kept
// take answers none without sizing anything from the header, and so does a file take.
TEST(EarlyRefineAudio, HostileHeadersAnswerNoneAndAFileTakeRefusesThemWithOneLine) {
    for (const char* name : {"flac-2e36-samples.flac", "wav-855mhz-9-channels.wav", "wav-1hz.wav"}) {
        // The hostile headers sit in the fuzz replay set beside the fixtures folder.
        const std::string path = std::string(MURMELO_FIXTURES) + "/../fuzz/replay/load16k/" + name;
        EXPECT_FALSE(EarlyRefine::load16k(path)) << name;
        try {
            // Reaching the next line means the header was accepted as a file take.
            FileFeed::read(path);
            ADD_FAILURE() << name << " became a file take";
        } catch (const platform::DomainError& e) {
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("The audio file cannot be read: the header claims"), std::string::npos)
                << e.what();
        }
    }
    // The next take reads as before.
    EXPECT_TRUE(EarlyRefine::load16k(std::string(MURMELO_FIXTURES) + "/speech/open-the-window-44k-stereo.flac"));
}

}  // namespace
}  // namespace murmelo
