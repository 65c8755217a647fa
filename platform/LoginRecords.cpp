/*
 * Serves scripted login records and a scripted console-device status from one mutex-guarded,
 * process-wide state. The walk moves a cursor over the records and copies each one into a held
 * slot, so the returned pointer stays valid until the next call. It also counts rewinds and closes
 * for tests, and the Script functions replace or reset everything.
 */
#include "platform/LoginRecords.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace platform::LoginRecords {
namespace {
struct State {
    std::mutex mu;
    std::vector<Record> records;
    std::optional<DeviceStatus> device;
    bool deviceScripted = false;
    size_t cursor = 0;
    Record current;
    int rewinds = 0;
    int closes = 0;
};
State& st() {
    static State s;
    return s;
}
// The default owner is the current uid plus one, so it always differs from the running user, root
// included.
DeviceStatus anotherUsersDevice() { return DeviceStatus{static_cast<uid_t>(::getuid() + 1), 0}; }
}  // namespace

Record make(short type, const std::string& user, const std::string& line, int64_t seconds, int32_t microseconds) {
    Record r;
    r.type = type;
    // At most the field's width is copied, with no terminator; shorter text is padded by the
    // zero-initialized rest, and a 300-byte name keeps its first 256 bytes.
    std::memcpy(r.user, user.data(), std::min(user.size(), sizeof r.user));
    std::memcpy(r.line, line.data(), std::min(line.size(), sizeof r.line));
    r.seconds = seconds;
    r.microseconds = microseconds;
    return r;
}

void rewind() {
    std::lock_guard<std::mutex> g(st().mu);
    st().cursor = 0;
    ++st().rewinds;
}

const Record* next() {
    std::lock_guard<std::mutex> g(st().mu);
    if (st().cursor >= st().records.size()) return nullptr;
    // The held copy, not the element in records, is what callers see, so a later setRecords does
    // not move it.
    st().current = st().records[st().cursor++];
    return &st().current;
}

void close() {
    std::lock_guard<std::mutex> g(st().mu);
    st().cursor = 0;
    ++st().closes;
}

std::optional<DeviceStatus> consoleDevice() {
    std::lock_guard<std::mutex> g(st().mu);
    // Until setConsoleDevice is called the other-user default applies; after it, a scripted
    // nullopt means the stat failed.
    if (!st().deviceScripted) return anotherUsersDevice();
    return st().device;
}

namespace Script {
void setRecords(std::vector<Record> records) {
    std::lock_guard<std::mutex> g(st().mu);
    st().records = std::move(records);
    st().cursor = 0;
}
void setConsoleDevice(std::optional<DeviceStatus> status) {
    std::lock_guard<std::mutex> g(st().mu);
    st().device = status;
    st().deviceScripted = true;
}
void reset() {
    std::lock_guard<std::mutex> g(st().mu);
    st().records.clear();
    st().device.reset();
    st().deviceScripted = false;
    st().cursor = 0;
    st().rewinds = st().closes = 0;
}
int rewinds() {
    std::lock_guard<std::mutex> g(st().mu);
    return st().rewinds;
}
int closes() {
    std::lock_guard<std::mutex> g(st().mu);
    return st().closes;
}
}  // namespace Script

}  // namespace platform::LoginRecords
