// The grant survival rules: writer kinds, the prior-record reading, the held-once merge, the login
// clock and the virtual-Mac test.
#include "PermissionsFixture.h"

#include "permissions/QMSurvivalCore.h"
#include "platform/LoginRecords.h"
#include "platform/UserAccount.h"
#include "tests/support/CaseName.h"

#include <nlohmann/json.hpp>

using namespace murmelo;
using murmelo::test::PermissionsTest;
namespace SC = murmelo::QMSurvivalCore;
using Kind = SC::WriterKind;

namespace {

// Default home directory for every row; "home_with_trailing_slash" shows that "/Users/tester/" is
// accepted too, and "other_users_applications" shows that only this home's Applications folder
// counts as installed.
const std::string kHome = "/Users/tester";

// One writer-kind case. `resolved` is an optional second path checked along with the bundle path,
// and `arguments` is the process argument list. An empty list is replaced in the test by the
// single argument "/x/App", so rows without flags still have a program name.
struct KindRow {
    std::string name;
    std::string bundlePath;
    std::optional<std::string> resolved;
    std::vector<std::string> arguments;
    Kind kind;
    std::string home = kHome;
};
class WriterKinds : public testing::TestWithParam<KindRow> {};

TEST_P(WriterKinds, DecideWhichCopySpeaksForTheApp) {
    const auto& row = GetParam();
    // Flagged rows also start with "/x/App", so the default gives no-flag rows the same first
    // argument and only the extra flags tell rows apart.
    const std::vector<std::string> args = row.arguments.empty() ? std::vector<std::string>{"/x/App"} : row.arguments;
    EXPECT_EQ(SC::writerKind(row.bundlePath, row.resolved, args, row.home), row.kind);
    // Ties the two functions together for every row: a record may be written exactly when the kind
    // is installed. Changing one rule without the other fails here.
    EXPECT_EQ(SC::mayWriteRecord(row.bundlePath, row.resolved, args, row.home), row.kind == Kind::installed);
}

// The rows fix the order of the rules. A flag beats any path, a bare "--" counts as a flag, and
// "-" or "-psn_…" do not. A build signal on the resolved path beats the bundle path, and a
// resolved path outside the known roots gives other. Empty, "/" and "///" count as build copies,
// as does a bundle nested inside another ".app". Names match whole and case-sensitively
// ("Builder.app", "Dist" stay installed). Paths that are relative, start with "~" or "//", or end
// in "/" are other.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriterKinds,
    testing::Values(
        KindRow{"worktree_build_noindex", "/Users/tester/Developer/wt/repo/app/build.noindex/App.app", {}, {}, Kind::buildCopy},
        KindRow{"build_mac_dist_noindex", "/Users/tester/Developer/wt/apple/build_mac_dist.noindex/Release/App.app", {}, {},
                Kind::buildCopy},
        KindRow{"hidden_wt_dist", "/Users/tester/Developer/.feature-wt/app/app/dist/App.app", {}, {}, Kind::buildCopy},
        KindRow{"hidden_wt_build_stage", "/Users/tester/Developer/.feature-wt/app/build/stage/App.app", {}, {}, Kind::buildCopy},
        KindRow{"worktree_App_build", "/Users/tester/Developer/wt/App/build/App.app", {}, {}, Kind::buildCopy},
        KindRow{"hidden_wt_own_build", "/Users/tester/.feature-wt/_own/x/build/App.app", {}, {}, Kind::buildCopy},
        KindRow{"derived_data", "/Users/tester/Library/Developer/Xcode/DerivedData/X/Build/Products/Release/App.app", {},
                {}, Kind::buildCopy},
        KindRow{"applications_build", "/Applications/build/App.app", {}, {}, Kind::buildCopy},
        KindRow{"downloads", "/Users/tester/Downloads/App.app", {}, {}, Kind::other},
        KindRow{"disk_image", "/Volumes/App/App.app", {}, {}, Kind::other},
        KindRow{"permission_check_flag", "/Applications/App.app", {}, {"/x/App", "--permission-check"}, Kind::toolRun},
        KindRow{"wizard_render_flag", "/Applications/App.app", {}, {"/x/App", "--wizard-render"}, Kind::toolRun},
        KindRow{"bare_double_dash", "/Applications/App.app", {}, {"/x/App", "--"}, Kind::toolRun},
        // A flag beats every path.
        KindRow{"flag_on_build_copy", "/src/build/App.app", {}, {"/x/App", "--selftest"}, Kind::toolRun},
        KindRow{"single_dash", "/Applications/App.app", {}, {"/x/App", "-"}, Kind::installed},
        KindRow{"applications", "/Applications/App.app", {}, {}, Kind::installed},
        KindRow{"utilities", "/Applications/Utilities/App.app", {}, {}, Kind::installed},
        KindRow{"home_applications_psn", "/Users/tester/Applications/Quarrow.app", {}, {"/x/App", "-psn_0_1234"},
                Kind::installed},
        KindRow{"data_volume", "/System/Volumes/Data/Applications/App.app", {}, {}, Kind::installed},
        KindRow{"staged_build_noindex", "/Users/tester/Developer/app/build.noindex/stage/App.app", {}, {}, Kind::buildCopy},
        KindRow{"build_staging", "/Users/tester/Applications/build_staging/App.app", {}, {}, Kind::buildCopy},
        KindRow{"nested_helper", "/Applications/App.app/Contents/Library/LoginItems/Helper.app", {}, {}, Kind::buildCopy},
        KindRow{"symlink_into_build", "/Applications/App.app", "/Users/tester/Developer/app/build/App.app", {},
                Kind::buildCopy},
        // A build signal on the resolved path beats "other" on the bundle path.
        KindRow{"downloads_into_build", "/Users/tester/Downloads/App.app", "/tmp/x/App.app", {}, Kind::buildCopy},
        KindRow{"resolved_outside_roots", "/Applications/App.app", "/Volumes/App/App.app", {}, Kind::other},
        KindRow{"builder_name", "/Applications/Builder.app", {}, {}, Kind::installed},
        KindRow{"empty_path", "", {}, {}, Kind::buildCopy},
        KindRow{"root_path", "/", {}, {}, Kind::buildCopy},
        KindRow{"only_slashes", "///", {}, {}, Kind::buildCopy},
        KindRow{"xcarchive", "/Users/tester/Archives/App.xcarchive/Products/Applications/App.app", {}, {}, Kind::buildCopy},
        KindRow{"case_sensitive_names", "/Applications/Dist/App.app", {}, {}, Kind::installed},
        // The path must end in ".app" as given: the system never reports a bundle path with a "/" after it.
        KindRow{"trailing_slash", "/Applications/App.app/", {}, {}, Kind::other},
        KindRow{"double_slash", "//Applications/App.app", {}, {}, Kind::other},
        KindRow{"relative", "Applications/App.app", {}, {}, Kind::other},
        KindRow{"tilde", "~/Applications/App.app", {}, {}, Kind::other},
        KindRow{"no_app_suffix", "/Applications/App", {}, {}, Kind::other},
        KindRow{"non_ascii", "/Applications/Mürmelo Ünïcode.app", {}, {}, Kind::installed},
        KindRow{"home_with_trailing_slash", "/Users/tester/Applications/App.app", {}, {}, Kind::installed,
                "/Users/tester/"},
        KindRow{"other_users_applications", "/Users/other/Applications/App.app", {}, {}, Kind::other}),
    murmelo::test::ByName());

