// The key file and the reading of a link into a command.
#include "app/Automation.h"

#include "QMMenuKit/MenuRules.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/URLComponents.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

namespace murmelo::Automation {

namespace {
// The cast to unsigned char keeps std::tolower defined for bytes above 127. In the default C
// locale, those UTF-8 bytes come through unchanged.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Blank or empty text gives an empty string. For example, "  ab \n" becomes "ab".
std::string trimmed(const std::string& s) {
    const char* blanks = " \t\n\r\v\f";
    const size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// A stored key counts when, trimmed, it is 64 characters long (its characters are not checked).
std::optional<std::string> storedKey(const std::string& path) {
    const auto text = platform::Files::read(path);
    if (!text) return std::nullopt;
    std::string key = trimmed(*text);
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(key);
    // Code points are counted, not bytes, so the length test is the same one that command applies
    // to the expected key.
    if (static_cast<size_t>(u.countChar32()) != keyLength) return std::nullopt;
    return key;
}
}  // namespace

// This gives the text the self-test prints for a command, such as start(source: "ab", silent:
// true) or optionShiftW(murmelo: false).
std::string Command::description() const {
    switch (kind) {
    case Kind::start:
        return std::string("start(source: ") + (source ? "\"" + *source + "\"" : "nil") +
               ", silent: " + (silent ? "true" : "false") + ")";
    case Kind::optionShiftW:
        return std::string("optionShiftW(murmelo: ") + (murmelo ? "true" : "false") + ")";
    case Kind::stop:
        break;
    }
    return "stop";
}

std::string keyFile() { return platform::Paths::join(platform::Paths::applicationSupport(), keyRelativePath); }

// When the file is missing or its text fails the length test, a new key replaces it. 32 random
// bytes in hex make the 64 characters, two per byte.
std::optional<std::string> ensureKey() {
    const std::string path = keyFile();
    if (auto key = storedKey(path)) return key;
    std::vector<uint8_t> bytes;
    try {
        bytes = platform::Crypto::randomBytes(32);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string key = platform::Crypto::hex(bytes.data(), bytes.size());
    // Written owner-only from the first byte, then the bits set again as the file's promise.
    errno = 0;
    if (!platform::Files::makeDirs(platform::Paths::parent(path), 0755) ||
        !platform::Files::atomicWrite(path, key, 0600) || !platform::Files::setMode(path, 0600)) {
        const int err = errno;
        platform::Log::line(std::string("Murmelo: could not write the automation key: ") +
                            (err ? std::strerror(err) : "the file could not be written"));
        return std::nullopt;
    }
    return key;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    // Lengths differ: false at once; otherwise every byte is examined.
    return platform::Crypto::constantTimeEqual(a, b);
}

// The loop walks user-perceived characters with the root-locale break iterator. For example,
// "<script>x" gives "scriptx". If the iterator cannot be created, the result is empty, which
// command reads as no source.
std::string sanitisedSource(std::string_view text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    if (U_FAILURE(status)) return out;
    it->setText(u);
    size_t kept = 0;
    // The limit counts kept characters only; dropped ones do not use it up.
    for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE && kept < sourceLimit;
         start = end, end = it->next()) {
        std::string character;
        u.tempSubStringBetween(start, end).toUTF8String(character);
        if (character == "-" || QMMenuText::isLetterOrNumber(character)) {
            out += character;
            ++kept;
        }
    }
    return out;
}

// The checks come in this order: the scheme in any case, the expected key's length, a non-empty
// query, the key item compared byte for byte, and only then the host.
std::optional<Command> command(std::string_view url, const std::optional<std::string>& key) {
    const auto parts = platform::URLComponents::parse(url);
    if (!parts || !parts->scheme || lower(*parts->scheme) != "murmelo") return std::nullopt;
    // Without a key on this Mac, nothing is a command; an empty or short link key never matches.
    if (!key || icu::UnicodeString::fromUTF8(*key).countChar32() != static_cast<int32_t>(keyLength)) return std::nullopt;
    if (!parts->queryItems || parts->queryItems->empty()) return std::nullopt;
    const auto* given = parts->first("key");
    // The comparison is case-sensitive, so an upper-cased copy of a hex key is refused.
    if (!given || !given->value || !constantTimeEqual(*given->value, *key)) return std::nullopt;
    if (!parts->host) return std::nullopt;
    const std::string host = lower(*parts->host);
    if (host == "start-dictation") {
        const auto* source = parts->first("source");
        std::string tag = sanitisedSource(source && source->value ? *source->value : std::string());
        const auto* insert = parts->first("insert");
        // Only "none", in any case, makes the start silent; a value such as "typed" leaves it
        // false.
        const bool silent = insert && insert->value && lower(*insert->value) == "none";
        return Command::start(tag.empty() ? std::nullopt : std::optional<std::string>(std::move(tag)), silent);
    }
    if (host == "stop-dictation") return Command::stop();
    if (host == "option-shift-w") {
        const auto* owner = parts->first("owner");
        // An owner other than "murmelo" or "zidor" falls through to none, as an unknown host does.
        if (!owner || !owner->value) return std::nullopt;
        const std::string who = lower(*owner->value);
        if (who == "murmelo") return Command::optionShiftW(true);
        if (who == "zidor") return Command::optionShiftW(false);
    }
    return std::nullopt;
}

bool wantsReturn(std::string_view url) {
    // The link is parsed with no check of its scheme, host or key.
    const auto parts = platform::URLComponents::parse(url);
    if (!parts) return false;
    const auto* then = parts->first("then");
    return then && then->value && lower(*then->value) == "return";
}

}  // namespace murmelo::Automation
