/*
 * Thin wrappers over OpenSSL's libcrypto for hashing, randomness and Ed25519, with base64 written
 * by hand over two 64-character alphabets. Ed25519 keys are rebuilt from raw bytes on every call
 * and freed through unique_ptr deleters. Signing and verifying use OpenSSL's one-shot digest-sign
 * calls.
 */
#include "platform/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

namespace platform::Crypto {

std::array<uint8_t, 32> sha256(std::string_view data) {
    std::array<uint8_t, 32> out{};
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data());
    return out;
}

std::array<uint8_t, 20> sha1(std::string_view data) {
    std::array<uint8_t, 20> out{};
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data());
    return out;
}

std::string hex(const uint8_t* bytes, size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // Emits the high nibble first, so the byte 0xAB becomes "ab".
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
    return s;
}

std::string sha256Hex(std::string_view data) {
    auto d = sha256(data);
    return hex(d.data(), d.size());
}

std::vector<uint8_t> randomBytes(size_t count) {
    std::vector<uint8_t> out(count);
    // A zero count skips the call and returns an empty vector. A failure throws rather than
    // handing back predictable bytes.
    if (count && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("the system's random source failed");
    return out;
}

std::string uuidString() {
    auto b = randomBytes(16);
    // Sets the version nibble to 4 and the two top variant bits to 10, as a random UUID carries
    // them.
    b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < 16; ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(digits[b[i] >> 4]);
        s.push_back(digits[b[i] & 15]);
    }
    return s;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    // A length difference returns at once; only equal-length contents are compared in constant
    // time.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view in, const char* table, bool pad) {
    std::string out;
    // Each started group of 3 bytes yields up to 4 characters; for example, 4 bytes reserve 8.
    out.reserve((in.size() + 2) / 3 * 4);
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
        if (i + 2 < in.size()) v |= uint8_t(in[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        // A final group of 1 byte gives 2 characters and a final group of 2 bytes gives 3. Each
        // missing character becomes "=" only when padding is asked for.
        if (i + 1 < in.size()) out += table[(v >> 6) & 63];
        else if (pad) out += '=';
        if (i + 2 < in.size()) out += table[v & 63];
        else if (pad) out += '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view in, const char* table) {
    size_t end = in.size();
    size_t padding = 0;
    while (end > 0 && in[end - 1] == '=' && padding < 2) --end, ++padding;
    std::string_view body = in.substr(0, end);
    // A body leaving one character over its groups of 4 carries only 6 bits, less than a byte; for
    // example, a length of 5 is refused.
    if (body.size() % 4 == 1) return std::nullopt;
    // When padding is present, body plus padding must fill whole groups of 4, so a body of 2 needs
    // exactly two "=".
    if (padding && (body.size() + padding) % 4 != 0) return std::nullopt;
    int8_t value[256];
    // Every byte outside the alphabet maps to -1 and is refused in the loop.
    for (auto& v : value) v = -1;
    for (int i = 0; i < 64; ++i) value[uint8_t(table[i])] = int8_t(i);
    std::string out;
    out.reserve(body.size() * 3 / 4);
    uint32_t buf = 0;
    int bits = 0;
    for (char c : body) {
        int8_t v = value[uint8_t(c)];
        if (v < 0) return std::nullopt;
        buf = (buf << 6) | uint32_t(v);
        bits += 6;
        // Each character adds 6 bits, and a byte is emitted once 8 or more are held. Bits left
        // over at the end are dropped without being checked.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buf >> bits) & 0xff));
        }
    }
    return out;
}

}  // namespace

std::string base64(std::string_view bytes) { return encode(bytes, kStandard, true); }
std::string base64url(std::string_view bytes) { return encode(bytes, kUrl, false); }
std::optional<std::string> unbase64(std::string_view text) { return decode(text, kStandard); }
std::optional<std::string> unbase64url(std::string_view text) { return decode(text, kUrl); }

namespace {

struct PKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdFree>;

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Ed25519Key ed25519Generate() {
    const auto seed = randomBytes(32);
    const std::string privateKey(seed.begin(), seed.end());
    // If deriving the public key fails, the returned public key is empty.
    return {privateKey, ed25519PublicKey(privateKey).value_or("")};
}

std::optional<std::string> ed25519PublicKey(std::string_view privateKey) {
    if (privateKey.size() != 32) return std::nullopt;
    PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(privateKey), privateKey.size()));
    if (!key) return std::nullopt;
    std::string out(32, '\0');
    size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()), &length) != 1)
        return std::nullopt;
    out.resize(length);
    return out;
}

std::optional<std::string> ed25519Sign(std::string_view privateKey, std::string_view message) {
    if (privateKey.size() != 32) return std::nullopt;
    PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(privateKey), privateKey.size()));
    MdCtx ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest type is passed as null and the whole message
    // is signed in one call.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return std::nullopt;
    std::string out(64, '\0');
    size_t length = out.size();
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, bytesOf(message),
                       message.size()) != 1)
        return std::nullopt;
    out.resize(length);
    return out;
}

bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
    // Wrong sizes are refused before OpenSSL is touched.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(publicKey), publicKey.size()));
    MdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), bytesOf(signature), signature.size(), bytesOf(message), message.size()) == 1;
}

}  // namespace platform::Crypto
