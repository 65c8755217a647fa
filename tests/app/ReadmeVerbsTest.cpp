// README.md's verb list against the verb table: every verb the executable knows has exactly one line
// there, with a word on what it does, and the list names no verb the table lacks.
#include "app/Verbs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Listed {
    std::string verb;
    std::string line;
};

// The lines of the "## Command-line verbs" section that run the executable ("    murmelo VERB ...").
std::vector<Listed> listedVerbs(const std::string& readme) {
    std::istringstream in(readme);
    std::vector<Listed> out;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line.rfind("## Command-line verbs", 0) == 0;
            continue;
        }
        const std::string lead = "    murmelo ";
        if (!inSection || line.rfind(lead, 0) != 0) continue;
        std::istringstream words(line.substr(lead.size()));
        std::string verb;
        words >> verb;
        out.push_back({verb, line});
    }
    return out;
}

std::string readmeText() {
    std::ifstream f(MURMELO_README);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(ReadmeVerbs, EveryVerbOfTheTableHasOneLineAndNoLineNamesAnUnknownVerb) {
    const std::string readme = readmeText();
    ASSERT_FALSE(readme.empty()) << "cannot read " << MURMELO_README;
    const auto listed = listedVerbs(readme);
    ASSERT_FALSE(listed.empty()) << "no \"## Command-line verbs\" section with \"    murmelo VERB\" lines";

    std::set<std::string> table;
    for (const auto& verb : murmelo::verbTable()) table.insert(verb.name);
    std::map<std::string, int> times;
    for (const auto& l : listed) {
        ++times[l.verb];
        EXPECT_TRUE(table.count(l.verb)) << "README.md lists a verb the table lacks: " << l.line;
        EXPECT_NE(l.line.find(" # "), std::string::npos) << "no word on what it does: " << l.line;
    }
    for (const auto& name : table) {
        EXPECT_EQ(times[name], 1) << name << " is listed " << times[name] << " times in README.md";
    }
}

}  // namespace
