#include "platform/TextRecognizer.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include <QImage>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include "platform/RunLoop.h"

// The recognizer's parallel runtime. Its parts ask for fixed teams of threads that spin while they
// wait; on a busy machine that makes one reading take a hundred times longer. One thread, and teams
// cut down to the idle cores, keep a reading well under a second.
extern "C" void omp_set_num_threads(int);
extern "C" void omp_set_dynamic(int);

namespace platform::TextRecognizer {

namespace {

struct Scripted {
    std::mutex mutex;
    bool on = false;
    int failures = 0;
    std::map<uint64_t, std::vector<std::string>> byContent;
    std::map<uint32_t, std::vector<std::string>> byWindow;
    int calls = 0;
    int onMain = 0;
};

Scripted& scripted() {
    static Scripted s;
    return s;
}

// The picture's pixels in one fixed format, hashed: the same content gives the same key whatever
// format or image texts it came with.
uint64_t contentKey(const QImage& image) {
    const QImage fixed = image.convertToFormat(QImage::Format_ARGB32);
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(uint64_t(fixed.width()));
    mix(uint64_t(fixed.height()));
    for (int y = 0; y < fixed.height(); ++y) {
        const auto* row = fixed.constScanLine(y);
        h ^= std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(row), size_t(fixed.width()) * 4));
        h *= 1099511628211ull;
    }
    return h;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<std::string>> recognizeScripted(const QImage& image) {
    auto& s = scripted();
    const uint64_t key = contentKey(image);
    std::lock_guard<std::mutex> g(s.mutex);
    if (s.failures > 0) {
        --s.failures;
        return std::nullopt;
    }
    if (auto it = s.byContent.find(key); it != s.byContent.end()) return it->second;
    bool ok = false;
    const uint32_t window = image.text("murmelo.window").toUInt(&ok);
    if (ok)
        if (auto it = s.byWindow.find(window); it != s.byWindow.end()) return it->second;
    return splitLines(image.text("murmelo.text").toStdString());
}

// One engine for the process, used by one caller at a time: loading the model costs far more than a
// wait for the lock.
struct Engine {
    std::mutex mutex;
    std::unique_ptr<tesseract::TessBaseAPI> api;
    bool tried = false;
};

Engine& engine() {
    static Engine* e = new Engine();  // a recognition in flight at exit may still use it
    return *e;
}

std::optional<std::vector<std::string>> recognizeTesseract(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) return std::nullopt;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    auto& e = engine();
    std::lock_guard<std::mutex> g(e.mutex);
    if (!e.tried) {
        e.tried = true;
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0) {
            api->SetVariable("debug_file", "/dev/null");
            e.api = std::move(api);
        }
    }
    if (!e.api) return std::nullopt;
    omp_set_dynamic(1);  // both per calling thread
    omp_set_num_threads(1);
    e.api->SetPageSegMode(tesseract::PSM_AUTO);
    e.api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    e.api->SetSourceResolution(144);  // captures are taken at 2 pixels per point
    if (e.api->Recognize(nullptr) != 0) {
        e.api->Clear();
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::unique_ptr<tesseract::ResultIterator> it(e.api->GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) continue;
            std::string line(text.get());
            while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
            if (!line.empty()) lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    e.api->Clear();
    return lines;
}

}  // namespace

std::optional<std::vector<std::string>> recognize(const QImage& image) {
    auto& s = scripted();
    bool useScript = false;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        ++s.calls;
        if (RunLoop::isMainThread()) ++s.onMain;
        useScript = s.on;
    }
    return useScript ? recognizeScripted(image) : recognizeTesseract(image);
}

namespace Script {

void useScripted() {
    std::lock_guard<std::mutex> g(scripted().mutex);
    scripted().on = true;
}
void useTesseract() {
    std::lock_guard<std::mutex> g(scripted().mutex);
    scripted().on = false;
}
void reset() {
    auto& s = scripted();
    std::lock_guard<std::mutex> g(s.mutex);
    s.failures = 0;
    s.byContent.clear();
    s.byWindow.clear();
    s.calls = s.onMain = 0;
}
void linesForContent(const QImage& image, std::vector<std::string> lines) {
    const uint64_t key = contentKey(image);
    std::lock_guard<std::mutex> g(scripted().mutex);
    scripted().byContent[key] = std::move(lines);
}
void linesForWindow(uint32_t window, std::vector<std::string> lines) {
    std::lock_guard<std::mutex> g(scripted().mutex);
    scripted().byWindow[window] = std::move(lines);
}
void failNext(int count) {
    std::lock_guard<std::mutex> g(scripted().mutex);
    scripted().failures = std::max(0, count);
}
int calls() {
    std::lock_guard<std::mutex> g(scripted().mutex);
    return scripted().calls;
}
int callsOnMainThread() {
    std::lock_guard<std::mutex> g(scripted().mutex);
    return scripted().onMain;
}

}  // namespace Script
}  // namespace platform::TextRecognizer
