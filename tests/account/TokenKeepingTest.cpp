// Token keeping with the gate open (as in the running app): the claims reader, the expiry rule on the
// virtual clock, cid and the login address, the keychain primitives and the mended save.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace murmelo::test {
namespace {

using platform::Keychain;
namespace S = platform::KeychainStatus;
using nlohmann::json;

// Checks NorvanePro's token handling with the account gate opened once for the whole test binary,
// so the keychain calls are admitted as they are in the app. Each test resets the scripted
// Keychain and starts log capture before it runs, and stops capture and resets again afterwards.
// Most tests are table-driven: each case builds or seeds a token with the shared helpers, calls
// one NorvanePro reader or kcSave, and checks the result. Where a case depends on it, the test
// also checks how many keychain calls the gate counted, what the store still holds and which log
// lines were written.
class OpenGate : public ::testing::Environment {
    void SetUp() override { NorvaneAccountGate::openForTheRunningApp(); }
};
// Registering at static-initialisation time makes gtest run the environment's SetUp before any
// test in this binary. gtest owns the environment object; the pointer is kept only so that the
// registration happens.
const auto* const openGate = ::testing::AddGlobalTestEnvironment(new OpenGate);

class TokenKeeping : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears injected failures, lock state, call counts and the operation log, so nothing
        // carries over from an earlier test.
        Keychain::Script::reset();
        platform::Log::startCapture();
    }
    void TearDown() override {
        platform::Log::stopCapture();
        Keychain::Script::reset();
    }
    // Collects the captured log lines that begin with the write-failure prefix. rfind(prefix, 0)
    // == 0 is a starts-with test, so a line that only contains the phrase further in is not
    // counted.
    static std::vector<std::string> writeFailures() {
        std::vector<std::string> out;
        for (const auto& l : platform::Log::captured())
            if (l.rfind("Norvane account keychain write failed", 0) == 0) out.push_back(l);
        return out;
    }
};

// The token must have exactly one dot with a non-empty payload before it; the signature after it
// may be empty. The payload may be base64url or padded standard base64, and it must decode to a
// JSON object. "abcde" is 5 characters, and 5 mod 4 = 1 is a length no base64 text can have, so it
// is refused before decoding. A second dot also refuses the token.
TEST_F(TokenKeeping, ClaimsAreReadOnlyFromABase64urlJsonObjectBeforeTheLastDot) {
    const std::string object = R"({"exp":1800000100,"cid":"abcdefgh"})";
    const std::string padded = platform::Crypto::base64(object);  // standard alphabet, with "="
    struct Case {
        const char* what;
        std::string token;
        bool hasClaims;
    };
    const Case cases[] = {
        {"an object", tokenWithPayload(object), true},
        {"padded with =", padded + ".sig", true},
        {"no signature after the dot", tokenWithPayload(object, ""), true},
        {"no dot", platform::Crypto::base64url(object), false},
        {"dot first", "." + platform::Crypto::base64url(object), false},
        {"three parts", "eyJhbGciOiJIUzI1NiJ9." + platform::Crypto::base64url(object) + ".sig", false},
        {"length 1 mod 4", "abcde.sig", false},
        {"stray characters", "eyJl*HAiOjF9.sig", false},
        {"a JSON array", tokenWithPayload("[1,2,3]"), false},
        {"not JSON", tokenWithPayload("exp=1800000100"), false},
        {"a JSON string", tokenWithPayload("\"exp\""), false},
        {"empty", "", false},
    };
    // Only whether claims were found is compared, not their content.
    for (const auto& c : cases) EXPECT_EQ(NorvanePro::claims(c.token).has_value(), c.hasClaims) << c.what;
}

