#pragma once
// Text recognition of a picture (the Mac's Vision text request): the lines of text it finds, in the
// order the recognizer returns them, or a failure. The real recognizer is Tesseract with its English
// model; tests switch to the scripted recognizer, which answers exactly what they set. Calls may come
// from any thread and take their time: callers run them off the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QImage;

namespace platform::TextRecognizer {

// The recognised lines; none when recognition failed (no model, an empty picture, a scripted failure).
std::optional<std::vector<std::string>> recognize(const QImage& image);

// ---- script face (tests) ----
namespace Script {
// The scripted recognizer: a failure when one is queued, else the lines set for the picture's
// content, else those set for the window it was captured from, else the text the desktop knows for
// the picture (its "murmelo.text"), else no lines at all.
void useScripted();
void useTesseract();  // the default
void reset();         // the scripted recognizer without rules or failures (the backend stays)
void linesForContent(const QImage& image, std::vector<std::string> lines);
void linesForWindow(uint32_t window, std::vector<std::string> lines);
void failNext(int count = 1);
// How many pictures were handed over, and on which threads' behalf: true for calls made on the main
// thread.
int calls();
int callsOnMainThread();
}  // namespace Script

}  // namespace platform::TextRecognizer
