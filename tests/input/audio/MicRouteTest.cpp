// The microphone choice against the live stand-in: reading devices (with failing reads), Zidor Flow's
// settings file, Corvinet, and the line apply() gives.
#include "core/Prefs.h"
#include "input/MicCapture.h"
#include "input/MicRoute.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/URLOpener.h"

#include "tests/input/audio/AudioFixture.h"

using namespace murmelo;
namespace HW = platform::AudioHardware;

class MicRouteTest : public AudioTest {
protected:
    // Writes the settings text at zidorConfigPath, creating its parent folders 0700. A failed
    // ASSERT here returns only from this helper.
    void writeZidor(const std::string& text) {
        const std::string p = MicRoute::zidorConfigPath();
        platform::Files::makeDirs(platform::Paths::parent(p), 0700);
        ASSERT_TRUE(platform::Files::atomicWrite(p, text));
    }
    // Builds a device with one input and no output channels unless told otherwise.
    static HW::Device dev(platform::AudioDeviceID id, std::string name, std::string uid, uint32_t transport,
                          uint32_t in = 1, uint32_t out = 0) {
        HW::Device d;
        d.id = id;
        d.name = std::move(name);
        d.uid = std::move(uid);
        d.transport = transport;
        d.inputChannels = in;
        d.outputChannels = out;
        return d;
    }
};

TEST_F(MicRouteTest, SelftestPasses) { EXPECT_TRUE(MicRoute::selftest()); }

TEST_F(MicRouteTest, InputsLeaveOutDevicesWithoutInputAndReadFailuresFallBack) {
    HW::Script::addDevice(dev(81, "DJI Mic 3 TX-bbc205", "dji", platform::kAudioDeviceTransportTypeBluetoothLE));
    HW::Script::addDevice(dev(84, "Broken", "broken", platform::kAudioDeviceTransportTypeUSB));
    // Failed reads of 84's input configuration exclude it. A failed transport read on 82 clears
    // both the built-in and Bluetooth flags. Failed name and uid reads on 81 give "device 81" and
    // an empty uid, while its Bluetooth flag still comes from the transport.
    HW::Script::failRead(HW::Property::inputConfiguration, 84, -1);
    HW::Script::failRead(HW::Property::transport, 82, -1);
    HW::Script::failRead(HW::Property::name, 81, -1);
    HW::Script::failRead(HW::Property::uid, 81, -1);
    const auto ins = MicRoute::inputs();
    ASSERT_EQ(ins.size(), 2u) << "the speakers (no input) and the unreadable device are not inputs";
    EXPECT_EQ(ins[0], (MicRoute::Input{82, "MacBook Pro Microphone", false, "BuiltInMicrophoneDevice", false}))
        << "an unreadable transport is neither built-in nor Bluetooth";
    EXPECT_EQ(ins[1], (MicRoute::Input{81, "device 81", false, "", true}));
}

TEST_F(MicRouteTest, ZidorFlowSettingsFile) {
    EXPECT_FALSE(MicRoute::zidorChoice().has_value()) << "no file";
    // No value comes from unparsable text, a non-object, or a missing or non-object user. A user
    // with no, empty or unmatched override means auto. A matched entry yields its label, falls
    // back to its name when the label is not a string, and means auto when neither exists.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"not json", std::nullopt},
        {"[1,2]", std::nullopt},
        {R"j({"prefs":{}})j", std::nullopt},
        {R"j({"prefs":{"user":1}})j", std::nullopt},
        {R"j({"prefs":{"user":{}}})j", "auto"},
        {R"j({"prefs":{"user":{"overrideAudioDeviceId":""}}})j", "auto"},
        {R"j({"prefs":{"user":{"overrideAudioDeviceId":"x"}}})j", "auto"},
        {R"j({"prefs":{"user":{"overrideAudioDeviceId":"x","rankedAudioDevices":[{"deviceId":"x","name":"N","label":"L (USB)"}]}}})j", "L (USB)"},
        {R"j({"prefs":{"user":{"overrideAudioDeviceId":"x","rankedAudioDevices":[{"deviceId":"x","name":"N","label":7}]}}})j", "N"},
        {R"j({"prefs":{"user":{"overrideAudioDeviceId":"x","rankedAudioDevices":[{"deviceId":"x"}]}}})j", "auto"},
    };
    for (const auto& [text, want] : cases) {
        writeZidor(text);
        const auto got = MicRoute::zidorChoice();
        if (!want) {
            EXPECT_FALSE(got.has_value()) << text;
        } else if (*want == "auto") {
            ASSERT_TRUE(got.has_value()) << text;
            EXPECT_EQ(got->kind, MicRoute::ZidorChoice::Kind::autoDetect) << text;
        } else {
            ASSERT_TRUE(got.has_value()) << text;
            EXPECT_EQ(got->label, *want) << text;
        }
    }
}

