#pragma once
// The picker label of each transcriber kind, in the order of allCases (personal, then general).
#include "core/PrefsEnums.h"

#include <string>

namespace murmelo {

inline std::string title(TranscriberKind kind) {
    switch (kind) {
        case TranscriberKind::personal: return "Personal (knows your names)";
        case TranscriberKind::general: return "General (best punctuation)";
    }
    return {};
}

}  // namespace murmelo
