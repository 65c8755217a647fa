// The permission record: its location, what a write puts in it, the guards that keep every copy but
// the installed one from writing, the held-once upkeep, records that cannot be read or are no record,
// the readers, and two processes writing at once.
#include "PermissionsFixture.h"

#include "core/IsoJson.h"
#include "permissions/QMPermissionProbes.h"
#include "permissions/QMSurvivalCore.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <nlohmann/json.hpp>

#include <cerrno>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace murmelo;
namespace State = murmelo::QMPermissionState;
namespace Pane = murmelo::QMPermissionProbes::Pane;

namespace {

// Each record test runs as the installed copy under /Applications with no tool flags. The
// configured product "Murmelo" with the short name "murmelo" gives the dot folder and the settings
// keys their names.
class Record : public murmelo::test::PermissionsTest {
protected:
    void SetUp() override {
        PermissionsTest::SetUp();
        platform::Bundle::setBundlePath("/Applications/Murmelo.app");
        platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"/Applications/Murmelo.app/Contents/MacOS/Murmelo"});
        QMPermissionWizard::setConfigured(QMWizardProduct("Murmelo", "murmelo"), {});
    }

    // A permission reading `*held`.
    static QMPermission reading(const std::string& id, std::shared_ptr<bool> held, bool optional = false) {
        // A permission whose probe returns whatever `held` points to at the moment of reading.
        // Tests can flip it between writes. Its rows to tick are always "Murmelo" and "Murmelo
        // Helper".
        return QMPermission(id, id + " title", "b", {"1", "2", "3"}, "never", Pane::microphone(), [held] { return *held; },
                            std::nullopt, std::nullopt, optional, std::nullopt, {"Murmelo", "Murmelo Helper"});
    }
    static std::string path() { return platform::Paths::home() + "/.murmelo/permissions.json"; }
    // A missing record parses as JSON null, so checks on an absent file fail on a value rather
    // than on a throw.
    static nlohmann::json onDisk() { return nlohmann::json::parse(platform::Files::read(path()).value_or("null")); }
    // The held-once list mirrored into the settings store under this product's key; absent means
    // never written.
    static std::optional<nlohmann::json> mirror() { return qmStore().array(State::heldOnceMirrorKey()); }
    // The copies set aside beside the record.
    static std::vector<std::string> asides() {
        std::vector<std::string> out;
        // Comparing rfind at position 0 is a prefix test: only names that begin with
        // "permissions.json.unreadable-" are set-aside copies.
        for (const auto& name : platform::Files::list(platform::Paths::parent(path())))
            if (name.rfind("permissions.json.unreadable-", 0) == 0) out.push_back(platform::Paths::parent(path()) + "/" + name);
        return out;
    }
    // Two ids held once, written by this identity (another process of the app, or an earlier run).
    static const std::string& heldTwo() {
        static const std::string bytes =
            R"({"bundle_id":"com.norvane.murmelo","held_once":["accessibility","screen"],"permissions":[]})";
        return bytes;
    }
    void TearDown() override {
        // Log capture is stopped on every exit, so lines captured in one test cannot reach the
        // next.
        platform::Log::stopCapture();
        PermissionsTest::TearDown();
    }
};

