#pragma once
// SHA-256, random bytes and UUIDs (OpenSSL's libcrypto); base64 in both alphabets; Ed25519.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::Crypto {

std::array<uint8_t, 32> sha256(std::string_view data);
// SHA-1: only where a system identifies code by it (the kernel's code directory hash), never for secrets.
std::array<uint8_t, 20> sha1(std::string_view data);
std::string sha256Hex(std::string_view data);  // lower-case hexadecimal
std::vector<uint8_t> randomBytes(size_t count);
std::string uuidString();                      // upper-case, 36 characters with hyphens
std::string hex(const uint8_t* bytes, size_t count);
// Compare two texts in time that does not depend on where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

// Standard base64 ("+/", padded with "="), no line breaks.
std::string base64(std::string_view bytes);
// The URL-safe alphabet ("-_") with no padding, as tokens and PKCE values use it.
std::string base64url(std::string_view bytes);
// Decoding refuses any character outside the alphabet, anything after the padding, and a length
// that no encoding can have (one character left over); padding is optional.
std::optional<std::string> unbase64(std::string_view text);
std::optional<std::string> unbase64url(std::string_view text);

// Ed25519 (code signatures): keys and signatures as raw bytes (32-byte keys, 64-byte signatures).
struct Ed25519Key {
    std::string privateKey;  // the 32-byte seed
    std::string publicKey;
};
Ed25519Key ed25519Generate();
// The public key of a 32-byte seed; nothing for any other length.
std::optional<std::string> ed25519PublicKey(std::string_view privateKey);
// Nothing when the key is not a 32-byte seed.
std::optional<std::string> ed25519Sign(std::string_view privateKey, std::string_view message);
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace platform::Crypto
