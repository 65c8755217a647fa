#pragma once
// Captures what a self-test prints on standard output.
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace murmelo::test {

inline std::string captureOut(const std::function<void()>& body) {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    body();
    std::cout.rdbuf(old);
    return sink.str();
}

}  // namespace murmelo::test
