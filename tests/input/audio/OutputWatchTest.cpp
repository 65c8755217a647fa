// The output-rate watch on the stand-in, driven by the virtual clock: a Bluetooth output dropping to
// call mode mid-take, the record written, and outputs that cannot be judged.
#include "input/OutputWatch.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include "tests/input/audio/AudioFixture.h"

#include <sstream>

using namespace murmelo;
namespace HW = platform::AudioHardware;

// Drives OutputWatch against a scripted Bluetooth output whose nominal rate the tests change while
// the virtual clock advances. Each test then checks the verdict end() returns, its log line and
// the JSON records it appends. SetUp adds device 91 at 48 kHz as the default output on top of
// AudioTest's setup and switches to the virtual clock, so the watch's polling only runs when a
// test calls Clock::advance. records() reads the record file back as one JSON object per line for
// the assertions.
class OutputWatchTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        platform::Clock::useVirtual();
        HW::Device h;
        h.id = 91;
        h.name = "WH-1000XM6";
        h.uid = "cc:output";
        h.transport = platform::kAudioDeviceTransportTypeBluetooth;
        h.nominalRate = 48000;
        h.outputChannels = 2;
        HW::Script::addDevice(h);
        HW::Script::setDefaultOutput(91);
    }
    static std::vector<nlohmann::json> records() {
        std::vector<nlohmann::json> out;
        // A missing file reads as empty and yields no records; each line must be a whole JSON
        // object, because nlohmann::json::parse throws on anything else.
        std::istringstream in(platform::Files::read(OutputWatch::fileURL()).value_or(""));
        for (std::string l; std::getline(in, l);) out.push_back(nlohmann::json::parse(l));
        return out;
    }
};

TEST_F(OutputWatchTest, SelftestPasses) { EXPECT_TRUE(OutputWatch::selftest()); }

TEST_F(OutputWatchTest, ADropThatEndedBeforeTheEndStillFails) {
    OutputWatch w;
    w.begin();
    platform::Clock::advance(1.2);
    // The drop starts 1.2 s in and lasts one second. The poll records 16000 as the lowest rate,
    // and although the rate is back to 48000 when end() runs, the verdict is still FAIL.
    HW::Script::setNominalRate(91, 16000);
    platform::Clock::advance(1.0);
    EXPECT_EQ(w.lowestSeen(), 16000);
    HW::Script::setNominalRate(91, 48000);
    platform::Clock::advance(1.0);
    // Only the end() call runs under capture, so exactly one log line is expected.
    platform::Log::startCapture();
    EXPECT_EQ(w.end(), OutputWatch::Verdict::fail);
    platform::Log::stopCapture();
    ASSERT_EQ(platform::Log::captured().size(), 1u);
    EXPECT_EQ(platform::Log::captured()[0],
              "output-watch FAIL WH-1000XM6 48000.000000 -> lowest 16000.000000 -> 48000.000000");
    const auto r = records();
    ASSERT_EQ(r.size(), 1u);
    // nlohmann::json keeps object keys sorted by default, so the dump lists them alphabetically;
    // only the first 120 characters are compared, and seconds and verdict are checked separately
    // below.
    EXPECT_EQ(r[0].dump().substr(0, 120),
              std::string(R"({"bluetooth":true,"build":"1","output":"WH-1000XM6","output_after":"WH-1000XM6","rate_after":48000,"rate_before":48000,"rate_lowest":16000,)")
                  .substr(0, 120));
    // 3.2 is the whole clock advance between begin() and end(): 1.2+1.0+1.0.
    EXPECT_DOUBLE_EQ(r[0]["seconds"].get<double>(), 3.2);
    EXPECT_EQ(r[0]["verdict"], "FAIL");
}

TEST_F(OutputWatchTest, NoPollAfterEndAndOthersCases) {
    OutputWatch w;
    w.begin();
    platform::Clock::advance(0.6);
    EXPECT_EQ(w.end(), OutputWatch::Verdict::pass);
    HW::Script::setNominalRate(91, 8000);
    platform::Clock::advance(2.0);
    EXPECT_EQ(w.lowestSeen(), 48000) << "the poll stopped at end()";

    HW::Script::setNominalRate(91, 48000);
    w.begin();
    // Swapping the default output between begin() and end() makes the take unmeasurable rather
    // than a pass or a fail.
    HW::Script::setDefaultOutput(83);
    EXPECT_EQ(w.end(), OutputWatch::Verdict::notMeasured) << "output swapped mid-way";
    w.begin();  // the speakers
    EXPECT_EQ(w.end(), OutputWatch::Verdict::notBluetooth);
    EXPECT_EQ(w.end(), OutputWatch::Verdict::notMeasured) << "an end without a begin";
    HW::Script::failRead(HW::Property::nominalRate, 91, -1);
    HW::Script::setDefaultOutput(91);
    w.begin();
    EXPECT_EQ(w.end(), OutputWatch::Verdict::notMeasured) << "an unreadable rate is not a failure";
    // Each of the five end() calls above appends a record, including the one without a begin; that
    // is r[3], with an empty output name and a rate of 0.
    const auto r = records();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[3]["output"], "");
    EXPECT_EQ(r[3]["rate_before"], 0);
}

TEST_F(OutputWatchTest, RawValuesRoundTrip) {
    for (auto v : {OutputWatch::Verdict::pass, OutputWatch::Verdict::fail, OutputWatch::Verdict::notBluetooth,
                   OutputWatch::Verdict::notMeasured})
        EXPECT_EQ(OutputWatch::fromRaw(OutputWatch::rawValue(v)), v);
    // "pass" is not one of the raw strings, so fromRaw gives nullopt for it.
    EXPECT_FALSE(OutputWatch::fromRaw("pass").has_value());
}

// The real verdict with the old end-only rule swapped in through its seam misses the mid-take drop,
// and the self-test names the case.
TEST_F(OutputWatchTest, EndOnlyRuleInTheRealVerdictIsCaught) {
    // rule() is a writable static. It is set back to lowestSeen right after the self-test, before
    // any expectation runs, so later tests keep the default rule.
    OutputWatch::rule() = OutputWatch::Rule::endOnly;
    testing::internal::CaptureStdout();
    const bool ok = OutputWatch::selftest();
    const auto out = testing::internal::GetCapturedStdout();
    OutputWatch::rule() = OutputWatch::Rule::lowestSeen;
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL output-watch: call-mode drop mid-dictation: got PASS, want FAIL"), std::string::npos) << out;
}