// Raw text is matched exactly in both directions. enumFromRaw returns an empty result for a
// different case, an underscore instead of a dash, the empty string, or a trailing space.
TEST(WriterKindText, OnlyTheFourWordsExactly) {
    EXPECT_EQ(rawValue(Kind::buildCopy), "build-copy");
    EXPECT_EQ(rawValue(Kind::toolRun), "tool-run");
    EXPECT_EQ(enumFromRaw<Kind>("installed"), Kind::installed);
    EXPECT_EQ(enumFromRaw<Kind>("other"), Kind::other);
    for (const char* bad : {"Installed", "build_copy", "", "tool-run "}) EXPECT_FALSE(enumFromRaw<Kind>(bad)) << bad;
}

// Components match as whole names and are case-sensitive ("T" yes, "t" no; "build" yes, "Build"
// and "rebuild" no). ".noindex" counts only with text before it ("x.noindex" yes, "noindex" no),
// and "feature-wt" matches while "wt2" does not.
TEST(BuildCopy, ComponentsAndPaths) {
    for (const char* yes : {"dist", "DerivedData", ".build", "wt", "worktrees", "Developer", "tmp", "T", "rig-offload",
                            "build", "builds", "build_mac", "x.noindex", "feature-wt", "App.xcarchive"})
        EXPECT_TRUE(SC::isBuildCopyComponent(yes)) << yes;
    for (const char* no : {"Build", "Dist", "t", "rebuild", "noindex", "wt2", "Applications", ""})
        EXPECT_FALSE(SC::isBuildCopyComponent(no)) << no;
    // An empty path counts as a build copy. Only the components before the last are tested, so an
    // ".app" that is not the last component (Outer.app/Inner.app) marks a build copy, while a
    // trailing "tmp" does not.
    EXPECT_TRUE(SC::isBuildCopy(""));
    EXPECT_TRUE(SC::isBuildCopy("/a/tmp/App.app"));
    EXPECT_TRUE(SC::isBuildCopy("/a/Outer.app/Inner.app"));
    EXPECT_FALSE(SC::isBuildCopy("/a/b/tmp"));  // the last component is never tested
    EXPECT_FALSE(SC::isBuildCopy("/Applications/App.app"));
}

