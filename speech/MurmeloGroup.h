#pragma once
// Where the files shared with the maker's phone app live: the app's state folder, the folder of the
// formatting configuration ("~/.murmelo").
#include <string>

namespace murmelo {

class MurmeloGroup {
public:
    // The location of `name` in the shared folder.
    static std::string url(const std::string& name);
};

}  // namespace murmelo
