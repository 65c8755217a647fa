/*
 * Tests how the startup code finds, reads and interprets the background-items database. The pure
 * tests cover picking the newest versioned file and this user's file, deciding which file errors
 * count as permission denials, and pulling this bundle's registration paths out of archived
 * objects. The read tests write archives into the database folder with writeFile and archive and
 * inject failures. They then check that readDatabase returns the chosen file's objects, no table
 * for an unreadable file, and a denial text for a refused read.
 */
#include <cerrno>

#include "core/Startup.h"
#include "platform/Files.h"
#include "platform/MacFiles.h"
#include "platform/PropertyList.h"
#include "tests/core/startup/LoginFixture.h"

using namespace murmelo;
using Error = platform::MacFiles::Error;

namespace {
// Writes into the on-disk form of the database folder, creating it first. An ASSERT failure here
// returns from this helper only, not from the calling test.
void writeFile(const std::string& name, const std::string& bytes) {
    const std::string dir = platform::MacFiles::onDisk(Startup::databaseDir);
    platform::Files::makeDirs(dir);
    ASSERT_TRUE(platform::Files::atomicWrite(dir + "/" + name, bytes));
}
// Wraps objects under the keyed-archive keys $archiver and $objects, serialized in binary form
// unless binary is false.
std::string archive(const nlohmann::json& objects, bool binary = true) {
    return platform::PropertyList::serialize({{"$archiver", "NSKeyedArchiver"}, {"$objects", objects}}, binary);
}
}  // namespace

// Only names with a decimal version and the .btm ending count, and versions compare as numbers, so
// v16 beats v9. A version too large to parse, a "backup" suffix and an empty version are all
// dropped.
TEST(StartupDatabaseFiles, NewestVersionAndThisUsersFile) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Startup::newestDatabaseFiles({"BackgroundItems-v9.btm", "BackgroundItems-v16.btm",
                                            "BackgroundItems-v18backup.btm", "BackgroundItems-v.btm", "other.btm"}),
              V{"BackgroundItems-v16.btm"});
    EXPECT_EQ(Startup::newestDatabaseFiles({"BackgroundItems-v99999999999999999999.btm"}), V{});
    EXPECT_EQ(Startup::newestDatabaseFiles({"notes.txt"}), V{});
    // databaseFiles keeps only the newest version, then prefers the file with the given GUID
    // suffix and otherwise the unsuffixed index. When only an index exists, that index is returned
    // whatever the GUID.
    const V split{"BackgroundItems-v18-BBBB.btm", "BackgroundItems-v18.btm", "BackgroundItems-v18-AAAA.btm",
                  "BackgroundItems-v17-CCCC.btm"};
    EXPECT_EQ(Startup::databaseFiles(split, "BBBB"), V{"BackgroundItems-v18-BBBB.btm"});
    EXPECT_EQ(Startup::databaseFiles(split, "CCCC"), V{"BackgroundItems-v18.btm"});  // older versions never read
    EXPECT_EQ(Startup::databaseFiles(split, std::nullopt), V{"BackgroundItems-v18.btm"});
    EXPECT_EQ(Startup::databaseFiles({"BackgroundItems-v8.btm"}, "BBBB"), V{"BackgroundItems-v8.btm"});
}

// In these rows code 257 is a denial whatever the POSIX code, code 256 is one only with POSIX 13
// or 1, and code 260 never is.
TEST(StartupDatabaseDenial, PureRule) {
    struct Case {
        int code;
        std::optional<int> posix;
        bool denial;
    } cases[] = {{257, std::nullopt, true}, {257, 2, true},   {256, 13, true},          {256, 1, true},
                 {260, 2, false},           {256, 5, false},  {256, std::nullopt, false}};
    for (const auto& c : cases)
        EXPECT_EQ(Startup::denialText(Error{"NSCocoaErrorDomain", c.code, "x", c.posix}, "/p").has_value(), c.denial)
            << c.code;
    // The text joins the path, the error description, and the domain with its code, and adds the
    // POSIX code only when one is present.
    EXPECT_EQ(Startup::denialText(Error{"NSCocoaErrorDomain", 257, "No permission.", 13}, "/db/f.btm"),
              "/db/f.btm: No permission. (NSCocoaErrorDomain 257, POSIX 13)");
    EXPECT_EQ(Startup::denialText(Error{"NSCocoaErrorDomain", 257, "No permission.", std::nullopt}, "f"),
              "f: No permission. (NSCocoaErrorDomain 257)");
    // The error a refused read gives on this machine is a denial; a missing file is not.
    EXPECT_TRUE(Startup::denialText(platform::MacFiles::errorFor(EACCES, "/f"), "/f"));
    EXPECT_TRUE(Startup::denialText(platform::MacFiles::errorFor(EPERM, "/f"), "/f"));
    EXPECT_FALSE(Startup::denialText(platform::MacFiles::errorFor(ENOENT, "/f"), "/f"));
}