// ---- the prior record ----

const std::string kTeam = "ABCDE12345";
// The permissions the app declares, passed to every prior() call. kBoth is the same pair as a set,
// the decision expected when the state is unknown on an app that has launched before.
const std::vector<std::string> kDeclared = {"accessibility", "screen"};
const std::set<std::string> kBoth = {"accessibility", "screen"};

// Builds a record written by bundle "a.b" under team kTeam with two permission rows whose
// capability_probe is `rowsRead`. A null `heldOnce` leaves out the held_once key, so the result
// looks like a record written before that key existed.
std::string r1(const std::optional<nlohmann::json>& heldOnce = nlohmann::json{"accessibility", "screen"},
               bool rowsRead = true) {
    nlohmann::json j = {{"bundle_id", "a.b"},
                        {"team_id", kTeam},
                        {"permissions",
                         {{{"id", "accessibility"}, {"capability_probe", rowsRead}},
                          {{"id", "screen"}, {"capability_probe", rowsRead}}}}};
    if (heldOnce) j["held_once"] = *heldOnce;
    return j.dump();
}

// One prior-record case. ownBundle and ownTeam identify the running copy; nullopt means they could
// not be read, and the rows then trust the record. A record from another bundle or team, including
// an empty own team, is a first run for this copy. The record's own empty team_id or numeric
// bundle_id is not taken as a mismatch. `mirror` is the settings copy of held-once, used whenever
// the record is missing, whatever launchedBefore says. `expected` holds the decision, a second set
// and the reason text.
struct PriorRow {
    std::string name;
    std::optional<std::string> record;
    std::optional<std::string> ownBundle = "a.b";
    std::optional<std::string> ownTeam = kTeam;
    bool launchedBefore = true;
    std::optional<std::vector<std::string>> mirror;
    SC::Prior expected;
};
class PriorReading : public testing::TestWithParam<PriorRow> {};

TEST_P(PriorReading, DecidesStoresAndSaysWhy) {
    const auto& row = GetParam();
    EXPECT_EQ(SC::prior(row.record, row.ownBundle, row.ownTeam, row.launchedBefore, kDeclared, row.mirror), row.expected);
}

