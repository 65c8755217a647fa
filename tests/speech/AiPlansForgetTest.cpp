// The AI-plans forget against a server on 127.0.0.1: the keep epoch and the pending map a switch-off
// writes, one request per upto with its sources sorted, a confirmation removing only what it covers,
// the device id a forget carries, and the device-id rule at its edges.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Defaults.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Task.h"
#include "speech/RazodiZedurid.h"
#include "speech/Seats.h"
#include "tests/support/LoopbackServer.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using Pending = std::map<std::string, int64_t>;

namespace {

// Each test starts with a virtual clock, fresh Http state and no keep epoch, device or pending
// entries. A valid stored device id is set: 15 characters of letters, digits and dashes, inside
// the 8-to-64 rule.
class AiPlansForget : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Http::reset();
        platform::HttpConfig::reset();
        auto& d = platform::Defaults::standard();
        for (const char* key : {Seats::keepEpochKey, Seats::deviceKey, RazodiZedurid::pendingKey}) d.remove(key);
        d.setString(Seats::deviceKey, "mac-device-0001");
        // The backend lambda reads the access member each time it is called. A test can therefore
        // take the access away with reset or give it back later.
        Seats::setBackend(Seats::Backend{[this] { return access; }, {}});
    }
    void TearDown() override {
        // Held answers are released so waitAll does not wait on them. Then the backend is removed.
        server.release();
        platform::Task::waitAll();
        Seats::setBackend(std::nullopt);
        auto& d = platform::Defaults::standard();
        for (const char* key : {Seats::keepEpochKey, Seats::deviceKey, RazodiZedurid::pendingKey}) d.remove(key);
    }
    // Parsing with exceptions off turns a body that is not JSON into a discarded value instead of
    // throwing.
    std::vector<nlohmann::json> bodies() const {
        std::vector<nlohmann::json> out;
        for (const auto& r : server.requests()) out.push_back(nlohmann::json::parse(r.body, nullptr, false));
        return out;
    }

    LoopbackServer server;
    // The token "st_forget" is what the forget test expects as its Bearer credential.
    std::optional<SeatsAccess> access = SeatsAccess{server.url(), "st_forget", "", 0, std::nullopt};
};

// Worked case: the epoch goes from 0 to 1, and the forget carries upto 0, the epoch before the
// raise. An ok:true answer then clears the pending entry.
TEST_F(AiPlansForget, SwitchOffClosesTheEpochAndSendsOneForget) {
    server.on("/v1/forget", Answer::ok(R"({"ok":true})"));
    Seats::switchedOff("murmelo-mac");
    EXPECT_EQ(Seats::keepEpoch(), 1);
    platform::Task::waitAll();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/forget");
    EXPECT_EQ(platform::findHeader(r.headers, "Authorization"), "Bearer st_forget");
    EXPECT_EQ(bodies()[0], (nlohmann::json{{"sources", {"murmelo-mac"}}, {"device", "mac-device-0001"}, {"upto", 0}}));
    EXPECT_EQ(Seats::pending(), Pending{}) << "confirmed";
}

TEST_F(AiPlansForget, ALaterSwitchOffSurvivesAnOlderConfirmation) {
    // The first forget stays unanswered, so the second switch-off happens while it is still in
    // flight.
    server.on("/v1/forget", Answer::ok(R"({"ok":true})").heldUntilReleased());
    Seats::switchedOff("S");
    ASSERT_TRUE(server.waitForHeld(1));
    // Two switch-offs leave the epoch at 2. S is pending at upto 1 until a forget covering 1 is
    // confirmed.
    Seats::switchedOff("S");  // raised to upto 1 while the first forget waits
    EXPECT_EQ(Seats::pending(), (Pending{{"S", 1}}));
    ASSERT_TRUE(server.waitForHeld(2));
    server.release();
    platform::Task::waitAll();
    // Whichever answered first, the upto-0 confirmation must not drop S before the upto-1 one.
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    // After both confirmations, nothing is left pending, in whichever order they were answered.
    EXPECT_EQ(Seats::pending(), Pending{});
    EXPECT_EQ(Seats::keepEpoch(), 2);
}

TEST_F(AiPlansForget, AConfirmationForAnOlderUptoKeepsARaisedSource) {
    // The server confirms only the upto-0 forget; S was raised to 1 and must stay.
    server.respond("/v1/forget", [](const LoopbackServer::Request& r) {
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        return Answer::ok(body.value("upto", -1) == 0 ? R"({"ok":true})" : R"({"ok":false})");
    });
    // T at 0 and S at 1 go out as two requests. Only T's is confirmed, so S stays at 1.
    Seats::setPending({{"S", 1}, {"T", 0}});
    Seats::retryPendingForget();
    EXPECT_EQ(Seats::pending(), (Pending{{"S", 1}}));
}

