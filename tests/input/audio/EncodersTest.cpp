// The FLAC and WAV encoders: the WAV image byte for byte, the FLAC stream read back by libsndfile and
// by Debian's own `flac` decoder, and no scratch file left behind.
#include "platform/AudioFile.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "speech/CloudSpeechEncoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

using namespace murmelo;

namespace {
// Reads four bytes little-endian; for example bytes 44, 0, 0, 0 give 44. s16 below joins two bytes
// the same way and reinterprets the result as signed.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
int16_t s16(const std::vector<uint8_t>& b, size_t at) { return int16_t(uint16_t(b[at]) | uint16_t(b[at + 1]) << 8); }

// The 16000 divisor fixes the sample rate, so n = 16000 is one second of a sine at hz with peak
// amp.
std::vector<float> tone(size_t n, double hz = 440, float amp = 0.4f) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = amp * float(std::sin(2 * M_PI * hz * double(i) / 16000.0));
    return s;
}

// Counts only names that start with flacScratchPrefix and end in ".flac". The size check keeps
// compare in range for names shorter than the suffix.
int scratchFiles() {
    int n = 0;
    for (const auto& name : platform::Files::list(platform::Paths::temporaryDirectory()))
        if (name.rfind(CloudSpeech::flacScratchPrefix, 0) == 0 && name.size() > 5 &&
            name.compare(name.size() - 5, 5, ".flac") == 0)
            ++n;
    return n;
}
}  // namespace

// Empty input still yields the full 44-byte header. The RIFF size is 44 - 8 = 36, and the byte
// rate is 16000 * 2 = 32000 with a block align of 2 for one 16-bit channel. The data size is 0.
TEST(Wav16, EmptyInputIsAHeaderOnly) {
    const auto w = CloudSpeech::wav16({});
    ASSERT_EQ(w.size(), 44u);
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    EXPECT_EQ(u32(w, 4), 36u);
    EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(w, 16), 16u);
    EXPECT_EQ(s16(w, 20), 1);
    EXPECT_EQ(s16(w, 22), 1);
    EXPECT_EQ(u32(w, 24), 16000u);
    EXPECT_EQ(u32(w, 28), 32000u);
    EXPECT_EQ(s16(w, 32), 2);
    EXPECT_EQ(s16(w, 34), 16);
    EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
    EXPECT_EQ(u32(w, 40), 0u);
}

TEST(Wav16, FourSamplesByteForByte) {
    // Four samples add 8 data bytes, so both size fields grow by 8. The samples then follow as
    // little-endian 16-bit values scaled as in the clipping test.
    const auto w = CloudSpeech::wav16({0.0f, 0.5f, -0.5f, 1.0f});
    const std::vector<uint8_t> want{'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0,
                                    0,   0,   1,   0,   1,  0, 0x80, 0x3e, 0, 0, 0x00, 0x7d, 0, 0, 2, 0,
                                    16,  0,   'd', 'a', 't', 'a', 8, 0, 0, 0,
                                    0x00, 0x00, 0xff, 0x3f, 0x01, 0xc0, 0xff, 0x7f};
    EXPECT_EQ(w, want);
}

TEST(Wav16, ClipsAndTruncatesTowardZero) {
    struct Case {
        float in;
        int16_t out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Scaling is by 32767 with truncation toward zero. For example 0.5 gives 16383.5, stored as
    // 16383, and 0.99999 gives 32766.67, stored as 32766. Out-of-range values and infinities clip
    // to ±32767, never -32768, and NaN lands on 32767.
    const Case cases[] = {{1.0f, 32767},  {1.5f, 32767},    {std::nanf(""), 32767}, {inf, 32767},
                          {-1.0f, -32767}, {-3.0f, -32767}, {-inf, -32767},        {0.5f, 16383},
                          {-0.5f, -16383}, {0.99999f, 32766}, {1e-6f, 0},          {-1e-6f, 0}};
    for (const auto& c : cases) {
        const auto w = CloudSpeech::wav16({c.in});
        // A single sample is 44 header bytes plus 2.
        ASSERT_EQ(w.size(), 46u);
        EXPECT_EQ(s16(w, 44), c.out) << "input " << c.in;
    }
}

TEST(Flac16, EmptyInputGivesNothingAndTouchesNoFile) {
    // Empty input returns no value, and the scratch count proves no file was made for it.
    EXPECT_FALSE(CloudSpeech::flac16({}).has_value());
    EXPECT_EQ(scratchFiles(), 0);
}

TEST(Flac16, ToneIsLosslessAtSixteenBitsAndSmallerThanWav) {
    const auto samples = tone(16000);
    // One second of tone must come back with the FLAC marker, be smaller than the WAV image, and
    // leave no scratch file behind.
    const auto flac = CloudSpeech::flac16(samples);
    ASSERT_TRUE(flac.has_value());
    EXPECT_EQ(std::string(flac->begin(), flac->begin() + 4), "fLaC");
    EXPECT_LT(flac->size(), CloudSpeech::wav16(samples).size());
    EXPECT_EQ(scratchFiles(), 0) << "the scratch file outlived the call";

    const std::string path = platform::Paths::join(platform::Paths::temporaryDirectory(), "tone.flac");
    ASSERT_TRUE(platform::Files::atomicWrite(path, std::string(flac->begin(), flac->end())));
    const auto decoded = platform::AudioFileReader::read(path);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->sampleRate, 16000);
    EXPECT_EQ(decoded->channels, 1u);
    ASSERT_EQ(decoded->frames[0].size(), 16000u);
    float worst = 0;
    for (size_t i = 0; i < samples.size(); ++i) worst = std::max(worst, std::fabs(decoded->frames[0][i] - samples[i]));
    // 16-bit quantisation alone errs by about 1/32767, roughly 3e-5, so 0.001 allows for the
    // reader's scaling as well.
    EXPECT_LT(worst, 0.001f);
}

