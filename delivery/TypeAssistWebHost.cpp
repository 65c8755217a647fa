#include "delivery/TypeAssistField.h"

#include "format/UnicodeText.h"
#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/URLHost.h"

namespace murmelo {

namespace AX = platform::AX;

std::optional<std::string> TypeAssistField::webHost(const AX::Element& element, std::optional<double> deadline) {
    AX::Element current = element;
    for (int step = 0; step < webHostSteps; ++step) {
        // Only a caller racing a deadline shortens the element's waits; the reader's own walk keeps them.
        if (deadline) {
            if (platform::Clock::monotonic() > *deadline) return std::nullopt;
            AX::setMessagingTimeout(current, webHostTimeout);
        }
        AX::AttributeValue role;
        if (AX::copyAttributeValue(current, "AXRole", role) == AX::errSuccess && role.kind == AX::AttributeValue::Kind::text &&
            role.text == "AXWebArea") {
            // The first web area answers, whatever its address says: read as a URL, else as text.
            AX::AttributeValue url;
            if (AX::copyAttributeValue(current, "AXURL", url) != AX::errSuccess) return std::nullopt;
            if (url.kind != AX::AttributeValue::Kind::url &&
                (AX::copyAttributeValue(current, "AXURL", url) != AX::errSuccess ||
                 url.kind != AX::AttributeValue::Kind::text))
                return std::nullopt;
            auto host = platform::urlHost(url.text);
            if (!host) return std::nullopt;
            return unicode_text::lower(*host);
        }
        AX::AttributeValue parent;
        if (AX::copyAttributeValue(current, "AXParent", parent) != AX::errSuccess ||
            parent.kind != AX::AttributeValue::Kind::element)
            return std::nullopt;
        current = parent.element;
    }
    return std::nullopt;
}

}  // namespace murmelo
