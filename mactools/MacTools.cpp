// The Mac tools the product runs, on this system: one program that acts by the name it runs under.
//   codesign --verify --deep --strict <bundle>      every digest and the signature; exit 0 or 1
//   codesign -dv --verbose=2 <bundle>               the signature's details, "TeamIdentifier=..." among them
//   codesign [--force] [--deep] --sign <key file | -> <bundle>  signs with a key file carrying a team, or ad
//                                                   hoc ("-"); every file of the bundle is covered either way
//   spctl -a <bundle>                               accepts only a bundle countersigned by the trusted notary
//   xattr -dr <name> <path>                         removes the attribute "user.<name>" from the whole tree
//   PlistBuddy -c "Print :<Key>" <file>             one top-level value of a property list; exit 1 when absent
//   defaults read <file without ".plist"> <Key>     the same value, read the way the swap script reads a build
//   lsregister -f -R <bundle> | -u <bundle> | -dump  registers, unregisters, prints the Launch Services registry
//   tccutil reset <service> <bundle id>              forgets that identity's decision for the service
// A behaviour scripted for the tool's name (a line to print, a pause, an exit status) comes first, and
// every call is logged (platform::Tools).
// Every other call prints one line saying it is not available here and exits 2.
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/CodeSignature.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/LaunchServices.h"
#include "platform/MacFiles.h"
#include "platform/Privacy.h"
#include "platform/PropertyList.h"
#include "platform/Tools.h"

namespace {

namespace cs = platform::CodeSignature;

int notAvailable(const std::string& tool, const std::vector<std::string>& args) {
    std::string line = tool;
    for (const auto& a : args) line += " " + a;
    std::cerr << tool << ": not available here: " << line << std::endl;
    return 2;
}

// A bundle is signed only whole: its folder and the executable its Info.plist names must be there.
std::optional<std::string> unsuitableBundle(const std::string& bundle) {
    if (!platform::Files::isDirectory(bundle)) return "No such file or directory";
    const auto bytes = platform::Files::read(bundle + "/Contents/Info.plist");
    const auto info = bytes ? platform::PropertyList::parse(*bytes) : std::nullopt;
    if (!info || !info->is_object()) return std::nullopt;  // a bare folder of code signs as it is
    const auto exe = info->find("CFBundleExecutable");
    if (exe == info->end()) return std::nullopt;
    if (!exe->is_string() || exe->get<std::string>().empty() || exe->get<std::string>().find('/') != std::string::npos ||
        !platform::Files::isRegularFile(bundle + "/Contents/MacOS/" + exe->get<std::string>()))
        return "bundle format unrecognized, invalid, or unsuitable (main executable missing)";
    return std::nullopt;
}

int codesign(const std::vector<std::string>& args) {
    if (args.size() == 4 && args[0] == "--verify" && args[1] == "--deep" && args[2] == "--strict") {
        if (const auto why = cs::verify(args[3])) {
            std::cerr << *why << std::endl;
            return 1;
        }
        std::cerr << args[3] << ": valid on disk" << std::endl;
        return 0;
    }
    if (args.size() == 3 && args[0] == "-dv" && args[1] == "--verbose=2") {
        const auto d = cs::details(args[2]);
        if (!d) {
            std::cerr << args[2] << ": code object is not signed at all" << std::endl;
            return 1;
        }
        std::cerr << "Executable=" << d->executable << "\n"
                  << "Identifier=" << (d->identifier.empty() ? "?" : d->identifier) << "\n"
                  << "Format=app bundle with Mach-O thin (stand-in)\n";
        if (d->team.empty()) std::cerr << "Signature=adhoc\n";
        std::cerr << "TeamIdentifier=" << (d->team.empty() ? "not set" : d->team) << std::endl;
        return 0;
    }
    // codesign [--force] [--deep] --sign <key file | -> <bundle>
    std::vector<std::string> rest = args;
    while (!rest.empty() && (rest[0] == "--force" || rest[0] == "--deep")) rest.erase(rest.begin());
    if (rest.size() == 3 && (rest[0] == "--sign" || rest[0] == "-s")) {
        // The bundle is named by its Mac path; under the home and temporary folders that is the disk path.
        rest[2] = platform::MacFiles::onDisk(rest[2]);
        if (const auto why = unsuitableBundle(rest[2])) {
            std::cerr << rest[2] << ": " << *why << std::endl;
            return 1;
        }
        std::optional<cs::SigningKey> key;
        if (rest[1] != "-") {
            key = cs::readKeyFile(rest[1]);
            if (!key) {
                std::cerr << rest[1] << ": no identity found" << std::endl;
                return 1;
            }
        }
        if (const auto why = cs::sign(rest[2], key)) {
            std::cerr << *why << std::endl;
            return 1;
        }
        return 0;
    }
    return notAvailable("codesign", args);
}

int spctl(const std::vector<std::string>& args) {
    if (args.size() != 2 || (args[0] != "-a" && args[0] != "--assess")) return notAvailable("spctl", args);
    std::optional<std::string> notary;
    if (const char* file = std::getenv(cs::kNotaryKeyVariable); file && *file) {
        const auto text = platform::Files::read(file);
        std::string trimmed = text.value_or("");
        while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' ')) trimmed.pop_back();
        notary = platform::Crypto::unbase64(trimmed);
    }
    if (const auto why = cs::assess(args[1], notary)) {
        std::cerr << *why << std::endl;
        return 3;
    }
    std::cerr << args[1] << ": accepted" << std::endl;
    return 0;
}

