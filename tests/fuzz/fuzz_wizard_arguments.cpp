// The wizard's command-line inputs: the drag demo's arguments (run length, output folder, a pane name
// that ends up in a JSON line) and the window renders' height and row-growth variables. Arguments are
// the input split at newlines. Every line the demo writes must read back as JSON holding the text, and
// a height of any size makes a closing line.
#include "permwizard/QMDragDemo.h"
#include "permwizard/QMWindowshotFrames.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    std::istringstream in(text);
    for (std::string a; std::getline(in, a);) args.push_back(a);

    (void)QMDragDemo::runLength(args);
    (void)QMDragDemo::outFolder(args);
    const nlohmann::ordered_json line{{"error", "unknown pane " + text}, {"idle_s", QMDragDemo::wholeSeconds(size * 1e17)}};
    const auto back = nlohmann::json::parse(QMDragDemo::line(line), nullptr, false);
    if (back.is_discarded() || !back.at("error").is_string()) __builtin_trap();

    const std::string variable = text.substr(0, text.find('\0'));
    const double height = QMWindowshot::windowHeight(variable.c_str(), 700);
    if (!std::isfinite(height)) __builtin_trap();
    // Any finite height, however far past a window, makes a printable closing line.
    const auto closing = QMWindowshot::summary(28, 28, height, {});
    if (closing.size() != 1 || closing.front().rfind("windowshot: 28 frames at 660x", 0) != 0) __builtin_trap();
    if (QMWindowshot::rowGrowth(variable.c_str()) == (variable == "0")) __builtin_trap();
    return 0;
}
