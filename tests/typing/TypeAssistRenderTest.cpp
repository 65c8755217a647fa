// The card and orb render check: the fixtures' lengths and shape, the size rules at their edges, a
// full run's 16 card, 4 orb and 2 menu files, and a folder that cannot be written.
#include "typing/TypeAssistRender.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Files.h"

using namespace murmelo;
namespace fs = std::filesystem;

// The exact lengths 165 and 177 pin the fixture text, so any edit to either string must update
// them. The original must be only lowercase ASCII letters and spaces. The 8 card labels, times 2
// themes, give the 16 card files counted in the run test.
TEST(TypeAssistRenderFixtures, AShortChatMessageAndItsImprovedForm) {
    const std::string o = TypeAssistRender::original, i = TypeAssistRender::improved;
    EXPECT_EQ(o.size(), 165u);
    EXPECT_EQ(i.size(), 177u);
    for (char c : o) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == ' ') << c;
    // rfind with a start position of 0 only matches at the very front, so this is a starts-with
    // test.
    EXPECT_EQ(i.rfind("Hi Marcus,", 0), 0u);
    EXPECT_EQ(TypeAssistRender::cardLabels().size(), 8u);
}

TEST(TypeAssistRenderSizes, TheCompactFittedAndShortRulesAtTheirEdges) {
    struct Case {
        std::map<std::string, double> heights;
        std::vector<std::string> lines;
    };
    // Each case maps render names to heights in points. The first case, with fitted 261 and short
    // 260, yields no lines. One point more on the short card (261) fails, and a fitted height of
    // 260 fails against compact 200. An empty map yields nothing.
    const std::vector<Case> cases = {
        {{{"02-offer-long", 200}, {"02b-offer-long-fit", 261}, {"01-offer", 260}}, {}},
        {{{"02-offer-long", 200}, {"02b-offer-long-fit", 260}},
         {"FAIL type-assist-render/fit: fitted 260 is not taller than compact 200"}},
        {{{"01-offer", 261}}, {"FAIL type-assist-render/fit: a short suggestion is 261 points tall"}},
        {{{"02-offer-long", 200}}, {}},  // no fitted height: the rule is skipped
        {{}, {}},
    };
    // The whole vector is compared, so the count, the order and the exact wording of each FAIL
    // line all matter.
    for (const Case& c : cases) EXPECT_EQ(TypeAssistRender::sizeFailures(c.heights), c.lines);
}

namespace {
// Runs the body while gtest redirects stdout and returns everything printed meanwhile, so the PASS
// and FAIL lines of run can be searched.
template <class F>
std::string captured(F body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}
std::vector<std::string> files(const fs::path& dir) {
    std::vector<std::string> names;
    // A missing folder gives an empty list instead of letting directory_iterator throw, so the
    // counts below simply read zero.
    if (!fs::is_directory(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}
size_t starting(const std::vector<std::string>& names, const std::string& prefix) {
    size_t n = 0;
    // The bool from the starts-with test adds as 0 or 1.
    for (const auto& s : names) n += s.rfind(prefix, 0) == 0;
    return n;
}
}  // namespace

TEST(TypeAssistRenderRun, DrawsEveryStateAndFailsEachCardWhenNothingCanBeWritten) {
    // The process id in the folder name keeps concurrent runs of the test binary apart. remove_all
    // clears anything left by an earlier run with the same id.
    const fs::path dir = fs::temp_directory_path() / ("type-assist-render-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    std::string out;
    bool ok = false;
    // Neither level of this path exists yet, so a passing run must create nested folders.
    out = captured([&] { ok = TypeAssistRender::run((dir / "made" / "here").string()); });
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("PASS type-assist-render: 8 states x 2 themes drawn (fitted, compact, resized, copy), and the "
                       "floating button idle and waiting"),
              std::string::npos)
        << out;
    const auto names = files(dir / "made" / "here");
    EXPECT_EQ(starting(names, "card-"), 16u);
    EXPECT_EQ(starting(names, "orb-"), 4u);
    EXPECT_EQ(starting(names, "menu-"), 2u);
    // 16 + 4 + 2 = 22, so no other file, such as a leftover temporary, may remain in the folder.
    EXPECT_EQ(names.size(), 22u);

    // A folder whose path is a file: every card state fails with the error; the orb and menu stay quiet.
    const fs::path blocked = dir / "a-file";
    { std::FILE* f = std::fopen(blocked.c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
    // blocked is a regular file, so no folder can be made at that path and every write fails.
    out = captured([&] { ok = TypeAssistRender::run(blocked.string()); });
    EXPECT_FALSE(ok);
    for (const std::string& label : TypeAssistRender::cardLabels())
        EXPECT_NE(out.find("FAIL type-assist-render/" + label + ": "), std::string::npos) << label << "\n" << out;
    EXPECT_EQ(out.find("FAIL type-assist-render/orb"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL type-assist-render/menu"), std::string::npos) << out;
    EXPECT_NE(out.find("\nFAIL type-assist-render\n"), std::string::npos) << out;

    // Writes that fail through the file stand-in: the error's description is on the line.
    for (auto op : {platform::Files::Op::open, platform::Files::Op::write, platform::Files::Op::rename})
        platform::Files::injectFailure((dir / "injected").string(), op, EACCES, 1000);
    out = captured([&] { ok = TypeAssistRender::run((dir / "injected").string()); });
    // Cleared before the checks so the injected failures last only for this one run.
    platform::Files::clearInjectedFailures();
    EXPECT_FALSE(ok);
    // EACCES is described as "Permission denied", and that description must follow the card label
    // on its FAIL line.
    EXPECT_NE(out.find("FAIL type-assist-render/01-offer: Permission denied"), std::string::npos) << out;
    fs::remove_all(dir);
}
