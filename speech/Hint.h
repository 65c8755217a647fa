#pragma once
// The vocabulary hint of a second hearing: the dictionary terms that most resemble what the first pass
// heard, within a character budget, written as one comma-separated sentence with the likeliest term
// last. Every length here is counted in Unicode scalars after NFC (see HeardText.h).
//
// All functions may be called from any thread; the fold cache is the only shared state and is read and
// written under its lock (never held while a term is folded).
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace murmelo::Hint {

inline constexpr int budget = 150;
// A cache holding more than this many terms is emptied before the next insertion.
inline constexpr size_t foldCacheLimit = 8000;

std::string build(const std::vector<std::string>& vocabulary, std::string_view heard, int budget = Hint::budget);
// The early Whisper reading of the take's start joined with the live text, or none when the reading
// is empty, covers under half the take, or skipped speech.
std::optional<std::string> heardText(std::string_view whisper, long long covered, long long total, std::string_view apple);
double relevance(std::string_view term, std::string_view heard);
double relevance(const std::u32string& termScalars, const std::vector<std::u32string>& candidates);
std::vector<std::u32string> candidates(std::string_view heard);
std::string fold(std::string_view text);
std::u32string foldScalars(std::string_view text);
int editDistance(std::string_view a, std::string_view b);
int editDistance(std::u32string_view a, std::u32string_view b);
// The cached folded form of a dictionary term.
std::u32string foldedScalars(const std::string& term);

// The fold cache: term to folded scalars, guarded by foldLock().
std::unordered_map<std::string, std::u32string>& folded();
std::mutex& foldLock();
size_t foldCacheSize();

bool selftest();

}  // namespace murmelo::Hint
