/*
 * Opens another app's SQLite file read-only through a URI built by uri, falling back to the
 * lock-free immutable form only when the caller allows it.
 */
#include "dictionary/ReadOnlyDatabase.h"

#include "platform/URLComponents.h"

#include <sqlite3.h>

namespace murmelo::ReadOnlyDatabase {

std::string uri(const std::string& path, std::string_view query) {
    // Characters in the kept set stay literal, slashes included so the path keeps its shape; the
    // query is appended unencoded.
    return "file:" + platform::percentEncode(path, "-._~!$&'()*+,;=:@/") + std::string(query);
}

sqlite3* open(const std::string& path, bool allowImmutable, bool* immutable) {
    if (immutable) *immutable = false;
    for (const char* query : {"?mode=ro", "?immutable=1"}) {
        sqlite3* db = nullptr;
        const std::string name = uri(path, query);
        if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            if (immutable) *immutable = std::string_view(query) == "?immutable=1";
            return db;
        }
        // sqlite3_open_v2 can return a handle even when it fails, so it is closed before the next
        // try; closing a null handle is harmless.
        sqlite3_close(db);
        // Without allowImmutable only the ?mode=ro attempt is made.
        if (!allowImmutable) break;
    }
    return nullptr;
}

}  // namespace murmelo::ReadOnlyDatabase
