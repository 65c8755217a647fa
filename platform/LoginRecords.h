#pragma once
// The Mac's user accounting database (utmpx) and its console device, as the login clock reads them.
// These are the Mac's state, not the host's: a Linux host has no "console" record and a CI run as
// root would own its real console device, so both are scriptable values here. Defaults: no records,
// and a console device owned by another user. The one source of login facts.
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::LoginRecords {

constexpr short userProcess = 7;  // USER_PROCESS

// One record as the Mac lays it out: fixed text fields that need not end in a zero byte.
struct Record {
    short type = 0;
    char user[256] = {};
    char line[32] = {};
    int64_t seconds = 0;       // the time stamp's whole seconds since 1970
    int32_t microseconds = 0;  // its fraction
};
// A record with its text fields copied in (cut at the field's width; the rest zero).
Record make(short type, const std::string& user, const std::string& line, int64_t seconds, int32_t microseconds = 0);

// The walk, shaped like setutxent / getutxent / endutxent: rewind, read each record in turn (nullptr
// at the end), close. The pointer stays good until the next call.
void rewind();
const Record* next();
void close();

// The console device's file status (stat of "/dev/console", following links).
struct DeviceStatus {
    uid_t owner = 0;
    int64_t changeSeconds = 0;  // status-change time, whole seconds since 1970
};
std::optional<DeviceStatus> consoleDevice();  // nothing when the status call fails

namespace Script {
void setRecords(std::vector<Record> records);
// nullopt: the status call fails.
void setConsoleDevice(std::optional<DeviceStatus> status);
void reset();  // no records, a device owned by another user
// How many walks were rewound and closed (tests check a walk always closes).
int rewinds();
int closes();
}  // namespace Script

}  // namespace platform::LoginRecords