// exp and iat come back as double only when the claim is a JSON number, whole or fractional.
// Strings, booleans, null and absent keys all give nullopt.
TEST_F(TokenKeeping, TimesAreJsonNumbersOnly) {
    struct Case {
        json claims;
        std::optional<double> exp, iat;
    };
    const Case cases[] = {
        {{{"exp", 1800000100}, {"iat", 1799996500}}, 1800000100.0, 1799996500.0},
        {{{"exp", 1800000100.5}}, 1800000100.5, std::nullopt},
        {{{"exp", "1800000100"}, {"iat", true}}, std::nullopt, std::nullopt},
        {{{"exp", nullptr}}, std::nullopt, std::nullopt},
        {json::object(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto t = tokenWith(c.claims);
        EXPECT_EQ(NorvanePro::expiry(t), c.exp) << c.claims.dump();
        EXPECT_EQ(NorvanePro::issuedAt(t), c.iat) << c.claims.dump();
    }
}

// A cid is accepted at 8 to 128 characters. A dot, a space or a non-string value refuses it. The
// login address uses login_email when that is a string, and falls back to email only when
// login_email is not a string. A blank login_email gives nullopt with no fallback. Addresses are
// trimmed and lowercased, and the last case checks that this also works on multi-byte UTF-8.
TEST_F(TokenKeeping, CidAndLoginEmailFollowTheirRules) {
    struct Case {
        json claims;
        std::optional<std::string> cid, email;
    };
    const Case cases[] = {
        {{{"cid", "abcd_-12"}}, "abcd_-12", std::nullopt},
        {{{"cid", "abcdefg"}}, std::nullopt, std::nullopt},
        {{{"cid", std::string(128, 'a')}}, std::string(128, 'a'), std::nullopt},
        {{{"cid", std::string(129, 'a')}}, std::nullopt, std::nullopt},
        {{{"cid", "abcd.efgh"}}, std::nullopt, std::nullopt},
        {{{"cid", "abcd efgh"}}, std::nullopt, std::nullopt},
        {{{"cid", 12345678}}, std::nullopt, std::nullopt},
        {{{"login_email", " Ada@Example.TEST\n"}, {"email", "other@example.test"}}, std::nullopt, "ada@example.test"},
        {{{"login_email", 7}, {"email", "\tBob@Example.test "}}, std::nullopt, "bob@example.test"},
        {{{"login_email", "   "}, {"email", "bob@example.test"}}, std::nullopt, std::nullopt},
        {{{"email", "\xC3\x89LISE@EXAMPLE.TEST\xE2\x80\xA8"}}, std::nullopt, "\xC3\xA9lise@example.test"},
    };
    for (const auto& c : cases) {
        const auto t = tokenWith(c.claims);
        EXPECT_EQ(NorvanePro::cid(t), c.cid) << c.claims.dump();
        EXPECT_EQ(NorvanePro::loginEmail(t), c.email) << c.claims.dump();
    }
    // A string with no dot has no claims, so both readers answer nullopt.
    EXPECT_EQ(NorvanePro::cid("no-dot"), std::nullopt);
    EXPECT_EQ(NorvanePro::loginEmail("no-dot"), std::nullopt);
}

// On a virtual clock at 1,800,000,000, a token is handed out only while exp - now > 60. So exp =
// now + 60 and now + 59.5 are both withheld. A token whose exp is missing or not a number, or
// which has no readable claims at all, is handed out unchanged. signedIn() follows token().
TEST_F(TokenKeeping, ATokenIsNotHandedOutFromSixtySecondsBeforeItsExpiry) {
    platform::Clock::useVirtual(1'800'000'000.0);
    const double now = platform::Clock::now();
    struct Case {
        const char* what;
        std::string token;
        bool handedOut;
    };
    const Case cases[] = {
        {"expires in 61 s", tokenWith({{"exp", now + 61}}), true},
        {"expires in exactly 60 s", tokenWith({{"exp", now + 60}}), false},
        {"expires in 59.5 s", tokenWith({{"exp", now + 59.5}}), false},
        {"expired", tokenWith({{"exp", now - 3600}}), false},
        {"no exp claim", tokenWith({{"iat", now}}), true},
        {"exp as text", tokenWith({{"exp", std::to_string(now - 3600)}}), true},
        {"three parts", "a.b.c", true},
        {"no dot", "plain-token", true},
    };
    for (const auto& c : cases) {
        seedAccountItem("token", c.token);
        EXPECT_EQ(NorvanePro::token(), c.handedOut ? std::optional<std::string>(c.token) : std::nullopt) << c.what;
        EXPECT_EQ(NorvanePro::signedIn(), c.handedOut) << c.what;
        // Withholding a token near its expiry does not delete or rewrite the stored item.
        EXPECT_EQ(storedAccountItem("token"), c.token) << "a read never touches the item: " << c.what;
    }
    // The margin moves with the clock: a token good now stops being handed out a second later.
    seedAccountItem("token", tokenWith({{"exp", now + 61}}));
    // After one second, exp - now = 61 - 1 = 60, which is exactly the boundary, so the token is
    // now withheld.
    platform::Clock::advance(1);
    EXPECT_FALSE(NorvanePro::token());
}

// Every syncToken() call costs exactly one counted keychain call, whatever it finds. Bytes that
// are not valid UTF-8 (including an encoded surrogate), an empty value and a missing item all read
// as nullopt.
TEST_F(TokenKeeping, AReadAnswersOnlyNonEmptyUtf8AndCountsOneCall) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::optional<std::string> read;
    };
    const Case cases[] = {
        {"text", "s-123", "s-123"},
        {"not UTF-8", std::string("s-\xff\xfe"), std::nullopt},
        {"a lone surrogate", std::string("s-\xED\xA0\x80"), std::nullopt},
        {"empty", std::string(), std::nullopt},
        {"absent", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Keychain::Script::reset();
        // Clears the "sync" item left by the previous case, so the "absent" case really finds
        // nothing.
        Keychain::remove(Keychain::Query{NorvanePro::service(), "sync", std::nullopt, Keychain::Sync::any, false});
        if (c.stored) seedAccountItem("sync", *c.stored);
        const long before = NorvaneAccountGate::keychainCalls();
        EXPECT_EQ(NorvanePro::syncToken(), c.read) << c.what;
        EXPECT_EQ(NorvaneAccountGate::keychainCalls(), before + 1) << c.what;
    }
    // With the keychain locked, a stored item still reads as nullopt.
    Keychain::Script::setLocked(true);
    seedAccountItem("sync", "s-123");
    EXPECT_EQ(NorvanePro::syncToken(), std::nullopt);
}

// kcSave writes over an existing item and never removes it first. The gate counts the save as one
// keychain call, even when it needs both an update and an add. A refused write leaves the previous
// value and logs exactly one line with the status code, never the value. A locked keychain logs
// the same status as a refused interaction. When the update finds no item but the add collides
// with one, the new value still ends up stored.
TEST_F(TokenKeeping, SaveWritesInPlaceAndAFailedWriteKeepsThePreviousValue) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::function<void()> inject;
        std::optional<std::string> after;
        std::optional<std::string> logged;
    };
    const Case cases[] = {
        {"replace", "old", [] {}, "new", std::nullopt},
        {"first save adds", std::nullopt, [] {}, "new", std::nullopt},
        {"update refused", "old", [] { Keychain::Script::failNext(Keychain::Op::update, S::authFailed); }, "old",
         "Norvane account keychain write failed: OSStatus -25293"},
        {"locked keychain", "old", [] { Keychain::Script::setLocked(true); }, "old",
         "Norvane account keychain write failed: OSStatus -25308"},
        {"add refused", std::nullopt, [] { Keychain::Script::failNext(Keychain::Op::add, S::interactionNotAllowed); },
         std::nullopt, "Norvane account keychain write failed: OSStatus -25308"},
        // Another writer added the item between our update and our add: we write over it.
        {"added meanwhile", "theirs", [] { Keychain::Script::failNext(Keychain::Op::update, S::itemNotFound); }, "new",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh home and a reset script for each case keep the stored items and injected
        // failures of one case out of the next.
        test::freshHome();
        Keychain::Script::reset();
        // Capture restarts for each case, so writeFailures sees only this case's lines.
        platform::Log::startCapture();
        if (c.before) seedAccountItem("token", *c.before);
        c.inject();
        const long before = NorvaneAccountGate::keychainCalls();
        NorvanePro::kcSave("token", "new");
        EXPECT_EQ(NorvaneAccountGate::keychainCalls(), before + 1);
        // Unlocks before reading back, so a lock injected by the case cannot hide the stored value
        // from storedAccountItem.
        Keychain::Script::setLocked(false);
        EXPECT_EQ(storedAccountItem("token"), c.after);
        EXPECT_EQ(Keychain::Script::calls(Keychain::Op::remove), 0) << "a save never deletes first";
        const auto failures = writeFailures();
        if (c.logged) {
            EXPECT_EQ(failures, std::vector<std::string>{*c.logged});
        } else {
            EXPECT_TRUE(failures.empty());
        }
        // The saved text "new" must not appear in any captured log line.
        for (const auto& l : platform::Log::captured()) EXPECT_EQ(l.find("new"), std::string::npos) << l;
    }
}

// Saving "" deletes the item with one counted call, after which every reader sees nothing.
// Deleting an item that is already gone logs no write failure.
TEST_F(TokenKeeping, SavingTheEmptyTextRemovesTheItem) {
    seedAccountItem("sync", "s-1");
    const long before = NorvaneAccountGate::keychainCalls();
    NorvanePro::kcSave("sync", "");
    EXPECT_EQ(NorvaneAccountGate::keychainCalls(), before + 1);
    EXPECT_EQ(storedAccountItem("sync"), std::nullopt);
    EXPECT_EQ(NorvanePro::kcLoad("sync"), std::nullopt);
    EXPECT_EQ(NorvanePro::syncToken(), std::nullopt);
    NorvanePro::kcSave("sync", "");  // removing what is not there is quiet
    EXPECT_TRUE(writeFailures().empty());
}

// Each probe goes to the keychain and is counted, even though it never finds anything. Its service
// name is the fixed prefix plus 36 more characters and differs between the two calls, so there is
// never a stored item to find. The account is "control".
TEST_F(TokenKeeping, TheControlProbeReadsTheKeychainEveryTimeAndFindsNothing) {
    const long before = NorvaneAccountGate::keychainCalls();
    EXPECT_EQ(NorvanePro::absentKeychainProbeForSelfTest(), std::nullopt);
    EXPECT_EQ(NorvanePro::absentKeychainProbeForSelfTest(), std::nullopt);
    EXPECT_EQ(NorvaneAccountGate::keychainCalls(), before + 2);
    const auto log = Keychain::Script::log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].service.rfind("app.norvane.gate-selftest-", 0), 0u);
    EXPECT_EQ(log[0].service.size(), std::string("app.norvane.gate-selftest-").size() + 36);
    EXPECT_NE(log[0].service, log[1].service);
    EXPECT_EQ(log[0].account, "control");
}

}  // namespace
}  // namespace murmelo::test