// Asking for the record's location creates ~/.murmelo with owner-only mode 0700. Changing the file
// name changes only the last part of the path. An override replaces the whole path. The settings
// keys are built from the short product name.
TEST_F(Record, LivesInTheProductsDotFolder) {
    EXPECT_EQ(State::fileURL(), path());
    struct stat sb {};
    ASSERT_EQ(::stat((platform::Paths::home() + "/.murmelo").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0700u);
    State::fileName() = "permissions-wizard.json";
    EXPECT_EQ(State::fileURL(), platform::Paths::home() + "/.murmelo/permissions-wizard.json");
    State::fileURLOverride() = "/somewhere/else.json";
    EXPECT_EQ(State::fileURL(), "/somewhere/else.json");
    EXPECT_EQ(State::heldOnceMirrorKey(), "QMPermissionWizard.heldOnce.murmelo");
    EXPECT_EQ(State::launchedBeforeKey(), "QMPermissionWizard.launchedInstalled.murmelo");
}

// On the virtual clock, with a team identifier set, a write puts every top-level key into the raw
// text in ascending order. The keys inside each permission row are sorted too. held_once gets only
// microphone, because screen reads false. screen is marked skipped, because it is in the skipped
// list. written_at is the clock time as UTC ISO text.
TEST_F(Record, AWriteHoldsEveryKeyInSortedOrder) {
    platform::Clock::useVirtual(1'800'000'000.0);
    platform::Bundle::setTeamIdentifier(std::string("ABCDE12345"));
    auto mic = std::make_shared<bool>(true);
    auto screen = std::make_shared<bool>(false);
    State::write({reading("microphone", mic), reading("screen", screen, true)}, {"screen"});
    const std::string raw = platform::Files::read(path()).value_or("");
    // Keys in ascending order on the raw text.
    size_t last = 0;
    for (const char* key : {"\"app_path\"", "\"bundle_id\"", "\"held_once\"", "\"permissions\"", "\"product\"",
                            "\"team_id\"", "\"writer_kind\"", "\"written_at\""}) {
        const size_t at = raw.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_LT(raw.find("\"capability_probe\""), raw.find("\"optional\""));
    EXPECT_LT(raw.find("\"rows_to_tick\""), raw.find("\"skipped\""));
    const nlohmann::json j = nlohmann::json::parse(raw);
    EXPECT_EQ(j["app_path"], "/Applications/Murmelo.app");
    EXPECT_EQ(j["bundle_id"], "com.norvane.murmelo");
    EXPECT_EQ(j["held_once"], nlohmann::json({"microphone"}));
    EXPECT_EQ(j["product"], "Murmelo");
    EXPECT_EQ(j["team_id"], "ABCDE12345");
    EXPECT_EQ(j["writer_kind"], "installed");
    EXPECT_EQ(j["written_at"], "2027-01-15T08:00:00Z");
    EXPECT_EQ(j["permissions"],
              nlohmann::json::parse(R"([{"capability_probe":true,"id":"microphone","optional":false,
                "rows_to_tick":["Murmelo","Murmelo Helper"],"skipped":false,"title":"microphone title"},
                {"capability_probe":false,"id":"screen","optional":true,
                "rows_to_tick":["Murmelo","Murmelo Helper"],"skipped":true,"title":"screen title"}])"));
    // The settings mirror receives the same held-once list as the file.
    EXPECT_EQ(mirror(), nlohmann::json({"microphone"}));
    // The lock file next to the record is created and stays after the write.
    EXPECT_TRUE(platform::Files::exists(path() + ".lock"));
}

// With no bundle identifier the record says "unknown"; with no team identifier it gives an empty
// string. An empty list still writes an empty permissions array.
TEST_F(Record, NoBundleIdentifierWritesUnknownAndNoTeamWritesEmpty) {
    platform::Bundle::setInfo("CFBundleIdentifier", std::nullopt);
    platform::Bundle::setTeamIdentifier(std::nullopt);
    State::write({}, {});
    EXPECT_EQ(onDisk()["bundle_id"], "unknown");
    EXPECT_EQ(onDisk()["team_id"], "");
    EXPECT_EQ(onDisk()["permissions"], nlohmann::json::array());
}

// The probe is called exactly once per write, even though its answer feeds both capability_probe
// and held_once.
TEST_F(Record, EachProbeIsReadOnceAWrite) {
    int calls = 0;
    QMPermission p("microphone", "Microphone", "b", {"1", "2", "3"}, "never", Pane::microphone(), [&] {
        ++calls;
        return true;
    });
    State::write({p}, {});
    EXPECT_EQ(calls, 1);
}

// Once held, an id stays in held_once after its probe reads off, while capability_probe shows the
// current false. A confirmed loss removes screen even though the old file lists it and its probe
// reads true again. Confirming an empty list afterwards clears nothing: screen stays in the
// confirmed-lost set.
TEST_F(Record, HeldOnceOutlivesAReadingOffButNeverAConfirmedLoss) {
    auto mic = std::make_shared<bool>(true);
    auto screen = std::make_shared<bool>(true);
    const std::vector<QMPermission> list = {reading("microphone", mic), reading("screen", screen)};
    State::write(list, {});
    *mic = false;
    State::write(list, {});
    EXPECT_EQ(onDisk()["held_once"], nlohmann::json({"microphone", "screen"}));
    EXPECT_EQ(onDisk()["permissions"][0]["capability_probe"], false);

    State::confirmLoss({"screen"});
    State::write(list, {});  // the file still lists screen, and screen reads held: neither brings it back
    EXPECT_EQ(onDisk()["held_once"], nlohmann::json({"microphone"}));
    EXPECT_EQ(mirror(), nlohmann::json({"microphone"}));
    EXPECT_EQ(onDisk()["permissions"][1]["capability_probe"], true);
    State::confirmLoss({});
    EXPECT_EQ(State::confirmedLost(), std::set<std::string>{"screen"});
}

// held_once ids are carried over from the file only when its bundle_id matches this app's
// identifier. A different identifier, or any of the malformed files, contributes nothing.
// resetProcessState clears what this process holds, so each check sees only what the file brings
// in.
TEST_F(Record, HeldOnceIsTakenInOnlyFromThisIdentitysRecord) {
    auto off = std::make_shared<bool>(false);
    // fileURL creates the dot folder, so the raw write into it can succeed.
    ASSERT_EQ(State::fileURL(), path());  // makes the folder
    platform::Files::atomicWrite(path(), R"({"bundle_id":"com.norvane.murmelo","held_once":["camera"],"permissions":[]})");
    State::write({reading("microphone", off)}, {});
    EXPECT_EQ(onDisk()["held_once"], nlohmann::json({"camera"}));

    State::resetProcessState();
    platform::Files::atomicWrite(path(), R"({"bundle_id":"com.old.murmelo","held_once":["camera"],"permissions":[]})");
    State::write({reading("microphone", off)}, {});
    EXPECT_EQ(onDisk()["held_once"], nlohmann::json::array());

    for (const char* bad : {R"({"held_once":["camera",1]})", R"({"bundle_id":"com.norvane.murmelo","held_once":"camera"})",
                            "{broken", "", "[]"}) {
        State::resetProcessState();
        platform::Files::atomicWrite(path(), bad);
        State::write({reading("microphone", off)}, {});
        EXPECT_EQ(onDisk()["held_once"], nlohmann::json::array()) << bad;
    }
    // A record with no identifier, read by an app with none, is its own.
    State::resetProcessState();
    // With the app's identifier removed, a record that has no bundle_id is read as this app's own
    // and its camera id is kept.
    platform::Bundle::setInfo("CFBundleIdentifier", std::nullopt);
    platform::Files::atomicWrite(path(), R"({"held_once":["camera"]})");
    State::write({}, {});
    EXPECT_EQ(onDisk()["held_once"], nlohmann::json({"camera"}));
}

struct GuardRow {
    const char* name;
    std::string bundlePath;
    std::vector<std::string> arguments;
};

// A build copy, a tool run, a question run and a copy in Downloads must not write the default
// record, its lock file or the mirror. With an override set, the record is written to the override
// path, and the mirror is still left untouched.
TEST_F(Record, OnlyTheInstalledCopyWritesTheDefaultRecordButAnOverrideIsAlwaysWritten) {
    const GuardRow rows[] = {
        {"build copy", "/Users/me/src/build/Murmelo.app", {"/x/Murmelo"}},
        {"tool run", "/Applications/Murmelo.app", {"/x/Murmelo", "--selftest"}},
        {"question", "/Applications/Murmelo.app", {"--permission-check"}},
        {"downloads", "/Users/me/Downloads/Murmelo.app", {"/x/Murmelo"}},
    };
    auto on = std::make_shared<bool>(true);
    for (const auto& row : rows) {
        platform::Bundle::setBundlePath(row.bundlePath);
        platform::ProcessInfo::Script::setArguments(row.arguments);
        // The override is cleared at the start of each row, so the guard is checked against the
        // default path.
        State::fileURLOverride().reset();
        State::write({reading("microphone", on)}, {});
        EXPECT_FALSE(platform::Files::exists(path())) << row.name;
        EXPECT_FALSE(platform::Files::exists(path() + ".lock")) << row.name;
        EXPECT_FALSE(mirror()) << row.name;

        const std::string scratch = platform::Paths::home() + "/scratch-record.json";
        State::fileURLOverride() = scratch;
        State::write({reading("microphone", on)}, {});
        EXPECT_TRUE(platform::Files::exists(scratch)) << row.name;
        EXPECT_FALSE(mirror()) << row.name;  // an override never touches the mirror
        platform::Files::remove(scratch);
    }
    EXPECT_EQ(nlohmann::json::parse(R"("x")"), "x");
}

// A write that cannot happen returns quietly and leaves the old file as it was. When ~/.murmelo is
// a file, that file keeps its content. When the lock path is a folder, the write goes ahead
// without the lock and still records microphone.
TEST_F(Record, FailuresLeaveTheOldFileAndNeverStopTheCaller) {
    auto on = std::make_shared<bool>(true);
    // The dot folder is a file: nothing can be written, nothing breaks.
    platform::Files::atomicWrite(platform::Paths::home() + "/.murmelo", "a file");
    State::write({reading("microphone", on)}, {});
    EXPECT_EQ(platform::Files::read(platform::Paths::home() + "/.murmelo"), "a file");
    platform::Files::remove(platform::Paths::home() + "/.murmelo");

    // A lock file that cannot be opened: the write goes on unlocked.
    State::fileURL();
    platform::Files::makeDirs(path() + ".lock");
    State::write({reading("microphone", on)}, {});
    EXPECT_EQ(onDisk()["held_once"], nlohmann::json({"microphone"}));
}

// An injected EIO on reading the record makes the write stop. The file keeps every byte, the
// mirror is not written, nothing counts as held, and one line is logged. A read that fails is not
// set aside. The second write reads the file and merges its accessibility and screen with
// microphone, without logging again.
TEST_F(Record, ARecordThatCannotBeReadIsLeftWholeAndTheNextWriteTakesItIn) {
    auto mic = std::make_shared<bool>(true);
    ASSERT_EQ(State::fileURL(), path());
    ASSERT_TRUE(platform::Files::atomicWrite(path(), heldTwo()));
    platform::Log::startCapture();
    platform::Files::injectFailure(path(), platform::Files::Op::read, EIO);
    State::write({reading("microphone", mic)}, {});
    EXPECT_EQ(platform::Files::read(path()), heldTwo()) << "every byte it held";
    EXPECT_FALSE(mirror()) << "nothing written to the settings copy either";
    EXPECT_TRUE(State::heldOnce().empty());
    ASSERT_EQ(platform::Log::captured().size(), 1u);
    EXPECT_EQ(platform::Log::captured()[0],
              "QMPermissionState: " + path() +
                  " cannot be read (Input/output error); left it as it is and wrote nothing, the next write tries again");
    EXPECT_TRUE(asides().empty());

    State::write({reading("microphone", mic)}, {});
    EXPECT_EQ(onDisk()["held_once"], nlohmann::json({"accessibility", "microphone", "screen"}));
    EXPECT_EQ(mirror(), nlohmann::json({"accessibility", "microphone", "screen"}));
    EXPECT_EQ(platform::Log::captured().size(), 1u);

    // A folder in the record's place: the same, and the folder stays.
    platform::Files::remove(path());
    ASSERT_TRUE(platform::Files::makeDirs(path()));
    State::write({reading("microphone", mic)}, {});
    EXPECT_TRUE(platform::Files::isDirectory(path()));
    ASSERT_EQ(platform::Log::captured().size(), 2u);
    EXPECT_NE(platform::Log::captured()[1].find("is a folder, not a file; left it as it is and wrote nothing"),
              std::string::npos);
}

// A file that is torn, not JSON, JSON of another kind, or shaped like another writer's record is
// copied aside once, owner-only (0600) even though the original was 0644. One log line gives the
// reason and the copy's path, and then the record is replaced. Text entries in a stray-entry
// held_once are still taken in, so accessibility survives next to microphone.
TEST_F(Record, AFileThatIsNoRecordIsCopiedAsideOwnerOnlyBeforeItIsReplaced) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* why;
        nlohmann::json heldAfter;  // the record written over it (microphone reads held)
    } cases[] = {
        {"torn", R"({"bundle_id":"com.norvane.murmelo","held_once":["accessibility","scr)", "is not JSON",
         {"microphone"}},
        {"not JSON", "\xff\xfe garbage", "is not JSON", {"microphone"}},
        {"JSON of another kind", R"(["accessibility"])", "is JSON but not an object", {"microphone"}},
        {"another writer's file", R"({"accessibilityCheckbox":true})", "wrong shape", {"microphone"}},
        {"held once with a stray entry", R"({"bundle_id":"com.norvane.murmelo","held_once":["accessibility",7],"permissions":[]})",
         "wrong shape", {"accessibility", "microphone"}},
    };
    auto mic = std::make_shared<bool>(true);
    ASSERT_EQ(State::fileURL(), path());
    for (const auto& c : cases) {
        // Process state and old copies are cleared per row, so each row shows exactly one copy and
        // only the held ids from its own bytes.
        State::resetProcessState();
        for (const auto& old : asides()) platform::Files::remove(old);
        ASSERT_TRUE(platform::Files::atomicWrite(path(), c.bytes, 0644));
        platform::Log::startCapture();
        State::write({reading("microphone", mic)}, {});
        const auto kept = asides();
        ASSERT_EQ(kept.size(), 1u) << c.what;
        EXPECT_EQ(platform::Files::read(kept[0]), c.bytes) << c.what;
        EXPECT_EQ(platform::Files::mode(kept[0]), std::optional<mode_t>(0600)) << c.what;
        ASSERT_EQ(platform::Log::captured().size(), 1u) << c.what;
        EXPECT_NE(platform::Log::captured()[0].find(c.why), std::string::npos) << c.what << ": " << platform::Log::captured()[0];
        EXPECT_NE(platform::Log::captured()[0].find("kept it as " + kept[0]), std::string::npos) << c.what;
        EXPECT_EQ(onDisk()["held_once"], c.heldAfter) << c.what;
    }
    // A well-formed record, and an empty file, are replaced without a copy or a line.
    for (const std::string& fine : {heldTwo(), std::string()}) {
        for (const auto& old : asides()) platform::Files::remove(old);
        ASSERT_TRUE(platform::Files::atomicWrite(path(), fine));
        platform::Log::startCapture();
        State::write({reading("microphone", mic)}, {});
        EXPECT_TRUE(asides().empty()) << fine;
        EXPECT_TRUE(platform::Log::captured().empty()) << fine;
    }
}

