// The device record and the move check: what a first run, the same Mac and a move read as, the
// fingerprint's rules, the record file's exact form, and every damaged file counting as no record.
#include "reconnect/QMDeviceMove.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

using murmelo::QMDeviceMove;
using Record = QMDeviceMove::Record;
using Result = QMDeviceMove::Result;

namespace {

// The slug is part of both the record's folder and the fingerprint, as the tests below show.
constexpr const char* kSlug = "demo";

// Each test starts and ends with no path override, no fixed platform id, the system's default
// values and no injected file failures, so no test sees another's state.
class DeviceMove : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        QMDeviceMove::recordURLOverride.reset();
        platform::System::setPlatformUUID(std::nullopt);
        platform::System::resetToDefaults();
        platform::Files::clearInjectedFailures();
    }
    // This matches recordURL(kSlug) when no override is set, so helpers that write here put files
    // where load() reads.
    static std::string folder() { return platform::Paths::applicationSupport() + "/demo"; }
    static std::string path() { return folder() + "/device.json"; }
    // Writes raw text straight to the record path, so load() can be fed files that save() would
    // never produce.
    static void writeFile(const std::string& text) {
        ASSERT_TRUE(platform::Files::makeDirs(folder()));
        ASSERT_TRUE(platform::Files::atomicWrite(path(), text));
    }
    // A record fingerprinted from the id "AAAA-1111" under the slug, named, with a whole-second
    // lastSeen and one lastConnected entry.
    static Record sample() {
        return Record{QMDeviceMove::fingerprint("AAAA-1111", kSlug), "Old Mac", 1790000000,
                      {{"permission-microphone", "Allowed"}}};
    }
};

// True only for exactly 24 characters, each a digit or a lower-case a to f; upper-case hex fails.
bool lowerHex24(const std::string& s) {
    if (s.size() != 24) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Working out the path creates no folder. An override replaces the path for every slug.
TEST_F(DeviceMove, RecordLivesInApplicationSupportUnderTheSlugUnlessOverridden) {
    EXPECT_EQ(QMDeviceMove::recordURL("murmelo"),
              platform::Paths::home() + "/Library/Application Support/murmelo/device.json");
    QMDeviceMove::recordURLOverride = "/tmp/elsewhere.json";
    EXPECT_EQ(QMDeviceMove::recordURL("murmelo"), "/tmp/elsewhere.json");
    EXPECT_EQ(QMDeviceMove::recordURL("other"), "/tmp/elsewhere.json");
    EXPECT_FALSE(platform::Files::exists(platform::Paths::applicationSupport() + "/murmelo"));
}

// detect() returns the result and this Mac's fingerprint. There is no file on a first run. A
// stored fingerprint equal to this Mac's reads as the same device, and any other reads as moved,
// carrying the stored name or none.
TEST_F(DeviceMove, DetectTellsFirstRunSameDeviceAndMoves) {
    struct Case {
        const char* name;
        std::optional<Record> stored;  // none: no file
        const char* thisMac;
        Result expected;
    };
    const Record fromOldMac{QMDeviceMove::fingerprint("AAAA-1111", kSlug), "Old Mac", 1790000000, {}};
    const Record nameless{QMDeviceMove::fingerprint("AAAA-1111", kSlug), std::nullopt, 1790000000, {}};
    const Case cases[] = {
        {"no record", std::nullopt, "AAAA-1111", Result::firstRun()},
        {"written here", fromOldMac, "AAAA-1111", Result::sameDevice()},
        {"written on Old Mac", fromOldMac, "BBBB-2222", Result::moved("Old Mac")},
        {"written on a nameless Mac", nameless, "BBBB-2222", Result::moved(std::nullopt)},
        // The id is used as the Mac reports it: a lower-case one is a different Mac's text.
        {"lower-case id", fromOldMac, "aaaa-1111", Result::moved("Old Mac")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the folder keeps one case's record from leaking into the next.
        platform::Files::removeTree(folder());
        if (c.stored) QMDeviceMove::save(*c.stored, kSlug);
        platform::System::setPlatformUUID(c.thisMac);
        const auto [result, current] = QMDeviceMove::detect(kSlug);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(current, QMDeviceMove::fingerprint(c.thisMac, kSlug));
    }
}

// A missing or empty platform id gives no raw id, no current fingerprint and a same-device result,
// and the folder is never created.
TEST_F(DeviceMove, AMacWithoutAnIdIsTheSameDeviceAndNothingIsWritten) {
    for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>("")}) {
        platform::Files::removeTree(folder());
        platform::System::setPlatformUUID(id);
        EXPECT_EQ(QMDeviceMove::rawDeviceID(), std::nullopt);
        const auto [result, current] = QMDeviceMove::detect(kSlug);
        EXPECT_EQ(result, Result::sameDevice());
        EXPECT_EQ(current, std::nullopt);
        EXPECT_FALSE(platform::Files::exists(folder()));
    }
    // Even a record from another Mac does not make an id-less Mac read as moved.
    QMDeviceMove::save(sample(), kSlug);
    platform::System::setPlatformUUID(std::nullopt);
    EXPECT_EQ(QMDeviceMove::detect(kSlug).first, Result::sameDevice());
}

