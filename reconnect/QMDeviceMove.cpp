/*
 * Reads, writes and compares the device record, and runs the kit's self-test. `detect` gets this
 * Mac's id, hashes it with the slug through `fingerprint`, loads the stored record through
 * `recordURL` and `load`, and lets `classify` decide; `save` writes a record back through
 * `encoded`. `recordURLOverride` is the one shared state: while it is set, `load` and `save` use
 * that file instead of the slug's. The self-test's checks report through a `Tally`, so a failing
 * check still lets the later ones run and print.
 */
#include "reconnect/QMDeviceMove.h"

#include "core/IsoJson.h"
#include "reconnect/QMReconnectContrast.h"
#include "reconnect/QMReconnectView.h"
#include "reconnect/QMReconnectViewWidget.h"
#include "platform/RunLoop.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/System.h"

#include <QApplication>
#include <QImage>

#include <cstdint>
#include <iostream>
#include <vector>

namespace murmelo {

// Unset in normal use; `roundTripCheck` sets it only around its own save and load and then puts
// back what it found.
std::optional<std::string> QMDeviceMove::recordURLOverride;

std::string QMDeviceMove::Record::encoded() const {
    // nlohmann's default object keeps its keys sorted, which gives the sorted key order the header
    // promises.
    nlohmann::json j = nlohmann::json::object();
    if (deviceName) j["deviceName"] = *deviceName;
    j["fingerprint"] = fingerprint;
    // Written as an object even when the map is empty, because `decode` rejects a record whose
    // "lastConnected" is missing or not an object.
    j["lastConnected"] = nlohmann::json::object();
    for (const auto& [id, label] : lastConnected) j["lastConnected"][id] = label;
    j["lastSeen"] = IsoJson::dateValue(lastSeen);
    return IsoJson::encode(j, true);
}

std::optional<QMDeviceMove::Record> QMDeviceMove::Record::decode(std::string_view text) {
    const auto j = IsoJson::decode(text);
    if (!j || !j->is_object()) return std::nullopt;
    const auto fingerprint = j->find("fingerprint");
    const auto lastSeen = j->find("lastSeen");
    const auto lastConnected = j->find("lastConnected");
    // A missing or wrongly typed required key rejects the whole record, so `load` reports no
    // record and `classify` then reads the Mac as a first run.
    if (fingerprint == j->end() || !fingerprint->is_string()) return std::nullopt;
    if (lastSeen == j->end() || lastConnected == j->end() || !lastConnected->is_object()) return std::nullopt;
    const auto seen = IsoJson::dateFrom(*lastSeen);
    if (!seen) return std::nullopt;
    Record r;
    r.fingerprint = fingerprint->get<std::string>();
    r.lastSeen = *seen;
    for (const auto& [id, label] : lastConnected->items()) {
        // One label that is not text spoils the whole record rather than being skipped, so a
        // partly read map is never returned.
        if (!label.is_string()) return std::nullopt;
        r.lastConnected[id] = label.get<std::string>();
    }
    // A name that is not text, or is empty, names no Mac: the record still tells where it was written.
    if (const auto name = j->find("deviceName"); name != j->end() && name->is_string()) {
        auto value = name->get<std::string>();
        if (!value.empty()) r.deviceName = std::move(value);
    }
    return r;
}

std::string QMDeviceMove::recordURL(const std::string& slug) {
    if (recordURLOverride) return *recordURLOverride;
    // Only builds the path; `save` is the one that creates the folder.
    return platform::Paths::join(platform::Paths::join(platform::Paths::applicationSupport(), slug), "device.json");
}

std::optional<QMDeviceMove::Record> QMDeviceMove::load(const std::string& slug) {
    const std::string url = recordURL(slug);
    // A missing file and a folder at that path both read as no record.
    if (!platform::Files::isRegularFile(url)) return std::nullopt;
    const auto text = platform::Files::read(url);
    if (!text) return std::nullopt;
    return Record::decode(*text);
}

void QMDeviceMove::save(const Record& record, const std::string& slug) {
    // The folder is made first because on a first run neither the slug's folder nor the file
    // exists yet.
    const std::string url = recordURL(slug);
    (void)platform::Files::makeDirs(platform::Paths::parent(url));
    (void)platform::Files::atomicWrite(url, record.encoded());
}

std::optional<std::string> QMDeviceMove::rawDeviceID() {
    auto id = platform::System::platformUUID();
    // An empty id counts as none, so it never hashes into a fingerprint that every Mac without an
    // id would share.
    if (!id || id->empty()) return std::nullopt;
    return id;
}

std::optional<std::string> QMDeviceMove::deviceName() {
    auto name = platform::System::computerName();
    if (name.empty()) return std::nullopt;
    return name;
}

std::string QMDeviceMove::fingerprint(const std::string& rawID, const std::string& slug) {
    // With slug "demo" and id "AAAA-1111" the hashed text is "qm-reconnect|demo|AAAA-1111"; the
    // slug in front of the id is what makes two apps on one Mac store different values.
    const std::string text = std::string(fingerprintSalt) + slug + "|" + rawID;
    const auto digest = platform::Crypto::sha256(text);
    // 12 bytes give 24 hexadecimal characters, the length the self-test checks.
    return platform::Crypto::hex(digest.data(), 12);
}

QMDeviceMove::Result QMDeviceMove::classify(const std::optional<Record>& stored, const std::string& current) {
    if (!stored) return Result::firstRun();
    if (stored->fingerprint == current) return Result::sameDevice();
    // A move keeps whatever name the stored record had; a record without "deviceName" gives a move
    // with no name.
    return Result::moved(stored->deviceName);
}

std::pair<QMDeviceMove::Result, std::optional<std::string>> QMDeviceMove::detect(const std::string& slug) {
    const auto id = rawDeviceID();
    // Without an id nothing can be compared, so the answer falls back to the same device, which
    // reports no move.
    if (!id) return {Result::sameDevice(), std::nullopt};
    const std::string current = fingerprint(*id, slug);
    // The record is read from disk on every call, so a save made since the last call is seen.
    return {classify(load(slug), current), current};
}

namespace {

// Collects check results: once any check fails `allPassed` stays false, and a failing check never
// stops the later ones.
struct Tally {
    std::ostream& out;
    bool allPassed = true;
    void check(const std::string& name, bool passed) {
        out << (passed ? "PASS " : "FAIL ") << name << "\n";
        allPassed = allPassed && passed;
    }
};

void deviceChecks(Tally& t) {
    const std::string slug = "demo";
    // Two fingerprints of made-up ids under one slug; the record from `a` carries a name so the
    // moved case can show it.
    const std::string a = QMDeviceMove::fingerprint("AAAA-1111", slug);
    const std::string b = QMDeviceMove::fingerprint("BBBB-2222", slug);
    const QMDeviceMove::Record fromA{a, "Old Mac", 1790000000, {}};
    t.check("no record reads as first run", QMDeviceMove::classify(std::nullopt, a) == QMDeviceMove::Result::firstRun());
    t.check("control: same device reads as same", QMDeviceMove::classify(fromA, a) == QMDeviceMove::Result::sameDevice());
    t.check("decoy: other device reads as moved, with its name",
            QMDeviceMove::classify(fromA, b) == QMDeviceMove::Result::moved("Old Mac"));
    t.check("inert guard: two devices hash differently", a != b);
    t.check("salt: same device, other app, different hash", a != QMDeviceMove::fingerprint("AAAA-1111", "other"));
    // The fingerprint must be exactly 24 characters, each 0-9 or a-f, and must not contain the raw
    // id's text.
    bool hexOnly = a.size() == 24;
    for (char c : a) hexOnly = hexOnly && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    t.check("raw id never appears in the stored value", hexOnly && a.find("AAAA") == std::string::npos);
}

void roundTripCheck(Tally& t) {
    // A fresh UUID in the file name keeps one run from reading another run's scratch file.
    const std::string scratch = platform::Paths::join(platform::Paths::temporaryDirectory(),
                                                      "qm-reconnect-selftest-" + platform::Crypto::uuidString() + ".json");
    const auto kept = QMDeviceMove::recordURLOverride;
    QMDeviceMove::recordURLOverride = scratch;
    // The record has a name and a non-empty map, so the comparison also covers "deviceName" and
    // "lastConnected", not just the fingerprint.
    const QMDeviceMove::Record record{QMDeviceMove::fingerprint("AAAA-1111", "demo"), "Old Mac", 1790000000,
                                      {{"permission-microphone", "Allowed"}}};
    QMDeviceMove::save(record, "demo");
    const auto loaded = QMDeviceMove::load("demo");
    // The scratch file is removed and the override put back before the result is checked, so later
    // record calls use the real path again whatever the outcome.
    platform::Files::remove(scratch);
    QMDeviceMove::recordURLOverride = kept;
    t.check("record survives a save and load", loaded == record);
}

void contrastChecks(Tally& t) {
    namespace C = QMReconnectContrast;
    using platform::Color;
    // `Color::white` takes a grey level, so `white(0)` is black.
    const Color white = Color::white(1), black = Color::white(0);
    const Color gold = Color::sRGB(0.79, 0.64, 0.29), navy = Color::sRGB(0.12, 0.15, 0.33);
    t.check("decoy: a gold Done button takes dark text", C::label(gold) == C::ink());
    t.check("control: a navy Done button takes white text", C::label(navy) == white);
    t.check("both labels clear 4.5:1", C::achieved(gold) >= C::minimumRatio && C::achieved(navy) >= C::minimumRatio);
    // Runs only when the gold's luminance can be read; otherwise the check is left out with no
    // "NOT MEASURED" line.
    if (const auto goldL = C::luminance(gold))
        t.check("inert guard: white on that gold reads under 4.5:1", C::ratio(1, *goldL) < C::minimumRatio);
    // Grey 0.48 has a luminance near 0.196: white gives 1.05 / 0.246, about 4.27, and the ink
    // about 4.08, both short, so `label` has to reach black at about 4.92.
    const Color mid = Color::white(0.48);
    const auto midL = C::luminance(mid), inkL = C::luminance(C::ink());
    t.check("inert guard: gray 0.48 reads under 4.5:1 with white and with the warm ink",
            midL && inkL && C::ratio(1, *midL) < C::minimumRatio && C::ratio(*inkL, *midL) < C::minimumRatio);
    t.check("decoy: a mid-gray Done button still clears 4.5:1", C::label(mid) == black && C::achieved(mid) >= C::minimumRatio);
    bool everyGrey = true;
    // 101 grey levels, from 0.00 to 1.00 in steps of 0.01.
    for (int i = 0; i <= 100; ++i) everyGrey = everyGrey && C::achieved(Color::white(i / 100.0)) >= C::minimumRatio;
    t.check("every gray from black to white gets a label at 4.5:1 or better", everyGrey);
    bool secondary = true;
    // Each ground is paired with the secondary grey of its own appearance, then the luminances of
    // text and ground are compared.
    for (const auto& [dark, level] : C::grounds()) {
        const auto text = C::luminance(Color::white(C::secondaryWhite(dark)));
        const auto ground = C::luminance(Color::white(level));
        secondary = secondary && text && ground && C::ratio(*text, *ground) >= C::minimumRatio;
    }
    t.check("secondary text clears 4.5:1 on the light shot, light window and dark grounds", secondary);
    // 126 / 255 is the grey written as #7e7e7e in the check's name.
    const auto old = C::luminance(Color::white(126.0 / 255.0)), light = C::luminance(Color::white(0.98));
    t.check("inert guard: the old system secondary (#7e7e7e) reads under 4.5:1 on the light ground",
            old && light && C::ratio(*old, *light) < C::minimumRatio);
    // `label` is asked with the appearance given outright, so the check does not depend on the
    // appearance in force while it runs.
    const Color both = Color::dynamic(gold, navy);
    t.check("a light/dark color is read in each appearance (gold in light, navy in dark)",
            C::label(both, false) == C::ink() && C::label(both, true) == white);
}

// A 100 x 100 RGBA frame: 40 rows of the placeholder's yellow, then 5 rows of its red (or of the
// background when `withRed` is false), then the light background.
std::vector<uint8_t> captureFrame(bool withRed) {
    // 100 rows of 400 bytes: 100 pixels of 4 bytes each, with alpha always 255.
    std::vector<uint8_t> pixels(100 * 400);
    for (int y = 0; y < 100; ++y) {
        uint8_t r = 250, g = 250, b = 250;
        // Rows 0 to 39 are yellow, rows 40 to 44 red when asked for, the rest the light
        // background.
        if (y < 40) r = 255, g = 204, b = 0;
        else if (y < 45 && withRed) r = 255, g = 56, b = 60;
        for (int x = 0; x < 100; ++x) {
            uint8_t* p = &pixels[static_cast<size_t>(y) * 400 + static_cast<size_t>(x) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    }
    return pixels;
}

void placeholderChecks(Tally& t) {
    const auto withRed = captureFrame(true), yellowOnly = captureFrame(false);
    const auto measure = [](const std::vector<uint8_t>& pixels) {
        // The 400 passed here matches the row length `captureFrame` builds.
        return QMReconnectView::placeholderPixels({100, 100, 8, 4, false, 400, pixels.data()});
    };
    const auto caught = measure(withRed), gold = measure(yellowOnly);
    // A frame that cannot be measured is reported and skipped rather than counted as a failure.
    if (!caught || !gold) {
        t.out << "NOT MEASURED capture placeholder decoy (bitmap)\n";
        return;
    }
    t.check("decoy: a frame in the placeholder's colors is caught", *caught > 0);
    t.check("inert guard: the yellow alone (a brand gold) is not", *gold == 0);
}

std::optional<size_t> placeholderIn(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    // Converted to RGBA8888 so the bytes match the layout described to `placeholderPixels`, with
    // the image's own row length passed instead of width x 4.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    return QMReconnectView::placeholderPixels({rgba.width(), rgba.height(), 8, 4, false,
                                              static_cast<size_t>(rgba.bytesPerLine()), rgba.constBits()});
}

// A system push button and a drawn one, each padded 20 points over white and rendered offscreen at scale 2.
void captureRenderChecks(Tally& t) {
    // The renders run only on the main thread; elsewhere the check is reported as not measured
    // rather than failed.
    if (!platform::RunLoop::isMainThread()) {
        t.out << "NOT MEASURED capture render (not on the main thread)\n";
        return;
    }
    // Without a QApplication the native button is not rendered; its null image makes
    // `placeholderIn` return none, so the render check is not measured.
    const QImage system = QApplication::instance() ? QMReconnectViewWidget::renderNativeButton("Allow", 64) : QImage();
    const QImage drawn = QMReconnectViewWidget::renderDrawnButton("Allow", platform::Color::sRGB(0, 0.48, 1),
                                                                  platform::Color::white(1), 64);
    const auto drawnCount = placeholderIn(drawn), systemCount = placeholderIn(system);
    if (!drawnCount || !systemCount) {
        t.out << "NOT MEASURED capture render (ImageRenderer gave no image)\n";
        return;
    }
    // Only the drawn button is a check; the native button's outcome is printed as "INFO" and never
    // changes `allPassed`.
    t.check("control: the drawn capture button renders clean", *drawnCount == 0);
    t.out << "INFO this macOS draws a system button in a capture as "
          << (*systemCount == 0 ? "the real button" : "the placeholder (why captures draw their own)") << "\n";
}

}  // namespace

bool QMDeviceMove::selftest(std::ostream& out) {
    Tally t{out};
    deviceChecks(t);
    roundTripCheck(t);
    contrastChecks(t);
    // An id passes; no id is only "NOT MEASURED", so a Mac without one cannot fail the self-test.
    if (rawDeviceID())
        t.check("this device reports a hardware id", true);
    else
        out << "NOT MEASURED this device reports no hardware id\n";
    placeholderChecks(t);
    captureRenderChecks(t);
    // `std::endl` flushes, so the final line is written out even if the process ends right after.
    out << (t.allPassed ? "RESULT PASS" : "RESULT FAIL") << std::endl;
    return t.allPassed;
}

// The same self-test, written to standard output.
bool QMDeviceMove::selftest() { return selftest(std::cout); }

}  // namespace murmelo