// The write of the aside copy fails with ENOSPC. The torn record stays as it is, no copy exists,
// the mirror stays absent and one line is logged. The next write, no longer failing, makes the
// copy and replaces the record.
TEST_F(Record, ADamagedRecordThatCannotBeCopiedAsideIsLeftInPlace) {
    auto mic = std::make_shared<bool>(true);
    ASSERT_EQ(State::fileURL(), path());
    const std::string torn = R"({"bundle_id":"com.norvane.murmelo","held_once":["accessibility")";
    ASSERT_TRUE(platform::Files::atomicWrite(path(), torn));
    platform::Log::startCapture();
    platform::Files::injectFailure(path() + ".unreadable-", platform::Files::Op::write, ENOSPC);
    State::write({reading("microphone", mic)}, {});
    EXPECT_EQ(platform::Files::read(path()), torn);
    EXPECT_TRUE(asides().empty());
    EXPECT_FALSE(mirror());
    ASSERT_EQ(platform::Log::captured().size(), 1u);
    EXPECT_EQ(platform::Log::captured()[0], "QMPermissionState: " + path() +
                                                " is not JSON (torn or damaged) and could not be copied aside; left it "
                                                "as it is and wrote nothing");
    // With room again the copy is made and the record replaced.
    State::write({reading("microphone", mic)}, {});
    EXPECT_EQ(asides().size(), 1u);
    EXPECT_EQ(onDisk()["held_once"], nlohmann::json({"microphone"}));
}