TEST_F(MicRouteTest, ChooseFollowsTheSettingsAndCorvinet) {
    HW::Script::addDevice(dev(81, "DJI Mic 3 TX-bbc205", "dji", platform::kAudioDeviceTransportTypeUSB));
    HW::Script::addDevice(dev(85, "Corvinet", MicRoute::corvinetUID, platform::kAudioDeviceTransportTypeVirtual));
    // The ranked name is the device name plus " (USB)", which match accepts as a prefix match, so
    // 81 is chosen.
    writeZidor(R"j({"prefs":{"user":{"overrideAudioDeviceId":"d1","rankedAudioDevices":[{"deviceId":"d1","name":"DJI Mic 3 TX-bbc205 (USB)"}]}}})j");
    EXPECT_EQ(MicRoute::choose().device, std::optional<platform::AudioDeviceID>(81));
    Prefs::setFollowZidorMic(false);
    // With following turned off and the corvinetUID device's app not running, choose falls back to
    // the default input, 82.
    EXPECT_EQ(MicRoute::choose().device, std::optional<platform::AudioDeviceID>(82)) << "Corvinet is not running";
    platform::RunningApps::launch({MicRoute::corvinetBundleID, std::string("Corvinet")});
    EXPECT_EQ(MicRoute::choose().reason, "Corvinet is running");
    Prefs::setRecordThroughCorvinet(false);
    // Turning off recording through the virtual device means corvinetDevice reports none even
    // while its app runs. An explicit UID choice then wins with its own reason.
    EXPECT_FALSE(MicRoute::corvinetDevice().has_value());
    Prefs::setMicChoiceUID(std::string("dji"));
    const auto d = MicRoute::choose();
    EXPECT_EQ(d.device, std::optional<platform::AudioDeviceID>(81));
    EXPECT_EQ(d.reason, "the microphone picked in Murmelo");
}

TEST_F(MicRouteTest, ReasonLines) {
    using MicRoute::decide;
    const std::vector<MicRoute::Input> ins{{82, "MacBook Pro Microphone", true, "b", false},
                                           {90, "WH-1000XM6", false, "cc:input", true}};
    const MicRoute::Output headset{91, "cc:output", true};
    // With no default input the reason is just "no input device", whatever else is passed.
    EXPECT_EQ(decide(std::nullopt, ins, std::nullopt, {}, {}, {}).reason, "no input device");
    EXPECT_EQ(decide(MicRoute::ZidorChoice::named("Yeti (USB)"), ins, 82, {}, {}, {}).reason,
              "Zidor Flow's Yeti is not connected; the Mac's input");
    // The default input 90 is "cc:input" and the playing output is "cc:output". Both reduce to key
    // "cc", so the headset's microphone is refused and the reason says why.
    EXPECT_EQ(decide(MicRoute::ZidorChoice::automatic(), ins, 90, {}, headset, {}).reason,
              "Zidor Flow is on Auto-detect; the Mac's input is the headphones playing audio, so not their microphone");
    EXPECT_EQ(decide(MicRoute::ZidorChoice::automatic(), ins, 82, {}, headset, {}).reason,
              "Zidor Flow is on Auto-detect, the Mac's input");
    EXPECT_EQ(decide(std::nullopt, ins, 90, {}, headset, {}).reason,
              "the Mac's input is the headphones playing audio, so not their microphone");
    const std::vector<MicRoute::Input> withCorvinet{{83, "Corvinet", false, MicRoute::corvinetUID, false}};
    // A choice naming the corvinetUID device while its app is not running falls back to the
    // default input.
    EXPECT_EQ(decide(MicRoute::ZidorChoice::named("Corvinet (Virtual)"), withCorvinet, 83, {}, {}, {}).reason,
              "Zidor Flow picks Corvinet, which is not running; the Mac's input");
}