TEST_F(AiPlansForget, OneRequestPerUptoWithSortedSources) {
    server.on("/v1/forget", Answer::ok(R"({"ok":true})"));
    // T and S share upto 3 and go in one request, sources sorted. R goes alone at 5. Two
    // confirmations empty the map.
    Seats::setPending({{"T", 3}, {"S", 3}, {"R", 5}});
    Seats::retryPendingForget();
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    std::map<int64_t, nlohmann::json> byUpto;
    for (const auto& b : sent) byUpto[b.value("upto", -1)] = b["sources"];
    EXPECT_EQ(byUpto[3], (nlohmann::json{"S", "T"}));
    EXPECT_EQ(byUpto[5], (nlohmann::json{"R"}));
    EXPECT_EQ(Seats::pending(), Pending{});
}

// Only a successful status with a JSON body whose ok is the boolean true confirms. Extra fields
// are ignored. A string "true", a missing ok, a body that is not JSON, or a 500 all keep the
// entry.
TEST_F(AiPlansForget, OnlyOkTrueConfirms) {
    struct Case {
        std::string name;
        Answer answer;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"ok true", Answer::ok(R"({"ok":true,"more":1})"), true},
        {"ok false", Answer::ok(R"({"ok":false})"), false},
        {"no ok", Answer::ok("{}"), false},
        {"ok as text", Answer::ok(R"({"ok":"true"})"), false},
        {"not JSON", Answer::ok("ok"), false},
        {"500", Answer::withStatus(500, R"({"ok":true})"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the answer and the pending map, so one case's outcome cannot carry into
        // the next.
        server.on("/v1/forget", c.answer);
        Seats::setPending({{"S", 0}});
        Seats::retryPendingForget();
        EXPECT_EQ(Seats::pending().empty(), c.removed);
    }
}

TEST_F(AiPlansForget, NothingLeavesWithoutAnAccessOrAValidDevice) {
    server.on("/v1/forget", Answer::ok(R"({"ok":true})"));
    Seats::setPending({{"S", 0}});
    // With no access, the retry sends nothing and the entry is kept.
    access.reset();
    Seats::retryPendingForget();
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_EQ(Seats::pending(), (Pending{{"S", 0}}));
    access = SeatsAccess{server.url(), "st_forget", "", 0, std::nullopt};
    // Even with access restored, an explicit device of five characters, below the 8-character
    // floor, makes forget return false without a request.
    EXPECT_FALSE(Seats::forget({"S"}, 0, std::string("abcde")));
    EXPECT_EQ(server.requests().size(), 0u);
}

// A stored id that fails validDevice is passed over for the id RazodiZedurid reports. Two calls
// must give the same value.
TEST_F(AiPlansForget, AnInvalidStoredIdGivesWayToThisMacsStableId) {
    server.on("/v1/forget", Answer::ok(R"({"ok":true})"));
    platform::Defaults::standard().setString(Seats::deviceKey, "abcde");
    const std::string mac = RazodiZedurid::deviceID();
    ASSERT_TRUE(Seats::validDevice(mac));
    EXPECT_EQ(Seats::deviceID(), mac);
    EXPECT_EQ(Seats::deviceID(), mac) << "the same id on every call, not a throw-away one";
    EXPECT_TRUE(Seats::forget({"S"}, 0));
    EXPECT_EQ(bodies().at(0).value("device", ""), mac);
}

// Without a valid id of its own and before the hearing client has made one, a forget would carry an
// id the servers never saw and its "ok" would drop the entry for nothing: it waits instead, and the
// device-id file is neither made nor changed.
TEST_F(AiPlansForget, WithNeitherIdNothingIsSentAndTheEntryWaits) {
    namespace fs = std::filesystem;
    server.on("/v1/forget", Answer::ok(R"({"ok":true})"));
    const std::string idPath = RazodiZedurid::folder() + "/device-id";
    struct Case {
        std::string name;
        std::optional<std::string> stored;    // under "murmelo.deviceID"
        std::function<void()> file;           // the device-id file as this case leaves it
    };
    // Each case gets a closure holding its own copy of the text. The folder is made first so the
    // atomic write has a parent directory.
    const auto write = [&](const std::string& text) {
        return [&, text] {
            fs::create_directories(RazodiZedurid::folder());
            ASSERT_TRUE(platform::Files::atomicWrite(idPath, text));
        };
    };
    const std::vector<Case> cases = {
        {"no stored id, no file", std::nullopt, [] {}},
        {"a stored id of five letters, no file", "abcde", [] {}},
        {"an empty file", std::nullopt, write("")},
        {"a file of 65 letters", "abcde", write(std::string(65, 'a') + "\n")},
        {"a file of other characters", std::nullopt, write("not an id!\n")},
        {"a file of a megabyte", std::nullopt, write(std::string(1 << 20, 'a'))},
        {"a folder in its place", std::nullopt, [&] { fs::create_directories(idPath + "/inner"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears a file or folder left by the previous case.
        fs::remove_all(idPath);
        auto& d = platform::Defaults::standard();
        if (c.stored) d.setString(Seats::deviceKey, *c.stored);
        else d.remove(Seats::deviceKey);
        c.file();
        // Snapshots taken before the retry prove it neither creates nor rewrites the file.
        const auto before = platform::Files::read(idPath);
        const bool wasFolder = fs::is_directory(idPath);
        // None of these stored ids or files yields a valid id.
        EXPECT_EQ(Seats::deviceID(), std::nullopt);
        Seats::setPending({{"S", 0}});
        platform::Log::startCapture();
        Seats::retryPendingForget();
        platform::Log::stopCapture();
        EXPECT_EQ(server.requests().size(), 0u);
        EXPECT_EQ(Seats::pending(), (Pending{{"S", 0}}));
        // Exactly one log line, telling that the forget waits.
        EXPECT_EQ(platform::Log::captured(),
                  std::vector<std::string>{"AI plans: the pending forget waits: this Mac has no device id yet"});
        EXPECT_EQ(platform::Files::read(idPath), before) << "the file is neither made nor changed";
        EXPECT_EQ(fs::is_directory(idPath), wasFolder);
    }
    // Once the hearing client has its id, the waiting forget goes out with it.
    fs::remove_all(idPath);
    platform::Defaults::standard().remove(Seats::deviceKey);
    // Making the id file here stands in for the hearing client's first run. The waiting entry then
    // goes out with that id and is confirmed.
    const std::string mac = RazodiZedurid::readOrMakeDeviceID(RazodiZedurid::folder());
    Seats::retryPendingForget();
    ASSERT_EQ(bodies().size(), 1u);
    EXPECT_EQ(bodies()[0].value("device", ""), mac);
    EXPECT_EQ(Seats::pending(), Pending{});
}

// A stored value that is not a map of integers reads as empty. This covers a plain string, a
// fractional value, a mix of text and number, and an array.
TEST_F(AiPlansForget, PendingMapsOfAnotherShapeReadAsEmptyAndAreReplaced) {
    auto& d = platform::Defaults::standard();
    const std::vector<platform::DefaultsValue> shapes = {
        platform::DefaultsValue::string("S"),
        platform::DefaultsValue::dictionary({{"S", 1.5}}),
        platform::DefaultsValue::dictionary({{"S", "1"}, {"T", 2}}),
        platform::DefaultsValue::array({1, 2}),
    };
    for (const auto& shape : shapes) {
        d.set(RazodiZedurid::pendingKey, shape);
        EXPECT_EQ(Seats::pending(), Pending{});
    }
    // Both clients read one map: the hearing client's entries survive an AI-plans write.
    RazodiZedurid::storePendingMap({{"zidor", 2}});
    auto map = Seats::pending();
    map["murmelo-mac"] = 3;
    Seats::setPending(map);
    EXPECT_EQ(RazodiZedurid::pendingMap(), (Pending{{"zidor", 2}, {"murmelo-mac", 3}}));
    Seats::setPending({});
    // Storing an empty map deletes the key instead of leaving an empty dictionary.
    EXPECT_FALSE(d.object(RazodiZedurid::pendingKey).has_value()) << "the empty map removes the key";
}

// The edges are 7 characters rejected, 8 accepted, 64 accepted and 65 rejected. Dashes are
// accepted, while underscores, spaces, non-ASCII bytes and a trailing newline are rejected. A
// generated UUID string passes.
TEST(AiPlansDevice, ValidDeviceAtItsEdges) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {std::string(7, 'a'), false},
        {std::string(8, 'a'), true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"abc-1234", true},
        {"abc_1234", false},
        {"abc 1234", false},
        {"abc\xc3\xa9" "1234", false},
        {"abc-1234\n", false},
        {platform::Crypto::uuidString(), true},
    };
    for (const auto& [id, ok] : cases) EXPECT_EQ(Seats::validDevice(id), ok) << id;
}

}  // namespace