// Reason suffix for an unreadable or malformed state on an app that has launched before. Those
// rows expect kBoth as the decision but an empty second set, so treating a permission as held
// never adds to it.
const std::string kUnknownHeld = " on an app that has launched before: unknown, treated as held";

// A present held_once wins over capability_probe readings ("after_a_forced_window"). Without
// held_once, only rows with a string id and a probe of exactly true count ("before_held_once"
// keeps accessibility alone). A held_once that is a string, mixed or null is malformed. Top-level
// null, an array, invalid UTF-8, empty bytes and 300-deep nesting are unreadable. An object with
// unknown keys, or rows that are not objects, is another writer's format. An empty held_once array
// is valid and gives empty sets.
INSTANTIATE_TEST_SUITE_P(
    Cases, PriorReading,
    testing::Values(
        PriorRow{"good_record", r1(), "a.b", kTeam, true, {}, {kBoth, kBoth, "held once: accessibility,screen"}},
        PriorRow{"after_a_forced_window", r1(nlohmann::json{"accessibility", "screen"}, false), "a.b", kTeam, true, {},
                 {kBoth, kBoth, "held once: accessibility,screen"}},
        PriorRow{"missing_launched_before", std::nullopt, "a.b", kTeam, true, {}, {kBoth, {}, "record missing" + kUnknownHeld}},
        PriorRow{"corrupt_launched_before", std::string("{not json"), "a.b", std::nullopt, true, {},
                 {kBoth, {}, "record unreadable" + kUnknownHeld}},
        PriorRow{"missing_with_mirror", std::nullopt, "a.b", kTeam, false, std::vector<std::string>{"screen"},
                 {{"screen"}, {"screen"}, "record missing: held once from the settings copy, screen"}},
        PriorRow{"missing_with_mirror_launched", std::nullopt, "a.b", kTeam, true, std::vector<std::string>{"screen"},
                 {{"screen"}, {"screen"}, "record missing: held once from the settings copy, screen"}},
        PriorRow{"held_once_text", std::string(R"({"bundle_id":"a.b","held_once":"screen"})"), "a.b", std::nullopt, true,
                 {}, {kBoth, {}, "held_once malformed" + kUnknownHeld}},
        PriorRow{"held_once_mixed", std::string(R"({"held_once":["a",1]})"), "a.b", kTeam, false, {},
                 {{}, {}, "held_once malformed and no earlier launch: first run"}},
        PriorRow{"held_once_null", std::string(R"({"held_once":null})"), "a.b", kTeam, true, {},
                 {kBoth, {}, "held_once malformed" + kUnknownHeld}},
        PriorRow{"before_team_id", std::string(R"({"bundle_id":"a.b","held_once":["screen"]})"), "a.b", kTeam, true, {},
                 {{"screen"}, {"screen"}, "held once: screen"}},
        PriorRow{"never_launched", std::nullopt, "a.b", std::nullopt, false, {},
                 {{}, {}, "record missing and no earlier launch: first run"}},
        PriorRow{"another_bundle", r1(), "c.d", kTeam, true, {},
                 {{}, {}, "record written by a.b, another identity: first run for this one"}},
        PriorRow{"another_team", r1(), "a.b", std::string("ZYXWV98765"), true, {},
                 {{}, {}, "record written under team " + kTeam + ", another identity: first run for this one"}},
        PriorRow{"ad_hoc_copy", r1(), "a.b", std::string(""), true, {},
                 {{}, {}, "record written under team " + kTeam + ", another identity: first run for this one"}},
        PriorRow{"unreadable_signature", r1(), "a.b", std::nullopt, true, {}, {kBoth, kBoth, "held once: accessibility,screen"}},
        PriorRow{"no_own_bundle_id", r1(), std::nullopt, kTeam, true, {}, {kBoth, kBoth, "held once: accessibility,screen"}},
        PriorRow{"empty_record_team", std::string(R"({"team_id":"","held_once":["screen"]})"), "a.b", kTeam, true, {},
                 {{"screen"}, {"screen"}, "held once: screen"}},
        PriorRow{"numeric_bundle_id", std::string(R"({"bundle_id":5,"held_once":["screen"]})"), "a.b", kTeam, true, {},
                 {{"screen"}, {"screen"}, "held once: screen"}},
        PriorRow{"before_held_once",
                 std::string(R"({"bundle_id":"a.b","permissions":[{"id":"accessibility","capability_probe":true},)"
                             R"({"id":"screen","capability_probe":false},{"id":7,"capability_probe":true},)"
                             R"({"id":"x","capability_probe":1}]})"),
                 "a.b", kTeam, true, {}, {{"accessibility"}, {"accessibility"}, "record from before held_once: last readings accessibility"}},
        PriorRow{"empty_held_once", std::string(R"({"held_once":[]})"), "a.b", kTeam, true, {}, {{}, {}, "held once: "}},
        PriorRow{"another_format", std::string(R"({"accessibilityCheckbox":true})"), "a.b", kTeam, true, {},
                 {kBoth, {}, "record in another writer's format" + kUnknownHeld}},
        PriorRow{"rows_not_objects", std::string(R"({"permissions":[1,2]})"), "a.b", kTeam, false, {},
                 {{}, {}, "record in another writer's format and no earlier launch: first run"}},
        PriorRow{"empty_bytes", std::string(""), "a.b", kTeam, false, {}, {{}, {}, "record unreadable and no earlier launch: first run"}},
        PriorRow{"json_null", std::string("null"), "a.b", kTeam, false, {}, {{}, {}, "record unreadable and no earlier launch: first run"}},
        PriorRow{"json_array", std::string("[1]"), "a.b", kTeam, false, {}, {{}, {}, "record unreadable and no earlier launch: first run"}},
        PriorRow{"invalid_utf8", std::string("{\"held_once\":[\"\xff\"]}"), "a.b", kTeam, false, {},
                 {{}, {}, "record unreadable and no earlier launch: first run"}},
        PriorRow{"too_deep", std::string(300, '[') + std::string(300, ']'), "a.b", kTeam, false, {},
                 {{}, {}, "record unreadable and no earlier launch: first run"}}),
    murmelo::test::ByName());

