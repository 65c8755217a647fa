// Replays saved inputs through a fuzz target's entry point in the ordinary build, in place of
// libFuzzer's main: every file under the folders (or the files) named on the command line goes through
// once. An input that crashes, hangs or swamps memory fails the replay, so the fixes stay guarded
// without fuzzing.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Far above what any replayed input needs (even under the sanitizers), far below a header-sized
// allocation of gigabytes.
constexpr long kMostResidentKB = 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else {
            inputs.push_back(p);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "FAIL replay: no inputs\n");
        return 1;
    }
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replay %s (%zu bytes)\n", path.filename().c_str(), bytes.size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (usage.ru_maxrss > kMostResidentKB) {
        std::fprintf(stderr, "FAIL replay: peak resident memory %ld KB\n", usage.ru_maxrss);
        return 1;
    }
    std::fprintf(stderr, "PASS replay: %zu inputs, peak resident memory %ld KB\n", inputs.size(), usage.ru_maxrss);
    return 0;
}
