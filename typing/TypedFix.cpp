/*
 * Converts TypedFix records to and from JSON and compares them. from_json checks each member's
 * presence and JSON type through member, builds everything into a local record, and moves it into
 * the target only at the end, so a throw partway leaves the target as it was.
 */
#include "typing/TypedFix.h"

#include "format/UnicodeText.h"

#include <stdexcept>

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>

namespace murmelo {

namespace {

// Byte-equal strings return at once. Otherwise both sides are NFD-normalised and compared. If ICU
// cannot supply the normaliser, or either normalise call fails, the texts count as different.
bool canonicallyEqual(const std::string& a, const std::string& b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !nfd) return false;
    const icu::UnicodeString na = nfd->normalize(unicode_text::u16(a), status);
    const icu::UnicodeString nb = nfd->normalize(unicode_text::u16(b), status);
    return U_SUCCESS(status) && na == nb;
}

// isType is a pointer to a json predicate such as is_string. Both a missing key and a failed
// predicate throw with the key in the message. A null value fails every predicate passed here.
const nlohmann::json& member(const nlohmann::json& j, const char* key, bool (nlohmann::json::*isType)() const,
                             const char* type) {
    const auto it = j.find(key);
    if (it == j.end()) throw std::invalid_argument(std::string("TypedFix: \"") + key + "\" is missing");
    if (!((*it).*isType)()) throw std::invalid_argument(std::string("TypedFix: \"") + key + "\" must be " + type);
    return *it;
}

}  // namespace

bool TypedFix::operator==(const TypedFix& o) const {
    return partial == o.partial && at == o.at && canonicallyEqual(typed, o.typed) &&
           canonicallyEqual(meant, o.meant) && canonicallyEqual(kind, o.kind);
}

void to_json(nlohmann::json& j, const TypedFix& f) {
    j = nlohmann::json{{"typed", f.typed}, {"meant", f.meant}, {"kind", f.kind}, {"partial", f.partial}, {"at", f.at}};
}

void from_json(const nlohmann::json& j, TypedFix& f) {
    if (!j.is_object()) throw std::invalid_argument("TypedFix: not an object");
    TypedFix read;
    read.typed = member(j, "typed", &nlohmann::json::is_string, "a text").get<std::string>();
    read.meant = member(j, "meant", &nlohmann::json::is_string, "a text").get<std::string>();
    read.kind = member(j, "kind", &nlohmann::json::is_string, "a text").get<std::string>();
    read.partial = member(j, "partial", &nlohmann::json::is_boolean, "a boolean").get<bool>();
    const auto& at = member(j, "at", &nlohmann::json::is_number_integer, "an integer");
    // is_number_integer also accepts unsigned values above INT64_MAX, so those are rejected here
    // before get<int64_t> would narrow them.
    if (at.is_number_unsigned() && at.get<uint64_t>() > uint64_t(INT64_MAX))
        throw std::invalid_argument("TypedFix: \"at\" must be a signed 64-bit integer");
    read.at = at.get<int64_t>();
    f = std::move(read);
}

}  // namespace murmelo
