// Typing assistance in the launched app: the launch starts the controller, so with proofreading on,
// the AI-plans link up and Messages in front, the tick timer runs; a note of learning from edits
// reaches the card beside the field.
#include "tests/app/launch/LaunchFixture.h"

#include "delivery/TypeAssistPrefs.h"
#include "dictionary/EditWatch.h"
#include "platform/AXTree.h"
#include "platform/FocusedField.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"
#include "speech/DirUvoreVovi.h"
#include "delivery/TypeAssistLog.h"
#include "platform/Files.h"
#include "platform/HotKeys.h"
#include "platform/Services.h"
#include "session/TakeHooks.h"
#include "typing/ImproveHotkey.h"
#include "typing/MurmeloOrb.h"
#include "typing/TypeAssist.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace murmelo::test {
namespace {

namespace AX = platform::AX;

TEST_F(Launch, TypingAssistanceWatchesTheAppInFrontAndShowsEditNotes) {
    grantAll();
    AX::Script::reset();
    platform::RunningApps::reset();
    platform::Workspace::Script::reset();
    platform::Defaults::standard().set(TypeAssistPrefs::autoKey, platform::DefaultsValue::boolean(true));
    const pid_t messages = platform::RunningApps::launch({.bundleIdentifier = "com.apple.MobileSMS", .localizedName = "Messages"});
    const auto field = AX::Script::focusField(messages, "Hi");
    AX::Script::setAttribute(field, "AXRole", AX::AttributeValue::ofText("AXTextArea"));
    platform::Workspace::Script::setFront(messages);
    // The launch puts its own link state behind the link; the scripted one answers "connected" after it.
    launch();
    DirUvoreVovi::setBackend(DirUvoreVovi::Backend{[] { return true; }, [] {}});
    platform::RunLoop::main().drainPosted();  // the link's change notice reaches the controller
    ASSERT_TRUE(LaunchNeighbours::typeAssistStart);
    EXPECT_TRUE(TypeAssist::shared().watching()) << "the launch started the controller";

    ASSERT_TRUE(EditWatch::showNote);
    EditWatch::showNote("Learned: Zanele");
    ASSERT_TRUE(TypeAssist::shared().card.content());
    EXPECT_EQ(*TypeAssist::shared().card.content(), TypeAssistCard::Content::note("Learned: Zanele"));

    // Off again: the timer stops and the card goes.
    TypeAssistPrefs::setAuto(false);
    platform::RunLoop::main().drainPosted();
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(TypeAssist::shared().watching());
    EXPECT_FALSE(TypeAssist::shared().card.isShown);
    DirUvoreVovi::setBackend(std::nullopt);
    endApp();
}

// The launch sets the four ways into improving on demand: the Services provider (with a refresh), the
// chords, the dictation's hook and the orb's improve and recall callbacks. Each reaches the controller,
// which logs the trigger it was asked by.
TEST_F(Launch, TheImproveEntryPointsReachImprovingOnDemand) {
    grantAll();
    AX::Script::reset();
    platform::RunningApps::reset();
    platform::Workspace::Script::reset();
    freshHotKeys();
    platform::Services::reset();
    ImproveHotkey::shared() = ImproveHotkey{};
    const pid_t notes = platform::RunningApps::launch({.bundleIdentifier = "com.x.notes", .localizedName = "Notes"});
    const auto field = AX::Script::focusField(notes, "we has shipped it");
    AX::Script::setAttribute(field, "AXRole", AX::AttributeValue::ofText("AXTextArea"));
    platform::Workspace::Script::setFront(notes);
    launch();
    auto asked = [] {
        TypeAssistLog::waitForQueue();
        std::vector<std::string> out;
        std::istringstream in(platform::Files::read(TypeAssistLog::url()).value_or(""));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) {
                const auto j = nlohmann::json::parse(line);
                if (j.value("kind", "") == "demand") out.push_back(j.value("code", ""));
            }
        return out;
    };

    ASSERT_TRUE(platform::Services::servicesProvider()) << "the Services provider is installed";
    EXPECT_GE(platform::Services::updateCount(), 1) << "and the services refreshed";
    EXPECT_EQ(platform::Services::invoke("Improve with Murmelo", "we has shipped it"), "");
    platform::RunLoop::main().drainPosted();
    ASSERT_FALSE(asked().empty());
    EXPECT_EQ(asked().back(), "asked-menu");

    EXPECT_EQ(ImproveHotkey::shared().labels.size(), 3u) << "the chords are registered";
    EXPECT_EQ(platform::HotKeys::Script::press(35, 6400), platform::HotKeys::Script::Outcome::handled);
    platform::RunLoop::main().drainPosted();
    ASSERT_TRUE(TypeAssist::shared().card.content());
    EXPECT_EQ(TypeAssist::shared().card.content()->text, "Select the text you want improved, then press ⌃⌥⌘P.");

    TakeHooks::improveNow("double-tap", std::nullopt);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(asked().back(), "asked-double-tap") << "the dictation's hook reaches the controller";

    ASSERT_TRUE(MurmeloOrb::shared().improveSelection);
    ASSERT_TRUE(MurmeloOrb::shared().recall);
    AX::Script::setSelection(field, {0, 2});
    MurmeloOrb::shared().click();
    EXPECT_EQ(asked().back(), "asked-button") << "an orb click with a selection improves it";
    platform::Task::settleForExit();
    platform::RunLoop::main().drainPosted();
    endApp();
}

}  // namespace
}  // namespace murmelo::test
