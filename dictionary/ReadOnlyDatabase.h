#pragma once
// Another app's SQLite database, opened so that it is never written: a "file:" URI with the path
// percent-encoded (spaces, "#", "?" and "%" included) and "?mode=ro", or, when that cannot open, the
// "?immutable=1" form that takes no locks.
#include <string>
#include <string_view>

struct sqlite3;

namespace murmelo::ReadOnlyDatabase {

// "file:" + the path encoded as a URL path + `query` ("?mode=ro").
std::string uri(const std::string& path, std::string_view query);

// The open handle, or nullptr (every handle that failed to open is closed). With `allowImmutable` a
// failed read-only open is followed by the immutable one, and `immutable` tells which opened.
sqlite3* open(const std::string& path, bool allowImmutable = false, bool* immutable = nullptr);

}  // namespace murmelo::ReadOnlyDatabase
