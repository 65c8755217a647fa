// Zidor Flow's dictionary rows, written by another app, as a database the read classifies: each input
// line is one row "phrase<TAB>replacement<TAB>isDeleted<TAB>isSnippet" ("\N" for NULL). Every live row
// is accounted for, and the merge of what was read keeps its promises.
#include "dictionary/ZidorImport.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Computed once per process and named with the process id, so fuzz processes running side by
    // side never share one database file.
    static const std::string path =
        platform::Paths::join(platform::Paths::temporaryDirectory(), "fuzz-zidor-" + std::to_string(::getpid()) + ".sqlite");
    // Deleting the file first gives each run an empty database, so the CREATE TABLE below always
    // meets no older table or rows.
    platform::Files::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "CREATE TABLE Dictionary (phrase TEXT, replacement TEXT, isDeleted INTEGER, isSnippet INTEGER);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Dictionary VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    // Each input line becomes one row; a last line without a newline still counts.
    for (std::string line; std::getline(in, line);) {
        std::string cells[4];
        size_t from = 0;
        // Cells past the last tab come out empty, because from stays at line.size(): "a\tb" gives
        // "a", "b", "", "". Text after a fourth tab is dropped.
        for (int i = 0; i < 4; ++i) {
            const size_t tab = line.find('\t', from);
            cells[i] = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
            from = tab == std::string::npos ? line.size() : tab + 1;
        }
        for (int i = 0; i < 2; ++i) {
            // Only phrase and replacement can be NULL; the two flag columns always get an integer.
            if (cells[i] == "\\N") sqlite3_bind_null(insert, i + 1);
            else sqlite3_bind_text(insert, i + 1, cells[i].data(), static_cast<int>(cells[i].size()), SQLITE_TRANSIENT);
        }
        // isDeleted is stored as 1 only when the cell reads as exactly 1, so "2" or "x" gives a
        // live row; isSnippet keeps whatever atoi returns, 0 for non-numbers.
        sqlite3_bind_int(insert, 3, std::atoi(cells[2].c_str()) == 1 ? 1 : 0);
        sqlite3_bind_int(insert, 4, std::atoi(cells[3].c_str()));
        sqlite3_step(insert);
        // Every column is bound again for the next row, so no value left bound by reset carries
        // over.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The database is closed before the import opens it, so the reader sees every inserted row.
    sqlite3_close(db);
    const auto h = murmelo::ZidorImport::read(path);
    platform::Files::remove(path);
    if (!h) return 0;
    // Each row the reader counted must land in exactly one of substitutions, vocabulary or
    // dropped.
    if (h->substitutions.size() + h->vocabulary.size() + h->dropped.size() != static_cast<size_t>(h->rowsSeen)) std::abort();
    murmelo::FormatterConfig c;
    // The config starts with the words just read, so merge always meets duplicates of its own
    // input.
    c.vocabulary = h->vocabulary;
    murmelo::ZidorImport::merge(*h, c, std::nullopt);
    // Whatever the rows held, no kept word may be empty, start with '@', '/' or '#', or span
    // lines.
    for (const auto& w : c.vocabulary)
        if (w.empty() || w[0] == '@' || w[0] == '/' || w[0] == '#' || w.find('\n') != std::string::npos) std::abort();
    return 0;
}