// A record is foreign when it is a JSON object whose shape is not this record's: other keys, a
// permissions value that is not a list, or rows that are not objects. Text that does not parse, or
// is not an object, is not foreign. The default-file check is true only for a foreign file at the
// default name with no override; renaming the file or setting any override makes it false.
TEST_F(Record, ForeignRecordsAndCollisions) {
    EXPECT_TRUE(State::isForeignRecord(R"({"accessibilityCheckbox":true,"canMoveOtherWindows":false})"));
    EXPECT_TRUE(State::isForeignRecord(R"({"permissions":[1,2]})"));
    EXPECT_TRUE(State::isForeignRecord(R"({"permissions":{}})"));
    EXPECT_FALSE(State::isForeignRecord(R"({"product":"X","permissions":[{"id":"a"}]})"));
    EXPECT_FALSE(State::isForeignRecord(R"({"permissions":[]})"));
    for (const char* notForeign : {"not json", "", "null", "[1]", "\"text\"", "{\"a\":\xff}"})
        EXPECT_FALSE(State::isForeignRecord(notForeign)) << notForeign;

    EXPECT_FALSE(State::defaultFileHeldByAnotherWriter());  // no file
    platform::Files::atomicWrite(State::fileURL(), R"({"accessibilityCheckbox":true})");
    EXPECT_TRUE(State::defaultFileHeldByAnotherWriter());
    State::fileName() = "permissions-wizard.json";
    EXPECT_FALSE(State::defaultFileHeldByAnotherWriter());
    State::fileName() = "permissions.json";
    State::fileURLOverride() = path();
    EXPECT_FALSE(State::defaultFileHeldByAnotherWriter());
}

