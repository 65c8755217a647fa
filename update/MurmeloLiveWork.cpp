#include "update/MurmeloLiveWork.h"

#include <mutex>

#include "platform/Clock.h"

namespace MurmeloLiveWork {
namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

// Stamps use the uptime, never the wall clock, so a change of date or zone does not move ages.
std::optional<double> meetingStamp;

}  // namespace

void noteMeeting(bool on) {
  std::lock_guard<std::mutex> held(lock());
  if (!on) {
    meetingStamp.reset();
  } else if (!meetingStamp) {
    meetingStamp = platform::Clock::uptime();
  }
}

std::optional<double> meetingSince() {
  std::lock_guard<std::mutex> held(lock());
  return meetingStamp;
}

}  // namespace MurmeloLiveWork
