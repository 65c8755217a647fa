// What verifying a downloaded build costs: a 50 MB archive (a signed bundle of incompressible
// resources) hashed, unpacked with unzip and its signature checked over every file, as the updater's
// steps 3, 5 and 7 do. Report-only. Run with --benchmark_repetitions=N to get the median.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/CodeSignature.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace {

struct Fixture {
    std::string dir;
    std::string archive;
    std::string bytes;
    Fixture() {
        char tmpl[] = "/tmp/murmelo-verify-bench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        const std::string bundle = dir + "/src/Murmelo.app";
        platform::Files::makeDirs(bundle + "/Contents/Resources");
        platform::Files::atomicWrite(bundle + "/Contents/Info.plist", "<plist><dict/></plist>");
        // Ten 5 MB resources of random bytes: the archive stays about 50 MB.
        for (int i = 0; i < 10; ++i) {
            const auto noise = platform::Crypto::randomBytes(5u << 20);
            platform::Files::atomicWrite(bundle + "/Contents/Resources/part" + std::to_string(i) + ".bin",
                                         std::string(noise.begin(), noise.end()));
        }
        platform::CodeSignature::sign(bundle, std::nullopt);
        archive = dir + "/update.zip";
        platform::Process::run("/bin/sh", {"-c", "cd '" + dir + "/src' && zip -qry0 '" + archive + "' Murmelo.app"});
        bytes = platform::Files::read(archive).value_or("");
    }
    ~Fixture() { platform::Files::removeTree(dir); }
};

void BM_VerifyArchive(benchmark::State& state) {
    static Fixture f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::Crypto::sha256Hex(f.bytes));
        const std::string out = f.dir + "/out";
        platform::Files::removeTree(out);
        platform::Process::run("/usr/bin/unzip", {"-q", "-o", f.archive, "-d", out});
        if (platform::CodeSignature::verify(out + "/Murmelo.app")) state.SkipWithError("the signature did not hold");
    }
    state.counters["MB"] = static_cast<double>(f.bytes.size()) / 1e6;
}
BENCHMARK(BM_VerifyArchive)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
