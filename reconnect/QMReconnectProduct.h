#pragma once
// The product the reconnect wizard serves: its name for the window's texts and its slug, which names
// the folder of its device record.
#include <string>

namespace murmelo {

struct QMReconnectProduct {
    std::string name;
    std::string slug;
    bool operator==(const QMReconnectProduct&) const = default;
};

}  // namespace murmelo
