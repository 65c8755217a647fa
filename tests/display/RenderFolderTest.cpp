// The folder the render check and the film write into: a folder that cannot take files fails the run
// with one line and nothing is drawn or written after it; a missing one is made; an empty name is
// never the root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CaptureOut.h"
#include "HUDFixture.h"
#include "display/HUDFilm.h"
#include "display/HUDRender.h"
#include "platform/Files.h"
#include "platform/Paths.h"

using namespace murmelo;
using murmelo::test::captureOut;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh base folder under home, holding a plain file that serves as a path that
// is not a folder.
class RenderFolder : public test::HUDTest {
protected:
    void SetUp() override {
        HUDTest::SetUp();
        base = platform::Paths::join(platform::Paths::home(), "render-folders");
        fs::remove_all(base);
        fs::create_directories(base);
        file = platform::Paths::join(base, "a-file");
        std::ofstream(file) << "not a folder";
    }
    void TearDown() override {
        // Clears the injected failures so none carry over into later tests.
        platform::Files::clearInjectedFailures();
        fs::remove_all(base);
        HUDTest::TearDown();
    }
    // Every entry under `base`, as paths relative to it.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        // The listing is sorted so that comparisons do not depend on the order the iterator
        // returns entries in.
        for (const auto& e : fs::recursive_directory_iterator(base)) out.push_back(fs::relative(e.path(), base).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string base, file;
};

TEST_F(RenderFolder, AFolderIsReadyOnlyWhenAFileCanBeWrittenIntoIt) {
    struct Case {
        const char* name;
        std::string folder;
        // Optional setup, given the folder, that runs just before the probe.
        std::function<void(const std::string&)> arrange;
        bool ready;
    };
    const Case cases[] = {
        {"an existing folder", base, nullptr, true},
        {"a missing folder and its parents are made", platform::Paths::join(base, "new/deeper"), nullptr, true},
        {"a trailing slash", base + "/", nullptr, true},
        {"a file", file, nullptr, false},
        {"a file with a trailing slash", file + "/", nullptr, false},
        {"under a file", platform::Paths::join(file, "inside"), nullptr, false},
        {"no name", "", nullptr, false},
        {"a folder that refuses new files", base,
         [](const std::string& f) { platform::Files::injectFailure(f + "/", platform::Files::Op::open, EACCES, 5); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.arrange) c.arrange(c.folder);
        // An empty result means ready; otherwise the result holds the reason the folder was
        // refused.
        const auto why = HUDRender::prepareFolder(c.folder, 0700);
        EXPECT_EQ(!why.has_value(), c.ready) << why.value_or("ready");
        if (c.ready) {
            EXPECT_TRUE(fs::is_directory(c.folder));
        }
        // Clears after each case, so that a failure injected on base does not also refuse the
        // cases that follow.
        platform::Files::clearInjectedFailures();
    }
    // The probe leaves nothing behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"a-file", "new", "new/deeper"}));
}

TEST_F(RenderFolder, AFolderThatFailsStopsTheRenderCheckBeforeAnythingIsDrawn) {
    const std::string refusing = platform::Paths::join(base, "refusing");
    fs::create_directories(refusing);
    // Every open under "refusing" now fails with EACCES, so the folder exists but cannot take
    // files.
    platform::Files::injectFailure(refusing + "/", platform::Files::Op::open, EACCES, 1000);
    for (const std::string& folder : {file, refusing}) {
        SCOPED_TRACE(folder);
        bool ok = true;
        const std::string out = captureOut([&] { ok = HUDRender::run(folder); });
        EXPECT_FALSE(ok);
        // Comparing rfind with 0 against 0 checks that the output starts with the failure line.
        EXPECT_EQ(out.rfind("FAIL hud-render/folder: " + folder + " is not a folder the pictures can be written into (", 0),
                  0u)
            << out;
        // Exactly one newline means only the failure line was printed.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "nothing drawn after the folder failed:\n" << out;
    }
    // Nothing was written into "refusing", and nothing was made beside it.
    EXPECT_EQ(entries(), (std::vector<std::string>{"a-file", "refusing"}));
    EXPECT_FALSE(HUD::offscreen) << "a run that never started leaves the display as it was";
}

TEST_F(RenderFolder, AFolderThatFailsStopsTheFilmBeforeAnyFrame) {
    bool ok = true;
    // The film's folder would sit under a plain file, so it can be neither made nor written into.
    const std::string out = captureOut([&] { ok = HUDFilm::run(platform::Paths::join(file, "film")); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out.rfind("FAIL hud-film/folder: " + file + "/film is not a folder the frames can be written into (", 0), 0u)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    // No film folder or frame was created.
    EXPECT_EQ(entries(), (std::vector<std::string>{"a-file"}));
}

}  // namespace
