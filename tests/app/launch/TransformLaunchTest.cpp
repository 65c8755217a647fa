// A transform run end to end in the launched app: text selected in an app in front, Option-3 pressed
// with a transform on "3" and the person's own provider on 127.0.0.1; the selection is replaced, the
// display says so and the usage event is counted. It also shows the key-down selection reader set.
#include "tests/app/launch/LaunchFixture.h"

#include "platform/AXTree.h"
#include "platform/FocusedField.h"
#include "platform/HotKeys.h"
#include "platform/HttpConfig.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"
#include "polish/Polish.h"
#include "session/SessionHooks.h"
#include "session/TakeHooks.h"
#include "tests/support/LoopbackServer.h"
#include "transforms/TransformHotkeys.h"
#include "transforms/TransformStore.h"

#include <nlohmann/json.hpp>

#include <unicode/unistr.h>

namespace murmelo::test {
namespace {

namespace AX = platform::AX;

std::string utf8(const std::optional<std::u16string>& units) {
    // A field that no longer answers shows as "<gone>" instead of an empty string, so assertion
    // messages can tell the two apart.
    if (!units) return "<gone>";
    std::string out;
    icu::UnicodeString(units->data(), static_cast<int32_t>(units->size())).toUTF8String(out);
    return out;
}

TEST_F(Launch, OptionThreeRewritesTheSelectionInTheAppInFront) {
    LoopbackServer provider;
    // The scripted provider answers every request to this path with the same content block, whose
    // text replaces the selection.
    provider.on("/v1/messages", LoopbackServer::Answer::ok(
                                    nlohmann::json{{"content", {{{"type", "text"}, {"text", "- Ship on Thursday"}}}}}.dump()));
    platform::HttpConfig::reset();
    ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::anthropic, provider.url()));
    ASSERT_TRUE(Polish::save({"anthropic", "sk-test-key", "model-x"}));
    auto transforms = Transform::builtIns();
    // Only the bullets transform is given key "3"; the other built-ins are saved unchanged.
    for (auto& t : transforms)
        if (t.id == "bullets") t.shortcutKey = "3";
    TransformStore::save(transforms);

    grantAll();
    AX::Script::reset();
    platform::RunningApps::reset();
    freshHotKeys();
    const pid_t notes = platform::RunningApps::launch({.bundleIdentifier = "com.x.notes", .localizedName = "Notes"});
    const auto field = AX::Script::focusField(notes, "Note: we should um ship it on thursday I think. Bye");
    AX::Script::setSelection(field, {6, 40});

    launch();
    EXPECT_EQ(TakeHooks::selectionSpot()->text, "we should um ship it on thursday I think") << "the key-down reader";
    std::vector<std::string> shown;
    const auto showing = SessionHooks::hudUpdate;
    // Wraps the launch's display hook so every line is recorded and still reaches the display.
    SessionHooks::hudUpdate = [&shown, showing](const std::string& line) {
        shown.push_back(line);
        if (showing) showing(line);
    };
    // Usage counts persist across tests, so the check below is against this baseline plus one.
    const auto before = statCount("transform.applied");

    EXPECT_EQ(platform::HotKeys::Script::press(*TransformHotkeys::keyCode("3"), platform::HotKeys::optionKey),
              platform::HotKeys::Script::Outcome::handled);
    ASSERT_TRUE(turnUntil([&] { return !shown.empty() && shown.back() == "Bullets applied"; }))
        << (shown.empty() ? "nothing shown" : shown.back());
    EXPECT_EQ(shown.front(), "Bullets\u2026");
    // Only the selected range is replaced; "Note: " and ". Bye" stay as they were.
    EXPECT_EQ(utf8(AX::Script::textNow(field)), "Note: - Ship on Thursday. Bye");
    ASSERT_EQ(provider.requests().size(), 1u);
    // The selection reaches the provider unchanged, filler word included, as the first message's
    // content.
    EXPECT_EQ(nlohmann::json::parse(provider.requests()[0].body)["messages"][0]["content"],
              "we should um ship it on thursday I think");
    EXPECT_TRUE(turnUntil([&] { return statCount("transform.applied") == before + 1; }));
    // Restores the hook and the HTTP and polish settings that were changed, and releases the
    // server.
    SessionHooks::hudUpdate = showing;
    provider.release();
    platform::HttpConfig::reset();
    Polish::clearConfig();
}

}  // namespace
}  // namespace murmelo::test
