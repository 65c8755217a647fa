// A downloaded update archive as the updater unpacks it for staging: any bytes, unpacked by the
// system's unzip into a scratch staging folder, write nothing outside it, and every bundle in it is
// either refused with one line or is a folder whose entries, links resolved, all lie inside it, with
// no file that shares its data with another name.
#include "update/QMUpdate.h"

#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/Tools.h"
#include "tests/fuzz/FuzzHome.h"

using namespace murmelo;

namespace {

namespace fs = std::filesystem;

void checkAccepted(const std::string& bundle) {
    struct stat top {};
    if (::lstat(bundle.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) std::abort();
    char resolved[PATH_MAX];
    if (!::realpath(bundle.c_str(), resolved)) std::abort();
    const std::string root = resolved;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(bundle, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string path = it->path().string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) std::abort();
        if (S_ISREG(st.st_mode) && st.st_nlink != 1) std::abort();
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) std::abort();
        if (!::realpath(path.c_str(), resolved)) std::abort();
        if (!platform::MacFiles::isInside(resolved, root)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("update_archive");
    const std::string base = platform::Paths::home() + "/t";
    const std::string staging = base + "/staging";
    platform::Files::removeTree(base);
    if (!platform::Files::makeDirs(staging)) std::abort();
    const std::string archive = base + "/update.zip";
    if (!platform::Files::atomicWrite(archive, std::string(reinterpret_cast<const char*>(data), size), 0600)) std::abort();
    (void)QMUpdate::run(platform::Tools::kDitto, {"-x", "-k", archive, staging});
    // Nothing lands beside the staging folder or above it.
    if (platform::Files::list(base) != std::vector<std::string>{"staging", "update.zip"}) std::abort();
    // The scratch home holds this input's folder and the temporary folder the process was given.
    if (platform::Files::list(platform::Paths::home()) != std::vector<std::string>{"t", "tmp"}) std::abort();
    for (const auto& name : platform::Files::list(staging)) {
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".app") != 0) continue;
        const auto why = QMUpdate::unsafeBundle(staging + "/" + name);
        if (!why) {
            checkAccepted(staging + "/" + name);
        } else if (why->empty() || why->find('\n') != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