// The fingerprint depends on both the id and the slug, repeats for equal inputs and never contains
// the raw id. Every fingerprint is 24 lower-case hex characters, including those from empty and
// unusual input.
TEST_F(DeviceMove, FingerprintIsSaltedPerProductAndHidesTheId) {
    const std::string a = QMDeviceMove::fingerprint("AAAA-1111", "demo");
    EXPECT_NE(a, QMDeviceMove::fingerprint("BBBB-2222", "demo"));
    EXPECT_NE(a, QMDeviceMove::fingerprint("AAAA-1111", "other"));
    EXPECT_EQ(a, QMDeviceMove::fingerprint("AAAA-1111", "demo"));
    for (const auto& fp : {a, QMDeviceMove::fingerprint("", ""), QMDeviceMove::fingerprint("Ä\n|", "ü")}) {
        EXPECT_TRUE(lowerHex24(fp)) << fp;
    }
    EXPECT_EQ(a.find("AAAA"), std::string::npos);
    // The salt is fixed for ever: a changed salt would make every existing record read as a move.
    EXPECT_EQ(QMDeviceMove::fingerprintSalt.size(), 13u);
    EXPECT_EQ(QMDeviceMove::fingerprintSalt.back(), '|');
    // The literal pins the whole hash, so any change to the salt or the method fails here.
    EXPECT_EQ(a, "57127d1052f5e615bc6023d1");
}

// The file is saved with mode 0600, read and write for its owner only. The date form holds whole
// seconds, so a lastSeen ending in .75 reads back as the whole second below it.
TEST_F(DeviceMove, RecordSurvivesSaveAndLoadUnchanged) {
    QMDeviceMove::save(sample(), kSlug);
    EXPECT_EQ(QMDeviceMove::load(kSlug), sample());
    EXPECT_EQ(platform::Files::mode(path()), 0600u);
    // Fractions of a second are not kept by the date form.
    Record fractional = sample();
    fractional.lastSeen = 1790000000.75;
    QMDeviceMove::save(fractional, kSlug);
    EXPECT_EQ(QMDeviceMove::load(kSlug)->lastSeen, 1790000000);
}

