#pragma once
// SHA-256, random bytes and UUIDs (OpenSSL's libcrypto).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::Crypto {

std::array<uint8_t, 32> sha256(std::string_view data);
std::string sha256Hex(std::string_view data);  // lower-case hexadecimal
std::vector<uint8_t> randomBytes(size_t count);
std::string uuidString();                      // upper-case, 36 characters with hyphens
std::string hex(const uint8_t* bytes, size_t count);
// Compare two texts in time that does not depend on where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace platform::Crypto
