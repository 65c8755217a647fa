#pragma once
// Readable names for the rows of a parameterised test, so a failure says "Fillers.Strip/3_so_um_um_we_go"
// rather than a row number and a byte dump. GoogleTest allows only letters, digits and '_' in them.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace murmelo::test {

// Letters and digits kept, every other run of characters one '_', at most 60 characters; "empty"
// when nothing is left.
inline std::string caseName(std::string_view text) {
    std::string out;
    for (unsigned char ch : text) {
        if (out.size() >= 60) break;
        if (std::isalnum(ch) && ch < 0x80)
            out += static_cast<char>(ch);
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? "empty" : out;
}

// For tables whose rows carry a `name`: the name alone (names in one table are distinct).
struct ByName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return caseName(info.param.name);
    }
};

// For tables whose rows are an input and its answer: the row number, then the input (two inputs
// may read alike once cleaned).
struct ByInput {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return std::to_string(info.index) + "_" + caseName(info.param.in);
    }
};

}  // namespace murmelo::test
