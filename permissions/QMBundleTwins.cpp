/*
 * Finds the other copies of the app that Launch Services registers under the same bundle
 * identifier, and the names each may be listed under. listedNames reads a copy's Info.plist
 * through infoOf and gathers its display name, bundle name and file stem. scan applies that to
 * every registered URL except this copy's and those no longer on disk. all caches one scan behind
 * a mutex, and names merges this copy's own names with that cache, dropping the one name given.
 * Matching ignores case through ICU case folding.
 */
#include "permissions/QMBundleTwins.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>

#include "permissions/QMOwnedBundleFolder.h"
#include "platform/Bundle.h"
#include "platform/LaunchServices.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

namespace murmelo {

namespace {

// Serializes all() and resetAllForTesting, so the scan runs once and the cache is never reset
// while it is being filled.
std::mutex& allMutex() {
    static std::mutex m;
    return m;
}
std::optional<std::vector<std::string>>& allCache() {
    static std::optional<std::vector<std::string>> cache;
    return cache;
}

// ICU case folding, so "MURMELO" and "murmelo" compare equal.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

// Empty names are dropped and the first spelling seen wins; "MURMELO" arriving after "Murmelo" is
// skipped.
void appendOnceIgnoringCase(std::vector<std::string>& out, const std::string& name) {
    if (name.empty()) return;
    if (std::none_of(out.begin(), out.end(), [&](const std::string& n) { return sameIgnoringCase(n, name); }))
        out.push_back(name);
}

// The bundle's information dictionary; empty when the bundle cannot be read or has none.
nlohmann::json infoOf(const std::string& url) {
    const auto bytes = platform::MacFiles::readContents(url + "/Contents/Info.plist");
    // A failed read comes back as the non-string alternative, and a plist whose root is not a
    // dictionary also yields an empty object, so callers never get null.
    if (!std::holds_alternative<std::string>(bytes)) return nlohmann::json::object();
    const auto info = platform::PropertyList::parse(std::get<std::string>(bytes));
    return info && info->is_object() ? *info : nlohmann::json::object();
}

std::string textOf(const nlohmann::json& info, const char* key) {
    const auto it = info.find(key);
    // A missing key and a non-string value both give "", which callers treat as no name.
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The last path component without its extension ("Murmelo.app" gives "Murmelo").
std::string fileNameOf(const std::string& url) {
    const std::string last = platform::Paths::lastComponent(url);
    const auto dot = last.rfind('.');
    // Only the last dot splits, so "My.Tool.app" gives "My.Tool". A leading dot is not taken as an
    // extension, so ".app" stays whole.
    return dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
}

}  // namespace

std::vector<std::string> QMBundleTwins::listedNames(const std::string& url) {
    const auto info = infoOf(url);
    std::vector<std::string> out;
    // With display name "Murmelo", bundle name "murmelo" and file "Murmelo.app", the result is
    // just ["Murmelo"].
    for (const std::string& candidate : {textOf(info, "CFBundleDisplayName"), textOf(info, "CFBundleName"), fileNameOf(url)})
        appendOnceIgnoringCase(out, candidate);
    return out;
}

std::optional<std::string> QMBundleTwins::displayName(const std::string& url) {
    const auto info = infoOf(url);
    for (const std::string& candidate : {textOf(info, "CFBundleDisplayName"), textOf(info, "CFBundleName"), fileNameOf(url)})
        if (!candidate.empty()) return candidate;
    return std::nullopt;
}

std::vector<std::string> QMBundleTwins::scan(const std::optional<std::string>& bundleID, const std::string& selfURL) {
    if (!bundleID || bundleID->empty()) return {};
    const std::string own = QMOwnedBundleFolder::resolvingLinksStandardized(selfURL);
    std::vector<std::string> out;
    for (const std::string& url : platform::LaunchServices::urlsForApplications(*bundleID)) {
        const std::string path = QMOwnedBundleFolder::resolvingLinksStandardized(url);
        // Both sides pass through the same resolvingLinksStandardized, so this copy is recognized
        // by equal normalized paths.
        if (path == own) continue;
        if (!platform::MacFiles::exists(path)) continue;  // a registration left by a deleted copy
        for (const std::string& name : listedNames(path))
            if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    return out;
}

std::vector<std::string> QMBundleTwins::scan() {
    const std::string id = platform::Bundle::bundleIdentifier();
    return scan(id.empty() ? std::nullopt : std::optional<std::string>(id), platform::Bundle::bundlePath());
}

const std::vector<std::string>& QMBundleTwins::all() {
    std::lock_guard<std::mutex> held(allMutex());
    // The lock stays held through the scan, so concurrent callers wait for the first result rather
    // than scanning again.
    if (!allCache()) allCache() = scan();
    return *allCache();
}

void QMBundleTwins::resetAllForTesting() {
    std::lock_guard<std::mutex> held(allMutex());
    allCache().reset();
}

std::vector<std::string> QMBundleTwins::names(const std::string& differingFrom) {
    std::vector<std::string> out;
    const auto consider = [&](const std::string& name) {
        if (!sameIgnoringCase(name, differingFrom)) appendOnceIgnoringCase(out, name);
    };
    for (const std::string& name : listedNames(platform::Bundle::bundlePath())) consider(name);
    for (const std::string& name : all()) consider(name);
    return out;
}

}  // namespace murmelo