// When the record's bundle_id is text and differs from this app's identifier, that old identifier
// is returned. It gives nothing when the identifiers match, when bundle_id is not text or is
// missing, when the file is not an object or not JSON, or when the app has no identifier.
TEST_F(Record, WrittenByOtherIdentityNamesTheOldIdentifier) {
    EXPECT_EQ(State::recordWrittenByOtherIdentity(), std::nullopt);
    platform::Files::atomicWrite(State::fileURL(), R"({"bundle_id":"com.old.murmelo"})");
    EXPECT_EQ(State::recordWrittenByOtherIdentity(), "com.old.murmelo");
    platform::Files::atomicWrite(State::fileURL(), R"({"bundle_id":"com.norvane.murmelo"})");
    EXPECT_EQ(State::recordWrittenByOtherIdentity(), std::nullopt);
    for (const char* none : {R"({"bundle_id":5})", "[]", "nope", "{}"}) {
        platform::Files::atomicWrite(State::fileURL(), none);
        EXPECT_EQ(State::recordWrittenByOtherIdentity(), std::nullopt) << none;
    }
    platform::Files::atomicWrite(State::fileURL(), R"({"bundle_id":"com.old.murmelo"})");
    platform::Bundle::setInfo("CFBundleIdentifier", std::nullopt);
    EXPECT_EQ(State::recordWrittenByOtherIdentity(), std::nullopt);
}

