#include "feedback/IdeaNudge.h"

#include "feedback/Feedback.h"
#include "platform/Defaults.h"

namespace murmelo {

void IdeaNudge::recordSubmission(double now) {
    const std::string prefix = "norvane.fbnudge." + Feedback::appKey + ".";
    auto& defaults = platform::Defaults::standard();
    defaults.setReal(prefix + "lastSubmitAt", now);
    defaults.setReal(prefix + "dismissals", 0);
}

}  // namespace murmelo