// The record is read whole with no size cap. The decision keeps all 200,000 ids although only two
// are declared, so held_once entries are not filtered against kDeclared.
TEST(PriorReading, ATenMegabyteRecordIsReadWhole) {
    // About 10 MB: 200,000 ids of 50 characters each.
    std::string bytes = R"({"bundle_id":"a.b","held_once":[)";
    const int count = 200'000;
    // Each entry is "id-<i>" followed by 40 'x' characters, with a comma before every entry but
    // the first.
    for (int i = 0; i < count; ++i) bytes += (i ? ",\"id-" : "\"id-") + std::to_string(i) + std::string(40, 'x') + "\"";
    bytes += "]}";
    ASSERT_GE(bytes.size(), 10'000'000u);
    const SC::Prior p = SC::prior(bytes, "a.b", kTeam, true, kDeclared, std::nullopt);
    EXPECT_EQ(p.decision.size(), size_t(count));
    // rfind at position 0 is a prefix test: the reason starts with the first id.
    EXPECT_EQ(p.reason.rfind("held once: id-", 0), 0u);
}

// The rows fit (held before ∪ held readings) minus confirmed losses. For example, {accessibility}
// with a reading {screen} gives both, and {} with reading {screen} and loss {screen} gives {}.
TEST(HeldOnceMerge, AddsReadingsAndDropsOnlyConfirmedLosses) {
    EXPECT_EQ(SC::mergeHeldOnce(kBoth, {}, {}), kBoth);
    EXPECT_EQ(SC::mergeHeldOnce(kBoth, {}, {"screen"}), (std::set<std::string>{"accessibility"}));
    EXPECT_EQ(SC::mergeHeldOnce({"accessibility"}, {"screen"}, {}), kBoth);
    // A loss confirmed beats a reading of held.
    EXPECT_EQ(SC::mergeHeldOnce({}, {"screen"}, {"screen"}), std::set<std::string>{});
    // The key is the same "held_once" that r1 writes into records.
    EXPECT_EQ(std::string(SC::heldOnceKey), "held_once");
}