// Only rows whose id is text and whose capability_probe is exactly true count, so here only "a". A
// record written by another identifier gives nothing. It is accepted when bundle_id is missing,
// when bundle_id is not text, or when no identifier is given. Any text that is not an object with
// a list of rows gives the empty set.
TEST(GrantedIDs, OnlyTrueRowsOfThisIdentitysRecord) {
    const std::string rows =
        R"("permissions":[{"id":"a","capability_probe":true},{"id":"b","capability_probe":false},)"
        R"({"id":3,"capability_probe":true},{"id":"c","capability_probe":1},{"id":"d"}])";
    EXPECT_EQ(State::grantedIDs("{\"bundle_id\":\"old\"," + rows + "}", std::string("new")), std::set<std::string>{});
    EXPECT_EQ(State::grantedIDs("{\"bundle_id\":\"new\"," + rows + "}", std::string("new")), std::set<std::string>{"a"});
    EXPECT_EQ(State::grantedIDs("{" + rows + "}", std::string("any")), std::set<std::string>{"a"});
    EXPECT_EQ(State::grantedIDs("{\"bundle_id\":\"old\"," + rows + "}", std::nullopt), std::set<std::string>{"a"});
    EXPECT_EQ(State::grantedIDs("{\"bundle_id\":5," + rows + "}", std::string("new")), std::set<std::string>{"a"});
    for (const char* bad : {"", "null", "[]", R"({"permissions":[1,2]})", R"({"permissions":"a"})", "{"})
        EXPECT_EQ(State::grantedIDs(bad, std::string("new")), std::set<std::string>{}) << bad;
}

