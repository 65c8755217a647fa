#pragma once
// What the dictation key and its trigger mode mean to the keyboard and to the person: titles, the
// key codes a hold key answers to, when its flags count as down, and the one-line how-to. The two
// enumerations themselves belong to the settings store, which keeps them by their raw names.
#include "core/Prefs.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace murmelo {

namespace HoldKeyBits {
constexpr uint64_t rightCommandBit = 0x10;
constexpr uint64_t rightOptionBit = 0x40;
constexpr uint64_t optionMask = 0x80000;
constexpr uint64_t commandMask = 0x100000;
constexpr uint64_t secondaryFnMask = 0x800000;
}  // namespace HoldKeyBits

std::string title(HoldKey key);
// The virtual key codes whose modifier changes concern this hold key.
const std::set<uint16_t>& keyCodes(HoldKey key);
// Whether the hold key counts as down in a modifier-flags event with these flags.
bool isDown(HoldKey key, uint64_t flags);

std::string title(TriggerMode mode);
std::string detail(TriggerMode mode);
std::string instruction(TriggerMode mode, HoldKey key);

}  // namespace murmelo
