#pragma once
// Notices that the app's data came over from another Mac. A small record in the app's Application
// Support folder holds a salted fingerprint of the Mac that wrote it; comparing it with this Mac's
// fingerprint tells a first run, the same Mac, or a move (with the earlier Mac's name when it had one).
// Only the shortened hash is ever stored: the hardware id never reaches the file, and two apps on the
// same Mac store different values. Nothing is cached: every call reads the file and the id again.
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace murmelo {

class QMDeviceMove {
public:
    struct Record {
        std::string fingerprint;                          // 24 lower-case hexadecimal characters
        std::optional<std::string> deviceName;            // that Mac's local name, or none
        double lastSeen = 0;                              // seconds since 1970, when last written
        std::map<std::string, std::string> lastConnected;  // item id -> its last connected label
        bool operator==(const Record&) const = default;

        // Pretty-printed JSON with sorted keys: "deviceName" (left out when absent), "fingerprint",
        // "lastConnected", "lastSeen" (ISO 8601, whole seconds, UTC).
        std::string encoded() const;
        // Needs "fingerprint" (text), "lastSeen" (ISO 8601 text) and "lastConnected" (an object of
        // texts); "deviceName" may be absent or null; other keys are ignored. None otherwise.
        static std::optional<Record> decode(std::string_view text);
    };

    class Result {
    public:
        enum class Kind { moved, firstRun, sameDevice };
        static Result moved(std::optional<std::string> from) { return {Kind::moved, std::move(from)}; }
        static Result firstRun() { return {Kind::firstRun, std::nullopt}; }
        static Result sameDevice() { return {Kind::sameDevice, std::nullopt}; }
        Kind kind() const { return kind_; }
        // For a move: the earlier Mac's name, when its record had one.
        const std::optional<std::string>& movedFrom() const { return from_; }
        bool operator==(const Result&) const = default;

    private:
        Result(Kind kind, std::optional<std::string> from) : kind_(kind), from_(std::move(from)) {}
        Kind kind_;
        std::optional<std::string> from_;
    };

    // The salt in front of every fingerprint, the same for every product of the kit. Never change it:
    // every existing record would read as a move.
    static constexpr std::string_view fingerprintSalt = "qm-reconnect|";

    // When set, every record operation uses this file whatever the slug (the self-test's scratch file).
    static std::optional<std::string> recordURLOverride;

    // The override, else Application Support / slug / "device.json". Creates nothing.
    static std::string recordURL(const std::string& slug);
    // None when the file is missing, unreadable or does not decode.
    static std::optional<Record> load(const std::string& slug);
    // Creates the folder with its parents and replaces the file in one step. Failures are ignored and
    // leave the earlier file as it was.
    static void save(const Record& record, const std::string& slug);
    // This Mac's platform UUID; none when it reports none or an empty one.
    static std::optional<std::string> rawDeviceID();
    // This computer's local name; none when it is empty.
    static std::optional<std::string> deviceName();
    // SHA-256 of the salt, slug, "|" and id; the first 12 bytes as lower-case hexadecimal.
    static std::string fingerprint(const std::string& rawID, const std::string& slug);
    // No record: first run; the same fingerprint: same device; else moved from the record's Mac.
    static Result classify(const std::optional<Record>& stored, const std::string& current);
    // The outcome with this Mac's fingerprint. A Mac without an id is the same device with no
    // fingerprint (callers then write nothing).
    static std::pair<Result, std::optional<std::string>> detect(const std::string& slug);

    // The kit's self-test: one "PASS "/"FAIL " line per check, then "RESULT PASS" or "RESULT FAIL";
    // "NOT MEASURED " and "INFO " lines never count. True when every check passed.
    static bool selftest(std::ostream& out);
    static bool selftest();
};

}  // namespace murmelo