// The text is indented two spaces with keys in alphabetical order, and lastSeen is written as UTC
// text ending in Z. A record without a name has no deviceName key, and an empty lastConnected is
// written as {}.
TEST_F(DeviceMove, RecordFileTextIsPrettyWithSortedKeys) {
    QMDeviceMove::save(sample(), kSlug);
    EXPECT_EQ(platform::Files::read(path()).value_or(""),
              "{\n"
              "  \"deviceName\": \"Old Mac\",\n"
              "  \"fingerprint\": \"57127d1052f5e615bc6023d1\",\n"
              "  \"lastConnected\": {\n"
              "    \"permission-microphone\": \"Allowed\"\n"
              "  },\n"
              "  \"lastSeen\": \"2026-09-21T14:13:20Z\"\n"
              "}");
    Record nameless = sample();
    nameless.deviceName.reset();
    nameless.lastConnected.clear();
    QMDeviceMove::save(nameless, kSlug);
    EXPECT_EQ(platform::Files::read(path()).value_or(""),
              "{\n"
              "  \"fingerprint\": \"57127d1052f5e615bc6023d1\",\n"
              "  \"lastConnected\": {},\n"
              "  \"lastSeen\": \"2026-09-21T14:13:20Z\"\n"
              "}");
}

// Each damaged form here, whether the wrong type at the top, a missing or mistyped field, a
// lastSeen without a zone or with fractions, non-text values in lastConnected or a cut-off file,
// makes load() give nothing.
TEST_F(DeviceMove, DamagedRecordFilesReadAsNoRecord) {
    const std::string fp = "\"fingerprint\": \"57127d1052f5e615bc6023d1\"";
    const std::string seen = "\"lastSeen\": \"2026-09-21T14:13:20Z\"";
    const std::string conn = "\"lastConnected\": {\"a\": \"Allowed\"}";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"empty object", "{}"},
        {"not JSON", "fingerprint=abc"},
        {"an array", "[" + std::string("{") + fp + "," + seen + "," + conn + "}]"},
        {"fingerprint a number", "{\"fingerprint\": 12," + seen + "," + conn + "}"},
        {"no fingerprint", "{" + seen + "," + conn + "}"},
        {"lastSeen a number", "{" + fp + ",\"lastSeen\": 1790000000," + conn + "}"},
        {"lastSeen with fractions", "{" + fp + ",\"lastSeen\": \"2026-09-21T14:13:20.5Z\"," + conn + "}"},
        {"lastSeen without a zone", "{" + fp + ",\"lastSeen\": \"2026-09-21T14:13:20\"," + conn + "}"},
        {"no lastSeen", "{" + fp + "," + conn + "}"},
        {"lastConnected missing", "{" + fp + "," + seen + "}"},
        {"lastConnected a number value", "{" + fp + "," + seen + ",\"lastConnected\": {\"a\": 1}}"},
        {"lastConnected a null value", "{" + fp + "," + seen + ",\"lastConnected\": {\"a\": null}}"},
        {"lastConnected an array", "{" + fp + "," + seen + ",\"lastConnected\": [\"a\"]}"},
        {"cut short", "{" + fp + "," + seen + "," + conn},
    };
    // A platform id is set so that detect() has a fingerprint to compare; without one it would
    // report the same device rather than a first run.
    platform::System::setPlatformUUID("AAAA-1111");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.text);
        EXPECT_EQ(QMDeviceMove::load(kSlug), std::nullopt);
        EXPECT_EQ(QMDeviceMove::detect(kSlug).first, Result::firstRun());
    }
}

// A null, empty or non-text deviceName reads as no name, and unknown keys are ignored. A lastSeen
// with a +02:00 offset is two hours ahead of UTC, so it reads as the same instant as the Z form.
// The fingerprint is not checked to be hex.
TEST_F(DeviceMove, LenientFieldsStillRead) {
    const std::string rest = "\"fingerprint\": \"abc\", \"lastSeen\": \"2026-09-21T16:13:20+02:00\", \"lastConnected\": {}";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> deviceName;
    };
    const Case cases[] = {
        {"deviceName null", "{\"deviceName\": null, " + rest + "}", std::nullopt},
        {"deviceName empty", "{\"deviceName\": \"\", " + rest + "}", std::nullopt},
        {"deviceName not text", "{\"deviceName\": 7, " + rest + "}", std::nullopt},
        {"extra keys", "{\"deviceName\": \"Old Mac\", \"rawID\": \"x\", \"v\": [1, {}], " + rest + "}", "Old Mac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.text);
        const auto r = QMDeviceMove::load(kSlug);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->deviceName, c.deviceName);
        EXPECT_EQ(r->fingerprint, "abc");
        EXPECT_EQ(r->lastSeen, 1790000000);  // the offset is honoured
    }
}

