/*
 * Checks the hashing, random bytes, UUID, comparison, Base64 and Ed25519 helpers against fixed
 * vectors and properties, the reported OS version and bundle facts, and percent-encoding. The OS
 * version, bundle path and info setters hold until resetToDefaults, which each test that sets them
 * calls before it ends, so later tests see the defaults. The bundle path comes from the setter
 * first, then the bundle-path environment variable, then the running executable's location.
 */
#include "platform/Bundle.h"
#include "platform/Crypto.h"
#include "platform/System.h"
#include "platform/URLComponents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

// The UUID checks expect 36 characters with a dash at index 8 and a 4 at index 14, the version
// digit of a random UUID.
TEST(Crypto, Sha256KnownVectorsAndRandomness) {
    EXPECT_EQ(platform::Crypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(platform::Crypto::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const auto sha1 = platform::Crypto::sha1("abc");
    EXPECT_EQ(platform::Crypto::hex(sha1.data(), sha1.size()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(platform::Crypto::randomBytes(32).size(), 32u);
    // Two independent 16-byte draws being equal would be a chance collision too unlikely to
    // matter, so inequality is a sanity check on the source.
    EXPECT_NE(platform::Crypto::randomBytes(16), platform::Crypto::randomBytes(16));
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto u = platform::Crypto::uuidString();
        ASSERT_EQ(u.size(), 36u);
        EXPECT_EQ(u[8], '-');
        EXPECT_EQ(u[14], '4');
        seen.insert(u);
    }
    // Every one of the 100 UUIDs must be distinct for the set to reach 100.
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_TRUE(platform::Crypto::constantTimeEqual("key", "key"));
    EXPECT_FALSE(platform::Crypto::constantTimeEqual("key", "kez"));
    // Inputs of different length compare unequal as well, not only inputs whose bytes differ.
    EXPECT_FALSE(platform::Crypto::constantTimeEqual("key", "keys"));
}

TEST(Crypto, Base64BothAlphabetsRoundTripAndRefuseWhatNoEncodingMakes) {
    using platform::Crypto::base64;
    using platform::Crypto::base64url;
    using platform::Crypto::unbase64;
    using platform::Crypto::unbase64url;
    // RFC 4648's vectors, then bytes that differ between the two alphabets.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"}};
    // The url form is derived from the standard one by mapping + to -, / to _ and dropping the
    // padding, so "Zg==" becomes "Zg".
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(base64(plain), coded);
        EXPECT_EQ(unbase64(coded), plain);
        std::string url = coded;
        for (auto& c : url) c = c == '+' ? '-' : c == '/' ? '_' : c;
        while (!url.empty() && url.back() == '=') url.pop_back();
        EXPECT_EQ(base64url(plain), url);
        EXPECT_EQ(unbase64url(url), plain);
        // A url form without - or _ is also unpadded standard Base64, which unbase64 must accept;
        // otherwise the padded standard form is passed instead.
        EXPECT_EQ(unbase64(url.find_first_of("-_") == std::string::npos ? url : coded), plain);  // padding optional
    }
    // Each one is refused: a lone character, a length leaving one spare character, a character
    // outside the alphabet, padding mid-string, too much padding, padding of the wrong length, and
    // a space.
    for (const char* bad : {"A", "Zm9vY", "Zm9v!", "Zm=9v", "Zm9v====", "Zg=", "Zm 9v"}) {
        EXPECT_FALSE(unbase64(bad)) << bad;
    }
    // Each alphabet rejects the other's two special characters.
    EXPECT_FALSE(unbase64url("+/+/"));
    EXPECT_FALSE(unbase64("-_-_"));
}

TEST(System, ReportsMacOS26UnlessATestSaysOtherwise) {
    EXPECT_EQ(platform::System::osVersionString(), "26.0");
    EXPECT_TRUE(platform::System::atLeast(26));
    platform::System::setOSVersion({15, 4, 1});
    EXPECT_FALSE(platform::System::atLeast(26));
    // atLeast compares the major number and then the minor, so 15.4.1 meets 15.4 but not 15.5.
    EXPECT_TRUE(platform::System::atLeast(15, 4));
    EXPECT_FALSE(platform::System::atLeast(15, 5));
    EXPECT_EQ(platform::System::osVersionString(), "15.4.1");
    platform::System::resetToDefaults();
    EXPECT_TRUE(platform::System::atLeast(26));
}

TEST(Bundle, FactsAndPlacement) {
    EXPECT_EQ(platform::Bundle::bundleIdentifier(), "com.norvane.murmelo");
    EXPECT_EQ(platform::Bundle::info("CFBundleName"), "Murmelo");
    EXPECT_NE(platform::Bundle::bundlePath(), "/Applications/Murmelo.app") << "a build is not an installed copy";
    platform::Bundle::setBundlePath("/Applications/Murmelo.app");
    EXPECT_EQ(platform::Bundle::bundlePath(), "/Applications/Murmelo.app");
    // Setting a key to nullopt removes it, so reading it back gives nullopt.
    platform::Bundle::setInfo("CFBundleName", std::nullopt);
    EXPECT_EQ(platform::Bundle::info("CFBundleName"), std::nullopt);
    platform::Bundle::resetToDefaults();
}

TEST(Bundle, PathReportedForAnExecutable) {
    const struct {
        const char* executable;
        const char* bundle;
    } cases[] = {
        {"/Applications/Murmelo.app/Contents/MacOS/Murmelo", "/Applications/Murmelo.app"},
        {"/work/build/Murmelo.app/Contents/MacOS/murmelo", "/work/build/Murmelo.app"},
        {"/work/build/murmelo", "/work/build"},                     // a loose binary: its own folder
        {"/work/Contents/MacOS/murmelo", "/work/Contents/MacOS"},    // not inside an .app
        {"/murmelo", "/"},
    };
    // The bundle is the enclosing .app when the executable sits in its Contents/MacOS; otherwise
    // it is the executable's own folder, and "/" for a file at the root.
    for (const auto& c : cases) EXPECT_EQ(platform::Bundle::bundlePathForExecutable(c.executable), c.bundle) << c.executable;
    // With nothing set, this test executable is a loose binary.
    platform::Bundle::resetToDefaults();
    // With no setter and no environment variable, bundlePath falls back to this test binary, which
    // lies outside any .app.
    unsetenv("MURMELO_BUNDLE_PATH");
    const std::string here = platform::Bundle::bundlePath();
    EXPECT_EQ(here.find(".app"), std::string::npos) << here;
    setenv("MURMELO_BUNDLE_PATH", "/Applications/Murmelo.app", 1);
    EXPECT_EQ(platform::Bundle::bundlePath(), "/Applications/Murmelo.app");
    // A set path outranks the environment variable.
    platform::Bundle::setBundlePath("/Users/a/Murmelo.app");
    EXPECT_EQ(platform::Bundle::bundlePath(), "/Users/a/Murmelo.app") << "the setter comes first";
    unsetenv("MURMELO_BUNDLE_PATH");
    platform::Bundle::resetToDefaults();
}

TEST(URLText, PercentEncodeKeepsLettersDigitsAndTheChosenMarksOnly) {
    struct Case {
        std::string text, keep, encoded;
    };
    const Case cases[] = {
        {"Az09", "", "Az09"},
        {"a b&c=d", "", "a%20b%26c%3Dd"},
        {"a b&c=d", "&=", "a%20b&c=d"},
        {std::string("x\0y", 3), "", "x%00y"},
        {"caf\xC3\xA9", "", "caf%C3%A9"},  // each byte of a multi-byte character
        {"~/?#", "~/?", "~/?%23"},
    };
    // Each byte that is neither an ASCII letter or digit nor in keep becomes %XX in uppercase hex,
    // including NUL and every byte of a UTF-8 sequence.
    for (const auto& c : cases) EXPECT_EQ(platform::percentEncode(c.text, c.keep), c.encoded) << c.encoded;
}

TEST(Crypto, Ed25519SignsAndVerifiesAndRefusesAnyChange) {
    // RFC 8032, test 1: the empty message under the first test key.
    const auto seed = platform::Crypto::unbase64("nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=");
    ASSERT_TRUE(seed);
    // The seed is RFC 8032's first test key, so the derived public key must equal that vector's.
    EXPECT_EQ(platform::Crypto::base64(platform::Crypto::ed25519PublicKey(*seed).value_or("")),
              "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
    const auto key = platform::Crypto::ed25519Generate();
    const auto sig = platform::Crypto::ed25519Sign(key.privateKey, "manifest");
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->size(), 64u);
    EXPECT_TRUE(platform::Crypto::ed25519Verify(key.publicKey, "manifest", *sig));
    std::string flipped = *sig;
    // Flipping one bit of the signature must make verification fail, as must a changed message or
    // a different key.
    flipped[10] ^= 1;
    EXPECT_FALSE(platform::Crypto::ed25519Verify(key.publicKey, "manifest", flipped));
    EXPECT_FALSE(platform::Crypto::ed25519Verify(key.publicKey, "manifesT", *sig));
    EXPECT_FALSE(platform::Crypto::ed25519Verify(platform::Crypto::ed25519Generate().publicKey, "manifest", *sig));
    // A key of the wrong length makes signing return nothing and verifying return false.
    EXPECT_FALSE(platform::Crypto::ed25519Sign("short", "manifest"));
    EXPECT_FALSE(platform::Crypto::ed25519Verify("short", "manifest", *sig));
}
