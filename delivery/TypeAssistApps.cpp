#include "delivery/TypeAssistApps.h"

namespace murmelo::TypeAssistApps {

const std::set<std::string>& browsers() {
    static const std::set<std::string> s = {std::string(skellan), "com.google.Chrome", "com.apple.Safari",
                                            "company.thebrowser.Browser", "com.microsoft.edgemac", "com.brave.Browser"};
    return s;
}

const std::set<std::string>& webPages() {
    static const std::set<std::string> s = [] {
        auto all = browsers();
        all.insert("com.tinyspeck.slackmacgap");
        return all;
    }();
    return s;
}

}  // namespace murmelo::TypeAssistApps