// ---- the login clock ----

struct SettleRow {
    // nullopt means the login time could not be read.
    std::string name;
    std::optional<double> sinceLogin;
    double uptime;
    // Settle time after an update, settle time after a login, and the window in which a login or
    // boot counts as recent.
    double update, login, window;
    double expected;
};
class SettleRule : public testing::TestWithParam<SettleRow> {};

// The rows fit this rule: if the younger of login age and uptime is under the window, or the login
// age is unknown, the result is the larger of update and login; otherwise it is update.
TEST_P(SettleRule, CountsTheYoungerOfLoginAndBoot) {
    const auto& r = GetParam();
    EXPECT_EQ(SC::settleWindow(r.sinceLogin, r.uptime, r.update, r.login, r.window), r.expected);
}

// For example, "recent_login_long_uptime": min(120, 36000) = 120 < 600 gives max(60, 180) = 180.
// "at_the_window": 600 is not < 600, so 60. "update_larger_outside" gives 400 from the update time
// alone.
INSTANTIATE_TEST_SUITE_P(Cases, SettleRule,
                         testing::Values(SettleRow{"recent_login_long_uptime", 120, 36000, 60, 180, 600, 180},
                                         SettleRow{"old_login_recent_boot", 3600, 300, 60, 180, 600, 180},
                                         SettleRow{"both_an_hour", 3600, 3600, 60, 180, 600, 60},
                                         SettleRow{"unreadable_login", std::nullopt, 3600, 60, 180, 600, 180},
                                         SettleRow{"update_larger_inside", 100, 3600, 400, 180, 600, 400},
                                         SettleRow{"update_larger_outside", 3600, 3600, 400, 180, 600, 400},
                                         SettleRow{"at_the_window", 600, 600, 60, 180, 600, 60}),
                         murmelo::test::ByName());

// The two-argument call uses these constants: 120 s since login is inside 600 s, so the result is
// max(60, 180) = 180.
TEST(SettleRule, TheConstants) {
    EXPECT_EQ(SC::updateSettleSeconds, 60);
    EXPECT_EQ(SC::loginSettleSeconds, 180);
    EXPECT_EQ(SC::loginWindowSeconds, 600);
    EXPECT_EQ(SC::settleWindow(120, 36000), 180);
}

namespace Records = platform::LoginRecords;

// Only user-process records of this user on the line "console" exactly count. The trailing-space
// line, the tty, the other user and the type-8 record are all skipped. Among 1000, 5000 and 3000
// the latest time, 5000, wins even though 3000 comes last.
TEST_F(PermissionsTest, TheLatestConsoleLoginOfThisUserCounts) {
    const std::string me = platform::UserAccount::loginName();
    Records::Script::setRecords({
        Records::make(Records::userProcess, me, "console", 1000, 999999),
        Records::make(Records::userProcess, me, "console", 5000, 1),
        Records::make(Records::userProcess, me, "console ", 9000),   // another line
        Records::make(Records::userProcess, me, "ttys000", 9100),
        Records::make(Records::userProcess, "someone", "console", 9200),
        Records::make(8, me, "console", 9300),                        // a dead process
        Records::make(Records::userProcess, me, "console", 3000),
    });
    EXPECT_EQ(SC::utmpxConsoleLogin(me), 5000);
    EXPECT_EQ(SC::utmpxConsoleLogin("someone"), 9200);
    EXPECT_EQ(SC::utmpxConsoleLogin("nobody"), std::nullopt);
    // Three lookups give three rewinds and three closes, so each walk starts from the first record
    // and closes once.
    EXPECT_EQ(Records::Script::rewinds(), 3);
    EXPECT_EQ(Records::Script::closes(), 3);  // every walk closes, found or not
    // Ages are taken from the 5000 login: 5046 − 5000 = 46. A "now" of 4000 is clamped to 0.
    EXPECT_EQ(SC::secondsSinceLogin(5046), 46);
    EXPECT_EQ(SC::secondsSinceLogin(4000), 0);  // a login after now is never a negative age
}

