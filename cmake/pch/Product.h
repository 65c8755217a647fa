// The heavy third-party headers most of our files pull in, parsed once per build instead of once per
// file. Only the build includes this (see cmake/MurmeloBuild.cmake); every source still includes
// what it uses, and MURMELO_PCH=OFF builds the tree without it to prove that.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QWidget>
