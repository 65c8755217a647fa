#include "update/QMUpdateExperience.h"

#include "platform/Bundle.h"

namespace QMUpdateExperience {

std::string bundleName() {
  // A value held as a number (a bad edit of the list) is not a text, so `info` answers nothing and
  // the next source is used.
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    if (auto value = platform::Bundle::info(key)) return *value;
  }
  std::string path = platform::Bundle::bundlePath();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string file = path.substr(path.find_last_of('/') + 1);
  const auto dot = file.find_last_of('.');
  if (dot != std::string::npos && dot > 0) file.erase(dot);
  return file;
}

}  // namespace QMUpdateExperience