// Only file URLs whose percent-decoded last component equals the installed bundle's name are kept,
// and a localhost host is accepted. Trailing slashes and the extra leading slash are dropped,
// while the inner double slash stays. Other names, other schemes, bad escapes and non-string
// objects are skipped.
TEST(StartupDatabasePaths, RegistrationsNameThisBundleOnly) {
    const std::string installed = "/Applications/My App.app";
    std::vector<nlohmann::json> objects = {
        "file:///Users/x/My%20Builds/build.noindex/My%20App.app/",
        "file://localhost/Applications/My%20App.app",
        "file:///Applications/My%20Other%20App.app/",
        "https://example.invalid/My%20App.app",
        "file:///bad%2/My%20App.app",
        "file:////Volumes/Stage//My%20App.app///",
        42,
        nlohmann::json{{"CF$UID", 3}},
    };
    EXPECT_EQ(Startup::registrationPaths(objects, installed),
              (std::vector<std::string>{"/Users/x/My Builds/build.noindex/My App.app", "/Applications/My App.app",
                                        "/Volumes/Stage//My App.app"}));
    // danglingPath returns the first registration, in object order, that the predicate rejects.
    // Both the build copy and the /Volumes copy fail here, so the earlier build copy is reported.
    auto onlyApplications = [](const std::string& p) { return p.rfind("/Applications/", 0) == 0; };
    EXPECT_EQ(Startup::danglingPath(objects, installed, onlyApplications), "/Users/x/My Builds/build.noindex/My App.app");
}

class StartupDatabaseRead : public murmelo::test::LoginFixture {};

// Of a v18 index, a v18 file for another GUID and an older v17 file, only the v18 index is read.
TEST_F(StartupDatabaseRead, ReadsThisUsersTablesInFileOrder) {
    writeFile("BackgroundItems-v18.btm", archive({"index"}));
    writeFile("BackgroundItems-v18-AAAA.btm", archive({"other user"}));
    writeFile("BackgroundItems-v17.btm", archive({"old"}));
    auto r = Startup::readDatabase();  // no GUID known here: the index only
    ASSERT_TRUE(r.objects);
    EXPECT_EQ(*r.objects, std::vector<nlohmann::json>{"index"});
    EXPECT_FALSE(r.denial);
}

// A file that is not a property list, or one lacking $objects, gives no table, while a valid
// archive with an empty $objects array does.
TEST_F(StartupDatabaseRead, SkippedFilesDoNotCountAsATable) {
    writeFile("BackgroundItems-v5.btm", "not a property list");
    EXPECT_FALSE(Startup::readDatabase().objects);
    writeFile("BackgroundItems-v5.btm", platform::PropertyList::serialize({{"no", "objects"}}, false));
    EXPECT_FALSE(Startup::readDatabase().objects);
    writeFile("BackgroundItems-v5.btm", archive(nlohmann::json::array(), false));
    auto r = Startup::readDatabase();
    ASSERT_TRUE(r.objects);  // an empty table is still a table
    EXPECT_TRUE(r.objects->empty());
}

// A corrupt database (a dictionary key holding a NUL byte, which stops the list library with an
// assertion) is an unreadable file: no table from it, and the report goes on.
TEST_F(StartupDatabaseRead, CorruptBinaryDatabaseIsUnreadable) {
    // The fixture is found through MURMELO_SOURCE_DIR in the source tree and is written byte for
    // byte as the v18 file.
    const auto bytes = platform::Files::read(std::string(MURMELO_SOURCE_DIR) + "/tests/fixtures/plist/key-with-nul.bplist");
    ASSERT_TRUE(bytes);
    writeFile("BackgroundItems-v18.btm", *bytes);
    EXPECT_FALSE(Startup::readDatabase().objects);
}

// A refused file read gives no objects and a denial that starts with the file name and carries
// both codes. A refused folder open gives a denial that starts with the database folder.
TEST_F(StartupDatabaseRead, RefusedReadsAreDenialsNotAnEmptyDatabase) {
    writeFile("BackgroundItems-v18.btm", archive({"file:///gone/Murmelo.app"}));
    const std::string dir = platform::MacFiles::onDisk(Startup::databaseDir);
    // Each injected failure affects only the next matching operation, as the readable call after
    // it shows.
    platform::Files::injectFailure(dir + "/BackgroundItems-v18.btm", platform::Files::Op::read, EACCES);
    auto r = Startup::readDatabase();
    EXPECT_FALSE(r.objects);
    ASSERT_TRUE(r.denial);
    EXPECT_EQ(r.denial->rfind("BackgroundItems-v18.btm: ", 0), 0u) << *r.denial;
    EXPECT_NE(r.denial->find("(NSCocoaErrorDomain 257, POSIX 13)"), std::string::npos);

    platform::Files::injectFailure(dir, platform::Files::Op::open, EPERM);
    r = Startup::readDatabase();
    ASSERT_TRUE(r.denial);
    EXPECT_EQ(r.denial->rfind(Startup::databaseDir + ": ", 0), 0u);
    // With the read refused there is no dangling registration: the item counts as on.
    platform::Files::injectFailure(dir + "/BackgroundItems-v18.btm", platform::Files::Op::read, EACCES);
    // danglingRegistration treats a denial as having no dangling entry. The next call reads the
    // file and reports the registered copy, which does not exist.
    EXPECT_FALSE(Startup::danglingRegistration());
    EXPECT_TRUE(Startup::danglingRegistration());  // readable again: the missing copy is caught
}

// Without the database folder there is neither a table nor a denial, so a missing folder is never
// reported as refused.
TEST_F(StartupDatabaseRead, MissingFolderIsNoDenial) {
    auto r = Startup::readDatabase();
    EXPECT_FALSE(r.objects);
    EXPECT_FALSE(r.denial);
}
