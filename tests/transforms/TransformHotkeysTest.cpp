// The Option-digit keys on the hot-key stand-in and the virtual clock: the key-code table, Tavelin's
// owned digits, the reload rules, the handler's answers, the 15 s watch of Tavelin's file, and the
// self-test's line.
#include "transforms/TransformHotkeys.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/HotKeys.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace murmelo;
namespace HK = platform::HotKeys;
namespace Files = platform::Files;

namespace {

// With runnable false the text field that otherwise reads "Do it." stays empty; the first reload
// test shows such a transform gets no key.
Transform keyed(const std::string& id, const std::string& key, bool runnable = true) {
    return {id, id, "", key, Transform::Kind::prompt, {}, runnable ? "Do it." : "", "", "", false};
}

class TransformHotkeysTest : public testing::Test {
protected:
    // The virtual clock keeps the 15 s watch from ticking until a test advances it, and the reset
    // and removal keep registrations and Tavelin's file from an earlier case out.
    void SetUp() override {
        platform::Clock::useVirtual();
        HK::Script::reset();
        Files::remove(TransformHotkeys::tavelinBindingsURL());
    }
    void TearDown() override {
        Files::remove(TransformHotkeys::tavelinBindingsURL());
        HK::Script::reset();
    }
    static void tavelin(const std::string& json) {
        const std::string path = TransformHotkeys::tavelinBindingsURL();
        Files::makeDirs(platform::Paths::parent(path));
        // ASSERT inside a void helper only returns from the helper; the calling test carries on
        // after the failure is recorded.
        ASSERT_TRUE(Files::atomicWrite(path, json));
    }
    // Also checks that every registration uses the Option modifier and the transforms' signature.
    static std::vector<std::pair<uint32_t, uint32_t>> registered() {  // (key code, id)
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& r : HK::Script::registrations()) {
            EXPECT_EQ(r.modifiers, HK::optionKey);
            EXPECT_EQ(r.id.signature, TransformHotkeys::signature);
            out.push_back({r.keyCode, r.id.id});
        }
        return out;
    }
};

}  // namespace

