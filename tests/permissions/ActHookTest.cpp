// The act hook of test Macs: requests beside the permission record proved by acting on a modelled
// fixture app, answered in a receipt; the gate, untrusted files and the input act's 8 s listen on the
// virtual clock; the extension act over real processes.
#include "tests/permissions/PermissionsFixture.h"

#include "core/IsoJson.h"
#include "permissions/QMActHook.h"
#include "permissions/QMForcedWindowSwitch.h"
#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/ProcessTable.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/WindowList.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

// Tests that drive QMActHook through its request file. Most tests place a JSON request with an
// atomic write, then call poll or let the started timer fire on the main run loop, then read the
// receipt and compare each id's answer with an object built by Hook::result. The fixture models a
// virtual Mac with all three privacy grants, a launched fixture app whose text field is focused in
// the background, and a virtual clock starting at T. The scripted AX, window list, event and
// privacy layers let each test change one condition and see which refusal or error the act
// reports. The extension subclass builds a scratch bundle, spawns a real executable from it, and
// kills and reaps every child in TearDown.
extern char** environ;

namespace murmelo::test {
namespace {

namespace Hook = QMActHook;
namespace Switch = QMForcedWindowSwitch;
using nlohmann::json;
// The virtual clock starts here, in seconds. Request expiry is set relative to it, and the
// receipt's "at" is formatted from it.
constexpr double T = 1'800'000'000.0;
// Requests name this fixture. The gate gives no receipt to an id outside its set, or to an id in
// the set that is not running.
const char* const kFixture = "com.norvane.permission-fixture";

class ActHook : public PermissionsTest {
protected:
    // The Switch and Hook state is reset before anything is configured, so no earlier test's timer
    // or marker carries over.
    void SetUp() override {
        PermissionsTest::SetUp();
        // With this hardware model, startIfTestMac starts its timer. The timer test shows that a
        // Mac17,10 model gets none.
        platform::System::setHardwareModel("VirtualMac2,1");
        Switch::resetForTests();
        Hook::resetForTests();
        QMPermissionWizard::setConfigured(QMWizardProduct("Murmelo", "murmelo"), {});
        // With a plain app path as the only argument, the process is not a CLI question, which
        // would also stop the timer.
        platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"/Applications/Murmelo.app/Contents/MacOS/Murmelo"});
        platform::Bundle::setBundlePath("/Applications/Murmelo.app");
        // A virtual clock makes expiry checks exact and lets the 8 s listen run without real
        // waiting.
        platform::Clock::useVirtual(T);
        platform::Privacy::Script::reset();
        platform::RunningApps::reset();
        platform::WindowList::Script::reset();
        platform::EventsScript::reset();
        platform::AX::Script::reset();
        // All grants are on, so each act reaches the fixture unless a test denies one permission
        // on purpose.
        for (const char* s : {platform::Privacy::accessibility, platform::Privacy::screenCapture,
                              platform::Privacy::inputMonitoring})
            platform::Privacy::Script::set(s, platform::Privacy::State::granted);
        platform::RunningApps::Launch how;
        how.bundleIdentifier = kFixture;
        fixture = platform::RunningApps::launch(how);
        // The accessibility act reads this background-focused text field. Its placeholder
        // "secret-42" is the value the act reports as "read".
        field = platform::AX::Script::makeElement(fixture, "AXTextField");
        platform::AX::Script::setAttribute(field, "AXPlaceholderValue", platform::AX::AttributeValue::ofText("secret-42"));
        platform::AX::Script::focusInBackground(field);
        // The forced-window marker file lives in this directory; AForcedWindowDIsRefusedByTheGate
        // writes it.
        std::filesystem::create_directories(Switch::dir());
    }
    // Teardown puts the real clock back so that later suites do not run on virtual time.
    void TearDown() override {
        Hook::resetForTests();
        Switch::resetForTests();
        platform::AX::Script::reset();
        platform::RunningApps::reset();
        platform::WindowList::Script::reset();
        platform::EventsScript::reset();
        platform::Privacy::Script::reset();
        platform::Clock::useReal();
        PermissionsTest::TearDown();
    }
    // A request that passes the gate: a non-empty nonce, a fixture that is running, and an expiry
    // 60 s past T, well inside the 600 s horizon.
    static json request(std::vector<std::string> ids) {
        return {{"nonce", "n-1"}, {"marker", "MK-7"}, {"fixture", kFixture}, {"expires", T + 60}, {"ids", ids}};
    }
    static void place(const json& r) { place(r.dump()); }
    // An atomic write means poll never sees a half-written request.
    static void place(const std::string& text) { ASSERT_TRUE(platform::Files::atomicWrite(Hook::requestURL(), text)); }
    // This uses symlink_status, so a symlink or a directory at the request path counts as still
    // there, whatever it points to.
    static bool requestThere() { return std::filesystem::symlink_status(Hook::requestURL()).type() != std::filesystem::file_type::not_found; }
    static std::optional<std::string> raw() { return platform::Files::read(Hook::receiptURL()); }
    static std::optional<json> receipt() {
        const auto text = raw();
        if (!text) return std::nullopt;
        return IsoJson::decode(*text);
    }
    static json answer(const json& r, const std::string& id) { return r.at("results").at(id); }
    // "by" names who refused, either "macos" or "gate". Building the answer through Hook::result
    // lets tests compare whole answer objects.
    static json expected(const std::string& result, const std::string& why, std::optional<std::string> by = {}) {
        return Hook::result(result, why, by);
    }
    // This gives the acts a RunningApplication to be called with directly, bypassing the gate and
    // poll.
    platform::RunningApplication app() const {
        platform::RunningApplication a;
        a.pid = fixture;
        a.bundleIdentifier = kFixture;
        return a;
    }
    pid_t fixture = 0;
    platform::AX::Element field;
};

