#pragma once
// Code signatures of bundles on this disk, standing in for the Mac's: a signature file inside the
// bundle ("Contents/_CodeSignature/CodeResources", JSON) holds the SHA-256 of every other file, the
// signer's team and public key, and an Ed25519 signature over them; notarisation is a second Ed25519
// signature, by the notary's key, over the first. An ad hoc signature is made with a fresh key and no
// team. The in-tree tool serves these as "codesign" and "spctl"; the product only runs that tool.
#include <optional>
#include <string>

namespace platform::CodeSignature {

inline constexpr const char* kSignatureFile = "Contents/_CodeSignature/CodeResources";
// The environment variable naming the file of the notary's public key (base64) that "spctl" trusts;
// none set: no notary is trusted and every bundle is refused.
inline constexpr const char* kNotaryKeyVariable = "MURMELO_NOTARY_PUBLIC_KEY";

struct SigningKey {
    std::string privateKey;  // a 32-byte Ed25519 seed
    std::string team;        // "" for ad hoc
};
// A key file: JSON {"privateKey": base64 seed, "team": text}. Nothing when it cannot be read.
std::optional<SigningKey> readKeyFile(const std::string& path);
bool writeKeyFile(const std::string& path, const SigningKey& key);  // owner-only

// Signs the bundle (replacing any signature, notarisation included). No key: ad hoc. Why it failed, or
// nothing when signed.
std::optional<std::string> sign(const std::string& bundle, const std::optional<SigningKey>& key);
// Why the bundle's signature does not hold (a file changed, added or missing; a broken signature), or
// nothing when every digest and the signature hold.
std::optional<std::string> verify(const std::string& bundle);

struct Details {
    std::string identifier;          // "CFBundleIdentifier", "" when missing
    std::string executable;          // the executable's path inside the bundle
    std::string team;                // "" for an ad hoc signature
    bool notarized = false;          // carries a notary's countersignature (not checked here)
};
// The signature's details; nothing for a bundle that is not signed.
std::optional<Details> details(const std::string& bundle);

// Countersigns the bundle's signature with the notary's key.
std::optional<std::string> notarize(const std::string& bundle, const std::string& notaryPrivateKey);
// Gatekeeper's assessment: the signature holds and is countersigned by `notaryPublicKey`. Why not, or
// nothing when accepted.
std::optional<std::string> assess(const std::string& bundle, const std::optional<std::string>& notaryPublicKey);

}  // namespace platform::CodeSignature