// After the fork, parent and child each write 50 times, cycling their own three ids. After every
// write each of them reads the file back and requires a full object with held_once, so neither may
// ever see a partly written record.
TEST_F(Record, TwoProcessesWritingAtOnceNeverLoseEachOthersIds) {
    State::fileURL();  // the folder exists before the two start
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    const bool inChild = child == 0;
    const std::string mine = inChild ? "child" : "parent";
    auto on = std::make_shared<bool>(true);
    bool allParsed = true;
    for (int i = 0; i < 50; ++i) {
        State::write({reading(mine + "-" + std::to_string(i % 3), on)}, {});
        const auto bytes = platform::Files::read(path());
        const auto parsed = IsoJson::decode(bytes.value_or(""));
        if (!parsed || !parsed->is_object() || !parsed->contains("held_once")) allParsed = false;
    }
    // _exit ends the child without running exit handlers or static destructors, so the forked copy
    // does not run the test framework's shutdown.
    if (inChild) ::_exit(allParsed ? 0 : 3);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child read a broken record";
    EXPECT_TRUE(allParsed);
    // The last writer took in every id the other had written before it.
    State::resetProcessState();
    State::write({}, {});
    const auto held = onDisk()["held_once"];
    for (const char* id : {"child-0", "child-1", "child-2", "parent-0", "parent-1", "parent-2"})
        EXPECT_NE(std::find(held.begin(), held.end(), id), held.end()) << id << " missing from " << held.dump();
}

// Parent and child write 40 times each. The parent's read fails on i = 0, 4, …, 36, which is 10
// writes, so 10 logged lines. Writes that read the file must still merge the child's ids, the
// parent's ids and the seeded accessibility and screen, and a failed read never leaves a set-aside
// copy.
TEST_F(Record, TwoProcessesWhereOneReadFailsKeepTheUnion) {
    ASSERT_EQ(State::fileURL(), path());
    // The record is seeded first, so every injected read failure meets an existing file instead of
    // a missing one.
    ASSERT_TRUE(platform::Files::atomicWrite(path(), heldTwo()));  // so every failing read meets a file
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    const bool inChild = child == 0;
    const std::string mine = inChild ? "child" : "parent";
    auto on = std::make_shared<bool>(true);
    // Only the parent captures the log, so the count checked later covers only its own failed
    // reads.
    if (!inChild) platform::Log::startCapture();
    for (int i = 0; i < 40; ++i) {
        // Every fourth write of the parent meets a read that fails.
        if (!inChild && i % 4 == 0) platform::Files::injectFailure(path(), platform::Files::Op::read, EIO);
        State::write({reading(mine + "-" + std::to_string(i % 3), on)}, {});
    }
    if (inChild) ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(platform::Log::captured().size(), 10u) << "one line for each write that found no readable record";
    State::resetProcessState();
    State::write({}, {});
    const auto held = onDisk()["held_once"];
    for (const char* id : {"accessibility", "screen", "child-0", "child-1", "child-2", "parent-0", "parent-1", "parent-2"})
        EXPECT_NE(std::find(held.begin(), held.end(), id), held.end()) << id << " missing from " << held.dump();
    EXPECT_TRUE(asides().empty());
}

}  // namespace