TEST_F(ActHook, AccessibilityReadsTheFieldAndAnUnknownIdIsNotMeasured) {
    place(request({"accessibility", "microphone"}));
    // One poll reads the request, deletes it, acts on each id and writes the receipt.
    Hook::poll();
    EXPECT_FALSE(requestThere());
    const auto r = receipt();
    ASSERT_TRUE(r);
    json acted = expected("acted", "read the fixture's field through Accessibility");
    acted["read"] = "secret-42";
    EXPECT_EQ(answer(*r, "accessibility"), acted);
    // An id with no act still gets an answer, marked not-measured, rather than being dropped.
    EXPECT_EQ(answer(*r, "microphone"), expected("not-measured", "no action defined for microphone"));
    EXPECT_EQ(r->at("results").size(), 2u);
    EXPECT_EQ(r->at("at"), IsoJson::formatDate(T));
    // The raw text: keys sorted, compact, the nonce and marker echoed, this process named.
    const std::string text = *raw();
    const std::string pid = std::to_string(::getpid());
    // rfind with position 0 is a starts-with check on the receipt text, fixing the key order up to
    // the first result.
    EXPECT_EQ(text.rfind("{\"at\":\"" + IsoJson::formatDate(T) + "\",\"marker\":\"MK-7\",\"nonce\":\"n-1\",\"pid\":" + pid +
                             ",\"results\":{\"accessibility\":{\"read\":\"secret-42\",\"result\":\"acted\"",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

// Order of reading: an empty placeholder falls back to AXDescription, and with neither there the
// act returns an error. Scripted AX refusals then pick between refused and error by their code.
TEST_F(ActHook, TheFieldsTextComesFromThePlaceholderThenTheDescription) {
    platform::AX::Script::setAttribute(field, "AXPlaceholderValue", platform::AX::AttributeValue::ofText(""));
    platform::AX::Script::setAttribute(field, "AXDescription", platform::AX::AttributeValue::ofText("described"));
    EXPECT_EQ(Hook::readFixtureSecret(app(), "accessibility").at("read"), "described");
    platform::AX::Script::setAttribute(field, "AXDescription", std::nullopt);
    EXPECT_EQ(Hook::readFixtureSecret(app(), "accessibility"),
              expected("error", "the fixture's field showed no placeholder to read"));
    platform::AX::Script::refuse(fixture, platform::AX::errAPIDisabled);
    EXPECT_EQ(Hook::readFixtureSecret(app(), "accessibility"),
              expected("refused", "AX reports the API disabled for this process", "macos"));
    platform::AX::Script::refuse(fixture, platform::AX::errFailure);
    EXPECT_EQ(Hook::readFixtureSecret(app(), "accessibility"),
              expected("error", "no focused element (-25200)"));
    // A code of 0 lifts the scripted refusal so the next read reaches the focused element again.
    platform::AX::Script::refuse(fixture, 0);
    platform::AX::Script::clearFocus();
    // A focused element that is not a text field gives an error result.
    platform::AX::Script::focusInBackground(platform::AX::Script::makeElement(fixture, "AXGroup"));
    EXPECT_EQ(Hook::readFixtureSecret(app(), "accessibility").at("result"), "error");
}

TEST_F(ActHook, AnUntrustedProcessIsRefusedByMacOSWithoutTouchingTheFixture) {
    // With Accessibility denied, the trust check must refuse before any AX request. The counter
    // staying at 0 proves this order.
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::denied);
    int requests = 0;
    platform::AX::Script::onRequest([&requests] { ++requests; });
    place(request({"accessibility"}));
    Hook::poll();
    // The callback is cleared before it can outlive the captured local counter.
    platform::AX::Script::onRequest({});
    EXPECT_EQ(answer(*receipt(), "accessibility"), expected("refused", "AXIsProcessTrusted false", "macos"));
    EXPECT_EQ(requests, 0);
}

TEST_F(ActHook, AForcedWindowDIsRefusedByTheGate) {
    // A forced window "d" that lists these ids makes the gate answer each of them as refused by
    // "gate" instead of acting.
    ASSERT_TRUE(platform::Files::atomicWrite(Switch::markerURL(), R"({"window":"d","ids":["accessibility","screen"]})"));
    place(request({"accessibility", "screen"}));
    Hook::poll();
    const auto r = receipt();
    ASSERT_TRUE(r);
    EXPECT_EQ(answer(*r, "accessibility"), expected("refused", "the gate reads accessibility off", "gate"));
    EXPECT_EQ(answer(*r, "screen"), expected("refused", "the gate reads screen off", "gate"));
}

struct GateCase {
    const char* name;
    std::function<void(json&)> change;
    bool answered;
};

// Gate rules, as the cases show: expiry must be a number strictly after now and at most 600 s
// ahead, so T+600 is answered while T+601, T and T-1 are not. The nonce must be a non-empty
// string, and the fixture must be in the set and running. Every request is deleted, answered or
// not.
TEST_F(ActHook, TheGateDeletesRefusedRequestsWithoutAReceipt) {
    const std::vector<GateCase> cases = {
        {"as_given", [](json&) {}, true},
        {"expires_600_ahead", [](json& r) { r["expires"] = T + 600; }, true},
        {"expires_601_ahead", [](json& r) { r["expires"] = T + 601; }, false},
        {"expires_past", [](json& r) { r["expires"] = T - 1; }, false},
        {"expires_now", [](json& r) { r["expires"] = T; }, false},
        {"expires_text", [](json& r) { r["expires"] = std::to_string(T + 60); }, false},
        {"expires_missing", [](json& r) { r.erase("expires"); }, false},
        {"nonce_missing", [](json& r) { r.erase("nonce"); }, false},
        {"nonce_empty", [](json& r) { r["nonce"] = ""; }, false},
        {"nonce_number", [](json& r) { r["nonce"] = 7; }, false},
        {"fixture_outside_set", [](json& r) { r["fixture"] = "com.apple.finder"; }, false},
        {"fixture_not_running", [](json& r) { r["fixture"] = "com.norvane.permission-fixture.other"; }, false},
        {"fixture_missing", [](json& r) { r.erase("fixture"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The receipt is cleared so that has_value reflects this case alone.
        platform::Files::remove(Hook::receiptURL());
        json r = request({"microphone"});
        c.change(r);
        place(r);
        Hook::poll();
        EXPECT_FALSE(requestThere());
        EXPECT_EQ(raw().has_value(), c.answered);
    }
}

TEST_F(ActHook, AFixtureInTheSetThatIsNotRunningGetsNoReceipt) {
    // Resetting the running apps removes the fixture launched in SetUp, so its bundle id is in the
    // set but not running.
    platform::RunningApps::reset();
    place(request({"microphone"}));
    Hook::poll();
    EXPECT_FALSE(requestThere());
    EXPECT_FALSE(raw());
}

// A symlink at the request path and a directory there are each left untouched and unanswered, as
// is a file owned by another user.
TEST_F(ActHook, LinksFoldersAndStrangersFilesAreNeitherReadNorDeleted) {
    const std::string good = platform::Paths::home() + "/good.json";
    ASSERT_TRUE(platform::Files::atomicWrite(good, request({"microphone"}).dump()));
    ASSERT_EQ(::symlink(good.c_str(), Hook::requestURL().c_str()), 0);
    Hook::poll();
    EXPECT_TRUE(requestThere());
    EXPECT_FALSE(raw());
    ::unlink(Hook::requestURL().c_str());
    std::filesystem::create_directory(Hook::requestURL());
    Hook::poll();
    EXPECT_TRUE(std::filesystem::is_directory(Hook::requestURL()));
    EXPECT_FALSE(raw());
    std::filesystem::remove(Hook::requestURL());
    // Only root can hand the file to another uid, so this part runs only as root.
    if (::getuid() == 0) {
        place(request({"microphone"}));
        ASSERT_EQ(::chown(Hook::requestURL().c_str(), 12345, 12345), 0);
        Hook::poll();
        EXPECT_TRUE(requestThere());
        EXPECT_FALSE(raw());
    }
}

TEST_F(ActHook, InvalidJsonStaysAndIsReadAgainAtTheNextPoll) {
    // The timer drives poll here. Two seconds of run loop is enough for it to look at the request
    // at least once.
    Hook::startIfTestMac();
    for (const char* bad : {"{\"nonce\":", "[1,2]", "\"text\"", ""}) {
        place(std::string(bad));
        platform::RunLoop::main().runFor(2.0);
        // Invalid JSON, a non-object and an empty file are left in place with no receipt, to be
        // read again at the next poll.
        EXPECT_TRUE(requestThere()) << bad;
    }
    EXPECT_FALSE(raw());
    place(request({"microphone"}));
    platform::RunLoop::main().runFor(2.0);
    EXPECT_FALSE(requestThere());
    EXPECT_EQ(receipt()->at("nonce"), "n-1");
}

TEST_F(ActHook, IdsOfAnotherTypeGiveAnEmptyResultSet) {
    // When ids is anything but an array of strings, the whole list is dropped, even if some
    // entries are strings. A receipt is still written, with an empty results object.
    for (const json& ids : {json("accessibility"), json::array({"accessibility", 3}), json(nullptr)}) {
        json r = request({});
        r["ids"] = ids;
        place(r);
        Hook::poll();
        ASSERT_TRUE(receipt()) << ids.dump();
        EXPECT_EQ(receipt()->at("results"), json::object()) << ids.dump();
        EXPECT_EQ(receipt()->at("marker"), "MK-7");
    }
    json r = request({"microphone"});
    r.erase("marker");
    place(r);
    Hook::poll();
    // A missing marker is echoed as an empty string.
    EXPECT_EQ(receipt()->at("marker"), "");
}

TEST_F(ActHook, TheScreenActLooksForTheMarkerInTheFixturesTitles) {
    using platform::WindowList::Entry;
    const auto window = [this](std::string title, bool onScreen = true) {
        Entry e;
        e.ownerPID = fixture;
        e.ownerName = "Fixture";
        e.bundleIdentifier = kFixture;
        e.title = std::move(title);
        e.frame = {100, 100, 400, 300};
        e.onScreen = onScreen;
        return platform::WindowList::Script::add(e);
    };
    const platform::RunningApplication app = this->app();
    // The screen act checks in this order: any on-screen window, then whether the marker is in its
    // title. An off-screen window counts as no window.
    EXPECT_EQ(Hook::readTitle(app, "MK-7", "screen"), expected("error", "the fixture has no window on screen"));
    const uint32_t hidden = window("Fixture MK-7", false);
    EXPECT_EQ(Hook::readTitle(app, "MK-7", "screen"), expected("error", "the fixture has no window on screen"));
    platform::WindowList::Script::close(hidden);
    window("Fixture");
    // An on-screen window whose title lacks the marker is read as macOS hiding titles, so the act
    // returns refused by "macos".
    EXPECT_EQ(Hook::readTitle(app, "MK-7", "screen"),
              expected("refused", "the fixture's window title is hidden from this process", "macos"));
    window("Fixture — MK-7 ready");
    EXPECT_EQ(Hook::readTitle(app, "MK-7", "screen"), expected("acted", "the title carries the marker"));
    // A failing window list gives an error rather than a refusal.
    platform::WindowList::Script::failServerList(1);
    EXPECT_EQ(Hook::readTitle(app, "MK-7", "screen"), expected("error", "no window list"));
    platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::denied);
    // With screen capture denied, the preflight refuses before the window list is consulted.
    EXPECT_EQ(Hook::readTitle(app, "MK-7", "screen"),
              expected("refused", "CGPreflightScreenCaptureAccess false", "macos"));
    // Every spelling of the id reaches the act.
    platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::granted);
    place(request({"screen", "screen-recording", "screenRecording", "Screen"}));
    Hook::poll();
    const auto r = receipt();
    for (const char* id : {"screen", "screen-recording", "screenRecording"})
        EXPECT_EQ(answer(*r, id), expected("acted", "the title carries the marker")) << id;
    // Id spellings are matched exactly, so "Screen" falls through to not-measured.
    EXPECT_EQ(answer(*r, "Screen").at("result"), "not-measured");
}

// Keys typed at the given moments (seconds from now, on the clock).
void typeAt(std::vector<std::pair<double, uint16_t>> keys) {
    // Each key is posted on the main run loop at its offset. It fires only while something runs
    // that loop, here the listen inside poll.
    for (const auto& [at, code] : keys)
        platform::RunLoop::main().postAfter(at, [code] { platform::EventsScript::key(platform::EventType::keyDown, code, 0); });
}

struct KeysCase {
    const char* name;
    std::vector<std::pair<double, uint16_t>> typed;
    json expect;
    const char* result;
};

// The expected codes must arrive as a contiguous run, as checked by containsRun, within 8 s. Other
// keys may come before or after the run but not inside it. Codes beyond any key or negative codes
// never match, so those cases end in error.
TEST_F(ActHook, TheInputActListensEightSecondsForTheKeysInOrder) {
    const std::vector<KeysCase> cases = {
        {"in_order_among_others", {{1, 4}, {2, 0}, {3, 11}, {4, 8}, {7.5, 9}}, {0, 11, 8}, "acted"},
        {"another_key_between", {{1, 0}, {2, 11}, {3, 5}, {4, 8}}, {0, 11, 8}, "error"},
        {"out_of_order", {{1, 11}, {2, 0}, {3, 8}}, {0, 11, 8}, "error"},
        {"after_the_listen", {{1, 0}, {2, 11}, {8.5, 8}}, {0, 11, 8}, "error"},
        {"beyond_any_key_code", {{1, 0}}, {int64_t(1) << 40}, "error"},
        {"negative", {{1, 0}}, {-1}, "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json r = request({"input"});
        r["expect_keycodes"] = c.expect;
        // Expiry follows the clock, which advances at least 10 s per case; a fixed T+60 would
        // expire after a few cases.
        r["expires"] = platform::Clock::now() + 60;
        place(r);
        typeAt(c.typed);
        const double start = platform::Clock::monotonic();
        Hook::poll();
        EXPECT_GE(platform::Clock::monotonic() - start, 8.0);
        EXPECT_EQ(answer(*receipt(), "input").at("result"), c.result);
        // After the listen, the seen keys are cleared and the tap is no longer live, so nothing
        // keeps listening.
        EXPECT_TRUE(Hook::keysSeen().empty());
        EXPECT_TRUE(platform::EventsScript::taps().empty() || !platform::EventsScript::taps().back()->live());
        // This drains keys posted after the listen, such as the one at 8.5 s, so they cannot reach
        // the next case.
        platform::RunLoop::main().runFor(2.0);  // keys typed after the listen go nowhere
    }
}

TEST_F(ActHook, TheInputActWithoutCodesAnswersAtOnceAndARefusedTapByMacOS) {
    json r = request({"input-monitoring"});
    // A null list, an empty list, non-integer codes or a string all parse as no codes. The act
    // answers at once, without a tap, and the clock stays still.
    for (const json& codes : {json(nullptr), json::array(), json::array({1.5, 2}), json("0,1")}) {
        r["expect_keycodes"] = codes;
        place(r);
        const double start = platform::Clock::monotonic();
        Hook::poll();
        EXPECT_EQ(platform::Clock::monotonic(), start) << codes.dump();
        EXPECT_EQ(answer(*receipt(), "input-monitoring"), expected("not-measured", "no expected key sequence in the request"));
    }
    EXPECT_TRUE(platform::EventsScript::taps().empty());
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::denied);
    // With Input Monitoring denied, the listen is refused by the preflight before any tap.
    EXPECT_EQ(Hook::listenForKeys({0}, "inputMonitoring"),
              expected("refused", "CGPreflightListenEventAccess false", "macos"));
}

TEST_F(ActHook, ARepeatedIdKeepsItsLastAnswer) {
    // The same id twice runs two listens back to back, from 0 to 8 s and from 8 to 16 s. Keys at 9
    // s and 10 s complete only the second listen. The first listen's error is overwritten, so the
    // receipt holds the last answer.
    json r = request({"input", "input"});
    r["expect_keycodes"] = {0, 1};
    place(r);
    typeAt({{9, 0}, {10, 1}});  // only the second listen hears them
    Hook::poll();
    EXPECT_EQ(answer(*receipt(), "input"), expected("acted", "the expected key sequence arrived"));
}

TEST_F(ActHook, ANewerRequestIsHandledInsideTheListen) {
    // The timer is needed so that the newer request is polled while the outer listen runs the
    // loop.
    Hook::startIfTestMac();
    json outer = request({"input"});
    outer["nonce"] = "outer";
    outer["expect_keycodes"] = {3};
    place(outer);
    std::optional<json> seenInside;
    platform::RunLoop::main().postAfter(1.0, [] {
        json inner = request({"microphone"});
        inner["nonce"] = "inner";
        place(inner);
    });
    // At 5 s, inside the outer listen, the receipt already holds the inner request's answer. After
    // the key at 6 s, the listen ends and the outer receipt replaces it.
    platform::RunLoop::main().postAfter(5.0, [&seenInside] { seenInside = receipt(); });
    typeAt({{6, 3}});
    Hook::poll();
    ASSERT_TRUE(seenInside);
    EXPECT_EQ(seenInside->at("nonce"), "inner");
    EXPECT_FALSE(requestThere());
    EXPECT_EQ(receipt()->at("nonce"), "outer");
    EXPECT_EQ(answer(*receipt(), "input").at("result"), "acted");
}

TEST_F(ActHook, AnUnwritableReceiptIsLostQuietly) {
    // A directory at the receipt path makes the write fail. The request is still deleted, and the
    // directory is left as it was.
    std::filesystem::create_directory(Hook::receiptURL());
    place(request({"microphone"}));
    Hook::poll();
    EXPECT_FALSE(requestThere());
    EXPECT_TRUE(std::filesystem::is_directory(Hook::receiptURL()));
}

TEST_F(ActHook, TheTimerStartsOnceAndOnlyOnAVirtualMacOutsideQuestions) {
    Hook::startIfTestMac();
    ASSERT_TRUE(Hook::timer());
    const auto id = *Hook::timer();
    // A second start keeps the same timer rather than scheduling another.
    Hook::startIfTestMac();
    EXPECT_EQ(Hook::timer(), id);
    EXPECT_TRUE(platform::RunLoop::main().isScheduled(id));

    Hook::resetForTests();
    // With --permission-check, the process is a CLI question, and no timer starts.
    platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"murmelo", "--permission-check"});
    ASSERT_TRUE(QMPermissionWizard::isCLIQuestion());
    Hook::startIfTestMac();
    EXPECT_FALSE(Hook::timer());

    platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"/Applications/Murmelo.app/Contents/MacOS/Murmelo"});
    // Outside a virtual Mac, no timer starts, so a placed request stays and gets no receipt.
    platform::System::setHardwareModel("Mac17,10");
    Switch::resetForTests();
    Hook::startIfTestMac();
    EXPECT_FALSE(Hook::timer());
    place(request({"microphone"}));
    platform::RunLoop::main().runFor(6.0);
    EXPECT_TRUE(requestThere());
    EXPECT_FALSE(raw());
}

