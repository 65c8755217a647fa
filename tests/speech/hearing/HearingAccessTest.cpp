// The server's own access linked from the sign-in, its file, the refusal per sign-in, and the device id.
#include "tests/speech/hearing/HearingFixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace murmelo::test {
namespace {

std::optional<RazodiZedurid::Access> access(Hearing& h, RazodiZedurid& client, double step = 0) {
    return runAsked<std::optional<RazodiZedurid::Access>>([&] { return client.access(); }, step, h.sentSomething());
}

// The client has no stored access right after signing in, so this call has to link, and the server
// answers with a fresh token.
TEST_F(Hearing, ALinkSendsTheAccountTokenAndKeepsTheAccessOwnerOnly) {
    signIn();
    server.on("/v1/link", Answer::ok(R"({"ok":true,"token":"rz_new"})"));
    const auto got = access(*this, *client);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->token, "rz_new");
    EXPECT_EQ(got->url, server.url());
    // The access is tied to its sign-in by a fingerprint of the account token, not by the token
    // itself.
    EXPECT_EQ(got->account, RazodiZedurid::fingerprint(token));
    const auto link = at("/v1/link");
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(link[0].method, "POST");
    // The link request carries an empty JSON object, so only the Authorization header says which
    // account is asking.
    EXPECT_EQ(link[0].body, "{}");
    EXPECT_EQ(platform::findHeader(link[0].headers, "Authorization"), std::optional<std::string>("Bearer " + token));
    // Mode 0600 gives read and write to the owner and nothing to group or others.
    EXPECT_EQ(platform::Files::mode(RazodiZedurid::accessPath()), std::optional<mode_t>(0600));
    // Loading the file must give back the very access that was returned, so save and load agree
    // field for field.
    EXPECT_EQ(RazodiZedurid::load(), got);
    const auto j = nlohmann::json::parse(*platform::Files::read(RazodiZedurid::accessPath()));
    EXPECT_TRUE(j["at"].is_string()) << "dates are ISO text";
    // Every logged HTTP line is checked for both secrets, the account token and the server token.
    for (const auto& line : platform::Http::logLines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << "the account token never reaches a log";
        EXPECT_EQ(line.find("rz_new"), std::string::npos);
    }
}

TEST_F(Hearing, AStoredAccessServesForSixDaysAndAtSevenALinkIsMadeWhoseTimeOutFallsBackToIt) {
    signIn();
    // At six days old the access is still young, so no link request may go out.
    seedAccess(6 * 86400.0);
    EXPECT_EQ(access(*this, *client)->token, "rz_stored");
    EXPECT_TRUE(at("/v1/link").empty());

    // At seven days the client links, but the server never answers; the clock steps half a second
    // each time the task waits, once the request has arrived, until the link gives up and the
    // stored token serves.
    seedAccess(7 * 86400.0);
    server.on("/v1/link", Answer::neverAnswers());
    const auto got = access(*this, *client, 0.5);
    EXPECT_EQ(at("/v1/link").size(), 1u);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->token, "rz_stored");
}

TEST_F(Hearing, LinkAnswersThatGiveNoTokenFallBackToThisSignInsAccessOnly) {
    // None of these bodies gives a usable token: it is missing, lacks the rz_ prefix, has no ok,
    // has ok false, has ok that is not true, or is not JSON.
    const char* bodies[] = {R"({"ok":true})", R"({"ok":true,"token":"xx_wrongprefix"})", R"({"token":"rz_x"})",
                            R"({"ok":false,"token":"rz_x"})", R"({"ok":"yes","token":"rz_x"})", "not json"};
    signIn();
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        server.on("/v1/link", Answer::ok(body));
        // Eight days old forces a link on every round, so each body really reaches the client's
        // reading of the answer.
        seedAccess(8 * 86400.0);
        EXPECT_EQ(access(*this, *client)->token, "rz_stored");
        // Another sign-in's access is never answered.
        RazodiZedurid::save(RazodiZedurid::Access{server.url(), "rz_other", platform::Clock::now(), "0123456789abcdef"});
        // This access carries another fingerprint, and the link still gives no token, so nothing
        // comes back.
        EXPECT_FALSE(access(*this, *client));
    }
}

TEST_F(Hearing, ARefusedSignInIsNotAskedForFourHours) {
    for (int status : {401, 403}) {
        SCOPED_TRACE(status);
        // A fresh client per status, so the refusal kept from the previous round does not carry
        // over.
        client = std::make_unique<RazodiZedurid>();
        // A different subject per round makes a distinct sign-in and a distinct account token.
        signIn("refused" + std::to_string(status));
        server.on("/v1/link", Answer::withStatus(status));
        const size_t before = at("/v1/link").size();
        EXPECT_FALSE(access(*this, *client));
        EXPECT_TRUE(client->refusedThisSignIn());
        EXPECT_FALSE(access(*this, *client));
        EXPECT_EQ(at("/v1/link").size(), before + 1) << "no second link inside the four hours";
        // A young access of the refused sign-in still serves.
        seedAccess(86400);
        EXPECT_TRUE(access(*this, *client));
        // Removes the stored access, so the next call would need a link again.
        RazodiZedurid::save(std::nullopt);
        // 14401 seconds is one second past four hours (4 × 3600 = 14400), so the refusal has
        // lapsed.
        platform::Clock::advance(14401);
        EXPECT_FALSE(client->refusedThisSignIn());
        access(*this, *client);
        EXPECT_EQ(at("/v1/link").size(), before + 2);
    }
}