TEST(Flac16, DebiansFlacToolDecodesTheSampleCount) {
    const auto samples = tone(16000, 300, 0.3f);
    const auto flac = CloudSpeech::flac16(samples);
    ASSERT_TRUE(flac.has_value());
    const std::string dir = platform::Paths::temporaryDirectory();
    const std::string in = platform::Paths::join(dir, "peer.flac");
    const std::string out = platform::Paths::join(dir, "peer.wav");
    ASSERT_TRUE(platform::Files::atomicWrite(in, std::string(flac->begin(), flac->end())));
    // Needs the flac command-line tool on PATH; std::system returns 0 only when it exits
    // successfully.
    const std::string cmd = "flac --silent --decode --force -o '" + out + "' '" + in + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "the flac tool refused the stream (is `flac` installed? scripts/setup)";
    const auto bytes = platform::Files::read(out);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_GT(bytes->size(), 44u);
    // The decoder writes a 16-bit mono WAV: its data chunk holds exactly the input's samples.
    const size_t data = bytes->find("data");
    ASSERT_NE(data, std::string::npos);
    const std::vector<uint8_t> b(bytes->begin(), bytes->end());
    // One second of mono 16-bit audio is 16000 * 2 = 32000 data bytes. The size field sits 4 bytes
    // after the chunk tag and the samples start 8 bytes after it.
    EXPECT_EQ(u32(b, data + 4), 16000u * 2);
    // And the samples are the input's at 16 bits (within the 0.001 the format allows).
    for (size_t i = 0; i < 16000; i += 997)
        EXPECT_NEAR(s16(b, data + 8 + 2 * i) / 32767.0, samples[i], 0.001) << "sample " << i;
    // The tool's own integrity test (the stream's checksum) holds too.
    EXPECT_EQ(std::system(("flac --silent --test '" + in + "'").c_str()), 0);
}

TEST(Flac16, AWriterFailureGivesNothingAndLeavesNoScratch) {
    // The open failure is injected on the temporary folder, the read failure after it. Each must
    // give no value, and clearing between them keeps exactly one failure active per call.
    platform::Files::injectFailure(platform::Paths::temporaryDirectory(), platform::Files::Op::open, EACCES);
    EXPECT_FALSE(CloudSpeech::flac16(tone(4000)).has_value());
    platform::Files::clearInjectedFailures();
    platform::Files::injectFailure(platform::Paths::temporaryDirectory(), platform::Files::Op::read, EIO);
    EXPECT_FALSE(CloudSpeech::flac16(tone(4000)).has_value()) << "an unreadable result must give nothing";
    platform::Files::clearInjectedFailures();
    EXPECT_EQ(scratchFiles(), 0);
}

// Two threads encode different tones at once. If they shared a scratch file, one result would
// decode to the other's samples or to the wrong length.
TEST(Flac16, TwoCallsAtOnceKeepTheirOwnAudio) {
    const auto a = tone(8000, 440), b = tone(8000, 1000, 0.2f);
    std::optional<std::vector<uint8_t>> fa, fb;
    std::thread ta([&] { fa = CloudSpeech::flac16(a); });
    std::thread tb([&] { fb = CloudSpeech::flac16(b); });
    ta.join();
    tb.join();
    ASSERT_TRUE(fa && fb);
    const std::string dir = platform::Paths::temporaryDirectory();
    for (auto [bytes, want] : {std::make_pair(&*fa, &a), std::make_pair(&*fb, &b)}) {
        // One decode path serves both results because the loop reads them one after the other.
        const std::string p = platform::Paths::join(dir, "both.flac");
        ASSERT_TRUE(platform::Files::atomicWrite(p, std::string(bytes->begin(), bytes->end())));
        auto d = platform::AudioFileReader::read(p);
        ASSERT_TRUE(d && d->frames[0].size() == want->size());
        for (size_t i = 0; i < want->size(); i += 101) EXPECT_NEAR(d->frames[0][i], (*want)[i], 0.001);
    }
    EXPECT_EQ(scratchFiles(), 0);
}
