// The dictionary's large operations (report-only): the sync's three-way merge on 5,000 words and 2,000
// substitutions; the Zidor Flow import's merge of a 5,000-row harvest into a 5,000-entry configuration
// (it runs on the main loop) and its read of a 20,000-row database; the snippet bridge on 400 snippets.
#include "dictionary/DictionarySync.h"
#include "dictionary/PelloraBridge.h"
#include "dictionary/ZidorImport.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

using murmelo::DictionarySync;
using murmelo::FormatterConfig;

// Builds a configuration with `words` vocabulary entries named "Word0", "Word1", … and `subs`
// substitutions from "heard i" to "Meant i"; large(2, 1) gives Word0 and Word1 plus one pair from
// "heard 0" to "Meant 0".
FormatterConfig large(int words, int subs) {
    FormatterConfig c;
    for (int i = 0; i < words; ++i) c.vocabulary.push_back("Word" + std::to_string(i));
    for (int i = 0; i < subs; ++i) c.substitutions.push_back({"heard " + std::to_string(i), "Meant " + std::to_string(i)});
    return c;
}

// The three sides start from one agreed configuration. Here drops Word10 to Word19, adds one word
// and changes the intended text of substitution 5. There adds one word and drops substitution 100.
// Every side differs, so the merge has work in both directions.
void BM_MergeLargeDictionary(benchmark::State& state) {
    // A fixed clock keeps every dated removal the same on each run: the shared removals sit an
    // hour before it, and the remote's own removal a minute before it.
    const double now = 1'800'000'000.0;
    const FormatterConfig agreed = large(5000, 2000);
    DictionarySync::Dates removed;
    // The 500 removal dates name words "gone0" to "gone499", which no side holds, so the merge
    // carries dates that match no entry.
    for (int i = 0; i < 500; ++i) removed["w:gone" + std::to_string(i)] = now - 3600;
    const DictionarySync::Blob base(agreed, removed);
    FormatterConfig here = agreed, there = agreed;
    here.vocabulary.erase(here.vocabulary.begin() + 10, here.vocabulary.begin() + 20);
    here.vocabulary.push_back("Added here");
    here.substitutions[5].intended = "changed here";
    there.vocabulary.push_back("Added there");
    there.substitutions.erase(there.substitutions.begin() + 100);
    DictionarySync::Blob remote(there, removed);
    // The remote dates its deletion of substitution 100 under an "s:" key built by subKey, so that
    // change reaches the merge as a dated removal.
    remote.removed["s:" + DictionarySync::subKey(agreed.substitutions[100])] = now - 60;
    // The inputs never change between iterations, so each merge repeats the same work.
    for (auto _ : state) benchmark::DoNotOptimize(DictionarySync::merge(base, here, remote, now));
}
BENCHMARK(BM_MergeLargeDictionary)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The harvest holds 5,000 rows: 2,500 substitutions and 2,500 words. The 200 retired entries are
// lowercase "word0" to "word199", and the starting configuration holds 3,000 words and 2,000
// substitutions.
void BM_ZidorMergeIntoLargeConfiguration(benchmark::State& state) {
    murmelo::ZidorImport::Harvest h;
    for (int i = 0; i < 2500; ++i) h.substitutions.push_back({"zidor heard " + std::to_string(i), "Zidor Meant " + std::to_string(i)});
    for (int i = 0; i < 2500; ++i) h.vocabulary.push_back("Zword" + std::to_string(i));
    for (int i = 0; i < 200; ++i) h.retiredWords.insert("word" + std::to_string(i));
    const FormatterConfig start = large(3000, 2000);
    for (auto _ : state) {
        // The configuration is copied inside the timed loop, so each merge starts from the same
        // 5,000 entries whatever the previous one left in it; the copy is part of the measured
        // time.
        FormatterConfig c = start;
        benchmark::DoNotOptimize(murmelo::ZidorImport::merge(h, c, std::nullopt));
    }
}
BENCHMARK(BM_ZidorMergeIntoLargeConfiguration)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The process id in the name keeps parallel runs apart. Removing the file first lets CREATE TABLE
// start from an empty database.
void BM_ZidorReadTwentyThousandRows(benchmark::State& state) {
    const std::string path = platform::Paths::join(platform::Paths::temporaryDirectory(),
                                                   "bench-zidor-" + std::to_string(::getpid()) + ".sqlite");
    platform::Files::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The recursive query makes 20,000 rows. Only even rows get a replacement and the others hold
    // NULL, every 20th row is marked deleted (1,000 rows) and every 50th is a snippet (400 rows).
    sqlite3_exec(db,
                 "CREATE TABLE Dictionary (phrase TEXT, replacement TEXT, isDeleted INTEGER, isSnippet INTEGER);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                 "INSERT INTO Dictionary SELECT 'phrase ' || i, CASE WHEN i % 2 = 0 THEN 'Meant ' || i END, "
                 "i % 20 = 0, i % 50 = 0 FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    for (auto _ : state) benchmark::DoNotOptimize(murmelo::ZidorImport::read(path));
    platform::Files::remove(path);
}
BENCHMARK(BM_ZidorReadTwentyThousandRows)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Each snippet embeds the next one, so s399/ points back to s0/ and the 400 snippets form a ring.
// Each also has a {{Name}} field with a default, a choice list and a cursor mark.
void BM_PelloraConvertFourHundred(benchmark::State& state) {
    nlohmann::json lib = nlohmann::json::array();
    for (int i = 0; i < 400; ++i)
        lib.push_back({{"trigger", "s" + std::to_string(i) + "/"},
                       {"content", "Hello {{Name}}, about {{Topic = one, two}}: {{snippet:s" + std::to_string((i + 1) % 400) +
                                       "/}}{{cursor}}"},
                       {"fields", {{{"name", "Name"}, {"defaultValue", "Ana"}}}}});
    for (auto _ : state) benchmark::DoNotOptimize(murmelo::PelloraBridge::convert(lib));
}
BENCHMARK(BM_PelloraConvertFourHundred)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