// With no matching console record, the login time comes from the console device's status, but only
// when it is owned by this user's uid.
TEST_F(PermissionsTest, WithoutARecordTheConsoleDeviceOfThisUserAnswers) {
    const std::string me = platform::UserAccount::loginName();
    // Defaults: no records, a device owned by someone else.
    EXPECT_EQ(SC::consoleLoginDate(me), std::nullopt);
    EXPECT_EQ(SC::secondsSinceLogin(10'000), std::nullopt);
    // Owned by this uid with time 7000, so consoleLoginDate answers 7000 and an age at 7120 is
    // 120.
    Records::Script::setConsoleDevice(Records::DeviceStatus{static_cast<uid_t>(platform::UserAccount::userID()), 7000});
    EXPECT_EQ(SC::consoleLoginDate(me), 7000);
    EXPECT_EQ(SC::secondsSinceLogin(7120), 120);
    Records::Script::setConsoleDevice(std::nullopt);  // the status call fails
    EXPECT_EQ(SC::consoleLoginDate(me), std::nullopt);
    // Another user's console login is not this user's.
    Records::Script::setRecords({Records::make(Records::userProcess, me + "x", "console", 9000)});
    EXPECT_EQ(SC::secondsSinceLogin(10'000), std::nullopt);
}

// Reads at most `width` bytes, stops at the first zero byte, and replaces each invalid UTF-8 byte
// with U+FFFD (EF BF BD).
TEST(FixedString, StopsAtZeroOrTheWidthAndRepairsUTF8) {
    const char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(SC::fixedString(full, 4), "abcd");
    EXPECT_EQ(SC::fixedString(full, 2), "ab");
    const char zero[5] = {'a', 0, 'c', 0, 0};
    EXPECT_EQ(SC::fixedString(zero, 5), "a");
    const char bad[3] = {'a', char(0xff), 'b'};
    EXPECT_EQ(SC::fixedString(bad, 3), "a\xEF\xBF\xBD" "b");
    // A name that fills its field whole is read to the edge and no further.
    const auto r = Records::make(Records::userProcess, std::string(300, 'u'), "console-and-more-than-thirty-two-bytes", 1);
    EXPECT_EQ(SC::fixedString(r.user, sizeof r.user), std::string(256, 'u'));
    EXPECT_EQ(SC::fixedString(r.line, sizeof r.line).size(), 32u);
}

// Matching is case-sensitive, and an empty model is not virtual.
TEST_F(PermissionsTest, VirtualMacsAreKnownByTheirModel) {
    EXPECT_TRUE(SC::isVirtualMachine("VirtualMac2,1"));
    EXPECT_FALSE(SC::isVirtualMachine("Mac17,10"));
    EXPECT_FALSE(SC::isVirtualMachine(""));
    EXPECT_FALSE(SC::isVirtualMachine("virtualmac2,1"));
    // Reads the host's model before the override below.
    EXPECT_FALSE(SC::isVirtualMachine(SC::hardwareModel()));  // the host never passes for a test Mac
    // After this, hardwareModel returns the set value instead of the host's.
    platform::System::setHardwareModel("VirtualMac2,1");
    EXPECT_EQ(SC::hardwareModel(), "VirtualMac2,1");
    EXPECT_TRUE(SC::isVirtualMachine(SC::hardwareModel()));
}

}  // namespace
