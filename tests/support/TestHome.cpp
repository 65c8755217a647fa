/*
 * Gives each test a numbered scratch HOME, with a private tmp folder as TMPDIR, under one root
 * made on first use; removeAll deletes that root.
 */
#include "tests/support/TestHome.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace murmelo::test {
namespace {
std::string& current() {
    static std::string h;
    return h;
}
std::string& root() {
    static std::string r;
    return r;
}
}  // namespace

std::string home() { return current(); }

void freshHome() {
    if (root().empty()) {
        char tmpl[] = "/tmp/murmelo-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        // When mkdtemp fails the homes go straight under /tmp.
        root() = made ? made : "/tmp";
    }
    static int n = 0;
    // Numbers run home1, home2 and on, never reused within a process.
    current() = root() + "/home" + std::to_string(++n);
    std::filesystem::create_directories(current() + "/tmp");
    ::chmod((current() + "/tmp").c_str(), 0700);
    setenv("HOME", current().c_str(), 1);
    setenv("TMPDIR", (current() + "/tmp").c_str(), 1);
}

void removeAll() {
    if (!root().empty()) {
        std::error_code ec;
        std::filesystem::remove_all(root(), ec);
    }
}

}  // namespace murmelo::test
