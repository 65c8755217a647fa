#pragma once
// A set of texts kept in the kit's defaults store as an array of strings, read the way the Mac reads a
// string array: anything but an array made only of texts reads as nothing.
#include <set>
#include <string>

namespace murmelo::QMStoredStringSet {

std::set<std::string> read(const std::string& key);
// Stored sorted.
void write(const std::string& key, const std::set<std::string>& values);

}  // namespace murmelo::QMStoredStringSet
