// The install gate's self-test: archives of the running bundle, four of them damaged (the decoys),
// fed to the gate as if the feed had named them, and the running bundle checked for being untouched.
#include "update/QMUpdate.h"

#include <algorithm>
#include <fstream>
#include <unistd.h>

#include "platform/Bundle.h"
#include "platform/Crypto.h"
#include "platform/FileOps.h"
#include "platform/Files.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/Tools.h"

namespace murmelo {

// Builds archives of the running bundle in a scratch folder, one good and four damaged, and feeds
// each to gateUnderTest as a feed entry that names a file URL and a digest. gateUnderTest is a
// hook whose default runs downloadAndVerify, so the test measures the real gate unless the hook
// has been set. Each damaged archive must be refused with a message containing one of the texts
// expected for its damage. Anything else, acceptance included, goes into the result's failures.
// The good archive is tried only where Gatekeeper accepts the bundle, and the running bundle's
// Info.plist time is compared before and after.
QMUpdateHook<std::string(const QMUpdate::Appcast&)> QMUpdate::gateUnderTest{
    [](const QMUpdate::Appcast& entry) { return QMUpdate::downloadAndVerify(entry); }};

namespace {

// SHA-256 of the file's bytes in lower-case hex; "" when it cannot be read.
std::string fingerprint(const std::string& path) {
    // A read that yields nothing gives the empty string, which then stands as the digest handed to
    // the gate.
    const auto bytes = platform::Files::read(path);
    return bytes ? platform::Crypto::sha256Hex(*bytes) : "";
}

// ditto -c -k --keepParent makes a zip whose top entry is the bundle folder itself, as an update
// archive carries it.
bool zip(const std::string& source, const std::string& destination) {
    return QMUpdate::run(platform::Tools::kDitto, {"-c", "-k", "--keepParent", source, destination}).ok;
}

// ditto without -c copies the bundle tree as it is, so the copy keeps its signature until it is
// altered.
bool copy(const std::string& source, const std::string& destination) {
    return QMUpdate::run(platform::Tools::kDitto, {source, destination}).ok;
}

// The gate's answer to an archive: nothing when it staged it, else its refusal.
std::optional<std::string> attempt(const std::string& name, const std::string& archive, const std::string& digest) {
    // The entry carries a version tagged with the decoy's name, build 0 and a file URL, so the
    // gate reads the local archive. Only a thrown message is returned, never the staged path.
    QMUpdate::Appcast entry;
    entry.version = "0.0.0-gate-" + name;
    entry.build = 0;
    entry.url = "file://" + archive;
    entry.sha256 = digest;
    try {
        (void)QMUpdate::gateUnderTest(entry);
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

// An accepted archive (no answer) never counts as refused. A refusal counts only when its message
// contains one of the given texts, e.g. "unzip failed: ..." matches "unzip failed".
bool refused(const std::optional<std::string>& answer, std::initializer_list<const char*> texts) {
    return answer && std::any_of(texts.begin(), texts.end(),
                                 [&](const char* t) { return answer->find(t) != std::string::npos; });
}

// Gives the refusal text as it is, or "ACCEPTED" when the gate staged the archive.
std::string shown(const std::optional<std::string>& answer) { return answer.value_or("ACCEPTED"); }

}  // namespace

QMUpdate::SelftestResult QMUpdate::gateSelftest() {
    SelftestResult result;
    auto& failures = result.failures;
    // The process id keeps two concurrent runs out of each other's folder. Leftovers under the
    // same name are removed first.
    const std::string scratch = platform::Paths::temporaryDirectory() + "/QMUpdate-gate-" + std::to_string(::getpid());
    const std::string app = platform::MacFiles::onDisk(platform::Bundle::bundlePath());
    const std::string appName = platform::Paths::lastComponent(app);
    const std::string infoPlist = app + "/Contents/Info.plist";

    // 1-2.
    platform::Files::removeTree(scratch);
    (void)platform::Files::makeDirs(scratch);
    // Taken before any archive is built, for the comparison at the end.
    const auto infoBefore = platform::Files::modificationTime(infoPlist);

    // 3-4. The good archive.
    const std::string good = scratch + "/good.zip";
    // Without the good archive no decoy can be built, so the test stops here and reports the gate
    // as not measured.
    if (!zip(app, good)) {
        platform::Files::removeTree(scratch);
        failures.push_back("could not zip this bundle: the gate was NOT MEASURED");
        return result;
    }
    const std::string goodDigest = fingerprint(good);

    // 5. The right archive under a wrong digest.
    if (const auto answer = attempt("sha", good, std::string(64, '0')); !refused(answer, {"sha256 mismatch"}))
        failures.push_back("decoy 1 (wrong fingerprint) was not refused for its fingerprint: " + shown(answer));

    // 6. Half the archive under its own digest.
    const std::string cut = scratch + "/cut.zip";
    // Keeps the first half of the bytes, e.g. a 20,002-byte zip becomes 10,001 bytes written with
    // owner-only permissions. The digest passed is the cut file's own, so only its content can be
    // refused.
    if (const auto bytes = platform::Files::read(good)) (void)platform::Files::atomicWrite(cut, bytes->substr(0, bytes->size() / 2), 0600);
    if (const auto answer = attempt("cut", cut, fingerprint(cut));
        !refused(answer, {"unzip failed", "no .app", "code signature invalid"}))
        failures.push_back("decoy 2 (half an archive) was not refused: " + shown(answer));

    // 7. One byte added to a resource after signing.
    [&] {
        // Any step below that fails records this and ends the decoy without trying the gate.
        const std::string notBuilt = "decoy 3 could not be built: NOT MEASURED";
        const std::string copyPath = scratch + "/tam/" + appName;
        (void)platform::Files::makeDirs(scratch + "/tam");
        if (!copy(app, copyPath)) return failures.push_back(notBuilt);
        auto names = platform::FileOps::listChecked(copyPath + "/Contents/Resources");
        if (!names) return failures.push_back(notBuilt);
        // Sorting makes the chosen resource the same on every run, whatever order the listing
        // returns.
        std::sort(names->begin(), names->end());
        const auto it = std::find_if(names->begin(), names->end(), [](const std::string& n) {
            // Names ending in ".lproj" are skipped and the first other name is taken, e.g. from
            // en.lproj and AppIcon.icns it takes AppIcon.icns.
            return !(n.size() >= 6 && n.compare(n.size() - 6, 6, ".lproj") == 0);
        });
        if (it == names->end()) return failures.push_back(notBuilt);
        {
            // Opened for appending in its own scope, so the newline is written and the file closed
            // before the copy is zipped.
            std::ofstream resource(copyPath + "/Contents/Resources/" + *it, std::ios::binary | std::ios::app);
            resource.put('\n');
        }
        const std::string tam = scratch + "/tam.zip";
        if (!zip(copyPath, tam)) return failures.push_back(notBuilt);
        // The archive's own digest passes the checksum, leaving the altered resource as the only
        // ground for refusal.
        if (const auto answer = attempt("tam", tam, fingerprint(tam)); !refused(answer, {"code signature invalid"}))
            failures.push_back("decoy 3 (one byte changed in " + *it + ") was not refused for its signature: " + shown(answer));
    }();

    // 8. The whole bundle re-signed ad hoc.
    [&] {
        const std::string notBuilt = "decoy 4 could not be built: NOT MEASURED";
        const std::string copyPath = scratch + "/imp/" + appName;
        (void)platform::Files::makeDirs(scratch + "/imp");
        // codesign with "-" signs ad hoc, and --force --deep replaces the nested signatures too,
        // so the copy carries a signature from a different signer.
        if (!copy(app, copyPath) || !run(platform::Tools::kCodesign, {"--force", "--deep", "--sign", "-", copyPath}).ok)
            return failures.push_back(notBuilt);
        const std::string imp = scratch + "/imp.zip";
        if (!zip(copyPath, imp)) return failures.push_back(notBuilt);
        if (const auto answer = attempt("imp", imp, fingerprint(imp));
            !refused(answer, {"wrong signer", "code signature invalid", "Gatekeeper"}))
            failures.push_back("decoy 4 (re-signed by someone else) was not refused: " + shown(answer));
    }();

    // 9. The control, only where Gatekeeper accepts this bundle: the gate refuses whatever it does not.
    if (!run(platform::Tools::kSpctl, {"-a", app}).ok) {
        // Without Gatekeeper's acceptance the gate refuses even the good archive, so the control
        // is noted, not failed.
        result.notes.push_back(
            "control NOT MEASURED: this bundle is not notarized (a local build), so Gatekeeper rejects the good case too");
    } else if (const auto answer = attempt("good", good, goodDigest); !answer) {
        result.notes.push_back("control: this notarized bundle was accepted and staged");
    } else {
        failures.push_back("control (this notarized bundle, right fingerprint) was refused: " + *answer);
    }

    // 10. The running bundle, untouched.
    const auto infoAfter = platform::Files::modificationTime(infoPlist);
    // Counts as a change when the time appeared or vanished, or when both exist and differ.
    if (infoBefore.has_value() != infoAfter.has_value() || (infoBefore && *infoBefore != *infoAfter))
        failures.push_back("the running app's Info.plist changed during the gate test");

    // 11.
    platform::Files::removeTree(scratch);
    // Failures list the decoys or checks that went wrong. Notes carry the control's outcome or why
    // it was not measured.
    return result;
}

}  // namespace murmelo
