// The Services-menu stand-in (declared services, the provider, the counted refresh, a pick that calls
// the handler with a named pasteboard) and a field's own Command-Z over its undo history.
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FieldEffects.h"
#include "platform/FocusedField.h"
#include "platform/Pasteboard.h"
#include "platform/RunningApps.h"
#include "platform/Services.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Resets the virtual clock and the scripted subsystems before each test, so fields, apps, posted
// events and services from one case don't carry into the next.
class ServicesAndUndo : public testing::Test {
protected:
    void SetUp() override {
        Clock::useVirtual();
        AX::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
        FieldEffects::reset();
        Services::reset();
    }
    void TearDown() override {
        Services::reset();
        AX::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
    }
    // Returns the field's current text, or a marker when none can be read, so a missing value
    // fails the comparison visibly.
    static std::u16string text(const AX::Element& e) { return AX::Script::textNow(e).value_or(u"<none>"); }
    // Posts a key-down and then a key-up of key code 6 with the command flag to one process; the
    // test expects one "cmd-z" log entry per call.
    static void commandZ(pid_t pid) {
        auto src = Events::createEventSource(Events::SourceState::hidSystem);
        for (bool down : {true, false}) {
            auto e = Events::createKeyboardEvent(*src, 6, down);
            e->flags = EventFlag::command;
            Events::postToPid(pid, *e);
        }
    }
};

TEST_F(ServicesAndUndo, APickCallsTheProvidersHandlerWithTheSelectedTextOnANamedPasteboard) {
    ASSERT_EQ(Services::declared().size(), 1u);
    EXPECT_EQ(Services::declared()[0].menuItem, "Improve with Murmelo");
    EXPECT_EQ(Services::declared()[0].message, "improveText");
    // Before any provider is set, a declared service reports "no provider".
    EXPECT_EQ(Services::invoke("Improve with Murmelo", "hi"), "no provider");

    std::vector<std::optional<std::string>> got;
    auto provider = std::make_shared<Services::Provider>();
    // The handler's selector begins with the declared message improveText; the handler records the
    // string each pick puts on the pasteboard.
    provider->handlers.emplace_back("improveText:userData:error:",
                                    [&](Pasteboard& pb, const std::optional<std::string>&, std::optional<std::string>*) {
                                        got.push_back(pb.string());
                                    });
    Services::setServicesProvider(provider);
    Services::updateDynamicServices();
    // One refresh call gives a count of 1.
    EXPECT_EQ(Services::updateCount(), 1);
    EXPECT_EQ(Services::invoke("Improve with Murmelo", "teh draft"), "");
    // A nullopt selection still reaches the handler, which then reads no string from the
    // pasteboard.
    EXPECT_EQ(Services::invoke("Improve with Murmelo", std::nullopt), "");
    // An undeclared item yields "no service" without calling the handler, so got holds only the
    // two calls above.
    EXPECT_EQ(Services::invoke("Summarize", "x"), "no service");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "teh draft");
    EXPECT_EQ(got[1], std::nullopt);
    ASSERT_TRUE(Services::lastPasteboard());
    // The pick uses a pasteboard whose name differs from the general one.
    EXPECT_NE(Services::lastPasteboard()->name(), Pasteboard::general()->name());

    // A handler that fills the error slot: the system reports it.
    provider->handlers[0].second = [](Pasteboard&, const std::optional<std::string>&, std::optional<std::string>* error) {
        *error = "refused";
    };
    // The error text the handler writes becomes the result of invoke.
    EXPECT_EQ(Services::invoke("Improve with Murmelo", "x"), "refused");
    // A service declared without plain text is never sent text.
    Services::setDeclared({{"Improve with Murmelo", "improveText", {"public.rtf"}}});
    // With only an RTF type declared, invoke refuses with "not sent".
    EXPECT_EQ(Services::invoke("Improve with Murmelo", "x"), "not sent");
}

TEST_F(ServicesAndUndo, CommandZTakesBackTheLastChangeWhoeverMadeIt) {
    const pid_t app = RunningApps::launch({.bundleIdentifier = "com.x.notes", .localizedName = "Notes"});
    const auto field = AX::Script::focusField(app, "Hello");
    AX::Script::setValue(field, "Hello there");  // the person types
    AX::Script::setSelection(field, {6, 5});
    // The range {6, 5} covers "there", so writing "friend" over it gives "Hello friend"; 0 is the
    // expected success result.
    ASSERT_EQ(AX::setSelectedText(field, u"friend", 1), 0);  // a write over the selection
    EXPECT_EQ(text(field), u"Hello friend");
    EXPECT_EQ(AX::Script::undoDepth(field), 2u);  // a selection move alone pushes nothing

    commandZ(app);
    EXPECT_EQ(text(field), u"Hello there");
    EXPECT_EQ(AX::Script::selectionNow(field), (AX::Range{6, 5})) << "the selection comes back too";
    commandZ(app);
    EXPECT_EQ(text(field), u"Hello");
    commandZ(app);  // nothing left: nothing changes
    EXPECT_EQ(text(field), u"Hello");
    const auto log = EventsScript::postedLog();
    // Each commandZ call is logged once, the third one included even though it undid nothing.
    EXPECT_EQ(std::count(log.begin(), log.end(), "cmd-z"), 3);

    // Typed keys push too, and Command-Z takes the last one back.
    const pid_t other = RunningApps::launch({.bundleIdentifier = "com.x.pad", .localizedName = "Pad"});
    const auto pad = AX::Script::focusField(other, "ab");
    auto src = Events::createEventSource(Events::SourceState::hidSystem);
    // Key code 8 carries the string "c", which lands at the end of "ab" and pushes its own undo
    // entry.
    auto key = Events::createKeyboardEvent(*src, 8, true);
    Events::keyboardSetUnicodeString(*key, u"c");
    Events::postToPid(other, *key);
    EXPECT_EQ(text(pad), u"abc");
    commandZ(other);
    EXPECT_EQ(text(pad), u"ab");
    EXPECT_EQ(text(field), u"Hello") << "another app's field is untouched";
}

}  // namespace