// Ten MiB of padding does not stop a valid record from loading; the same bulk as bare text is not
// JSON, so it reads as no record.
TEST_F(DeviceMove, HugeFilesAreReadOrRefusedWhole) {
    const std::string padding(10 * 1024 * 1024, 'x');
    writeFile("{\"pad\": \"" + padding + "\", \"fingerprint\": \"abc\", \"lastSeen\": \"2026-09-21T14:13:20Z\", "
              "\"lastConnected\": {}}");
    ASSERT_TRUE(QMDeviceMove::load(kSlug).has_value());
    EXPECT_EQ(QMDeviceMove::load(kSlug)->fingerprint, "abc");
    writeFile(padding);
    EXPECT_EQ(QMDeviceMove::load(kSlug), std::nullopt);
}

// A directory at the record path reads as no record, and save() leaves it as a directory.
TEST_F(DeviceMove, AFolderAtTheRecordPathIsNoRecordAndIsLeftAlone) {
    ASSERT_TRUE(platform::Files::makeDirs(path()));
    EXPECT_EQ(QMDeviceMove::load(kSlug), std::nullopt);
    platform::System::setPlatformUUID("AAAA-1111");
    EXPECT_EQ(QMDeviceMove::detect(kSlug).first, Result::firstRun());
    QMDeviceMove::save(sample(), kSlug);
    EXPECT_TRUE(platform::Files::isDirectory(path()));
}

// A no-space failure injected on the write, then on the rename, makes save() fail without an
// error. The earlier bytes, the loaded record and the folder listing stay as they were, with no
// leftover temporary file. Once failures are cleared the newer record saves.
TEST_F(DeviceMove, AFailedSaveKeepsTheEarlierRecord) {
    QMDeviceMove::save(sample(), kSlug);
    const auto before = platform::Files::read(path());
    Record newer = sample();
    newer.deviceName = "New Mac";
    for (auto op : {platform::Files::Op::write, platform::Files::Op::rename}) {
        platform::Files::injectFailure(folder(), op, ENOSPC);
        QMDeviceMove::save(newer, kSlug);
        platform::Files::clearInjectedFailures();
        EXPECT_EQ(platform::Files::read(path()), before);
        EXPECT_EQ(QMDeviceMove::load(kSlug), sample());
        EXPECT_EQ(platform::Files::list(folder()), std::vector<std::string>{"device.json"});
    }
    QMDeviceMove::save(newer, kSlug);
    EXPECT_EQ(QMDeviceMove::load(kSlug), newer);
}

// Under an override, save() creates every missing folder on the way, and the slug passed to save()
// and load() plays no part in the path.
TEST_F(DeviceMove, SaveMakesTheMissingFolders) {
    QMDeviceMove::recordURLOverride = platform::Paths::home() + "/a/b/c/device.json";
    QMDeviceMove::save(sample(), "ignored");
    EXPECT_EQ(QMDeviceMove::load("anything"), sample());
}

// An empty computer name reads as no name at all.
TEST_F(DeviceMove, DeviceNameIsThisComputersNameOrNone) {
    platform::System::setComputerName("Studio Mac");
    EXPECT_EQ(QMDeviceMove::deviceName(), "Studio Mac");
    platform::System::setComputerName("");
    EXPECT_EQ(QMDeviceMove::deviceName(), std::nullopt);
}

}  // namespace
