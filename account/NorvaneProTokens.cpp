// Token keeping: the three keychain primitives of the account items and the reader of the token's claims.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "platform/Bundle.h"
#include "platform/Crypto.h"
#include "platform/JsonText.h"
#include "platform/Keychain.h"
#include "platform/Log.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace murmelo {

// When set, this decides in place of the gate whether kcLoad may read. kcSave and kcRead never
// consult it.
std::function<bool(const std::string& label)> NorvanePro::kcLoadAdmit;

namespace {

// U8_NEXT returns a negative code point at an ill-formed sequence such as "\xC3\x28", and that
// makes the whole text fail.
bool isUtf8(const std::string& s) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

// The Unicode white space and line breaks at both ends cut off.
std::string trimmed(const std::string& s) {
    // Walks code points inward from each end while they are Unicode white space. An ill-formed
    // byte stops the walk, so that byte and everything between it and the other end are kept.
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t b = 0, e = static_cast<int32_t>(s.size());
    while (b < e) {
        int32_t at = b;
        UChar32 c;
        U8_NEXT(p, at, e, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        b = at;
    }
    while (e > b) {
        int32_t at = e;
        UChar32 c;
        U8_PREV(p, b, at, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        e = at;
    }
    return s.substr(static_cast<size_t>(b), static_cast<size_t>(e - b));
}

// Gives nothing when the claims cannot be read or the key holds something other than a number, so
// a string such as "123" does not count.
std::optional<double> numberClaim(const std::string& token, const char* key) {
    const auto c = NorvanePro::claims(token);
    if (!c) return std::nullopt;
    const auto f = c->find(key);
    if (f == c->end() || !f->is_number()) return std::nullopt;
    return f->get<double>();
}

platform::Keychain::Query itemQuery(const std::string& service, const std::string& account) {
    platform::Keychain::Query q;
    q.service = service;
    q.account = account;
    return q;
}

}  // namespace

// The bundle identifier plus ".account"; an absent or empty identifier falls back to a fixed name.
std::string NorvanePro::service() {
    const auto id = platform::Bundle::info("CFBundleIdentifier");
    return (id && !id->empty() ? *id : std::string("com.norvane.app")) + ".account";
}

// Every read is noted with the gate, whether or not an item is found. An empty value, or one that
// is not valid UTF-8, reads as absent.
std::optional<std::string> NorvanePro::kcRead(const std::string& service, const std::string& account) {
    NorvaneAccountGate::noteKeychainCall();
    std::string value;
    if (platform::Keychain::copyData(itemQuery(service, account), &value) != platform::KeychainStatus::success)
        return std::nullopt;
    if (value.empty() || !isUtf8(value)) return std::nullopt;
    return value;
}

std::optional<std::string> NorvanePro::kcLoad(const std::string& name) {
    const auto label = [&name] { return "keychain read of " + name; };
    // Without an override the gate decides. A refused read returns nothing and never touches the
    // keychain.
    const bool admitted = kcLoadAdmit ? kcLoadAdmit(label()) : NorvaneAccountGate::admit(label);
    if (!admitted) return std::nullopt;
    return kcRead(service(), name);
}

bool NorvanePro::kcSave(const std::string& name, const std::string& value) {
    if (!NorvaneAccountGate::admit([&name] { return "keychain write of " + name; })) return false;
    NorvaneAccountGate::noteKeychainCall();  // one per save, however many calls it makes
    using platform::Keychain;
    namespace S = platform::KeychainStatus;
    const auto query = itemQuery(service(), name);
    // An empty value means removal. This matches kcRead, which treats an empty item as absent, and
    // clearing a sign-in is done by saving empty values.
    if (value.empty()) {
        const int32_t removed = Keychain::remove(query);
        // Not there is as good as removed.
        if (removed == S::success || removed == S::itemNotFound) return true;
        platform::Log::line("Norvane account keychain removal failed: OSStatus " + std::to_string(removed));
        return false;
    }
    // Written in place: a write that fails leaves the previous value, never an empty slot.
    int32_t status = Keychain::update(query, Keychain::Changes{value, std::nullopt, std::nullopt});
    // Only a missing item leads to an add. Any other update failure is logged and returned as
    // false.
    if (status == S::itemNotFound) {
        Keychain::Item item;
        item.service = service();
        item.account = name;
        item.value = value;
        status = Keychain::add(item);
        // Another writer added it in between: write over theirs.
        if (status == S::duplicateItem)
            status = Keychain::update(query, Keychain::Changes{value, std::nullopt, std::nullopt});
    }
    if (status == S::success) return true;
    platform::Log::line("Norvane account keychain write failed: OSStatus " + std::to_string(status));
    return false;
}

std::optional<nlohmann::json> NorvanePro::claims(const std::string& token) {
    const auto dot = token.rfind('.');
    // With no dot, or a dot at the very start, there is no text to decode.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    // Only the text before the last dot is decoded. Example: '-' and '_' become '+' and '/', then
    // 10 characters get two '=' so the length is a multiple of four, as standard base64 needs.
    std::string payload = token.substr(0, dot);
    std::replace(payload.begin(), payload.end(), '-', '+');
    std::replace(payload.begin(), payload.end(), '_', '/');
    while (payload.size() % 4 != 0) payload += '=';
    const auto bytes = platform::Crypto::unbase64(payload);
    if (!bytes) return std::nullopt;
    auto j = platform::JsonText::parse(*bytes);
    // Undecodable bytes, bad JSON or a value that is not an object all give nothing.
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

std::optional<double> NorvanePro::expiry(const std::string& token) { return numberClaim(token, "exp"); }
std::optional<double> NorvanePro::issuedAt(const std::string& token) { return numberClaim(token, "iat"); }

std::optional<std::string> NorvanePro::cid(const std::string& token) {
    const auto c = claims(token);
    if (!c) return std::nullopt;
    const auto f = c->find("cid");
    if (f == c->end() || !f->is_string()) return std::nullopt;
    const auto& v = f->get_ref<const std::string&>();
    // Accepted only at 8 to 128 characters of ASCII letters, digits, '_' or '-'. "ab-12" is too
    // short, and "abcd.1234" fails because of its dot.
    if (v.size() < 8 || v.size() > 128) return std::nullopt;
    const bool allowed = std::all_of(v.begin(), v.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
    });
    return allowed ? std::optional<std::string>(v) : std::nullopt;
}

std::optional<std::string> NorvanePro::loginEmail(const std::string& token) {
    const auto c = claims(token);
    if (!c) return std::nullopt;
    std::string address;
    // login_email wins whenever it is a string; email is used only when it is not.
    if (const auto f = c->find("login_email"); f != c->end() && f->is_string())
        address = f->get<std::string>();
    else if (const auto g = c->find("email"); g != c->end() && g->is_string())
        address = g->get<std::string>();
    address = trimmed(address);
    if (address.empty()) return std::nullopt;
    std::string lower;
    icu::UnicodeString::fromUTF8(address).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    return lower;
}

// Reads a service name made unique by a fresh UUID, so no item exists for it. The read still
// counts as a keychain call with the gate, and the result is always nothing.
std::optional<std::string> NorvanePro::absentKeychainProbeForSelfTest() {
    (void)kcRead("app.norvane.gate-selftest-" + platform::Crypto::uuidString(), "control");
    return std::nullopt;
}

}  // namespace murmelo