TEST_F(Hearing, SigningOutDeletesTheAccessAndTheDirectList) {
    signIn();
    seedAccess();
    platform::Defaults::standard().set(RazodiZedurid::directKey,
                                       platform::DefaultsValue::array(nlohmann::json::array({"http://10.0.0.2:80"})));
    NorvanePro::signOut();
    // Runs the sign-out work posted to the main run loop before anything is checked.
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(RazodiZedurid::accountSignedIn());
    EXPECT_FALSE(access(*this, *client));
    EXPECT_FALSE(platform::Files::exists(RazodiZedurid::accessPath()));
    EXPECT_FALSE(platform::Defaults::standard().array(RazodiZedurid::directKey));
}

TEST_F(Hearing, DamagedAccessFilesReadAsNone) {
    // The damage, in order: no account, a numeric date, text cut off inside a key, an array
    // instead of an object, and a file with no content.
    const char* files[] = {
        R"({"url":"https://x","token":"rz_a","at":"2026-01-01T00:00:00Z"})",
        R"({"url":"https://x","token":"rz_a","at":1767225600,"account":"0123456789abcdef"})",
        R"({"url":"https://x","token":"rz_a","at":"2026-01-01T00:00:00Z","acc)",
        R"(["url"])",
        "",
    };
    // These files are written straight to the access path, bypassing save, so the folder is made
    // here first.
    ASSERT_TRUE(platform::Files::makeDirs(RazodiZedurid::folder()));
    for (const char* f : files) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(platform::Files::atomicWrite(RazodiZedurid::accessPath(), f));
        EXPECT_FALSE(RazodiZedurid::load());
    }
}

TEST_F(Hearing, DeviceIdFilesAreTrimmedAndInvalidOnesReplacedByANewId) {
    struct Case {
        std::string file;
        std::optional<std::string> kept;  // nothing: replaced by a new UUID
    };
    // Kept ids are trimmed and 8 to 64 characters of letters, digits and hyphens; 7 or 65
    // characters, an underscore, a non-ASCII letter or inner whitespace each bring a new id.
    const Case cases[] = {
        {"  ABCD-1234  \n", "ABCD-1234"},
        {"ABCDEFGH", "ABCDEFGH"},
        {std::string(64, 'a'), std::string(64, 'a')},
        {"ABCDEFG", std::nullopt},
        {std::string(65, 'a'), std::nullopt},
        {"ABCD_1234", std::nullopt},
        {"ABCD\xC3\xA9" "1234", std::nullopt},
        {"ABCD 1234", std::nullopt},
        {"ABCD\n1234", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case gets its own folder, so one case's id file or lock cannot affect the next.
        const std::string dir = RazodiZedurid::folder() + "/case" + std::to_string(n++);
        ASSERT_TRUE(platform::Files::makeDirs(dir));
        ASSERT_TRUE(platform::Files::atomicWrite(dir + "/device-id", c.file));
        const auto id = RazodiZedurid::readOrMakeDeviceID(dir);
        if (c.kept) {
            EXPECT_EQ(id, *c.kept);
        } else {
            // A UUID in text is 36 characters: 32 hex digits and 4 hyphens.
            EXPECT_EQ(id.size(), 36u);
            EXPECT_TRUE(RazodiZedurid::validDevice(id));
            EXPECT_EQ(platform::Files::read(dir + "/device-id"), std::optional<std::string>(id + "\n"));
        }
        // Making an id takes the lock file, which stays; reading a valid one touches nothing.
        EXPECT_EQ(platform::Files::exists(dir + "/device-id.lock"), !c.kept);
        // The atomic write must leave no temporary file behind.
        for (const auto& name : platform::Files::list(dir)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

TEST_F(Hearing, ALockFileThatCannotBeOpenedStillGivesAnId) {
    const std::string dir = RazodiZedurid::folder() + "/nolock";
    // A folder at the lock's path makes opening the lock file fail.
    ASSERT_TRUE(platform::Files::makeDirs(dir + "/device-id.lock"));  // a folder where the lock file goes
    const auto id = RazodiZedurid::readOrMakeDeviceID(dir);
    EXPECT_TRUE(RazodiZedurid::validDevice(id));
    // The second call reads back what the first wrote, so the id was stored even without the lock.
    EXPECT_EQ(RazodiZedurid::readOrMakeDeviceID(dir), id);
}

TEST_F(Hearing, TwoProcessesMakingTheIdAtOnceEndWithOne) {
    const std::string dir = RazodiZedurid::folder() + "/race";
    ASSERT_TRUE(platform::Files::makeDirs(dir));
    int pipes[2][2];
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(::pipe(pipes[k]), 0);
        // Flushes stdio buffers first, so pending output is not written twice, once by the parent
        // and once by the child.
        std::fflush(nullptr);
        kids[k] = ::fork();
        // The child writes its id to its pipe; _exit skips exit handlers and the test framework's
        // teardown in the child.
        if (kids[k] == 0) {
            const auto id = RazodiZedurid::readOrMakeDeviceID(dir);
            (void)!::write(pipes[k][1], id.data(), id.size());
            _exit(0);
        }
        ::close(pipes[k][1]);
    }
    std::string ids[2];
    // Reads each pipe to end of file, which comes when the child exits, because the parent already
    // closed its write end.
    for (int k = 0; k < 2; ++k) {
        char buf[128];
        ssize_t n;
        while ((n = ::read(pipes[k][0], buf, sizeof buf)) > 0) ids[k].append(buf, static_cast<size_t>(n));
        ::close(pipes[k][0]);
        int status = 0;
        ::waitpid(kids[k], &status, 0);
    }
    EXPECT_TRUE(RazodiZedurid::validDevice(ids[0]));
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(platform::Files::read(dir + "/device-id"), std::optional<std::string>(ids[0] + "\n"));
}

}  // namespace
}  // namespace murmelo::test