TEST(TransformHotkeyCodes, DigitsAndOwnedDigits) {
    // Only single digits 1 to 9 resolve; the codes are not in digit order (5 and 6, 8 and 9),
    // while 0, empty text, two digits and letters resolve to nothing.
    const std::pair<const char*, std::optional<uint16_t>> codes[] = {
        {"1", 18}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25},
        {"0", std::nullopt}, {"", std::nullopt}, {"11", std::nullopt}, {"A", std::nullopt}};
    for (const auto& [key, code] : codes) EXPECT_EQ(TransformHotkeys::keyCode(key), code) << key;
    struct Case {
        const char* json;
        std::set<std::string> owned;
    };
    // Option may be spelled alt, option or opt in any case, empty segments are ignored, and
    // entries whose chord is not a string or is absent are skipped; but one non-object entry,
    // combinations that are not an array, a top-level array or unparsable text give an empty set.
    const Case cases[] = {
        {R"({"combinations":[{"chord":"alt+1"},{"chord":"OPTION+2"},{"chord":"opt+3"}]})", {"1", "2", "3"}},
        {R"({"combinations":[{"chord":"alt+shift+4"},{"chord":"cmd+5"},{"chord":"alt+0"},{"chord":"alt+x"}]})", {}},
        {R"({"combinations":[{"chord":"+alt++6+"},{"chord":7},{"nochord":"alt+8"}]})", {"6"}},
        {R"({"combinations":[{"chord":"alt+1"},"alt+2"]})", {}},
        {R"({"combinations":{"chord":"alt+1"}})", {}},
        {R"([{"chord":"alt+1"}])", {}},
        {"garbage", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(TransformHotkeys::ownedDigits(c.json), c.owned) << c.json;
}

TEST_F(TransformHotkeysTest, FirstRunnableTransformWinsAndIdsAreNeverReused) {
    tavelin(R"({"combinations":[{"chord":"alt+1"}]})");
    HK::Script::holdElsewhere(19, HK::optionKey);  // Option-2 belongs to another app
    TransformHotkeys keys;
    const std::vector<Transform> list = {keyed("a", "3"), keyed("b", "3"), keyed("c", "4", false), keyed("d", "4"),
                                         keyed("e", "0"), keyed("f", "1"), keyed("g", "2"), keyed("h", "2"),
                                         keyed("i", "")};
    keys.reload(list);
    // Traced: a takes 3 (code 20) as id 1, b repeats 3, c is not runnable, d takes 4 (code 21) as
    // id 2, e's 0 has no code, f's 1 is Tavelin's, g and h's 2 is held by another app, and i has
    // no key.
    EXPECT_EQ(registered(), (std::vector<std::pair<uint32_t, uint32_t>>{{20, 1}, {21, 2}}));
    EXPECT_EQ(keys.byIndex().at(1).id, "a");
    EXPECT_EQ(keys.byIndex().at(2).id, "d");
    EXPECT_EQ(keys.lastTavelinOwned(), std::set<std::string>{"1"});
    keys.reload(list);
    // A reload registers afresh with ids 3 and 4, and byIndex keeps only the current two.
    EXPECT_EQ(registered(), (std::vector<std::pair<uint32_t, uint32_t>>{{20, 3}, {21, 4}}));
    EXPECT_EQ(keys.byIndex().size(), 2u);
    keys.unregisterAll();
    EXPECT_TRUE(HK::Script::registrations().empty());
    // unregisterAll leaves the id counter where it was.
    EXPECT_EQ(keys.nextIndex(), 5u);
}

TEST_F(TransformHotkeysTest, ThePressedKeyFiresItsTransformLaterOnTheMainLoop) {
    TransformHotkeys keys;
    std::vector<std::string> fired;
    keys.onFire = [&](const Transform& t) { fired.push_back(t.id); };
    keys.reload({keyed("a", "3")});
    EXPECT_EQ(HK::Script::press(20, HK::optionKey), HK::Script::Outcome::handled);
    // The press is answered as handled at once, while onFire waits for the main loop.
    EXPECT_TRUE(fired.empty()) << "queued, not called inside the handler";
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(fired, std::vector<std::string>{"a"});
    // A foreign signature, an unknown id or an event without an id is passed on and fires nothing.
    EXPECT_EQ(keys.handle({HK::kEventClassKeyboard, HK::kEventHotKeyPressed, HK::HotKeyID{HK::fourCharCode("mesc"), 1}}),
              HK::eventNotHandledErr);
    EXPECT_EQ(keys.handle({HK::kEventClassKeyboard, HK::kEventHotKeyPressed, HK::HotKeyID{TransformHotkeys::signature, 99}}),
              HK::eventNotHandledErr);
    EXPECT_EQ(keys.handle({HK::kEventClassKeyboard, HK::kEventHotKeyPressed, std::nullopt}), HK::eventNotHandledErr);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TransformHotkeysTest, TavelinsFileIsFollowedEveryFifteenSeconds) {
    TransformHotkeys keys;
    keys.reload({keyed("a", "3"), keyed("d", "4")});
    ASSERT_EQ(registered().size(), 2u);
    tavelin(R"({"combinations":[{"chord":"alt+3"}]})");
    platform::Clock::advance(14.9);
    EXPECT_EQ(registered().size(), 2u) << "not before the tick";
    platform::Clock::advance(0.2);
    // The tick after 15 s sees Tavelin now owning 3, so only d's key stays, registered again with
    // id 3.
    EXPECT_EQ(registered(), (std::vector<std::pair<uint32_t, uint32_t>>{{21, 3}}));
    platform::Clock::advance(15);
    // nextIndex still 4 means the third tick registered nothing.
    EXPECT_EQ(keys.nextIndex(), 4u) << "an unchanged file reloads nothing";
    Files::remove(TransformHotkeys::tavelinBindingsURL());
    platform::Clock::advance(15);
    // Once the file is gone, Tavelin owns no digit and a's key is registered again.
    EXPECT_EQ(registered().size(), 2u) << "the file went: the key comes back";
}

TEST_F(TransformHotkeysTest, StopEndsTheKeysTheHandlerAndTheWatch) {
    TransformHotkeys keys;
    int fired = 0;
    keys.onFire = [&](const Transform&) { ++fired; };
    const size_t timersBefore = platform::RunLoop::main().scheduledTimerCount();
    keys.reload({keyed("a", "3")});
    // A reload schedules exactly one timer, the watch of Tavelin's file.
    EXPECT_EQ(platform::RunLoop::main().scheduledTimerCount(), timersBefore + 1);
    keys.stop();
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(HK::Script::handlerCount(), 0u);
    EXPECT_EQ(platform::RunLoop::main().scheduledTimerCount(), timersBefore);
    // After stop no handler is left, so the press goes to the front app and nothing is posted.
    EXPECT_EQ(HK::Script::press(20, HK::optionKey), HK::Script::Outcome::frontApp);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(fired, 0);
}

TEST(TransformHotkeySelftest, PrintsItsPassLine) {
    testing::internal::CaptureStdout();
    const bool ok = TransformHotkeys::selftest();
    // The selftest's whole output must match this line exactly, newline included.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS transformhotkeys: 9 digits resolve to distinct codes, the out-of-order pair is pinned, 2 decoys "
              "caught, Tavelin's Option keys reserved\n");
    EXPECT_TRUE(ok);
}