int xattr(const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "-dr") return notAvailable("xattr", args);
    const std::string name = "user." + args[1];
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(args[2], ec))) {
        std::cerr << "xattr: No such file: " << args[2] << std::endl;
        return 1;
    }
    bool failed = false;
    // An attribute that is not there is no failure, as on the Mac.
    const auto drop = [&](const fs::path& p) {
        if (::lremovexattr(p.c_str(), name.c_str()) != 0 && errno != ENODATA && errno != ENOTSUP) {
            std::cerr << "xattr: [Errno " << errno << "] " << p.string() << std::endl;
            failed = true;
        }
    };
    drop(args[2]);
    if (fs::is_directory(fs::symlink_status(args[2], ec)))
        for (fs::recursive_directory_iterator it(args[2], ec), end; !ec && it != end; it.increment(ec)) drop(it->path());
    return failed || ec ? 1 : 0;
}

// One top-level value of the property list at `file` printed as text: a string as it stands, a number
// or a flag in its plain form. Nothing else (absent, a list, a dictionary) is printed.
std::optional<std::string> plistValue(const std::string& file, const std::string& key) {
    const auto bytes = platform::Files::read(file);
    const auto info = bytes ? platform::PropertyList::parse(*bytes) : std::nullopt;
    if (!info || !info->is_object()) return std::nullopt;
    const auto it = info->find(key);
    if (it == info->end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
    if (it->is_number()) return it->dump();
    return std::nullopt;
}

int plistBuddy(const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "-c" || args[1].rfind("Print :", 0) != 0) return notAvailable("PlistBuddy", args);
    const std::string key = args[1].substr(7);
    const auto value = plistValue(args[2], key);
    if (!value) {
        std::cerr << "Print: Entry, \":" << key << "\", Does Not Exist" << std::endl;
        return 1;
    }
    std::cout << *value << std::endl;
    return 0;
}

int defaults(const std::vector<std::string>& args) {
    // Only a domain given as an absolute path: the Mac reads "<path>.plist".
    if (args.size() != 3 || args[0] != "read" || args[1].empty() || args[1][0] != '/') return notAvailable("defaults", args);
    const auto value = plistValue(args[1] + ".plist", args[2]);
    if (!value) {
        std::cerr << "The domain/default pair of (" << args[1] << ", " << args[2] << ") does not exist" << std::endl;
        return 1;
    }
    std::cout << *value << std::endl;
    return 0;
}

int lsregister(const std::vector<std::string>& args) {
    namespace ls = platform::LaunchServices;
    if (args.size() == 1 && args[0] == "-dump") {
        std::cout << ls::dump() << std::flush;
        return 0;
    }
    if (args.size() == 3 && args[0] == "-f" && args[1] == "-R") {
        if (!ls::registerBundle(args[2])) {
            std::cerr << "lsregister: could not register " << args[2] << ": No such file or directory" << std::endl;
            return 1;
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "-u") {
        // Unregistering what is not registered is no failure, as on the Mac.
        ls::unregisterBundle(args[1]);
        return 0;
    }
    return notAvailable("lsregister", args);
}

int tccutil(const std::vector<std::string>& args) {
    static const std::vector<std::string> services = {"All", "ScreenCapture", "Accessibility", "ListenEvent",
                                                      "Microphone", "Camera", "AppleEvents", "SystemPolicyAllFiles",
                                                      "SpeechRecognition", "PostEvent"};
    if (args.size() != 3 || args[0] != "reset") return notAvailable("tccutil", args);
    const std::string& service = args[1];
    const std::string& id = args[2];
    if (std::find(services.begin(), services.end(), service) == services.end()) {
        std::cerr << "tccutil: Unknown service \"" << service << "\"" << std::endl;
        return 1;
    }
    // The system resolves the identifier through Launch Services: an identity no registered copy
    // carries cannot be named.
    if (platform::LaunchServices::urlsForApplications(id).empty()) {
        std::cerr << "tccutil: No such bundle identifier \"" << id << "\": The operation couldn’t be completed." << std::endl;
        return 1;
    }
    if (service == "All") {
        for (const auto& s : services)
            if (s != "All") platform::Privacy::resetGrant(s, id);
    } else {
        platform::Privacy::resetGrant(service, id);
    }
    std::cout << "Successfully reset " << service << " approval status for " << id << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tool = std::filesystem::path(argc > 0 ? argv[0] : "").filename().string();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto b = platform::Tools::behaviour(tool);
    if (b && b->line) std::cout << *b->line << std::endl;
    // Logged once the scripted line is out, so a test that sees the call knows the line is in the pipe.
    platform::Tools::logCall({tool, args});
    if (b) {
        if (b->pauseSeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(b->pauseSeconds));
        if (b->status) return *b->status;
    }
    if (tool == "lsregister") return lsregister(args);
    if (tool == "tccutil") return tccutil(args);
    if (tool == "codesign") return codesign(args);
    if (tool == "spctl") return spctl(args);
    if (tool == "xattr") return xattr(args);
    if (tool == "PlistBuddy") return plistBuddy(args);
    if (tool == "defaults") return defaults(args);
    return notAvailable(tool.empty() ? "murmelo-mactools" : tool, args);
}
