/*
 * Signs and checks bundle signature records. sign() hashes every file of the bundle through
 * digests(), signs the compact JSON of those digests plus team and public key, and writes the
 * record into the bundle. verify() hashes the bundle again, compares both ways against the
 * record's file map, and checks the Ed25519 signature over the same rebuilt bytes. notarize() adds
 * a countersignature over the signature's raw bytes under "notarization", and assess() accepts
 * only when verify() holds and that countersignature checks against the given notary key.
 * details() reads the record and Info.plist without checking either signature.
 */
#include "platform/CodeSignature.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"

namespace platform::CodeSignature {
namespace {

namespace fs = std::filesystem;

// Every file of the bundle but the signature file, by its path inside the bundle, with its digest. A
// symbolic link is recorded by its target, never followed, so a link cannot smuggle a file in.
std::optional<std::map<std::string, std::string>> digests(const std::string& bundle) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // With directory_options::none, a symbolic link to a directory is not entered. An error
    // opening the bundle or stepping to any entry gives nothing rather than a partial map.
    fs::recursive_directory_iterator it(bundle, fs::directory_options::none, ec), end;
    if (ec) return std::nullopt;
    for (; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        const fs::path& p = it->path();
        // Lexically: a symbolic link inside the bundle is named, never resolved.
        const std::string rel = p.lexically_relative(bundle).generic_string();
        // The record cannot hold its own digest, because writing it changes it, so it is left out
        // of the sealed files.
        if (rel == kSignatureFile) continue;
        // Entries that are neither links nor regular files, such as directories, get no entry of
        // their own, so an empty directory leaves no trace in the map.
        if (it->is_symlink(ec)) {
            out[rel] = "link:" + fs::read_symlink(p, ec).generic_string();
        } else if (it->is_regular_file(ec)) {
            // One unreadable file fails the whole walk, which sign() and verify() report as a
            // failure.
            const auto bytes = Files::read(p.string());
            if (!bytes) return std::nullopt;
            out[rel] = Crypto::sha256Hex(*bytes);
        }
    }
    return out;
}

std::string signatureFile(const std::string& bundle) { return bundle + "/" + kSignatureFile; }

// The signed part of a signature record, in one canonical form (keys sorted, no spaces).
std::string signedBytes(const nlohmann::json& files, const std::string& team, const std::string& publicKey) {
    // nlohmann objects keep their keys sorted, and dump() with no indent adds no spaces. verify()
    // therefore rebuilds byte-identical text from the stored record. "signature" and
    // "notarization" sit outside these bytes.
    return nlohmann::json{{"files", files}, {"team", team}, {"publicKey", publicKey}}.dump();
}

std::optional<nlohmann::json> readRecord(const std::string& bundle) {
    const auto bytes = Files::read(signatureFile(bundle));
    if (!bytes) return std::nullopt;
    auto record = nlohmann::json::parse(*bytes, nullptr, false);
    // Parsing with exceptions off yields a discarded value on bad JSON, which is not an object and
    // so is refused here.
    if (!record.is_object()) return std::nullopt;
    for (const char* key : {"team", "publicKey", "signature"})
        if (!record.contains(key) || !record[key].is_string()) return std::nullopt;
    if (!record.contains("files") || !record["files"].is_object()) return std::nullopt;
    return record;
}

std::optional<nlohmann::json> infoPlist(const std::string& bundle) {
    const auto bytes = Files::read(bundle + "/Contents/Info.plist");
    auto info = bytes ? PropertyList::parse(*bytes) : std::nullopt;
    if (!info || !info->is_object()) return std::nullopt;
    return info;
}

std::string text(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    // A missing key or a value that is not a string reads as empty text.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<SigningKey> readKeyFile(const std::string& path) {
    const auto bytes = Files::read(path);
    if (!bytes) return std::nullopt;
    const auto j = nlohmann::json::parse(*bytes, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const auto seed = Crypto::unbase64(text(j, "privateKey"));
    // The decoded seed must be exactly 32 bytes. A missing "team" gives an empty team, which reads
    // as ad hoc.
    if (!seed || seed->size() != 32) return std::nullopt;
    return SigningKey{*seed, text(j, "team")};
}

bool writeKeyFile(const std::string& path, const SigningKey& key) {
    const nlohmann::json j{{"privateKey", Crypto::base64(key.privateKey)}, {"team", key.team}};
    return Files::atomicWrite(path, j.dump(), 0600);
}

std::optional<std::string> sign(const std::string& bundle, const std::optional<SigningKey>& key) {
    if (!Files::isDirectory(bundle)) return bundle + ": No such file or directory";
    // The ad hoc key is generated here and never stored, so the bundle cannot be signed again with
    // the same key.
    const SigningKey signer = key ? *key : SigningKey{Crypto::ed25519Generate().privateKey, ""};
    const auto publicKey = Crypto::ed25519PublicKey(signer.privateKey);
    const auto files = digests(bundle);
    if (!publicKey || !files) return bundle + ": cannot be signed";
    const nlohmann::json filesJson(*files);
    const std::string publicText = Crypto::base64(*publicKey);
    const auto signature = Crypto::ed25519Sign(signer.privateKey, signedBytes(filesJson, signer.team, publicText));
    if (!signature) return bundle + ": cannot be signed";
    const nlohmann::json record{{"files", filesJson},
                                {"team", signer.team},
                                {"publicKey", publicText},
                                {"signature", Crypto::base64(*signature)}};
    const std::string file = signatureFile(bundle);
    // Creates the _CodeSignature directory first. The write replaces the whole record, so any
    // earlier notarization is dropped. The indentation is not part of the signed bytes.
    if (!Files::makeDirs(file.substr(0, file.rfind('/')), 0755) || !Files::atomicWrite(file, record.dump(2), 0644))
        return bundle + ": cannot write the signature";
    return std::nullopt;
}

std::optional<std::string> verify(const std::string& bundle) {
    const auto record = readRecord(bundle);
    if (!record) return bundle + ": code object is not signed at all";
    const auto files = digests(bundle);
    if (!files) return bundle + ": cannot be read";
    const auto& signedFiles = (*record)["files"];
    // Files on disk are checked first, reporting additions and changed digests. Then names in the
    // record that are absent on disk are reported as missing. A stored digest that is not a string
    // compares unequal and reads as modified.
    for (const auto& [rel, digest] : *files) {
        if (!signedFiles.contains(rel)) return bundle + ": a sealed resource is missing or invalid (file added: " + rel + ")";
        if (signedFiles[rel] != digest) return bundle + ": a sealed resource is missing or invalid (file modified: " + rel + ")";
    }
    for (const auto& [rel, digest] : signedFiles.items())
        if (!files->count(rel)) return bundle + ": a sealed resource is missing or invalid (file missing: " + rel + ")";
    const auto publicKey = Crypto::unbase64(text(*record, "publicKey"));
    const auto signature = Crypto::unbase64(text(*record, "signature"));
    // The signature is checked against the public key the record itself carries; this step does
    // not compare that key with any expected signer.
    if (!publicKey || !signature ||
        !Crypto::ed25519Verify(*publicKey, signedBytes(signedFiles, text(*record, "team"), text(*record, "publicKey")),
                               *signature))
        return bundle + ": invalid signature (code or signature have been modified)";
    return std::nullopt;
}

std::optional<Details> details(const std::string& bundle) {
    const auto record = readRecord(bundle);
    if (!record) return std::nullopt;
    Details d;
    d.team = text(*record, "team");
    // Only the presence of the field is recorded; the countersignature is not checked.
    d.notarized = record->contains("notarization");
    if (const auto info = infoPlist(bundle)) {
        d.identifier = text(*info, "CFBundleIdentifier");
        // When CFBundleExecutable is absent, the path ends in "Contents/MacOS/" with no file name.
        d.executable = bundle + "/Contents/MacOS/" + text(*info, "CFBundleExecutable");
    }
    return d;
}

std::optional<std::string> notarize(const std::string& bundle, const std::string& notaryPrivateKey) {
    auto record = readRecord(bundle);
    if (!record) return bundle + ": code object is not signed at all";
    const auto signature = Crypto::unbase64(text(*record, "signature"));
    // The countersignature covers the decoded signature bytes, not their base64 text.
    const auto counter = signature ? Crypto::ed25519Sign(notaryPrivateKey, *signature) : std::nullopt;
    if (!counter) return bundle + ": cannot be notarized";
    (*record)["notarization"] = Crypto::base64(*counter);
    if (!Files::atomicWrite(signatureFile(bundle), record->dump(2), 0644)) return bundle + ": cannot write the signature";
    return std::nullopt;
}

std::optional<std::string> assess(const std::string& bundle, const std::optional<std::string>& notaryPublicKey) {
    if (const auto invalid = verify(bundle)) return bundle + ": rejected (" + *invalid + ")";
    if (!notaryPublicKey) return bundle + ": rejected (no notary is trusted)";
    const auto record = readRecord(bundle);
    // The record exists here because verify() has just read and checked it.
    const auto signature = Crypto::unbase64(text(*record, "signature"));
    const auto counter = Crypto::unbase64(text(*record, "notarization"));
    // A missing notarization reads as empty text, which decodes to nothing or to an empty counter,
    // and both are refused. The notary key is raw key bytes, as ed25519Verify() needs.
    if (!signature || !counter || counter->empty() || !Crypto::ed25519Verify(*notaryPublicKey, *signature, *counter))
        return bundle + ": rejected (source=Unnotarized Developer ID)";
    return std::nullopt;
}

}  // namespace platform::CodeSignature
