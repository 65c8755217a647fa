#include "app/ServiceWiring.h"

#include "polish/Tidy.h"
#include "polish/TidyRules.h"
#include "session/SessionHooks.h"

namespace murmelo {

void wireServices() {
    // The model-free checks of cleanup: whether a text is already clean, its words, and the local rules.
    SessionHooks::tidyAlreadyClean = [](const std::string& text) { return Tidy::alreadyClean(text); };
    SessionHooks::tidyWords = [](const std::string& text) { return Tidy::words(text); };
    SessionHooks::tidyRules = [](const std::string& text) -> Maybe<TidyRulesResult> {
        const TidyRules::Result r = TidyRules::apply(text);
        return TidyRulesResult{r.text, r.reasons};
    };
}

}  // namespace murmelo
