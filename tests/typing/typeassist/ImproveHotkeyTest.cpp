// The improve chords as global hot keys (their registration, log lines, labels and presses) and the
// Services-menu Improve entry that hands its pasted text to improving on demand.
#include "delivery/TypeAssistPrefs.h"
#include "platform/HotKeys.h"
#include "platform/Log.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/Services.h"
#include "typing/ImproveHotkey.h"
#include "typing/ImproveService.h"

#include <gtest/gtest.h>

using namespace murmelo;
namespace HK = platform::HotKeys;

namespace {

// Each test starts and ends with the scripted hot-key table, the shared ImproveHotkey and the
// Services provider reset, so no registration, handler or action from one test is seen by the
// next.
class ImproveKeys : public testing::Test {
protected:
    void SetUp() override {
        platform::QtApp::ensure(true);
        HK::Script::reset();
        // Assigning a default-constructed ImproveHotkey over the shared one clears its registered
        // flag, labels and refs, so the test's start() goes through registration from scratch.
        ImproveHotkey::shared() = ImproveHotkey{};
        platform::Log::startCapture();
    }
    void TearDown() override {
        platform::Log::stopCapture();
        HK::Script::reset();
        ImproveHotkey::shared() = ImproveHotkey{};
        platform::Services::reset();
        // Clears the hook the Services provider calls, so a later invocation cannot reach a lambda
        // that captured a finished test's locals.
        ImproveService::improveNow = nullptr;
    }
    // Presses and service calls only post their work to the main run loop; tests call this to run
    // that posted work before they check its effects.
    static void drain() { platform::RunLoop::main().drainPosted(); }
    // Counts how many times the action given to start() has run.
    int fired = 0;
};

TEST_F(ImproveKeys, AllThreeChordsRegisterUnderTheirSignatureWithALogLineEach) {
    auto& hk = ImproveHotkey::shared();
    hk.start([this] { ++fired; });
    EXPECT_TRUE(hk.registered);
    // Labels follow the order of the chords in TypeAssistPrefs::polishChords, one per chord that
    // registered.
    EXPECT_EQ(hk.labels, (std::vector<std::string>{"⌃⌥⌘P", "⌃⌥⌘I", "⌃⌥I"}));
    EXPECT_EQ(platform::Log::captured(),
              (std::vector<std::string>{"Murmelo: Improve shortcut ⌃⌥⌘P registered", "Murmelo: Improve shortcut ⌃⌥⌘I registered",
                                        "Murmelo: Improve shortcut ⌃⌥I registered"}));
    const auto regs = HK::Script::registrations();
    ASSERT_EQ(regs.size(), 3u);
    // Registration i carries id i + 1, so ids run 1, 2, 3 under one shared four-char signature,
    // and each key code and modifier set is copied from the chord at the same index.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(regs[i].id.signature, HK::fourCharCode("mqvr"));
        EXPECT_EQ(regs[i].id.id, i + 1);
        EXPECT_EQ(regs[i].keyCode, TypeAssistPrefs::polishChords[i].code);
        EXPECT_EQ(regs[i].modifiers, TypeAssistPrefs::polishChords[i].mods);
    }
    // The single shown label is the first registered one; the joined form separates all but the
    // last with ", " and puts " or " before the last.
    EXPECT_EQ(TypeAssistPrefs::shownPolishLabel(), "⌃⌥⌘P");
    EXPECT_EQ(TypeAssistPrefs::shownPolishLabels(), "⌃⌥⌘P, ⌃⌥⌘I or ⌃⌥I");

    // A press is handled at once, and its action runs later on the main loop.
    EXPECT_EQ(HK::Script::press(34, 6144), HK::Script::Outcome::handled);
    EXPECT_EQ(fired, 0) << "the action never runs inside the handler";
    drain();
    EXPECT_EQ(fired, 1);
}

TEST_F(ImproveKeys, AChordHeldElsewhereIsLeftOutOfTheLabels) {
    // Holding this code and modifier set elsewhere makes the first chord's registration fail, as
    // the REFUSED log line shows, so labels start from the second chord.
    HK::Script::holdElsewhere(35, 6400);
    auto& hk = ImproveHotkey::shared();
    hk.start([this] { ++fired; });
    EXPECT_EQ(hk.labels, (std::vector<std::string>{"⌃⌥⌘I", "⌃⌥I"}));
    EXPECT_EQ(platform::Log::captured().front(), "Murmelo: Improve shortcut ⌃⌥⌘P REFUSED");
    // With the first chord refused, the single label moves to the first chord that did register.
    EXPECT_EQ(TypeAssistPrefs::shownPolishLabel(), "⌃⌥⌘I");
    EXPECT_EQ(TypeAssistPrefs::shownPolishLabels(), "⌃⌥⌘I or ⌃⌥I");
}

