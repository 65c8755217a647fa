// Typing assistance in the launched app: the launch starts the controller, so with proofreading on,
// the AI-plans link up and Messages in front, the tick timer runs; a note of learning from edits
// reaches the card beside the field.
#include "tests/launch/LaunchFixture.h"

#include "delivery/TypeAssistPrefs.h"
#include "dictionary/EditWatch.h"
#include "platform/AXTree.h"
#include "platform/FocusedField.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"
#include "speech/DirUvoreVovi.h"
#include "typing/TypeAssist.h"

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

}  // namespace
}  // namespace murmelo::test