TEST(ActHookParse, RequestFieldsOfTheWrongTypeReadAsAbsent) {
    // Anything but a JSON object, or text that does not parse, gives no request at all.
    EXPECT_FALSE(Hook::parseRequest("[]"));
    EXPECT_FALSE(Hook::parseRequest("{"));
    // Fields of the wrong type read as absent: a numeric marker becomes "". Ids keep order and
    // duplicates, integer keycodes keep negatives and 2^40, and unknown keys are ignored.
    const auto r = Hook::parseRequest(
        R"({"nonce":"n","marker":5,"fixture":"f","expires":12.5,"ids":["a","b","a"],"expect_keycodes":[0,-3,1099511627776],"x":1})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->nonce, "n");
    EXPECT_EQ(r->marker, "");
    EXPECT_EQ(r->expires, 12.5);
    EXPECT_EQ(r->ids, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(r->expectKeycodes, (std::vector<int64_t>{0, -3, int64_t(1) << 40}));
    // Any float entry, an integer beyond int64, a string entry or a non-array empties the whole
    // keycode list.
    for (const char* codes : {"[1.5]", "[1, 2.0]", "[18446744073709551615]", "[\"1\"]", "{}"})
        EXPECT_TRUE(Hook::parseRequest(std::string(R"({"expect_keycodes":)") + codes + "}")->expectKeycodes.empty()) << codes;
    // containsRun matches a contiguous run only: 2, 9, 3 does not contain 2, 3.
    EXPECT_TRUE(Hook::containsRun({1, 2, 3, 4}, {2, 3}));
    EXPECT_FALSE(Hook::containsRun({1, 2, 9, 3}, {2, 3}));
}

// ---- the extension act over real processes ----

class ActHookExtension : public ActHook {
protected:
    // The scratch bundle holds one valid extension, whose Info.plist names its executable.
    // Broken.appex has no readable Info.plist, and Notes.txt is not an .appex, so only one hash is
    // expected.
    void SetUp() override {
        ActHook::SetUp();
        bundle = platform::Paths::home() + "/Scratch/Murmelo.app";
        const std::string appex = bundle + "/Contents/PlugIns/MurmeloFinder.appex/Contents";
        std::filesystem::create_directories(appex + "/MacOS");
        ASSERT_TRUE(platform::Files::atomicWrite(
            appex + "/Info.plist",
            platform::PropertyList::serialize({{"CFBundleExecutable", "MurmeloFinder"}, {"CFBundleIdentifier", "x.finder"}}, false)));
        // A copy of sleep made unique to this process (bytes after the program change nothing when it
        // runs), so neither a plain sleep nor another test's copy shares its code hash.
        std::filesystem::copy_file("/bin/sleep", appex + "/MacOS/MurmeloFinder");
        {
            std::ofstream tail(appex + "/MacOS/MurmeloFinder", std::ios::binary | std::ios::app);
            tail << "\nscratch extension of test process " << ::getpid() << ' ' << std::random_device{}() << '\n';
        }
        // Replacing the permissions with owner_all makes the copied executable runnable by this
        // user.
        std::filesystem::permissions(appex + "/MacOS/MurmeloFinder", std::filesystem::perms::owner_all);
        // An extension whose Info.plist does not read is left out; so is anything not an ".appex".
        std::filesystem::create_directories(bundle + "/Contents/PlugIns/Broken.appex/Contents");
        std::filesystem::create_directories(bundle + "/Contents/PlugIns/Notes.txt");
        // Pointing the bundle path at the scratch bundle makes the extension acts search this
        // build's PlugIns.
        platform::Bundle::setBundlePath(bundle);
    }
    // Every spawned child is killed and reaped so no hour-long sleep outlives the test.
    void TearDown() override {
        for (pid_t p : children) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
        ActHook::TearDown();
    }
    pid_t spawn(const std::string& exe) {
        std::string arg = "3600";  // outlives any search, however busy the machine; killed at the end
        char* argv[] = {const_cast<char*>(exe.c_str()), arg.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
        children.push_back(pid);
        // The child runs its own executable once exec is done.
        for (int i = 0; i < 2000 && platform::ProcessTable::executablePath(pid) != exe; ++i) ::usleep(1000);
        return pid;
    }
    std::string executable(const std::string& app) const {
        return app + "/Contents/PlugIns/MurmeloFinder.appex/Contents/MacOS/MurmeloFinder";
    }
    std::string bundle;
    std::vector<pid_t> children;
};

TEST_F(ActHookExtension, OwnHashesAreTheExtensionExecutablesCodeHash) {
    // Each extension is keyed by its .appex folder name, and its value is the code hash of the
    // executable its Info.plist names.
    const auto hashes = Hook::ownExtensionHashes(bundle);
    ASSERT_EQ(hashes.size(), 1u);
    const auto file = platform::ProcessTable::codeHashOfFile(executable(bundle));
    ASSERT_TRUE(file);
    EXPECT_EQ(hashes.at("MurmeloFinder.appex"), std::vector<uint8_t>(file->begin(), file->end()));
    // A bundle path that does not exist gives an empty map rather than a failure.
    EXPECT_TRUE(Hook::ownExtensionHashes(bundle + "/missing").empty());
}

TEST_F(ActHookExtension, NoRunningExtensionIsRefusedByMacOS) {
    // With no matching process, the act answers refused by "macos" instead of error.
    EXPECT_EQ(Hook::finderExtensionRunning("findersync"),
              expected("refused", "a running extension from this build false", "macos"));
}

TEST_F(ActHookExtension, TheRunningExtensionIsFoundByPath) {
    const pid_t pid = spawn(executable(bundle));
    place(request({"findersync"}));
    Hook::poll();
    // A process running the bundle's own extension executable is matched by its path, and its pid
    // appears in the answer.
    EXPECT_EQ(answer(*receipt(), "findersync"),
              expected("acted", "Finder runs this build's extension (pid " + std::to_string(pid) + ")"));
}

TEST_F(ActHookExtension, AMovedAsideCopyIsFoundByItsCode) {
    const std::string copy = platform::Paths::home() + "/Aside/Murmelo.app";
    std::filesystem::create_directories(copy);
    std::filesystem::copy(bundle, copy, std::filesystem::copy_options::recursive);
    const pid_t pid = spawn(executable(copy));
    // The copy is deleted while the process runs, so its path matches nothing. Only the code hash,
    // the same as the bundle's copy's, can link it to this build.
    std::filesystem::remove_all(platform::Paths::home() + "/Aside");
    EXPECT_EQ(Hook::finderExtensionRunning("finder-extension"),
              expected("acted", "Finder runs this build's extension code from a copy moved aside (pid " +
                                    std::to_string(pid) + ", same code hash)"));
}

}  // namespace
}  // namespace murmelo::test