TEST_F(ImproveKeys, WithNoChordRegisteredTheLabelsFallBack) {
    // Every chord is held elsewhere, so start() registers nothing.
    for (const auto& c : TypeAssistPrefs::polishChords) HK::Script::holdElsewhere(c.code, c.mods);
    auto& hk = ImproveHotkey::shared();
    hk.start([this] { ++fired; });
    EXPECT_FALSE(hk.registered);
    EXPECT_TRUE(hk.refs.empty());
    // With nothing registered, both shown labels fall back to the full chord list rather than
    // coming out empty.
    EXPECT_EQ(TypeAssistPrefs::shownPolishLabel(), "⌃⌥⌘P");
    EXPECT_EQ(TypeAssistPrefs::shownPolishLabels(), "⌃⌥⌘P, ⌃⌥⌘I or ⌃⌥I");
    // Only one label registered reads as that label alone.
    HK::Script::holdElsewhere(34, 6144, false);
    hk.start([this] { ++fired; });  // nothing registered yet, so this start tries again
    EXPECT_EQ(TypeAssistPrefs::shownPolishLabels(), "⌃⌥I");
}

TEST_F(ImproveKeys, ASecondStartRegistersNothingNewAndPressesRunTheNewAction) {
    auto& hk = ImproveHotkey::shared();
    hk.start([this] { ++fired; });
    int second = 0;
    // registered is already true, so this start only replaces the action; the registration and
    // handler counts below stay as they were.
    hk.start([&] { ++second; });
    EXPECT_EQ(HK::Script::registrations().size(), 3u);
    EXPECT_EQ(HK::Script::handlerCount(), 1u) << "one handler for the life of the process";
    // This code and modifier set is the ⌃⌥⌘P chord, as the refused-chord test traces, so only the
    // second action runs.
    HK::Script::press(35, 6400);
    drain();
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(ImproveKeys, AHotKeyOfAnotherSignatureReachesItsOwnHandler) {
    ImproveHotkey::shared().start([this] { ++fired; });
    int other = 0;
    HK::installApplicationHandler(HK::kEventClassKeyboard, HK::kEventHotKeyPressed, [&](const HK::HotKeyEvent& e) {
        // Events of any other signature, or with no readable id, are passed on so the next handler
        // in the chain can take them.
        if (!e.id || e.id->signature != HK::fourCharCode("MUTA")) return HK::eventNotHandledErr;
        ++other;
        return HK::noErr;
    });
    HK::HotKeyRef ref = 0;
    // Id 1 is also the improve signature's first id; only the signature tells the two apart, and
    // ImproveHotkey lets this press through to the other handler.
    ASSERT_EQ(HK::registerHotKey(36, HK::cmdKey, {HK::fourCharCode("MUTA"), 1}, 0, &ref), HK::noErr);
    EXPECT_EQ(HK::Script::press(36, HK::cmdKey), HK::Script::Outcome::handled);
    drain();
    EXPECT_EQ(other, 1);
    EXPECT_EQ(fired, 0);
    // An event whose id cannot be read is passed on untouched.
    EXPECT_EQ(ImproveHotkey::shared().handle(HK::HotKeyEvent{}), HK::eventNotHandledErr);
    drain();
    EXPECT_EQ(fired, 0);
}

TEST_F(ImproveKeys, TheServiceStartsImprovingWithThePastedTextAndWritesNothingBack) {
    std::vector<std::pair<std::string, std::optional<std::string>>> asked;
    // Records which trigger asked and the pasted text, if any, in place of starting a real
    // improve.
    ImproveService::improveNow = [&](const std::string& via, const std::optional<std::string>& pasted) {
        asked.emplace_back(via, pasted);
    };
    platform::Services::setServicesProvider(ImproveService::shared().provider());
    // The string invoke returns is the service's error slot; an empty string means no error was
    // reported.
    EXPECT_EQ(platform::Services::invoke("Improve with Murmelo", "teh draft"), "") << "the error slot stays empty";
    const auto pb = platform::Services::lastPasteboard();
    // The change count taken now is compared after the drain to show the service writes nothing
    // back.
    const auto changes = pb->changeCount();
    EXPECT_TRUE(asked.empty()) << "improving starts later, on the main loop";
    drain();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "menu");
    EXPECT_EQ(asked[0].second, "teh draft");
    EXPECT_EQ(pb->changeCount(), changes) << "nothing is written back to the calling app";
    EXPECT_EQ(pb->string(), "teh draft");
    // With no text on the pasteboard it still starts.
    platform::Services::invoke("Improve with Murmelo", std::nullopt);
    drain();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].second, std::nullopt);
}

}  // namespace
