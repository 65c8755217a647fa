/*
 * Implements what the command-line verbs share: a first-result time stamp guarded by a mutex, a
 * reader that turns a file into JSON objects line by line, the printer that writes one line and
 * ends the process, the desktop set-up check, and argument lookups with strict number parsing.
 * `out` is the verbs' way to finish: it writes the line, flushes it, then ends the process with
 * status 0 through the task layer.
 */
#include "app/Harness.h"

#include "platform/DesktopSetup.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Task.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace murmelo {

std::optional<double> TimingBox::first() const {
    std::lock_guard<std::mutex> g(mutex_);
    return first_;
}

void TimingBox::setFirst(std::optional<double> t) {
    std::lock_guard<std::mutex> g(mutex_);
    first_ = t;
}

void TimingBox::noteResult() {
    std::lock_guard<std::mutex> g(mutex_);
    // The test and the write happen under one lock, so when two results race only the earlier one
    // is stamped.
    if (!first_) first_ = platform::Clock::now();
}

std::vector<nlohmann::json> rows(const std::string& path) {
    std::vector<nlohmann::json> out;
    // When the read gives no text, the loop below sees no lines and the result is empty.
    const std::string text = platform::Files::read(path).value_or("");
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line, '\n')) {
        if (line.empty()) continue;
        auto j = platform::JsonText::parse(line);
        // Blank lines, lines that fail to parse and JSON values that are not objects (an array, a
        // bare number) are all dropped.
        if (!j.is_discarded() && j.is_object()) out.push_back(std::move(j));
    }
    return out;
}

std::string outLine(const nlohmann::json& dict) {
    std::string text;
    try {
        // The `strict` handler throws on text that is not valid UTF-8, and any failure prints
        // "{}". Keys come out sorted because nlohmann::json keeps objects in a sorted map, and
        // `false` leaves non-ASCII characters unescaped.
        text = dict.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception&) {
        return "{}";
    }
    // A slash can only stand inside a string in JSON text, so escaping every one is exact.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // Example: {"a":"x/y"} is printed as {"a":"x\/y"}.
        if (c == '/') escaped += "\\/";
        else escaped.push_back(c);
    }
    return escaped;
}

void out(const nlohmann::json& dict) {
    const std::string line = outLine(dict) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);  // the line is out before any wait for background work
    platform::Task::endProcess(0, platform::Task::settleForExit());
}

bool desktopSetupFromEnvironment() {
    std::string problem;
    if (platform::DesktopSetup::loadFromEnvironment(problem)) return true;
    std::cerr << "murmelo: " << problem << std::endl;
    return false;
}

namespace Args {

std::optional<std::string> valueAfter(const std::vector<std::string>& args, size_t flagIndex) {
    // Example: with {"--out","f"}, position 0 gives "f"; position 1 is the last argument, so it
    // gives nothing.
    if (flagIndex + 1 < args.size()) return args[flagIndex + 1];
    return std::nullopt;
}

std::optional<std::string> lowerValueAfter(const std::vector<std::string>& args, size_t flagIndex) {
    auto v = valueAfter(args, flagIndex);
    if (v)
        for (auto& c : *v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v;
}

std::optional<std::string> firstNonFlagAfter(const std::vector<std::string>& args, size_t flagIndex) {
    // `rfind` at position 0 is a prefix test. Example: {"--x","--y","v"} from 0 gives "v". A lone
    // "-" or "-5" counts as a value, not a flag.
    for (size_t i = flagIndex + 1; i < args.size(); ++i)
        if (args[i].rfind("--", 0) != 0) return args[i];
    return std::nullopt;
}

std::optional<size_t> find(const std::vector<std::string>& args, std::string_view flag) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == flag) return i;
    return std::nullopt;
}

bool has(const std::vector<std::string>& args, std::string_view flag) { return find(args, flag).has_value(); }

std::optional<std::string> option(const std::vector<std::string>& args, std::string_view flag) {
    auto i = find(args, flag);
    // A flag given as the last argument gives nothing, just as an absent flag does.
    return i ? valueAfter(args, *i) : std::nullopt;
}

namespace {
// The platform's text-to-number conversion in the C locale: an optional sign, then the number and
// nothing else.
template <class T>
std::optional<T> parseNumber(std::string_view text) {
    // `from_chars` refuses a plus sign, so one is removed here. A second plus ("++1") and a bare
    // "+" are refused by the next line.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    T v{};
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Text with trailing characters ("12x", "4 2") is refused, and so is a value out of range,
    // which `from_chars` reports as an error code.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}
}  // namespace

std::optional<long long> parseInt(std::string_view text) { return parseNumber<long long>(text); }
std::optional<double> parseDouble(std::string_view text) { return parseNumber<double>(text); }
std::optional<float> parseFloat(std::string_view text) { return parseNumber<float>(text); }

}  // namespace Args
}  // namespace murmelo