TEST_F(MicRouteTest, MatchAndHeadsetKeys) {
    const std::vector<MicRoute::Input> ins{{1, "Yeti Stereo Microphone", false, "y", false},
                                           {2, "MacBook Air Microphone", true, "b", false}};
    // Matching ignores case, and either string may be a prefix of the other. A built-in name
    // matches the input flagged built-in, whatever its model words.
    EXPECT_EQ(MicRoute::match("MacBook Pro Microphone", ins)->id, 2u) << "any MacBook microphone is the built-in one";
    EXPECT_EQ(MicRoute::match("yeti (USB)", ins)->id, 1u) << "a beginning of the name matches";
    EXPECT_EQ(MicRoute::match("Yeti Stereo Microphone Pro", ins)->id, 1u) << "the name may begin the key";
    EXPECT_FALSE(MicRoute::match("Rode", ins).has_value());
    // headsetKey lowercases and strips one known suffix. "aa-bb:input-output" loses only "-output"
    // because each suffix is tried once, in order.
    EXPECT_EQ(MicRoute::headsetKey("AA-BB:Output"), "aa-bb");
    EXPECT_EQ(MicRoute::headsetKey("aa-bb-input"), "aa-bb");
    EXPECT_EQ(MicRoute::headsetKey("aa-bb:input-output"), "aa-bb:input") << "each suffix is tried once, in order";
}

TEST_F(MicRouteTest, ApplySelectsAndSaysSo) {
    MicCapture cap;
    // apply selects the device and returns a line. A second call on the same capture adds "already
    // selected".
    EXPECT_EQ(MicRoute::apply(cap), "MacBook Pro Microphone (the Mac's input)");
    EXPECT_EQ(MicRoute::lastDeviceName(), std::optional<std::string>("MacBook Pro Microphone"));
    EXPECT_EQ(MicRoute::apply(cap), "MacBook Pro Microphone (the Mac's input, already selected)");

    platform::Log::startCapture();
    platform::AudioUnitScript::failProperty(true, platform::kAudioOutputUnitProperty_CurrentDevice,
                                            platform::kAudioUnitScope_Global, -10851);
    MicCapture fresh;
    // When selection fails, apply returns "unchanged" with the error, logs the attempt, and keeps
    // the last device name.
    EXPECT_EQ(MicRoute::apply(fresh), "unchanged (The microphone could not select that microphone (Core Audio -10851).)");
    platform::Log::stopCapture();
    const auto lines = platform::Log::captured();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Murmelo: could not select MacBook Pro Microphone (the Mac's input): The microphone could "
                            "not select that microphone (Core Audio -10851).");
    EXPECT_EQ(MicRoute::lastDeviceName(), std::optional<std::string>("MacBook Pro Microphone"));

    HW::Script::setDefaultInput(0);
    // No default input gives "no input device" and clears the last device name.
    EXPECT_EQ(MicRoute::apply(cap), "no input device");
    EXPECT_FALSE(MicRoute::lastDeviceName().has_value());
}

TEST_F(MicRouteTest, CorvinetInstalledAndItsComparison) {
    EXPECT_FALSE(MicRoute::corvinetInstalled());
    // The check only succeeds once the app is registered at the system Applications path.
    // openComparison opens exactly one URL.
    platform::RunningApps::install(platform::Paths::system("/Applications/Corvinet.app"),
                                   {MicRoute::corvinetBundleID, std::string("Corvinet")});
    EXPECT_TRUE(MicRoute::corvinetInstalled());
    platform::URLOpener::reset();
    MicRoute::openComparison();
    EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{"corvinet://dictation-ab"});
}
